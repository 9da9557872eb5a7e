// The record that the mesh rasteriser fills for every triangle and hands to the triangle setup,
// the fills and the rectangle fills.
#pragma once

#include <array>
#include <cstdint>

#include "render/float_order.h"
#include "render/pixel.h"
#include "render/pixel_target.h"

namespace vm::render {

struct BoundingBox {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

// Rebuilt from these defaults for each triangle.
struct TriangleInput {
    // The mesh's pixel bounds, the same for every triangle of a mesh.
    PixelBounds bounds;
    // The rows of the target that are stored, the same for every triangle of a mesh.
    PixelRows rows;
    // Vertex colours, channel k = byte k / 255, vertex 0 first.
    std::array<FloatColour, 3> colours{};
    FloatColour texel_f{1.0f, 1.0f, 1.0f, 1.0f};
    FloatColour colour_f{1.0f, 1.0f, 1.0f, 1.0f};
    // x0, y0, x1, y1, x2, y2 in target pixels, the mesh offset added.
    std::array<float, 6> positions{};
    // u0, v0, u1, v1, u2, v2.
    std::array<float, 6> uvs{};
    BoundingBox bbox;
    std::uint32_t texel = 0xFFFFFFFFu;
    std::uint32_t colour = 0xFFFFFFFFu;
    // The constant colour times the constant texel.
    std::uint32_t combined = 0xFFFFFFFFu;
};

namespace {

// The bounding box of the three positions; a NaN coordinate does not take part.
inline BoundingBox bounding_box(const std::array<float, 6>& p) {
    BoundingBox b{p[0], p[1], p[0], p[1]};
    for (int k = 1; k < 3; ++k) {
        b.min_x = min_ignoring_nan(b.min_x, p[2 * k]);
        b.min_y = min_ignoring_nan(b.min_y, p[2 * k + 1]);
        b.max_x = max_ignoring_nan(b.max_x, p[2 * k]);
        b.max_y = max_ignoring_nan(b.max_y, p[2 * k + 1]);
    }
    return b;
}

}  // namespace

}  // namespace vm::render

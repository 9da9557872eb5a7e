// Fixed-point triangle setup: exact 64-bit edge functions, the row span they admit, and the
// gradients that carry colours and texture coordinates across the triangle.
//
// Two precisions share one logic: 8 fractional bits for ordinary meshes and 2 for very large
// ones. A pixel is covered when its centre is inside; a centre exactly on a right-hand or bottom
// edge is drawn, one on a left-hand or top edge is not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "render/pixel.h"
#include "render/pixel_target.h"

namespace vm::render {

// One directed edge a -> b with fixed-point vertices.
struct EdgeFunction {
    // Change of the edge value from one pixel to the next in x: step * (Ya - Yb).
    std::int64_t x_step = 0;
    // Change from one row to the next: step * (Xb - Xa).
    std::int64_t y_step = 0;
    // The edge value at the centre of the current row's first pixel.
    std::int64_t value = 0;
};

// Edge k lies opposite vertex k: edge 0 runs 1 -> 2, edge 1 runs 2 -> 0, edge 2 runs 0 -> 1.
struct EdgeBlock {
    std::array<EdgeFunction, 3> edges{};
    // Each edge's value at the current row's first pixel plus its bias; set by the fill per row.
    std::array<std::int64_t, 3> row_values{};
    // 0 or -1: the fill rule that keeps centres on right-hand and bottom edges.
    std::array<std::int8_t, 3> bias{};
};

struct TriangleSetup {
    // Pixel bounds x0 <= px < x1, y0 <= py < y1, never empty.
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    // 1 / the fixed-point doubled area.
    float inv_area = 0.0f;
    EdgeBlock edges;
};

// Exact division by an edge's |x_step|: a multiply by a 128-bit reciprocal, or a shift when the
// divisor is a power of two (multiplier 0).
struct EdgeDivisor {
    unsigned __int128 multiplier = 0;
    std::uint64_t divisor = 1;
};

using EdgeDivisors = std::array<EdgeDivisor, 3>;

// Pixels x0 + start <= px < x0 + end of one row; start < end.
struct RowSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

struct ColourGradient {
    FloatColour dx{};
    FloatColour dy{};
    // The value at the current row's first pixel.
    FloatColour start{};
    // The running value along the row.
    FloatColour current{};
};

struct UvGradient {
    float du_dx = 0.0f;
    float dv_dx = 0.0f;
    float du_dy = 0.0f;
    float dv_dy = 0.0f;
    float start_u = 0.0f;
    float start_v = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// Triangles whose fixed-point coordinates reach this magnitude draw nothing: below it every
// edge-function product and sum stays inside 64 bits.
inline constexpr std::int64_t MAX_FIXED_COORDINATE = std::int64_t{1} << 30;

// None when the triangle has a zero or negative fixed-point area (reversed winding, collinear
// vertices) or no pixel inside the clip bounds. positions: x0, y0, x1, y1, x2, y2.
std::optional<TriangleSetup> setup_triangle(const PixelBounds& clip,
                                            const std::array<float, 6>& positions);
// The same with 2 fractional bits.
std::optional<TriangleSetup> setup_triangle_large(const PixelBounds& clip,
                                                  const std::array<float, 6>& positions);

// The edge block for fixed-point vertices, evaluated at the first pixel centre (cx, cy).
EdgeBlock setup_edges(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                      std::int64_t x2, std::int64_t y2, std::int64_t cx, std::int64_t cy,
                      std::int64_t step);

// d >= 1.
EdgeDivisor make_edge_divisor(std::uint64_t d);
EdgeDivisors prepare_edge_divisors(const EdgeBlock& edges);

// Exact floor(n / divisor) for every 64-bit n.
std::uint64_t divide(const EdgeDivisor& divisor, std::uint64_t n);

// The pixels of the current row (row_values already set) that pass all three edges, clipped to
// the bound width; none when the row has none.
std::optional<RowSpan> find_row_span(const EdgeBlock& edges, std::uint64_t width,
                                     const EdgeDivisors& divisors);

ColourGradient compute_colour_gradients(const EdgeBlock& edges,
                                        const std::array<FloatColour, 3>& colours, float inv_area);
// uvs: u0, v0, u1, v1, u2, v2.
UvGradient compute_uv_gradients(const EdgeBlock& edges, const std::array<float, 6>& uvs,
                                float inv_area);

}  // namespace vm::render

#pragma once

// Turns a toolkit mesh into the rasteriser's form: positions in physical pixels, colour words in
// frame-buffer byte order and every triangle wound the way the triangle setup accepts.

#include <cstdint>
#include <vector>

#include "render/frame_input.h"
#include "render/pixel.h"
#include "render/texture_store.h"

namespace vm::render {

struct MeshVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    std::uint32_t colour = 0;
};
static_assert(sizeof(MeshVertex) == 20);

// Whole triples, every index below the vertex count, every triangle wound clockwise on screen.
struct PreparedMesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<MeshVertex> vertices;
};

struct FloatPair {
    float x = 0.0f;
    float y = 0.0f;
};

// Starting values of the min and max pairs that prepare_mesh folds the vertices into.
inline constexpr float LARGEST_FINITE_F32 = 3.40282347e+38f;

// Whole triples, every index below the vertex count.
bool indices_valid(const ToolkitMesh& mesh);

// Internal linkage for the same reason as pixel.h: the key's vector forms inline these.
namespace {

// A toolkit vertex as the rasteriser takes it: position scaled to pixels, colour in the frame
// buffer's byte order when swap_rb is set.
inline MeshVertex prepared_vertex(bool swap_rb, const ToolkitVertex& in, float pixels_per_point) {
    MeshVertex v;
    v.x = in.x * pixels_per_point;
    v.y = in.y * pixels_per_point;
    v.u = in.u;
    v.v = in.v;
    v.colour = std::uint32_t{in.r} | std::uint32_t{in.g} << 8 | std::uint32_t{in.b} << 16 |
               std::uint32_t{in.a} << 24;
    if (swap_rb) {
        v.colour = swap_red_blue(v.colour);
    }
    return v;
}

// Whether the triangle a, b, c must have its last two vertices exchanged to get the winding the
// triangle setup accepts.
inline bool wound_backwards(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
    return (c.x - a.x) * (b.y - a.y) > (b.x - a.x) * (c.y - a.y);
}

// NaN compares false, so a NaN coordinate leaves the bounds unchanged. The bounds start finite
// and only ever take a coordinate that is not NaN, so unlike min_ignoring_nan this need not look
// at a NaN bound, and it stays a plain minimum and maximum instruction.
inline void fold_position(const MeshVertex& v, FloatPair& min, FloatPair& max) {
    min.x = v.x < min.x ? v.x : min.x;
    min.y = v.y < min.y ? v.y : min.y;
    max.x = v.x > max.x ? v.x : max.x;
    max.y = v.y > max.y ? v.y : max.y;
}

}  // namespace

// Also folds every vertex position (scaled, NaN ignored, unused vertices included) into min and
// max. A mesh with a partial triple or an index past its vertices comes back without indices, so
// it is not drawn.
PreparedMesh prepare_mesh(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point,
                          FloatPair& min, FloatPair& max);

}  // namespace vm::render

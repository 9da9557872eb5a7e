#pragma once

// Turns a toolkit mesh into the rasteriser's form: positions in physical pixels, colour words in
// frame-buffer byte order and every triangle wound the way the triangle setup accepts.

#include <cstdint>
#include <vector>

#include "render/frame_input.h"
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

// Also folds every vertex position (scaled, NaN ignored, unused vertices included) into min and
// max. A mesh with a partial triple or an index past its vertices comes back without indices, so
// it is not drawn.
PreparedMesh prepare_mesh(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point,
                          FloatPair& min, FloatPair& max);

}  // namespace vm::render

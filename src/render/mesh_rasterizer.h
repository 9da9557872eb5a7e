#pragma once

// Draws one prepared mesh into a pixel target, clipped and moved by an offset. Every triangle is
// classified by what varies across it and sent to the cheapest fill that writes the same pixels;
// two triangles forming an axis-aligned rectangle go to the rectangle fills.

#include <array>

#include "render/mesh_prepare.h"
#include "render/pixel_target.h"
#include "render/simd_level.h"
#include "render/texture_store.h"

namespace vm::render {

// The arguments of one rasteriser call, handed as one record to the body of the level.
struct RasterizeArgs {
    const TextureMap& textures;
    const PixelTarget& target;
    const ClipBounds& clip;
    const PreparedMesh& mesh;
    bool use_triangle_shortcuts;
    float offset_x;
    float offset_y;
    bool use_rect_fast_path;
    PixelRows rows;
};

// 8 fractional bits of sub-pixel precision. Only the given rows of the target are stored.
void rasterize_mesh(SimdLevel level, const TextureMap& textures, const PixelTarget& target,
                    const ClipBounds& clip, const PreparedMesh& mesh, bool use_triangle_shortcuts,
                    float offset_x, float offset_y, bool use_rect_fast_path, PixelRows rows = {});
// 2 fractional bits, for meshes wider or taller than LARGE_MESH_EXTENT.
void rasterize_mesh_large(SimdLevel level, const TextureMap& textures, const PixelTarget& target,
                          const ClipBounds& clip, const PreparedMesh& mesh,
                          bool use_triangle_shortcuts, float offset_x, float offset_y,
                          bool use_rect_fast_path, PixelRows rows = {});

// Whether all six positions lie on the corners of the first triangle's bounding box. Only
// positions are compared; colours and texture coordinates of the second triangle are not.
bool is_rect_pair(const std::array<MeshVertex, 3>& first, const std::array<MeshVertex, 3>& second,
                  float min_x, float min_y, float max_x, float max_y);

}  // namespace vm::render

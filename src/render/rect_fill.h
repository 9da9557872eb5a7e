// Fills of an axis-aligned rectangle that the mesh rasteriser recognised in a pair of triangles.
// They read the first triangle's bounds, bbox, combined, colour and uvs.
#pragma once

#include "render/pixel_target.h"
#include "render/texture_store.h"
#include "render/triangle_input.h"

namespace vm::render {

// Stores `combined` into every pixel without reading the target; for an opaque colour.
void fill_rect_opaque(const PixelTarget& target, const TriangleInput& triangle);
void fill_rect_opaque_sse41(const PixelTarget& target, const TriangleInput& triangle);
void fill_rect_opaque_avx2(const PixelTarget& target, const TriangleInput& triangle);

// Blends `combined` over every pixel.
void fill_rect_blend(const PixelTarget& target, const TriangleInput& triangle);
void fill_rect_blend_sse41(const PixelTarget& target, const TriangleInput& triangle);
void fill_rect_blend_avx2(const PixelTarget& target, const TriangleInput& triangle);

// The texture modulated by `colour`; texel rows that land one to one on pixel rows are copied
// row by row, anything else is sampled per pixel.
void fill_rect_textured(const PixelTarget& target, const StoredTexture& texture,
                        const TriangleInput& triangle);
void fill_rect_textured_sse41(const PixelTarget& target, const StoredTexture& texture,
                              const TriangleInput& triangle);
void fill_rect_textured_avx2(const PixelTarget& target, const StoredTexture& texture,
                             const TriangleInput& triangle);

}  // namespace vm::render

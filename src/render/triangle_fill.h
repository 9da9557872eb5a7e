// The general triangle fill: a sampled texel and an interpolated colour for every pixel. Each
// level's form walks and rounds exactly like the scalar one, so all write identical pixels.
#pragma once

#include "render/pixel_target.h"
#include "render/texture_store.h"
#include "render/triangle_input.h"

namespace vm::render {

// 8 fractional bits.
void fill_triangle(const PixelTarget& target, const StoredTexture& texture,
                   const TriangleInput& triangle);
void fill_triangle_sse41(const PixelTarget& target, const StoredTexture& texture,
                         const TriangleInput& triangle);
void fill_triangle_avx2(const PixelTarget& target, const StoredTexture& texture,
                        const TriangleInput& triangle);

// 2 fractional bits, for meshes too large for 8.
void fill_triangle_large(const PixelTarget& target, const StoredTexture& texture,
                         const TriangleInput& triangle);
void fill_triangle_large_sse41(const PixelTarget& target, const StoredTexture& texture,
                               const TriangleInput& triangle);
void fill_triangle_large_avx2(const PixelTarget& target, const StoredTexture& texture,
                              const TriangleInput& triangle);

}  // namespace vm::render

/*
 * Binds the shared triangle fill to the scalar multiply and sampler; the two entry points differ
 * only in the setup they pass, which fixes 8 or 2 fractional bits.
 */
#include "render/triangle_fill.h"
#include "render/triangle_fill_body.h"

namespace vm::render {

void fill_triangle(const PixelTarget& target, const StoredTexture& texture,
                   const TriangleInput& triangle) {
    fill_triangle_body<setup_triangle, multiply_colours, sample_run>(target, texture, triangle);
}

void fill_triangle_large(const PixelTarget& target, const StoredTexture& texture,
                         const TriangleInput& triangle) {
    fill_triangle_body<setup_triangle_large, multiply_colours, sample_run>(target, texture,
                                                                           triangle);
}

}  // namespace vm::render

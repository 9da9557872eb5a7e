/*
 * Binds the shared triangle fill to the SSE4.1 multiply and sampler. Both precisions use the same
 * setup functions and integer edge walk as the scalar fill, so the set of covered pixels cannot
 * differ from it.
 */
#include "render/triangle_fill.h"
#include "render/triangle_fill_body.h"

namespace vm::render {

void fill_triangle_sse41(const PixelTarget& target, const StoredTexture& texture,
                         const TriangleInput& triangle) {
    fill_triangle_body<setup_triangle, multiply_colours_sse41, sample_run_sse41>(target, texture,
                                                                                 triangle);
}

void fill_triangle_large_sse41(const PixelTarget& target, const StoredTexture& texture,
                               const TriangleInput& triangle) {
    fill_triangle_body<setup_triangle_large, multiply_colours_sse41, sample_run_sse41>(
        target, texture, triangle);
}

}  // namespace vm::render

/*
 * The SSE4.1 counterparts of the rectangle fills, over the same shared bodies. Only the blend and
 * textured fills name SSE4.1 kernels; the opaque one stores a constant word and needs none.
 */
#include "render/rect_fill.h"
#include "render/rect_fill_body.h"
#include "render/row_kernels.h"

namespace vm::render {

void fill_rect_opaque_sse41(const PixelTarget& target, const TriangleInput& triangle) {
    fill_rect_opaque_body(target, triangle);
}

void fill_rect_blend_sse41(const PixelTarget& target, const TriangleInput& triangle) {
    fill_rect_blend_body<blend_row_solid_sse41>(target, triangle);
}

void fill_rect_textured_sse41(const PixelTarget& target, const StoredTexture& texture,
                              const TriangleInput& triangle) {
    fill_rect_textured_body<blend_row_textured_sse41, sample_run_sse41>(target, texture, triangle);
}

}  // namespace vm::render

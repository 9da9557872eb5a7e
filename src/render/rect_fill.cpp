/*
 * Each fill forwards to its shared body, which clips the rectangle, keeps the rows of the band and
 * walks them; this level supplies the scalar kernels that blend and sample those rows.
 */
#include "render/rect_fill.h"
#include "render/rect_fill_body.h"
#include "render/row_kernels.h"

namespace vm::render {

void fill_rect_opaque(const PixelTarget& target, const TriangleInput& triangle) {
    fill_rect_opaque_body(target, triangle);
}

void fill_rect_blend(const PixelTarget& target, const TriangleInput& triangle) {
    fill_rect_blend_body<blend_row_solid>(target, triangle);
}

void fill_rect_textured(const PixelTarget& target, const StoredTexture& texture,
                        const TriangleInput& triangle) {
    fill_rect_textured_body<blend_row_textured, sample_run>(target, texture, triangle);
}

}  // namespace vm::render

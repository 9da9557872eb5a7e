#include "render/row_kernels.h"

#include <algorithm>

#include "render/pixel.h"

namespace vm::render {

void blend_row_solid(std::uint32_t colour, std::uint32_t* row, std::size_t count) {
    if ((colour >> 24) == 255) {
        std::fill_n(row, count, colour);
        return;
    }
    // Over transparent black the blend gives the colour itself; a mesh's first shapes, such as
    // a translucent window background, mostly land on a pixmap that is still all zeros.
    for (std::size_t i = 0; i < count; ++i) {
        row[i] = row[i] == 0 ? colour : blend_pixel_over(colour, row[i]);
    }
}

void blend_row_textured(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                        std::uint32_t* dst) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t s = multiply_colours(src[i], colour);
        dst[i] = (s >> 24) == 255 ? s : blend_pixel_over(s, dst[i]);
    }
}

}  // namespace vm::render

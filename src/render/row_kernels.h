// The innermost loops of the renderer: a solid colour and a tinted texel row blended over a row
// of pixels, in three levels that write identical words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vm::render {

// Every pixel p becomes blend_pixel_over(colour, p); alpha 255 overwrites, alpha 0 adds.
void blend_row_solid(std::uint32_t colour, std::uint32_t* row, std::size_t count);
void blend_row_solid_sse41(std::uint32_t colour, std::uint32_t* row, std::size_t count);
void blend_row_solid_avx2(std::uint32_t colour, std::uint32_t* row, std::size_t count);

// s = multiply_colours(src[i], colour); dst[i] becomes s when opaque, else s over dst[i].
void blend_row_textured(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                        std::uint32_t* dst);
void blend_row_textured_sse41(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                              std::uint32_t* dst);
void blend_row_textured_avx2(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                             std::uint32_t* dst);

}  // namespace vm::render

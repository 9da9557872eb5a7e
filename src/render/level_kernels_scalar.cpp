// The scalar level: the reference form of every row kernel, which the vector levels match word
// for word, and the table that builds the fills on them.
#include <algorithm>

#include "render/composite_body.h"
#include "render/level_kernels.h"
#include "render/mesh_hash.h"
#include "render/mesh_rasterizer_body.h"
#include "render/pixel.h"
#include "render/rect_fill_body.h"
#include "render/sample_run.h"
#include "render/triangle_fill_body.h"

namespace vm::render {

namespace {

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

void shaded_store_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                       std::uint32_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = multiply_colours(next_span_colour(current, dx), texel);
    }
}

void shaded_blend_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                       std::uint32_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t s = multiply_colours(next_span_colour(current, dx), texel);
        p[i] = (s >> 24) == 255 ? s : blend_pixel_over(s, p[i]);
    }
}

void blend_row_over(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                    std::size_t dst_len) {
    const std::size_t n = std::min(src_len, dst_len);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t s = src[i];
        // Anything over transparent black is the source, transparent black over anything
        // leaves it: the same words as the blend, without it.
        if ((s >> 24) == 255 || dst[i] == 0) {
            dst[i] = s;
        } else if (s != 0) {
            dst[i] = blend_pixel_over(s, dst[i]);
        }
    }
}

bool row_has_ink(const std::uint32_t* row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (row[i] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern const LevelKernels SCALAR_KERNELS;

constexpr LevelKernels SCALAR_KERNELS{
    .blend_row_solid = blend_row_solid,
    .blend_row_textured = blend_row_textured,
    .sample_run = sample_run,
    .multiply_colours = multiply_colours,
    .shaded_store_span = shaded_store_span,
    .shaded_blend_span = shaded_blend_span,
    .fill_triangle = fill_triangle_body<SCALAR_KERNELS, setup_triangle>,
    .fill_triangle_large = fill_triangle_body<SCALAR_KERNELS, setup_triangle_large>,
    .fill_rect_opaque = fill_rect_opaque_body,
    .fill_rect_blend = fill_rect_blend_body<SCALAR_KERNELS>,
    .fill_rect_textured = fill_rect_textured_body<SCALAR_KERNELS>,
    .rasterize_mesh = rasterize_body<SCALAR_KERNELS, false>,
    .rasterize_mesh_large = rasterize_body<SCALAR_KERNELS, true>,
    .mix_vertices = mix_vertices,
    .blend_row_over = blend_row_over,
    .row_has_ink = row_has_ink,
    .draw_pixmap_region = draw_pixmap_region_body<SCALAR_KERNELS>,
    .present_tile = present_tile_body<SCALAR_KERNELS>,
};

}  // namespace vm::render

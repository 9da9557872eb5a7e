#include "render/composite.h"

#include <algorithm>

#include "render/pixel.h"

namespace vm::render {

namespace {

using RowKernel = void (*)(const std::uint32_t*, std::size_t, std::uint32_t*, std::size_t);

// The row loops are the same on every level; only the row kernel they call is built for the
// level, so the loops themselves stay in this scalar translation unit.
void draw_region_with(RowKernel kernel, std::uint64_t y_start, std::uint64_t y_end,
                      const PixmapRegion& region, const std::uint32_t* pixmap,
                      std::size_t pixmap_len, std::uint32_t* canvas, std::size_t canvas_len) {
    for (std::uint64_t y = y_start; y < y_end; ++y) {
        const RowSlices s = compute_row_slices(region, y);
        if (s.dst_start > s.dst_end || s.dst_end > canvas_len || s.src_start > s.src_end ||
            s.src_end > pixmap_len) {
            continue;
        }
        kernel(pixmap + s.src_start, s.src_end - s.src_start, canvas + s.dst_start,
               s.dst_end - s.dst_start);
    }
}

void present_with(RowKernel kernel, const PixelTarget& canvas, const PixelTarget& frame,
                  std::uint64_t x0, std::uint64_t y0, std::uint64_t x1, std::uint64_t y1) {
    x1 = std::min({x1, canvas.width, frame.width});
    y1 = std::min({y1, canvas.height, frame.height});
    if (x0 >= x1) {
        return;
    }
    for (std::uint64_t y = y0; y < y1; ++y) {
        const std::uint64_t c = y * canvas.width;
        const std::uint64_t f = y * frame.width;
        if (c + x1 > canvas.length || f + x1 > frame.length) {
            return;
        }
        kernel(canvas.pixels + c + x0, x1 - x0, frame.pixels + f + x0, x1 - x0);
    }
}

}  // namespace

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

RowSlices compute_row_slices(const PixmapRegion& region, std::uint64_t y) {
    const std::uint64_t r = std::min(y, region.canvas_height) * region.canvas_width;
    const std::uint64_t p =
        std::min(y - region.pixmap_y, region.pixmap_height) * region.pixmap_width;
    return RowSlices{r + region.x_start, r + region.x_end, p + region.c_start, p + region.c_end};
}

void draw_pixmap_region(std::uint64_t y_start, std::uint64_t y_end, const PixmapRegion& region,
                        const std::uint32_t* pixmap, std::size_t pixmap_len, std::uint32_t* canvas,
                        std::size_t canvas_len) {
    draw_region_with(blend_row_over, y_start, y_end, region, pixmap, pixmap_len, canvas,
                     canvas_len);
}

void draw_pixmap_region_sse41(std::uint64_t y_start, std::uint64_t y_end,
                              const PixmapRegion& region, const std::uint32_t* pixmap,
                              std::size_t pixmap_len, std::uint32_t* canvas,
                              std::size_t canvas_len) {
    draw_region_with(blend_row_over_sse41, y_start, y_end, region, pixmap, pixmap_len, canvas,
                     canvas_len);
}

void draw_pixmap_region_avx2(std::uint64_t y_start, std::uint64_t y_end, const PixmapRegion& region,
                             const std::uint32_t* pixmap, std::size_t pixmap_len,
                             std::uint32_t* canvas, std::size_t canvas_len) {
    draw_region_with(blend_row_over_avx2, y_start, y_end, region, pixmap, pixmap_len, canvas,
                     canvas_len);
}

void present_tile(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                  std::uint64_t y0, std::uint64_t x1, std::uint64_t y1) {
    present_with(blend_row_over, canvas, frame, x0, y0, x1, y1);
}

void present_tile_sse41(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                        std::uint64_t y0, std::uint64_t x1, std::uint64_t y1) {
    present_with(blend_row_over_sse41, canvas, frame, x0, y0, x1, y1);
}

void present_tile_avx2(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                       std::uint64_t y0, std::uint64_t x1, std::uint64_t y1) {
    present_with(blend_row_over_avx2, canvas, frame, x0, y0, x1, y1);
}

}  // namespace vm::render

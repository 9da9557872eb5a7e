#pragma once

// Pixel work of the tile cache: compositing cached pixmaps onto the canvas and covered canvas tiles
// onto the frame buffer. Every form writes the same words; the level is picked once per region or
// tile by the caller.

#include <cstddef>
#include <cstdint>

#include "render/pixel_target.h"

namespace vm::render {

// Premultiplied source-over of src onto dst over the shorter of the two rows.
void blend_row_over(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                    std::size_t dst_len);
// 2 (SSE4.1) or 4 (AVX2) pixels per step. Callers pass rows of equal length; unequal rows are
// composited over the shorter length, like the scalar form.
void blend_row_over_sse41(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                          std::size_t dst_len);
void blend_row_over_avx2(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                         std::size_t dst_len);

// One pixmap's part inside one tile: destination columns in canvas pixels, the matching source
// columns in pixmap pixels, and where the pixmap lies.
struct PixmapRegion {
    std::uint64_t x_start = 0;
    std::uint64_t x_end = 0;
    std::uint64_t c_start = 0;
    std::uint64_t c_end = 0;
    std::uint64_t canvas_width = 0;
    std::uint64_t canvas_height = 0;
    std::uint64_t pixmap_y = 0;
    std::uint64_t pixmap_width = 0;
    std::uint64_t pixmap_height = 0;
};

// Word ranges [dst_start, dst_end) of canvas row y and [src_start, src_end) of the pixmap row
// that lands on it.
struct RowSlices {
    std::uint64_t dst_start = 0;
    std::uint64_t dst_end = 0;
    std::uint64_t src_start = 0;
    std::uint64_t src_end = 0;
};

RowSlices compute_row_slices(const PixmapRegion& region, std::uint64_t y);

// Composites rows [y_start, y_end) of the region's pixmap onto the canvas. A row whose ranges
// fall outside either buffer is left alone.
void draw_pixmap_region(std::uint64_t y_start, std::uint64_t y_end, const PixmapRegion& region,
                        const std::uint32_t* pixmap, std::size_t pixmap_len, std::uint32_t* canvas,
                        std::size_t canvas_len);
void draw_pixmap_region_sse41(std::uint64_t y_start, std::uint64_t y_end,
                              const PixmapRegion& region, const std::uint32_t* pixmap,
                              std::size_t pixmap_len, std::uint32_t* canvas,
                              std::size_t canvas_len);
void draw_pixmap_region_avx2(std::uint64_t y_start, std::uint64_t y_end, const PixmapRegion& region,
                             const std::uint32_t* pixmap, std::size_t pixmap_len,
                             std::uint32_t* canvas, std::size_t canvas_len);

// Whether any of the count words is not 0.
bool row_has_ink(const std::uint32_t* row, std::size_t count);
bool row_has_ink_sse41(const std::uint32_t* row, std::size_t count);
bool row_has_ink_avx2(const std::uint32_t* row, std::size_t count);

// Composites the canvas rectangle [x0, x1) x [y0, y1) onto the same rectangle of the frame.
// A rectangle reaching outside either buffer is cut to what lies inside both.
void present_tile(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                  std::uint64_t y0, std::uint64_t x1, std::uint64_t y1);
void present_tile_sse41(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                        std::uint64_t y0, std::uint64_t x1, std::uint64_t y1);
void present_tile_avx2(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                       std::uint64_t y0, std::uint64_t x1, std::uint64_t y1);

}  // namespace vm::render

#pragma once

// The row ranges of the tile cache's pixel work: compositing cached pixmaps onto the canvas and
// covered canvas tiles onto the frame buffer. The compositing itself is in each level's table
// (level_kernels.h); the level is picked once per region or tile by the caller.

#include <cstdint>

namespace vm::render {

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

}  // namespace vm::render

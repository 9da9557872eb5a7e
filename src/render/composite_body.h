// The row loops of the tile cache's compositing, built once in each level's file around that
// level's row source-over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/composite.h"
#include "render/level_kernels.h"
#include "render/pixel_target.h"

namespace vm::render {

namespace {

// Draws rows y_start up to but not including y_end. The table is a template argument, so each
// level gets its own instantiation.
template <const LevelKernels& K>
inline void draw_pixmap_region_body(std::uint64_t y_start, std::uint64_t y_end,
                                    const PixmapRegion& region, const std::uint32_t* pixmap,
                                    std::size_t pixmap_len, std::uint32_t* canvas,
                                    std::size_t canvas_len) {
    for (std::uint64_t y = y_start; y < y_end; ++y) {
        const RowSlices s = compute_row_slices(region, y);
        // Checked before the unsigned lengths are formed and the pointers moved. A row outside
        // either buffer is skipped alone, since a later one may still fit.
        if (s.dst_start > s.dst_end || s.dst_end > canvas_len || s.src_start > s.src_end ||
            s.src_end > pixmap_len) {
            continue;
        }
        K.blend_row_over(pixmap + s.src_start, s.src_end - s.src_start, canvas + s.dst_start,
                         s.dst_end - s.dst_start);
    }
}

template <const LevelKernels& K>
inline void present_tile_body(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                              std::uint64_t y0, std::uint64_t x1, std::uint64_t y1) {
    // The tile is clipped to the smaller of both surfaces; x0 must then be below x1, or x1 - x0
    // would wrap.
    x1 = std::min({x1, canvas.width, frame.width});
    y1 = std::min({y1, canvas.height, frame.height});
    if (x0 >= x1) {
        return;
    }
    for (std::uint64_t y = y0; y < y1; ++y) {
        const std::uint64_t c = y * canvas.width;
        const std::uint64_t f = y * frame.width;
        // Row offsets only grow with y, so once a row ends past either buffer the later ones would
        // too, and the loop can stop.
        if (c + x1 > canvas.length || f + x1 > frame.length) {
            return;
        }
        K.blend_row_over(canvas.pixels + c + x0, x1 - x0, frame.pixels + f + x0, x1 - x0);
    }
}

}  // namespace

}  // namespace vm::render

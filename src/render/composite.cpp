/*
 * Turns one canvas row into word ranges for both buffers.
 */
#include "render/composite.h"

#include <algorithm>

namespace vm::render {

RowSlices compute_row_slices(const PixmapRegion& region, std::uint64_t y) {
    const std::uint64_t r = std::min(y, region.canvas_height) * region.canvas_width;
    // For a row above the pixmap the unsigned difference wraps to a huge value, and the clamp
    // makes it pixmap_height, one row past the last.
    const std::uint64_t p =
        std::min(y - region.pixmap_y, region.pixmap_height) * region.pixmap_width;
    return RowSlices{r + region.x_start, r + region.x_end, p + region.c_start, p + region.c_end};
}

}  // namespace vm::render

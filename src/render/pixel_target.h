// The view of a 32-bit pixel buffer through which every renderer routine draws.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vm::render {

// Row y starts at word y * width. The view does not own the pixels.
struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    std::size_t length = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The target rows [begin, end) that a draw stores. Everything is still worked out as for the
// whole target, so bands of one target drawn side by side store the words of one whole draw.
struct PixelRows {
    std::uint64_t begin = 0;
    std::uint64_t end = UINT64_MAX;

    bool holds(std::int64_t y) const {
        return y >= 0 && static_cast<std::uint64_t>(y) >= begin &&
               static_cast<std::uint64_t>(y) < end;
    }
    // Rows at or past this one are neither stored nor needed.
    bool done_at(std::int64_t y) const { return y >= 0 && static_cast<std::uint64_t>(y) >= end; }
};

// A half-open pixel rectangle [x0, x1) x [y0, y1) of a target.
struct PixelBounds {
    std::uint64_t x0 = 0;
    std::uint64_t y0 = 0;
    std::uint64_t x1 = 0;
    std::uint64_t y1 = 0;
};

// Internal linkage: the level translation units each keep their own copy (see pixel.h).
namespace {

// The bounds cut to the columns and rows whose words all lie inside the buffer. Callers keep
// their clip inside the target; this is what makes a broken clip harmless instead of a stray
// write.
inline PixelBounds bounds_inside_target(const PixelTarget& target, PixelBounds bounds) {
    const std::uint64_t rows =
        target.width == 0 ? 0
                          : std::min<std::uint64_t>(target.height, target.length / target.width);
    bounds.x1 = std::min(bounds.x1, target.width);
    bounds.y1 = std::min(bounds.y1, rows);
    return bounds;
}

}  // namespace

}  // namespace vm::render

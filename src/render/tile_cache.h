#pragma once

// The mesh raster cache's pixmaps and the 64 x 64 tiles of the canvas they are composited on.

#include <cstdint>
#include <span>
#include <vector>

#include "render/pixel_target.h"
#include "render/pixel_words.h"
#include "render/simd_level.h"

namespace vm::render {

struct SoftwareRenderer;

inline constexpr std::uint64_t TILE_SIZE = 64;
inline constexpr std::uint8_t TILE_DIRTY = 1;
inline constexpr std::uint8_t TILE_COVERED = 2;

// Tile column in the low 16 bits, tile row in the high 16 bits.
using TileId = std::uint32_t;

inline TileId make_tile_id(std::uint64_t tx, std::uint64_t ty) {
    return static_cast<TileId>(tx | ty << 16);
}

// One mesh rasterised alone onto transparent black, kept from frame to frame.
struct CachedMesh {
    PixelWords pixmap;
    // The frame tiles in which the pixmap has a word other than 0: rows top to bottom, each
    // left to right.
    std::vector<TileId> tiles;
    // The frame pixel of the pixmap's first word.
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // The index of the mesh's primitive in the frame's primitive list.
    std::uint64_t order = 0;
    bool seen = false;
    bool fresh = false;
};

// The tiles of a tiles_x x tiles_y grid in which the pixmap of (x1 - x0) x (y1 - y0) words,
// placed at frame pixel (x0, y0), has a word other than 0.
std::vector<TileId> find_covered_tiles(std::span<const std::uint32_t> pixmap, std::uint64_t x0,
                                       std::uint64_t y0, std::uint64_t x1, std::uint64_t y1,
                                       std::uint64_t tiles_x, std::uint64_t tiles_y,
                                       SimdLevel level = SimdLevel::Scalar);

// Recomposites every dirty tile of the canvas from the cached pixmaps that list it, in paint
// order.
void redraw_dirty_tiles(SoftwareRenderer& renderer);

// Composites every covered canvas tile onto the frame buffer.
void present_tiles(SoftwareRenderer& renderer, const PixelTarget& frame);

// Both, tile row by tile row on up to `threads` threads (the calling one among them): each tile
// row reads the pixmaps and writes only its own rows of the canvas and of the frame.
void redraw_and_present(SoftwareRenderer& renderer, const PixelTarget& frame, std::size_t threads);

}  // namespace vm::render

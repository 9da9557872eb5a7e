#include "render/tile_cache.h"

#include <algorithm>

#include "render/composite.h"
#include "render/software_renderer.h"

namespace vm::render {

namespace {

struct TileRect {
    std::uint64_t x0, y0, x1, y1;
};

TileRect tile_rect(std::uint64_t tx, std::uint64_t ty, std::uint64_t width, std::uint64_t height) {
    return TileRect{tx * TILE_SIZE, ty * TILE_SIZE, std::min(tx * TILE_SIZE + TILE_SIZE, width),
                    std::min(ty * TILE_SIZE + TILE_SIZE, height)};
}

bool has_ink(const std::uint32_t* row, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        if (row[i] != 0) {
            return true;
        }
    }
    return false;
}

void draw_region(SimdLevel level, std::uint64_t y_start, std::uint64_t y_end,
                 const PixmapRegion& region, const CachedMesh& entry, Canvas& canvas) {
    switch (level) {
        case SimdLevel::Scalar:
            draw_pixmap_region(y_start, y_end, region, entry.pixmap.data(), entry.pixmap.size(),
                               canvas.pixels.data(), canvas.pixels.size());
            break;
        case SimdLevel::Sse41:
            draw_pixmap_region_sse41(y_start, y_end, region, entry.pixmap.data(),
                                     entry.pixmap.size(), canvas.pixels.data(),
                                     canvas.pixels.size());
            break;
        default:
            draw_pixmap_region_avx2(y_start, y_end, region, entry.pixmap.data(),
                                    entry.pixmap.size(), canvas.pixels.data(),
                                    canvas.pixels.size());
            break;
    }
}

// Composites the part of one pixmap that lies in the tile onto the canvas.
void composite_entry(SimdLevel level, const CachedMesh& entry, const TileRect& tile,
                     Canvas& canvas) {
    const std::uint64_t left = std::max(entry.x, tile.x0);
    const std::uint64_t top = std::max(entry.y, tile.y0);
    const std::uint64_t xs = std::min(left, canvas.width);
    const std::uint64_t xe = std::min({entry.x + entry.width, tile.x1, canvas.width});
    const std::uint64_t ys = std::min(top, canvas.height);
    const std::uint64_t ye = std::min({entry.y + entry.height, tile.y1, canvas.height});
    if (left >= xe || top >= ye) {
        return;
    }
    PixmapRegion region;
    region.x_start = xs;
    region.x_end = xe;
    region.c_start = std::min(xs - entry.x, entry.width);
    region.c_end = std::min(xe - entry.x, entry.width);
    region.canvas_width = canvas.width;
    region.canvas_height = canvas.height;
    region.pixmap_y = entry.y;
    region.pixmap_width = entry.width;
    region.pixmap_height = entry.height;
    draw_region(level, ys, ye, region, entry, canvas);
}

}  // namespace

std::vector<TileId> find_covered_tiles(const std::vector<std::uint32_t>& pixmap, std::uint64_t x0,
                                       std::uint64_t y0, std::uint64_t x1, std::uint64_t y1,
                                       std::uint64_t tiles_x, std::uint64_t tiles_y) {
    std::vector<TileId> tiles;
    tiles.reserve(64);
    const std::uint64_t w = x1 - x0;
    if (x1 <= x0 || y1 <= y0 || pixmap.size() / w < y1 - y0) {
        return tiles;
    }
    const std::uint64_t tx_end = std::min((x1 + TILE_SIZE - 1) / TILE_SIZE, tiles_x);
    const std::uint64_t ty_end = std::min((y1 + TILE_SIZE - 1) / TILE_SIZE, tiles_y);
    for (std::uint64_t ty = std::min(y0 / TILE_SIZE, tiles_y); ty < ty_end; ++ty) {
        const std::uint64_t row_start = std::max(ty * TILE_SIZE, y0);
        const std::uint64_t row_end = std::min(ty * TILE_SIZE + TILE_SIZE, y1);
        for (std::uint64_t tx = std::min(x0 / TILE_SIZE, tiles_x); tx < tx_end; ++tx) {
            const std::uint64_t col_start = std::max(tx * TILE_SIZE, x0);
            const std::uint64_t col_end = std::min(tx * TILE_SIZE + TILE_SIZE, x1);
            for (std::uint64_t row = row_start; row < row_end; ++row) {
                if (has_ink(pixmap.data() + (row - y0) * w + (col_start - x0),
                            col_end - col_start)) {
                    tiles.push_back(make_tile_id(tx, ty));
                    break;
                }
            }
        }
    }
    return tiles;
}

void redraw_dirty_tiles(SoftwareRenderer& renderer) {
    std::vector<const CachedMesh*> entries;
    entries.reserve(renderer.mesh_cache.size());
    for (const auto& [key, entry] : renderer.mesh_cache) {
        entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const CachedMesh* a, const CachedMesh* b) { return a->order < b->order; });

    // Per dirty tile, the entries that list it in paint order, gathered in one pass over the
    // entries instead of searching every entry's tile list for every tile.
    const std::size_t tile_count = renderer.tile_flags.size();
    std::vector<std::uint32_t> starts(tile_count + 1, 0);
    for (const CachedMesh* entry : entries) {
        for (TileId id : entry->tiles) {
            const std::uint64_t i = (id >> 16) * renderer.tiles_x + (id & 0xFFFFu);
            if (i < tile_count && (renderer.tile_flags[i] & TILE_DIRTY) != 0) {
                ++starts[i + 1];
            }
        }
    }
    for (std::size_t i = 0; i < tile_count; ++i) {
        starts[i + 1] += starts[i];
    }
    std::vector<const CachedMesh*> painters(starts[tile_count]);
    std::vector<std::uint32_t> filled(starts.begin(), starts.end() - 1);
    for (const CachedMesh* entry : entries) {
        for (TileId id : entry->tiles) {
            const std::uint64_t i = (id >> 16) * renderer.tiles_x + (id & 0xFFFFu);
            if (i < tile_count && (renderer.tile_flags[i] & TILE_DIRTY) != 0) {
                painters[filled[i]++] = entry;
            }
        }
    }

    Canvas& canvas = renderer.canvas;
    for (std::size_t i = 0; i < tile_count; ++i) {
        if ((renderer.tile_flags[i] & TILE_DIRTY) == 0) {
            continue;
        }
        const TileRect tile =
            tile_rect(i % renderer.tiles_x, i / renderer.tiles_x, canvas.width, canvas.height);
        for (std::uint64_t y = tile.y0; y < tile.y1; ++y) {
            std::fill_n(canvas.pixels.data() + y * canvas.width + tile.x0, tile.x1 - tile.x0, 0u);
        }
        for (std::uint32_t k = starts[i]; k < starts[i + 1]; ++k) {
            composite_entry(renderer.simd_level, *painters[k], tile, canvas);
        }
    }
}

void present_tiles(SoftwareRenderer& renderer, const PixelTarget& frame) {
    Canvas& canvas = renderer.canvas;
    const PixelTarget source{canvas.pixels.data(), canvas.pixels.size(), canvas.width,
                             canvas.height};
    for (std::size_t i = 0; i < renderer.tile_flags.size(); ++i) {
        if ((renderer.tile_flags[i] & TILE_COVERED) == 0) {
            continue;
        }
        const TileRect t =
            tile_rect(i % renderer.tiles_x, i / renderer.tiles_x, canvas.width, canvas.height);
        switch (renderer.simd_level) {
            case SimdLevel::Scalar:
                present_tile(source, frame, t.x0, t.y0, t.x1, t.y1);
                break;
            case SimdLevel::Sse41:
                present_tile_sse41(source, frame, t.x0, t.y0, t.x1, t.y1);
                break;
            default:
                present_tile_avx2(source, frame, t.x0, t.y0, t.x1, t.y1);
                break;
        }
    }
}

}  // namespace vm::render

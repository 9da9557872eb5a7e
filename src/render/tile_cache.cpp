#include "render/tile_cache.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "render/composite.h"
#include "render/level_kernels.h"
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

// Calls visit with the rectangle of every run of consecutive tiles of one tile row whose flag
// has the bit. Tiles of a run are handled as one rectangle: its rows are long runs of
// consecutive words, which memory streams far better than 64-word pieces of rows; every pixel
// still gets exactly the work of its own tile.
template <class Visit>
void for_each_run(const SoftwareRenderer& renderer, std::uint8_t bit, std::uint64_t ty0,
                  std::uint64_t ty1, Visit visit) {
    const std::uint64_t tiles_x = renderer.tiles_x;
    for (std::uint64_t ty = ty0; ty < std::min(ty1, renderer.tiles_y); ++ty) {
        const std::uint8_t* flags = renderer.tile_flags.data() + ty * tiles_x;
        std::uint64_t tx = 0;
        while (tx < tiles_x) {
            if ((flags[tx] & bit) == 0) {
                ++tx;
                continue;
            }
            const std::uint64_t first = tx;
            while (tx < tiles_x && (flags[tx] & bit) != 0) {
                ++tx;
            }
            const TileRect a = tile_rect(first, ty, renderer.canvas.width, renderer.canvas.height);
            const TileRect b = tile_rect(tx - 1, ty, renderer.canvas.width, renderer.canvas.height);
            visit(TileRect{a.x0, a.y0, b.x1, b.y1});
        }
    }
}

// The part of one pixmap that lies in a tile: its columns and source columns, and rows
// [y_start, y_end).
struct EntryPart {
    PixmapRegion region;
    std::uint64_t y_start;
    std::uint64_t y_end;
};

std::optional<EntryPart> part_in(const CachedMesh& entry, const TileRect& tile,
                                 const Canvas& canvas) {
    const std::uint64_t left = std::max(entry.x, tile.x0);
    const std::uint64_t top = std::max(entry.y, tile.y0);
    const std::uint64_t xs = std::min(left, canvas.width);
    const std::uint64_t xe = std::min({entry.x + entry.width, tile.x1, canvas.width});
    const std::uint64_t ys = std::min(top, canvas.height);
    const std::uint64_t ye = std::min({entry.y + entry.height, tile.y1, canvas.height});
    if (left >= xe || top >= ye) {
        return std::nullopt;
    }
    EntryPart part{};
    PixmapRegion& region = part.region;
    region.x_start = xs;
    region.x_end = xe;
    region.c_start = std::min(xs - entry.x, entry.width);
    region.c_end = std::min(xe - entry.x, entry.width);
    region.canvas_width = canvas.width;
    region.canvas_height = canvas.height;
    region.pixmap_y = entry.y;
    region.pixmap_width = entry.width;
    region.pixmap_height = entry.height;
    part.y_start = ys;
    part.y_end = ye;
    return part;
}

// The run's lowest layer goes onto transparent black, and any word composited over 0 is that
// word: its rows are copied, and only the rest of the run is cleared.
void copy_lowest_layer(const EntryPart& part, const CachedMesh& entry, const TileRect& run,
                       Canvas& canvas) {
    for (std::uint64_t y = run.y0; y < run.y1; ++y) {
        std::uint32_t* row = canvas.pixels.data() + y * canvas.width;
        std::uint64_t copied_from = run.x1;
        std::uint64_t copied_to = run.x1;
        if (y >= part.y_start && y < part.y_end) {
            const RowSlices s = compute_row_slices(part.region, y);
            const bool inside = s.dst_start <= s.dst_end && s.dst_end <= canvas.pixels.size() &&
                                s.src_start <= s.src_end && s.src_end <= entry.pixmap.size();
            if (inside) {
                const std::uint64_t n = std::min(s.dst_end - s.dst_start, s.src_end - s.src_start);
                std::copy_n(entry.pixmap.data() + s.src_start, n,
                            canvas.pixels.data() + s.dst_start);
                copied_from = part.region.x_start;
                copied_to = part.region.x_start + n;
            }
        }
        std::fill(row + run.x0, row + copied_from, 0u);
        std::fill(row + copied_to, row + run.x1, 0u);
    }
}

bool parts_overlap(const EntryPart& a, const EntryPart& b) {
    return a.region.x_start < b.region.x_end && b.region.x_start < a.region.x_end &&
           a.y_start < b.y_end && b.y_start < a.y_end;
}

// A layer that overlaps none of the run's lower layers lies on the cleared canvas: copied too.
void copy_part(const EntryPart& part, const CachedMesh& entry, Canvas& canvas) {
    for (std::uint64_t y = part.y_start; y < part.y_end; ++y) {
        const RowSlices s = compute_row_slices(part.region, y);
        if (s.dst_start <= s.dst_end && s.dst_end <= canvas.pixels.size() &&
            s.src_start <= s.src_end && s.src_end <= entry.pixmap.size()) {
            std::copy_n(entry.pixmap.data() + s.src_start,
                        std::min(s.dst_end - s.dst_start, s.src_end - s.src_start),
                        canvas.pixels.data() + s.dst_start);
        }
    }
}

}  // namespace

std::vector<TileId> find_covered_tiles(std::span<const std::uint32_t> pixmap, std::uint64_t x0,
                                       std::uint64_t y0, std::uint64_t x1, std::uint64_t y1,
                                       std::uint64_t tiles_x, std::uint64_t tiles_y,
                                       SimdLevel level) {
    const auto has_ink = level_kernels(level).row_has_ink;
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

namespace {

// The entries with ink, in paint order.
std::vector<const CachedMesh*> painted_entries(const SoftwareRenderer& renderer) {
    std::vector<const CachedMesh*> entries;
    entries.reserve(renderer.mesh_cache.size());
    for (const auto& [key, entry] : renderer.mesh_cache) {
        if (!entry.tiles.empty()) {
            entries.push_back(&entry);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const CachedMesh* a, const CachedMesh* b) { return a->order < b->order; });
    return entries;
}

// The dirty tiles of tile rows [ty0, ty1): they write only those rows of the canvas.
void redraw_dirty_rows(SoftwareRenderer& renderer, const std::vector<const CachedMesh*>& entries,
                       std::uint64_t ty0, std::uint64_t ty1) {
    Canvas& canvas = renderer.canvas;
    std::vector<EntryPart> below;
    for_each_run(renderer, TILE_DIRTY, ty0, ty1, [&](const TileRect& run) {
        // An entry that does not list one of the run's tiles has only zero words there, and
        // zero composited over a pixel leaves it as it is, so the run's entries are simply
        // those whose pixmap overlaps it.
        std::size_t next = 0;
        std::optional<EntryPart> lowest;
        while (next < entries.size() && !lowest) {
            lowest = part_in(*entries[next++], run, canvas);
        }
        if (!lowest) {
            for (std::uint64_t y = run.y0; y < run.y1; ++y) {
                std::fill_n(canvas.pixels.data() + y * canvas.width + run.x0, run.x1 - run.x0, 0u);
            }
            return;
        }
        copy_lowest_layer(*lowest, *entries[next - 1], run, canvas);
        below.assign(1, *lowest);
        const auto draw = level_kernels(renderer.simd_level).draw_pixmap_region;
        for (; next < entries.size(); ++next) {
            const CachedMesh& entry = *entries[next];
            const std::optional<EntryPart> part = part_in(entry, run, canvas);
            if (!part) {
                continue;
            }
            const bool on_cleared =
                std::none_of(below.begin(), below.end(),
                             [&](const EntryPart& b) { return parts_overlap(*part, b); });
            if (on_cleared) {
                copy_part(*part, entry, canvas);
            } else {
                draw(part->y_start, part->y_end, part->region, entry.pixmap.data(),
                     entry.pixmap.size(), canvas.pixels.data(), canvas.pixels.size());
            }
            below.push_back(*part);
        }
    });
}

// The covered tiles of tile rows [ty0, ty1).
void present_rows(const SoftwareRenderer& renderer, const PixelTarget& frame, std::uint64_t ty0,
                  std::uint64_t ty1) {
    // The frame is all zeros when it reaches the renderer, and any word composited over zero is
    // that word: presenting is a copy of the canvas rows, with no blend and no read of the frame.
    const Canvas& canvas = renderer.canvas;
    const std::uint64_t width = std::min(canvas.width, frame.width);
    const std::uint64_t height = std::min(canvas.height, frame.height);
    for_each_run(renderer, TILE_COVERED, ty0, ty1, [&](const TileRect& t) {
        const std::uint64_t x1 = std::min(t.x1, width);
        const std::uint64_t y1 = std::min(t.y1, height);
        for (std::uint64_t y = t.y0; y < y1 && t.x0 < x1; ++y) {
            const std::uint64_t c = y * canvas.width;
            const std::uint64_t f = y * frame.width;
            if (c + x1 > canvas.pixels.size() || f + x1 > frame.length) {
                return;
            }
            std::copy_n(canvas.pixels.data() + c + t.x0, x1 - t.x0, frame.pixels + f + t.x0);
        }
    });
}

}  // namespace

void redraw_dirty_tiles(SoftwareRenderer& renderer) {
    redraw_dirty_rows(renderer, painted_entries(renderer), 0, renderer.tiles_y);
}

void present_tiles(SoftwareRenderer& renderer, const PixelTarget& frame) {
    present_rows(renderer, frame, 0, renderer.tiles_y);
}

void redraw_and_present(SoftwareRenderer& renderer, const PixelTarget& frame, std::size_t threads) {
    const std::vector<const CachedMesh*> entries = painted_entries(renderer);
    std::atomic<std::uint64_t> next{0};
    auto work = [&] {
        for (std::uint64_t ty = next++; ty < renderer.tiles_y; ty = next++) {
            redraw_dirty_rows(renderer, entries, ty, ty + 1);
            present_rows(renderer, frame, ty, ty + 1);
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t count = std::min<std::uint64_t>(threads, renderer.tiles_y);
    helpers.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t i = 1; i < count; ++i) {
        helpers.emplace_back(work);
    }
    work();
    for (std::thread& t : helpers) {
        t.join();
    }
}

}  // namespace vm::render

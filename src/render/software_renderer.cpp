#include "render/software_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "render/float_order.h"
#include "render/level_kernels.h"
#include "render/mesh_prepare.h"
#include "render/mesh_rasterizer.h"
#include "render/saturating_cast.h"

namespace vm::render {

namespace {

bool frame_drawable(const PixelTarget& frame, float pixels_per_point) {
    if (frame.pixels == nullptr || frame.width == 0 || frame.height == 0 ||
        !(pixels_per_point > 0.0f)) {
        return false;
    }
    return frame.height <= std::numeric_limits<std::uint64_t>::max() / frame.width &&
           frame.length == frame.width * frame.height;
}

// The mesh of a primitive worth drawing, or null for a paint callback or an empty mesh.
const ToolkitMesh* drawable_mesh(const ClippedPrimitive& primitive) {
    const ToolkitMesh* mesh = std::get_if<ToolkitMesh>(&primitive.content);
    if (mesh == nullptr || mesh->vertices.empty() || mesh->indices.empty()) {
        return nullptr;
    }
    return mesh;
}

ClipBounds scaled_clip(const ClipBounds& clip, float pixels_per_point) {
    return ClipBounds{clip.min_x * pixels_per_point, clip.min_y * pixels_per_point,
                      clip.max_x * pixels_per_point, clip.max_y * pixels_per_point};
}

struct Prepared {
    PreparedMesh mesh;
    FloatPair min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
    FloatPair max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
};

Prepared prepare(const SoftwareRenderer& renderer, const ToolkitMesh& mesh,
                 float pixels_per_point) {
    Prepared p;
    p.mesh = prepare_mesh(renderer.swap_rb, mesh, pixels_per_point, p.min, p.max);
    return p;
}

void rasterize(const SoftwareRenderer& renderer, bool large, const PixelTarget& target,
               const ClipBounds& clip, const PreparedMesh& mesh, float offset_x, float offset_y,
               PixelRows rows = {}) {
    const RendererSettings& s = renderer.settings;
    if (large) {
        rasterize_mesh_large(renderer.simd_level, renderer.textures, target, clip, mesh,
                             s.use_triangle_shortcuts, offset_x, offset_y, s.use_rect_fast_path,
                             rows);
    } else {
        rasterize_mesh(renderer.simd_level, renderer.textures, target, clip, mesh,
                       s.use_triangle_shortcuts, offset_x, offset_y, s.use_rect_fast_path, rows);
    }
}

// The pixmap origin becomes part of the key: the pixmap's content depends on where the clip cuts
// the mesh, so a clip that slides over an unchanged mesh must not reuse the old picture.
MeshHash key_with_origin(MeshHash key, std::uint64_t x0, std::uint64_t y0) {
    key = (key ^ mix32(static_cast<std::uint32_t>(x0))) * MESH_HASH_PRIME;
    return (key ^ mix32(static_cast<std::uint32_t>(y0))) * MESH_HASH_PRIME;
}

enum class JobKind : std::uint8_t { Fresh, Reuse, Skip };

struct RasterJob {
    JobKind kind = JobKind::Skip;
    MeshHash key = 0;
    std::uint64_t order = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    CachedMesh fresh;
    // What a Fresh job's pixmap is drawn from, until it is drawn.
    const ToolkitMesh* source = nullptr;
    float clip_width = 0.0f;
    float clip_height = 0.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
};

// A spare buffer of room for n words, or an empty one when none is large enough.
PixelWords take_spare(std::vector<PixelWords>& spares, std::uint64_t n) {
    PixelWords pixmap;
    for (auto it = spares.begin(); it != spares.end(); ++it) {
        if (it->capacity() >= n) {
            pixmap = std::move(*it);
            spares.erase(it);
            break;
        }
    }
    return pixmap;
}

void keep_spare(SoftwareRenderer& renderer, PixelWords&& pixmap) {
    std::uint64_t held = pixmap.capacity();
    for (const auto& spare : renderer.spare_pixmaps) {
        held += spare.capacity();
    }
    if (held <= SPARE_PIXMAP_WORDS_PER_CANVAS * renderer.canvas.pixels.size()) {
        renderer.spare_pixmaps.push_back(std::move(pixmap));
    }
}

// The job of one primitive; a Fresh job gets its geometry and a buffer here, and its pixels
// from draw_fresh_job.
RasterJob plan_job(const SoftwareRenderer& renderer, std::vector<PixelWords>& spares,
                   std::vector<std::uint32_t>& vertex_mixes, const ClippedPrimitive& primitive,
                   std::uint64_t order, float pixels_per_point) {
    RasterJob job;
    const ToolkitMesh* source = drawable_mesh(primitive);
    if (source == nullptr) {
        return job;
    }
    const ClipBounds clip = scaled_clip(primitive.clip, pixels_per_point);
    // The key alone decides between reuse and a new pixmap, and most meshes of a frame are
    // reused: the prepared mesh is only built for a new pixmap.
    FloatPair min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
    FloatPair max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
    vertex_mixes.resize(source->vertices.size());
    level_kernels(renderer.simd_level)
        .mix_vertices(renderer.swap_rb, *source, pixels_per_point, min, max, vertex_mixes.data());
    // A box reaching left of or above the frame starts at its edge: the pixmap's origin and the
    // offset that moves the mesh into it must be the same pixel, which trunc and floor only
    // agree on for non-negative values. On a tie the clip's value is kept.
    float cx0 = max_ignoring_nan(clip.min_x, min.x);
    float cy0 = max_ignoring_nan(clip.min_y, min.y);
    cx0 = cx0 < 0.0f ? 0.0f : cx0;
    cy0 = cy0 < 0.0f ? 0.0f : cy0;
    const float cx1 = min_ignoring_nan(clip.max_x, max.x);
    const float cy1 = min_ignoring_nan(clip.max_y, max.y);
    const float w_f = (cx1 - cx0) + 0.5f;
    const float h_f = (cy1 - cy0) + 0.5f;
    const std::uint64_t x0 = saturating_u64(std::trunc(cx0));
    const std::uint64_t y0 = saturating_u64(std::trunc(cy0));
    job.key = key_with_origin(hash_toolkit_mesh(*source, pixels_per_point, vertex_mixes, w_f, h_f),
                              x0, y0);
    job.order = order;
    job.x = x0;
    job.y = y0;
    if (renderer.mesh_cache.contains(job.key)) {
        job.kind = JobKind::Reuse;
        return job;
    }
    const std::uint64_t x1 = saturating_u64(std::ceil(cx1));
    const std::uint64_t y1 = saturating_u64(std::ceil(cy1));
    const std::uint64_t w = x1 - x0;
    const std::uint64_t h = y1 - y0;
    if (w > MAX_MESH_EXTENT || h > MAX_MESH_EXTENT || w == 0 || h == 0) {
        return job;
    }
    CachedMesh& entry = job.fresh;
    entry.pixmap = take_spare(spares, w * h);
    job.source = source;
    job.clip_width = w_f;
    job.clip_height = h_f;
    job.offset_x = -std::floor(cx0);
    job.offset_y = -std::floor(cy0);
    entry.x = x0;
    entry.y = y0;
    entry.width = w;
    entry.height = h;
    entry.order = order;
    entry.seen = true;
    entry.fresh = true;
    job.kind = JobKind::Fresh;
    return job;
}

// Draws rows of the job's pixmap, which has its final size and is 0 there. Touches nothing but
// those rows, and reads the renderer and the job, so that several run side by side.
void draw_fresh_rows(const SoftwareRenderer& renderer, RasterJob& job, float pixels_per_point,
                     PixelRows rows) {
    CachedMesh& entry = job.fresh;
    const PixelTarget target{entry.pixmap.data(), entry.pixmap.size(), entry.width, entry.height};
    const bool large = entry.width > LARGE_MESH_EXTENT || entry.height > LARGE_MESH_EXTENT;
    const Prepared p = prepare(renderer, *job.source, pixels_per_point);
    rasterize(renderer, large, target, ClipBounds{0.0f, 0.0f, job.clip_width, job.clip_height},
              p.mesh, job.offset_x, job.offset_y, rows);
}

// Once every row is drawn.
void finish_fresh_job(const SoftwareRenderer& renderer, RasterJob& job) {
    CachedMesh& entry = job.fresh;
    entry.tiles = find_covered_tiles(entry.pixmap, entry.x, entry.y, entry.x + entry.width,
                                     entry.y + entry.height, renderer.tiles_x, renderer.tiles_y,
                                     renderer.simd_level);
    job.source = nullptr;
}

// Gives the job's pixmap its size without writing it: each band clears its own rows.
void size_pixmap(RasterJob& job) {
    CachedMesh& entry = job.fresh;
    const std::uint64_t n = entry.width * entry.height;
    if (entry.pixmap.capacity() >= n) {
        entry.pixmap.resize(n);
    } else {
        entry.pixmap = PixelWords(n);
    }
}

void clear_rows(RasterJob& job, PixelRows rows) {
    CachedMesh& entry = job.fresh;
    const std::uint64_t end = std::min(rows.end, entry.height);
    if (rows.begin < end) {
        std::fill(entry.pixmap.begin() + static_cast<std::ptrdiff_t>(rows.begin * entry.width),
                  entry.pixmap.begin() + static_cast<std::ptrdiff_t>(end * entry.width), 0u);
    }
}

std::size_t raster_threads() {
    return std::min<std::size_t>(MAX_RASTER_THREADS,
                                 std::max(1u, std::thread::hardware_concurrency()));
}

// Rows [begin, end) of one Fresh job's pixmap (a job not drawn in bands has one task, which also
// sizes the pixmap), or, without a job, words to set to 0.
struct RowTask {
    RasterJob* job;
    PixelRows rows;
    // The job's count of tasks not finished yet.
    std::atomic<std::size_t>* left;
    bool whole;
    std::span<std::uint32_t> words;
};

// Words cleared by one task: large enough to be worth a task, small enough to share out.
constexpr std::size_t CLEAR_TASK_WORDS = std::size_t{1} << 16;

// The Fresh jobs' pixmaps, largest first, on a few threads when they hold enough pixels to be
// worth starting them (the first frame and a change of page; an ordinary frame has few or none).
// A large pixmap is drawn in bands of rows: the rasteriser works every row out as for the whole
// pixmap and stores only the band's, so the pixels are those of one thread. The buffers in
// `clears` are set to 0 by the same threads, first: a new canvas and a fresh frame buffer are
// megabytes whose first touch costs a page fault per 4 KiB.
void draw_fresh_jobs(const SoftwareRenderer& renderer, std::vector<RasterJob>& jobs,
                     float pixels_per_point, std::span<const std::span<std::uint32_t>> clears) {
    std::vector<RasterJob*> fresh;
    std::uint64_t pixels = 0;
    for (RasterJob& job : jobs) {
        if (job.kind == JobKind::Fresh) {
            fresh.push_back(&job);
            pixels += job.fresh.width * job.fresh.height;
        }
    }
    std::sort(fresh.begin(), fresh.end(), [](const RasterJob* a, const RasterJob* b) {
        return a->fresh.width * a->fresh.height > b->fresh.width * b->fresh.height;
    });
    const std::size_t threads_wanted = pixels < PARALLEL_RASTER_PIXELS ? 1 : raster_threads();
    std::vector<std::atomic<std::size_t>> left(fresh.size());
    std::vector<RowTask> tasks;
    for (const std::span<std::uint32_t> words : clears) {
        for (std::size_t at = 0; at < words.size(); at += CLEAR_TASK_WORDS) {
            tasks.push_back({nullptr,
                             {},
                             nullptr,
                             false,
                             words.subspan(at, std::min(CLEAR_TASK_WORDS, words.size() - at))});
        }
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        CachedMesh& entry = fresh[i]->fresh;
        const std::uint64_t area = entry.width * entry.height;
        const std::uint64_t bands = threads_wanted > 1 && area >= BANDED_PIXMAP_PIXELS
                                        ? std::min<std::uint64_t>(threads_wanted, entry.height)
                                        : 1;
        left[i] = bands;
        if (bands == 1) {
            tasks.push_back({fresh[i], {}, &left[i], true, {}});
            continue;
        }
        // The bands share one buffer, so it is sized before any of them starts.
        size_pixmap(*fresh[i]);
        for (std::uint64_t b = 0; b < bands; ++b) {
            const PixelRows rows{entry.height * b / bands, entry.height * (b + 1) / bands};
            tasks.push_back({fresh[i], rows, &left[i], false, {}});
        }
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < tasks.size(); i = next++) {
            const RowTask& task = tasks[i];
            if (task.job == nullptr) {
                std::fill(task.words.begin(), task.words.end(), 0u);
                continue;
            }
            if (task.whole) {
                size_pixmap(*task.job);
            }
            // The first touch of a new buffer's pages, on the thread that draws there.
            clear_rows(*task.job, task.rows);
            draw_fresh_rows(renderer, *task.job, pixels_per_point, task.rows);
            // The last band to finish has every row of the pixmap to scan.
            if (task.left->fetch_sub(1, std::memory_order_acq_rel) == 1) {
                finish_fresh_job(renderer, *task.job);
            }
        }
    };
    const std::size_t helpers =
        std::min(threads_wanted, std::max<std::size_t>(tasks.size(), 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& t : threads) {
        t.join();
    }
}

void apply_jobs(SoftwareRenderer& renderer, std::vector<RasterJob>& jobs) {
    for (RasterJob& job : jobs) {
        if (job.kind == JobKind::Fresh) {
            auto [it, inserted] = renderer.mesh_cache.try_emplace(job.key);
            if (!inserted) {
                keep_spare(renderer, std::move(it->second.pixmap));
            }
            it->second = std::move(job.fresh);
        } else if (job.kind == JobKind::Reuse) {
            CachedMesh& entry = renderer.mesh_cache.at(job.key);
            entry.order = job.order;
            entry.x = job.x;
            entry.y = job.y;
            entry.seen = true;
            entry.fresh = false;
        }
    }
}

void flag_tiles(SoftwareRenderer& renderer) {
    renderer.tile_flags.assign(renderer.tiles_x * renderer.tiles_y, 0);
    for (const auto& [key, entry] : renderer.mesh_cache) {
        const std::uint8_t flags =
            !entry.seen || entry.fresh ? TILE_COVERED | TILE_DIRTY : TILE_COVERED;
        for (TileId id : entry.tiles) {
            const std::uint64_t i = (id >> 16) * renderer.tiles_x + (id & 0xFFFFu);
            if (i < renderer.tile_flags.size()) {
                renderer.tile_flags[i] |= flags;
            }
        }
    }
}

enum class FrameWords : std::uint8_t { Cleared, Stale };

void clear_words(const PixelTarget& frame) {
    if (frame.pixels != nullptr) {
        std::fill_n(frame.pixels, frame.length, 0u);
    }
}

void render_cached_into(SoftwareRenderer& renderer, const PixelTarget& frame,
                        std::span<const ClippedPrimitive> primitives,
                        std::span<const TextureUpdate> updates, std::span<const TextureId> frees,
                        float pixels_per_point, FrameWords words) {
    Canvas& canvas = renderer.canvas;
    const bool resized = canvas.width != frame.width || canvas.height != frame.height;
    if (resized) {
        canvas.width = frame.width;
        canvas.height = frame.height;
        renderer.mesh_cache.clear();
        renderer.spare_pixmaps.clear();
    }
    for (auto& [key, entry] : renderer.mesh_cache) {
        entry.seen = false;
    }
    renderer.tiles_x = (frame.width + TILE_SIZE - 1) / TILE_SIZE;
    renderer.tiles_y = (frame.height + TILE_SIZE - 1) / TILE_SIZE;
    apply_texture_updates(renderer.textures, renderer.swap_rb, updates);

    std::vector<RasterJob> jobs;
    jobs.reserve(primitives.size());
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        jobs.push_back(plan_job(renderer, renderer.spare_pixmaps, renderer.vertex_mixes,
                                primitives[i], i, pixels_per_point));
    }
    std::vector<std::span<std::uint32_t>> clears;
    if (resized) {
        canvas.pixels = PixelWords(frame.width * frame.height);
        clears.emplace_back(canvas.pixels);
    }
    if (words == FrameWords::Stale && frame.pixels != nullptr) {
        clears.emplace_back(frame.pixels, frame.length);
    }
    draw_fresh_jobs(renderer, jobs, pixels_per_point, clears);
    apply_jobs(renderer, jobs);
    flag_tiles(renderer);
    for (auto it = renderer.mesh_cache.begin(); it != renderer.mesh_cache.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        keep_spare(renderer, std::move(it->second.pixmap));
        it = renderer.mesh_cache.erase(it);
    }
    const auto dirty = static_cast<std::uint64_t>(
        std::count_if(renderer.tile_flags.begin(), renderer.tile_flags.end(),
                      [](std::uint8_t flags) { return (flags & TILE_DIRTY) != 0; }));
    redraw_and_present(
        renderer, frame,
        dirty * TILE_SIZE * TILE_SIZE < PARALLEL_RASTER_PIXELS ? 1 : raster_threads());
    free_textures(renderer.textures, frees);
}

}  // namespace

void render_frame(SoftwareRenderer& renderer, const PixelTarget& frame,
                  std::span<const ClippedPrimitive> primitives,
                  std::span<const TextureUpdate> updates, std::span<const TextureId> frees,
                  float pixels_per_point) {
    if (!frame_drawable(frame, pixels_per_point)) {
        apply_texture_updates(renderer.textures, renderer.swap_rb, updates);
        free_textures(renderer.textures, frees);
        return;
    }
    if (renderer.settings.use_mesh_cache) {
        render_cached(renderer, frame, primitives, updates, frees, pixels_per_point);
    } else {
        render_direct(renderer, frame, primitives, updates, frees, pixels_per_point);
    }
}

void render_frame_taking_updates(SoftwareRenderer& renderer, const PixelTarget& frame,
                                 std::span<const ClippedPrimitive> primitives,
                                 std::vector<TextureUpdate>&& updates,
                                 std::span<const TextureId> frees, float pixels_per_point) {
    // Every path applies the updates first, before it draws or frees anything.
    take_texture_updates(renderer.textures, renderer.swap_rb, std::move(updates));
    if (renderer.settings.use_mesh_cache && frame_drawable(frame, pixels_per_point)) {
        render_cached_into(renderer, frame, primitives, {}, frees, pixels_per_point,
                           FrameWords::Stale);
        return;
    }
    clear_words(frame);
    render_frame(renderer, frame, primitives, {}, frees, pixels_per_point);
}

void render_direct(SoftwareRenderer& renderer, const PixelTarget& frame,
                   std::span<const ClippedPrimitive> primitives,
                   std::span<const TextureUpdate> updates, std::span<const TextureId> frees,
                   float pixels_per_point) {
    apply_texture_updates(renderer.textures, renderer.swap_rb, updates);
    for (const ClippedPrimitive& primitive : primitives) {
        const ToolkitMesh* source = drawable_mesh(primitive);
        if (source == nullptr) {
            continue;
        }
        const ClipBounds clip = scaled_clip(primitive.clip, pixels_per_point);
        const Prepared p = prepare(renderer, *source, pixels_per_point);
        const float ex = p.max.x - p.min.x;
        const float ey = p.max.y - p.min.y;
        if (ex > static_cast<float>(MAX_MESH_EXTENT) || ey > static_cast<float>(MAX_MESH_EXTENT)) {
            continue;
        }
        const bool large = ex > static_cast<float>(LARGE_MESH_EXTENT) ||
                           ey > static_cast<float>(LARGE_MESH_EXTENT);
        rasterize(renderer, large, frame, clip, p.mesh, 0.0f, 0.0f);
    }
    free_textures(renderer.textures, frees);
}

void render_cached(SoftwareRenderer& renderer, const PixelTarget& frame,
                   std::span<const ClippedPrimitive> primitives,
                   std::span<const TextureUpdate> updates, std::span<const TextureId> frees,
                   float pixels_per_point) {
    render_cached_into(renderer, frame, primitives, updates, frees, pixels_per_point,
                       FrameWords::Cleared);
}

}  // namespace vm::render

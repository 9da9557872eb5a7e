#pragma once

// The software renderer's state and its frame entry: the toolkit's clipped meshes drawn into a
// premultiplied 32-bit frame buffer, directly or through the mesh raster cache.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/frame_input.h"
#include "render/mesh_hash.h"
#include "render/pixel_target.h"
#include "render/pixel_words.h"
#include "render/simd_level.h"
#include "render/texture_store.h"
#include "render/tile_cache.h"

namespace vm::render {

// A mesh wider or taller than this, in pixels, is not drawn.
inline constexpr std::uint64_t MAX_MESH_EXTENT = 8192;
// A mesh wider or taller than this is drawn with 2 fractional bits instead of 8.
inline constexpr std::uint64_t LARGE_MESH_EXTENT = 4096;

struct RendererSettings {
    bool use_triangle_shortcuts = true;
    bool use_rect_fast_path = true;
    bool use_mesh_cache = true;
};

struct Canvas {
    PixelWords pixels;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

struct SoftwareRenderer {
    SoftwareRenderer(RendererSettings settings, SimdLevel level)
        : settings(settings), simd_level(level) {}

    // One byte per tile of the last cached frame, row-major: TILE_DIRTY, TILE_COVERED.
    std::vector<std::uint8_t> tile_flags;
    Canvas canvas;
    TextureMap textures;
    std::unordered_map<MeshHash, CachedMesh> mesh_cache;
    std::uint64_t tiles_x = 0;
    std::uint64_t tiles_y = 0;
    // Vertex colours and texels come with R in byte 0; the frame buffer wants B there.
    bool swap_rb = true;
    RendererSettings settings;
    SimdLevel simd_level;
    // Pixmaps of evicted and replaced entries, kept for the next fresh ones: a changed mesh gets
    // a new pixmap every frame, and taking it from the allocator each time costs a page fault
    // per 4 KiB. Together they hold at most SPARE_PIXMAP_WORDS_PER_CANVAS canvases.
    std::vector<PixelWords> spare_pixmaps;
    // Room for the per-vertex mixes of the cache key, kept so that no frame allocates it anew.
    std::vector<std::uint32_t> vertex_mixes;
};

inline constexpr std::uint64_t SPARE_PIXMAP_WORDS_PER_CANVAS = 2;

// A cached frame whose new pixmaps hold this many pixels in all draws them, and clears a new
// canvas and the frame buffer, on up to MAX_RASTER_THREADS threads (the calling one among them),
// joined before it goes on; so are its tiles composited when the dirty ones hold as many.
inline constexpr std::uint64_t PARALLEL_RASTER_PIXELS = std::uint64_t{1} << 20;
inline constexpr std::size_t MAX_RASTER_THREADS = 8;
// There, a new pixmap of at least this many pixels is drawn in bands of rows, one per thread,
// so that one large picture does not keep the other threads waiting.
inline constexpr std::uint64_t BANDED_PIXMAP_PIXELS = std::uint64_t{1} << 18;

// frame: width and height at least 1, length width * height, every word 0 (the cached path copies
// its covered tiles onto it rather than compositing them). A frame of another shape, or a
// pixels_per_point that is not above 0, gets no pixels; its texture changes are still applied so
// that the store keeps up with the toolkit.
void render_frame(SoftwareRenderer& renderer, const PixelTarget& frame,
                  std::span<const ClippedPrimitive> primitives,
                  std::span<const TextureUpdate> updates, std::span<const TextureId> frees,
                  float pixels_per_point);

// render_frame, taking the updates' pixels into the texture store (take_texture_updates)
// instead of copying them, on a frame whose words need not be 0: it clears them itself (in the
// cached path beside the drawing of the new pixmaps). The list is left empty.
void render_frame_taking_updates(SoftwareRenderer& renderer, const PixelTarget& frame,
                                 std::span<const ClippedPrimitive> primitives,
                                 std::vector<TextureUpdate>&& updates,
                                 std::span<const TextureId> frees, float pixels_per_point);

// Every mesh rasterised straight into the frame; the cache is not touched.
void render_direct(SoftwareRenderer& renderer, const PixelTarget& frame,
                   std::span<const ClippedPrimitive> primitives,
                   std::span<const TextureUpdate> updates, std::span<const TextureId> frees,
                   float pixels_per_point);

// Every mesh rasterised once into a pixmap of its own, kept under its hash; only the tiles that
// a new, changed or vanished mesh touches are recomposited.
void render_cached(SoftwareRenderer& renderer, const PixelTarget& frame,
                   std::span<const ClippedPrimitive> primitives,
                   std::span<const TextureUpdate> updates, std::span<const TextureId> frees,
                   float pixels_per_point);

}  // namespace vm::render

// The renderer's routines at each processor level, one table per level. Each level's file
// (level_kernels_scalar.cpp, level_kernels_sse41.cpp, level_kernels_avx2.cpp) fills its table
// once, with its own row kernels and with the shared bodies (*_body.h) built over that same
// table, so a body calls the kernels of its level directly. Every level writes the words of the
// scalar form. The level is looked up once per mesh, pixmap region, tile or pixmap scan, never
// per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/composite.h"
#include "render/mesh_prepare.h"
#include "render/mesh_rasterizer.h"
#include "render/pixel.h"
#include "render/pixel_target.h"
#include "render/sample_run.h"
#include "render/simd_level.h"
#include "render/texture_store.h"
#include "render/triangle_input.h"

namespace vm::render {

struct LevelKernels {
    // Every pixel p becomes blend_pixel_over(colour, p); alpha 255 overwrites, alpha 0 adds.
    void (*blend_row_solid)(std::uint32_t colour, std::uint32_t* row, std::size_t count);
    // s = multiply_colours(src[i], colour); dst[i] becomes s when opaque, else s over dst[i].
    void (*blend_row_textured)(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                               std::uint32_t* dst);
    SampleRun sample_run;
    std::uint32_t (*multiply_colours)(std::uint32_t a, std::uint32_t b);
    // Pixel i of the span takes next_span_colour(current, dx) times the texel, stored or blended
    // over the pixel; current is left one step past the last pixel.
    void (*shaded_store_span)(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                              std::uint32_t* pixels, std::size_t count);
    void (*shaded_blend_span)(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                              std::uint32_t* pixels, std::size_t count);

    // The general triangle fill: a sampled texel and an interpolated colour for every pixel,
    // with 8 fractional bits, and with 2 for meshes too large for 8.
    void (*fill_triangle)(const PixelTarget& target, const StoredTexture& texture,
                          const TriangleInput& triangle);
    void (*fill_triangle_large)(const PixelTarget& target, const StoredTexture& texture,
                                const TriangleInput& triangle);
    // Fills of an axis-aligned rectangle that the mesh rasteriser recognised in a pair of
    // triangles; they read the first triangle's bounds, bbox, combined, colour and uvs.
    // `combined` stored into every pixel without reading the target, for an opaque colour.
    void (*fill_rect_opaque)(const PixelTarget& target, const TriangleInput& triangle);
    // `combined` blended over every pixel.
    void (*fill_rect_blend)(const PixelTarget& target, const TriangleInput& triangle);
    // The texture modulated by `colour`; texel rows that land one to one on pixel rows are
    // copied row by row, anything else is sampled per pixel.
    void (*fill_rect_textured)(const PixelTarget& target, const StoredTexture& texture,
                               const TriangleInput& triangle);
    // The bodies of rasterize_mesh and rasterize_mesh_large.
    void (*rasterize_mesh)(const RasterizeArgs& args);
    void (*rasterize_mesh_large)(const RasterizeArgs& args);

    // The first step of the mesh key (mesh_hash.h).
    void (*mix_vertices)(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point,
                         FloatPair& min, FloatPair& max, std::uint32_t* mixes);

    // Premultiplied source-over of src onto dst over the shorter of the two rows. The vector
    // forms are only given rows of equal length.
    void (*blend_row_over)(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                           std::size_t dst_len);
    // Whether any of the count words is not 0.
    bool (*row_has_ink)(const std::uint32_t* row, std::size_t count);
    // Composites rows [y_start, y_end) of the region's pixmap onto the canvas. A row whose
    // ranges fall outside either buffer is left alone.
    void (*draw_pixmap_region)(std::uint64_t y_start, std::uint64_t y_end,
                               const PixmapRegion& region, const std::uint32_t* pixmap,
                               std::size_t pixmap_len, std::uint32_t* canvas,
                               std::size_t canvas_len);
    // Composites the canvas rectangle [x0, x1) x [y0, y1) onto the same rectangle of the frame.
    // A rectangle reaching outside either buffer is cut to what lies inside both.
    void (*present_tile)(const PixelTarget& canvas, const PixelTarget& frame, std::uint64_t x0,
                         std::uint64_t y0, std::uint64_t x1, std::uint64_t y1);
};

// Any level above Sse41 gets the AVX2 table.
const LevelKernels& level_kernels(SimdLevel level);

}  // namespace vm::render

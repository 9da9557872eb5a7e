// The one body of the general triangle fill, built once in each level's file over that level's
// table. Only the sampler and the texel-times-colour multiply differ between levels, and they
// return the same words on all.
#pragma once

#include <algorithm>
#include <array>

#include "render/level_kernels.h"
#include "render/pixel.h"
#include "render/pixel_target.h"
#include "render/sample_run.h"
#include "render/texture_store.h"
#include "render/triangle_input.h"
#include "render/triangle_setup.h"

namespace vm::render {

namespace {

using SetupFunction = std::optional<TriangleSetup> (*)(const PixelBounds&,
                                                       const std::array<float, 6>&);

// Walks the triangle's pixel box row by row: integer edge values give the span of covered pixels,
// then colour and texture coordinates jump to the span's start and are stepped through it.
// Coverage is exact, but the floats are sums of repeated additions, so the order of operations
// here decides the output pixels.
template <const LevelKernels& K, SetupFunction Setup>
inline void fill_triangle_body(const PixelTarget& target, const StoredTexture& texture,
                               const TriangleInput& triangle) {
    std::optional<TriangleSetup> setup =
        Setup(bounds_inside_target(target, triangle.bounds), triangle.positions);
    if (!setup) {
        return;
    }
    EdgeBlock& edges = setup->edges;
    // Depends only on each edge's x step, which is the same in every row, so the costly 128-bit
    // division is done once per triangle.
    const EdgeDivisors divisors = prepare_edge_divisors(edges);
    ColourGradient g = compute_colour_gradients(edges, triangle.colours, setup->inv_area);
    UvGradient t = compute_uv_gradients(edges, triangle.uvs, setup->inv_area);
    const auto width = static_cast<std::uint64_t>(setup->x1 - setup->x0);
    std::uint64_t row_index = static_cast<std::uint64_t>(setup->y0) * target.width +
                              static_cast<std::uint64_t>(setup->x0);
    // The edge values stay in registers from row to row, as in the rasteriser's span walk.
    std::array<std::int64_t, 3> value{};
    for (std::size_t k = 0; k < 3; ++k) {
        value[k] = edges.edges[k].value;
    }
    for (std::int64_t y = setup->y0; y < setup->y1 && !triangle.rows.done_at(y); ++y) {
        // The bias goes into a copy, never into the running value, or it would add up from row to
        // row. With bias -1 a centre exactly on the edge turns from 0 to -1 and is rejected.
        for (std::size_t k = 0; k < 3; ++k) {
            edges.row_values[k] = value[k] + edges.bias[k];
        }
        g.current = g.start;
        // Rows above the stored ones are only stepped over.
        const std::optional<RowSpan> span =
            triangle.rows.holds(y) ? find_row_span(edges, width, divisors) : std::nullopt;
        if (span) {
            // The span counts from the box's left side: start 5 means five x steps past the row's
            // first pixel.
            const auto offset = static_cast<float>(span->start);
            for (std::size_t c = 0; c < 4; ++c) {
                g.current[c] = g.dx[c] * offset + g.current[c];
            }
            t.u = t.du_dx * offset + t.start_u;
            t.v = t.dv_dx * offset + t.start_v;
            std::uint32_t* row = target.pixels + row_index;
            std::uint32_t texels[SAMPLE_RUN_CHUNK];
            for (std::uint64_t i = span->start; i < span->end; i += SAMPLE_RUN_CHUNK) {
                // Keeps the run within the texel buffer; the last chunk of a span may be shorter.
                const std::size_t n = std::min<std::uint64_t>(SAMPLE_RUN_CHUNK, span->end - i);
                K.sample_run(texture, t.u, t.v, t.du_dx, t.dv_dx, texels, n);
                for (std::size_t j = 0; j < n; ++j) {
                    const std::uint32_t src =
                        K.multiply_colours(pack_unit_colour(g.current), texels[j]);
                    row[i + j] = (src >> 24) == 255 ? src : blend_pixel_over(src, row[i + j]);
                    for (std::size_t c = 0; c < 4; ++c) {
                        g.current[c] += g.dx[c];
                    }
                }
            }
        }
        // Stepping runs for rows without a span as well, because row_index, edge values and
        // gradient starts must all match y. Multiplying dy by a row count instead could round
        // differently from the repeated additions.
        for (std::size_t k = 0; k < 3; ++k) {
            value[k] += edges.edges[k].y_step;
        }
        for (std::size_t c = 0; c < 4; ++c) {
            g.start[c] += g.dy[c];
        }
        t.start_u += t.du_dy;
        t.start_v += t.dv_dy;
        row_index += target.width;
    }
}

}  // namespace

}  // namespace vm::render

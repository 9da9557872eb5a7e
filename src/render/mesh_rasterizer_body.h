#pragma once

// The rasteriser's body, built once per processor level. Each level's file includes this header
// and instantiates rasterize_body over its own table, so every decision below is taken with the
// same constants in the same order and only the kernels differ.
//
// Everything here has internal linkage: the level translation units are built with different
// target flags, and a shared out-of-line copy could be merged into the one built for AVX2.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "render/level_kernels.h"
#include "render/mesh_rasterizer.h"
#include "render/pixel.h"
#include "render/sample_run.h"
#include "render/saturating_cast.h"
#include "render/texture_store.h"
#include "render/triangle_input.h"
#include "render/triangle_setup.h"

namespace vm::render {

namespace {

inline std::uint64_t clamp_to_extent(std::int64_t v, std::uint64_t extent) {
    if (v < 0) {
        return 0;
    }
    const auto u = static_cast<std::uint64_t>(v);
    return u > extent ? extent : u;
}

// The pixel rectangle of the target that the mesh may touch, cut to what the buffer holds.
inline PixelBounds mesh_pixel_bounds(const PixelTarget& target, const ClipBounds& clip) {
    PixelBounds b;
    b.x0 = clamp_to_extent(saturating_i64(std::trunc(clip.min_x)), target.width);
    b.y0 = clamp_to_extent(saturating_i64(std::trunc(clip.min_y)), target.height);
    b.x1 = clamp_to_extent(saturating_i64(std::ceil(clip.max_x)), target.width);
    b.y1 = clamp_to_extent(saturating_i64(std::ceil(clip.max_y)), target.height);
    return bounds_inside_target(target, b);
}

inline float absolute(float f) {
    return f < 0.0f ? -f : f;
}

template <bool Large>
inline std::optional<TriangleSetup> setup_for(const TriangleInput& input) {
    if constexpr (Large) {
        return setup_triangle_large(input.bounds, input.positions);
    } else {
        return setup_triangle(input.bounds, input.positions);
    }
}

// Calls span(row pointer, count, start offset) for every non-empty span of the triangle in the
// stored rows, then row_done() after each row, as the general fill walks it.
template <class Span, class RowDone>
inline void for_each_span(const PixelTarget& target, const PixelRows& rows, TriangleSetup& s,
                          Span span, RowDone row_done) {
    const EdgeDivisors divisors = prepare_edge_divisors(s.edges);
    const auto width = static_cast<std::uint64_t>(s.x1 - s.x0);
    std::uint32_t* row = target.pixels + static_cast<std::uint64_t>(s.y0) * target.width +
                         static_cast<std::uint64_t>(s.x0);
    // The edge values stay in registers from row to row: stepped in the record, each row's
    // stores would stall the next row's loads.
    std::array<std::int64_t, 3> value{};
    for (int k = 0; k < 3; ++k) {
        value[k] = s.edges.edges[k].value;
    }
    for (std::int64_t y = s.y0; y < s.y1 && !rows.done_at(y); ++y) {
        // A row above the stored ones is only stepped over: what comes after it must start
        // from the values the whole walk reaches there.
        if (rows.holds(y)) {
            for (int k = 0; k < 3; ++k) {
                s.edges.row_values[k] = value[k] + s.edges.bias[k];
            }
            const std::optional<RowSpan> found = find_row_span(s.edges, width, divisors);
            if (found && found->start < found->end) {
                span(row + found->start, found->end - found->start,
                     static_cast<float>(found->start));
            }
        }
        for (int k = 0; k < 3; ++k) {
            value[k] += s.edges.edges[k].y_step;
        }
        row_done();
        row += target.width;
    }
}

// One constant word over every pixel: stored, or blended with the level's row kernel.
template <const LevelKernels& K, bool Large>
inline void fill_triangle_solid(const PixelTarget& target, const TriangleInput& input, bool blend) {
    std::optional<TriangleSetup> s = setup_for<Large>(input);
    if (!s) {
        return;
    }
    const std::uint32_t k = input.combined;
    for_each_span(
        target, input.rows, *s,
        [&](std::uint32_t* p, std::uint64_t n, float) {
            if (blend) {
                K.blend_row_solid(k, p, n);
            } else {
                for (std::uint64_t i = 0; i < n; ++i) {
                    p[i] = k;
                }
            }
        },
        [] {});
}

// Interpolated vertex colour times one constant texel.
template <const LevelKernels& K, bool Large>
inline void fill_triangle_shaded(const PixelTarget& target, const TriangleInput& input,
                                 bool blend) {
    std::optional<TriangleSetup> s = setup_for<Large>(input);
    if (!s) {
        return;
    }
    ColourGradient g = compute_colour_gradients(s->edges, input.colours, s->inv_area);
    const std::uint32_t texel = input.texel;
    for_each_span(
        target, input.rows, *s,
        [&](std::uint32_t* p, std::uint64_t n, float s0) {
            FloatColour current = g.start;
            for (int c = 0; c < 4; ++c) {
                current[c] = g.dx[c] * s0 + current[c];
            }
            if (blend) {
                K.shaded_blend_span(current, g.dx, texel, p, n);
            } else {
                K.shaded_store_span(current, g.dx, texel, p, n);
            }
        },
        [&] {
            for (int c = 0; c < 4; ++c) {
                g.start[c] += g.dy[c];
            }
        });
}

// Sampled texel times one constant colour, always blended: the textured row kernel over the
// span's samples.
template <const LevelKernels& K, bool Large>
inline void fill_triangle_tinted(const PixelTarget& target, const StoredTexture& texture,
                                 const TriangleInput& input) {
    std::optional<TriangleSetup> s = setup_for<Large>(input);
    if (!s) {
        return;
    }
    UvGradient t = compute_uv_gradients(s->edges, input.uvs, s->inv_area);
    const std::uint32_t colour = input.colour;
    for_each_span(
        target, input.rows, *s,
        [&](std::uint32_t* p, std::uint64_t n, float s0) {
            float u = t.du_dx * s0 + t.start_u;
            float v = t.dv_dx * s0 + t.start_v;
            std::uint32_t texels[SAMPLE_RUN_CHUNK];
            for (std::uint64_t i = 0; i < n; i += SAMPLE_RUN_CHUNK) {
                const std::size_t count = std::min<std::uint64_t>(SAMPLE_RUN_CHUNK, n - i);
                K.sample_run(texture, u, v, t.du_dx, t.dv_dx, texels, count);
                K.blend_row_textured(texels, count, colour, p + i);
            }
        },
        [&] {
            t.start_u += t.du_dy;
            t.start_v += t.dv_dy;
        });
}

// The shaded store of both vector levels: the running colour advances in one SSE4.1 register,
// whose lanes take the scalar operations of their channel in the same order.
template <const LevelKernels& K>
inline void shaded_store_span_in_register(FloatColour& current, const FloatColour& dx,
                                          std::uint32_t texel, std::uint32_t* p, std::size_t n) {
    SpanColourSse41 colour(current, dx);
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = K.multiply_colours(colour.next(), texel);
    }
    colour.store(current);
}

template <const LevelKernels& K, bool Large>
inline void fill_general(const PixelTarget& target, const StoredTexture& texture,
                         const TriangleInput& input) {
    if constexpr (Large) {
        K.fill_triangle_large(target, texture, input);
    } else {
        K.fill_triangle(target, texture, input);
    }
}

inline MeshVertex moved(const MeshVertex& v, float offset_x, float offset_y) {
    MeshVertex m = v;
    m.x = v.x + offset_x;
    m.y = v.y + offset_y;
    return m;
}

template <const LevelKernels& K, bool Large>
inline void rasterize_body(const RasterizeArgs& args) {
    const PreparedMesh& mesh = args.mesh;
    if (mesh.vertices.empty() || mesh.indices.empty()) {
        return;
    }
    const StoredTexture* texture = find_texture(args.textures, mesh.texture);
    if (texture == nullptr) {
        return;
    }
    const PixelBounds bounds = mesh_pixel_bounds(args.target, args.clip);
    if (bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0) {
        return;
    }
    const std::uint32_t* indices = mesh.indices.data();
    const MeshVertex* vertices = mesh.vertices.data();
    const std::size_t count = mesh.indices.size();
    // One record serves every triangle: bounds, positions, box, colours and uvs are written for
    // each, and the constant fields are reset to their defaults, which is the record built anew
    // without clearing its arrays for every triangle.
    const TriangleInput defaults;
    TriangleInput input;
    input.bounds = bounds;
    input.rows = args.rows;
    std::size_t i = 0;
    while (i + 3 <= count) {
        const MeshVertex a = moved(vertices[indices[i]], args.offset_x, args.offset_y);
        const MeshVertex b = moved(vertices[indices[i + 1]], args.offset_x, args.offset_y);
        const MeshVertex c = moved(vertices[indices[i + 2]], args.offset_x, args.offset_y);
        input.texel_f = defaults.texel_f;
        input.colour_f = defaults.colour_f;
        input.texel = defaults.texel;
        input.colour = defaults.colour;
        input.combined = defaults.combined;
        input.positions = {a.x, a.y, b.x, b.y, c.x, c.y};
        input.bbox = bounding_box(input.positions);
        const BoundingBox& box = input.bbox;
        if (box.max_x - box.min_x <= 0.0f || box.max_y - box.min_y <= 0.0f) {
            i += 3;
            continue;
        }
        input.colours = {unit_colour_of(a.colour), unit_colour_of(b.colour),
                         unit_colour_of(c.colour)};
        input.uvs = {a.u, a.v, b.u, b.v, c.u, c.v};
        if (!args.use_triangle_shortcuts) {
            fill_general<K, Large>(args.target, *texture, input);
            i += 3;
            continue;
        }

        const bool constant_texel = a.u == b.u && a.v == b.v && a.u == c.u && a.v == c.v;
        const bool constant_colour = a.colour == b.colour && a.colour == c.colour;
        if (constant_texel) {
            input.texel = sample_texture(*texture, a.u, a.v);
            input.texel_f = unit_colour_of(input.texel);
        }
        if (constant_colour) {
            input.colour = a.colour;
            input.colour_f = input.colours[0];
        }
        bool blend = true;
        if (constant_texel && constant_colour) {
            input.combined = multiply_colours(input.texel, input.colour);
            blend = (input.combined >> 24) != 255;
        } else if (constant_texel) {
            blend = !((input.texel >> 24) == 255 && (a.colour >> 24) == 255 &&
                      (b.colour >> 24) == 255 && (c.colour >> 24) == 255);
        }

        if (args.use_rect_fast_path && constant_colour && i + 6 <= count) {
            const std::array<MeshVertex, 3> first = {a, b, c};
            const std::array<MeshVertex, 3> second = {
                moved(vertices[indices[i + 3]], args.offset_x, args.offset_y),
                moved(vertices[indices[i + 4]], args.offset_x, args.offset_y),
                moved(vertices[indices[i + 5]], args.offset_x, args.offset_y)};
            if (is_rect_pair(first, second, box.min_x, box.min_y, box.max_x, box.max_y)) {
                const float cross = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
                const float area = (box.max_x - box.min_x) * (box.max_y - box.min_y);
                if (absolute(absolute(cross) - area) < 0.5f) {
                    if (!(absolute(area) < 0.25f)) {
                        if (!constant_texel) {
                            K.fill_rect_textured(args.target, *texture, input);
                        } else if (blend) {
                            K.fill_rect_blend(args.target, input);
                        } else {
                            K.fill_rect_opaque(args.target, input);
                        }
                    }
                    i += 6;
                    continue;
                }
            }
        }

        if (constant_texel && constant_colour) {
            fill_triangle_solid<K, Large>(args.target, input, blend);
        } else if (constant_texel) {
            fill_triangle_shaded<K, Large>(args.target, input, blend);
        } else if (constant_colour) {
            fill_triangle_tinted<K, Large>(args.target, *texture, input);
        } else {
            fill_general<K, Large>(args.target, *texture, input);
        }
        i += 3;
    }
}

}  // namespace

}  // namespace vm::render

/*
 * Turns three float vertices into integer edge functions, a clipped pixel box and per-pixel
 * gradients. Setup comes first: it converts, rejects and clips, then evaluates the edges at the
 * box's first pixel centre. The gradient functions read those first-centre values, while the span
 * search needs divisors made from the same edges and row_values that its caller refreshes for each
 * row. Once the vertices are converted, coverage is decided in integers alone.
 */
#include "render/triangle_setup.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "render/saturating_cast.h"

namespace vm::render {

namespace {

// If low lies above high the result is high, where std::clamp would be undefined; an inverted clip
// thus gives equal ends, and the empty-box check drops the triangle.
std::int64_t clamp_to_clip(std::int64_t v, std::uint64_t low, std::uint64_t high) {
    return std::min(std::max(v, signed_bound(low)), signed_bound(high));
}

// fraction_bits is 8 or 2; the pixel centre lies half a step inside the pixel.
std::optional<TriangleSetup> setup_with_precision(const PixelBounds& clip,
                                                  const std::array<float, 6>& positions,
                                                  int fraction_bits) {
    const std::int64_t step = std::int64_t{1} << fraction_bits;
    const std::int64_t half = step / 2;
    const float scale = static_cast<float>(step);
    std::array<std::int64_t, 6> f{};
    for (std::size_t i = 0; i < 6; ++i) {
        f[i] = saturating_i64(positions[i] * scale);
        // Tested before any product is formed: differences then stay below 2^31 and each product
        // below 2^62, so the area fits. The limit is 4194304 pixels at 8 fractional bits and
        // 268435456 at 2.
        if (f[i] >= MAX_FIXED_COORDINATE || f[i] <= -MAX_FIXED_COORDINATE) {
            return std::nullopt;
        }
    }
    const auto [x0, y0, x1, y1, x2, y2] = f;
    const std::int64_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (area <= 0) {
        return std::nullopt;
    }
    const std::int64_t min_x = std::min({x0, x1, x2});
    const std::int64_t max_x = std::max({x0, x1, x2});
    const std::int64_t min_y = std::min({y0, y1, y2});
    const std::int64_t max_y = std::max({y0, y1, y2});
    TriangleSetup s;
    // The right shift rounds down, also for negatives. At 8 bits min_x = 300 gives (300 - 128) >>
    // 8 = 0, one pixel early since its centre is 128; the edge test drops it. max_x = 900 gives
    // 1028 >> 8 = 4, exclusive, as pixel 3 has its centre at 896.
    s.x0 = clamp_to_clip((min_x - half) >> fraction_bits, clip.x0, clip.x1);
    s.y0 = clamp_to_clip((min_y - half) >> fraction_bits, clip.y0, clip.y1);
    s.x1 = clamp_to_clip((max_x + half) >> fraction_bits, clip.x0, clip.x1);
    s.y1 = clamp_to_clip((max_y + half) >> fraction_bits, clip.y0, clip.y1);
    if (s.x1 - s.x0 <= 0 || s.y1 - s.y0 <= 0) {
        return std::nullopt;
    }
    s.inv_area = 1.0f / static_cast<float>(area);
    s.edges = setup_edges(x0, y0, x1, y1, x2, y2, s.x0 * step + half, s.y0 * step + half, step);
    return s;
}

// With positive area the value is above 0 on the inner side and equals the doubled area at the
// opposite vertex.
EdgeFunction make_edge(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                       std::int64_t cx, std::int64_t cy, std::int64_t step) {
    EdgeFunction e;
    e.x_step = step * (ya - yb);
    e.y_step = step * (xb - xa);
    e.value = (ya - yb) * cx + (xb - xa) * cy + xa * yb - xb * ya;
    return e;
}

// Edges that run downwards, or leftwards when level, keep the centres lying on them. Two triangles
// of positive area on either side of a shared edge run it in opposite directions, so exactly one
// accepts such a centre.
std::int8_t edge_bias(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb) {
    return (yb > ya || (yb == ya && xb < xa)) ? 0 : -1;
}

// The value of one channel at barycentric weights l0, l1 (l2 follows), in the rounding order
// that every level shares.
float interpolate(float l0, float l1, float c0, float c1, float c2) {
    const float l2 = (1.0f - l0) - l1;
    return l2 * c2 + (l1 * c1 + l0 * c0);
}

struct Weights {
    float l0;
    float l1;
};

// An edge's value over the doubled area is the weight of the opposite vertex: 1 at that vertex, 0
// on the edge.
Weights weights_at(std::int64_t e0, std::int64_t e1, float inv_area) {
    return {static_cast<float>(e0) * inv_area, static_cast<float>(e1) * inv_area};
}

// Weights at the first centre, one pixel to the right and one row down.
std::array<Weights, 3> gradient_points(const EdgeBlock& edges, float inv_area) {
    const EdgeFunction& a = edges.edges[0];
    const EdgeFunction& b = edges.edges[1];
    return {weights_at(a.value, b.value, inv_area),
            weights_at(a.value + a.x_step, b.value + b.x_step, inv_area),
            weights_at(a.value + a.y_step, b.value + b.y_step, inv_area)};
}

}  // namespace

std::optional<TriangleSetup> setup_triangle(const PixelBounds& clip,
                                            const std::array<float, 6>& positions) {
    return setup_with_precision(clip, positions, 8);
}

std::optional<TriangleSetup> setup_triangle_large(const PixelBounds& clip,
                                                  const std::array<float, 6>& positions) {
    return setup_with_precision(clip, positions, 2);
}

EdgeBlock setup_edges(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                      std::int64_t x2, std::int64_t y2, std::int64_t cx, std::int64_t cy,
                      std::int64_t step) {
    EdgeBlock block;
    block.edges = {make_edge(x1, y1, x2, y2, cx, cy, step), make_edge(x2, y2, x0, y0, cx, cy, step),
                   make_edge(x0, y0, x1, y1, cx, cy, step)};
    block.bias = {edge_bias(x1, y1, x2, y2), edge_bias(x2, y2, x0, y0), edge_bias(x0, y0, x1, y1)};
    return block;
}

EdgeDivisor make_edge_divisor(std::uint64_t d) {
    EdgeDivisor divisor;
    divisor.divisor = d;
    if (!std::has_single_bit(d)) {
        // This is 2^128 / d rounded up. For any 64-bit n the excess in the quotient stays below 1
        // / d, too little to reach the next integer. Powers of two keep multiplier 0, which divide
        // takes as the sign to shift.
        divisor.multiplier = ~static_cast<unsigned __int128>(0) / d + 1;
    }
    return divisor;
}

EdgeDivisors prepare_edge_divisors(const EdgeBlock& edges) {
    EdgeDivisors divisors;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint64_t magnitude = static_cast<std::uint64_t>(std::abs(edges.edges[k].x_step));
        // An edge with x_step 0 gets divisor 1, as make_edge_divisor would divide by zero; the
        // span search never divides for it.
        divisors[k] = make_edge_divisor(std::max<std::uint64_t>(magnitude, 1));
    }
    return divisors;
}

std::uint64_t divide(const EdgeDivisor& divisor, std::uint64_t n) {
    if (divisor.multiplier == 0) {
        return n >> std::countr_zero(divisor.divisor);
    }
    // The top 64 bits of the 192-bit product multiplier * n.
    const auto low = static_cast<std::uint64_t>(divisor.multiplier);
    const auto high = static_cast<std::uint64_t>(divisor.multiplier >> 64);
    const unsigned __int128 low_product = static_cast<unsigned __int128>(low) * n;
    const unsigned __int128 high_product = static_cast<unsigned __int128>(high) * n;
    return static_cast<std::uint64_t>((high_product + (low_product >> 64)) >> 64);
}

std::optional<RowSpan> find_row_span(const EdgeBlock& edges, std::uint64_t width,
                                     const EdgeDivisors& divisors) {
    std::uint64_t start = 0;
    std::uint64_t end = UINT64_MAX;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int64_t e = edges.row_values[k];
        const std::int64_t a = edges.edges[k].x_step;
        if (e >= 0) {
            if (a < 0) {
                // The value falls to the right: e = 10 with a = -4 runs 10, 6, 2, -2, so 10 / 4 +
                // 1 = 3 pixels pass.
                end = std::min(end, divide(divisors[k], static_cast<std::uint64_t>(e)) + 1);
            }
        } else if (a <= 0) {
            // Negative at the first pixel and not rising, so no pixel of the row passes.
            return std::nullopt;
        } else {
            const auto deficit = static_cast<std::uint64_t>(-e);
            const std::uint64_t q = divide(divisors[k], deficit);
            // Rounds up to the first pixel whose value is 0 or more: deficit 5 with a = 4 runs -5,
            // -1, 3, so q = 1 and first = 2; deficit 8 divides evenly and also gives 2.
            const std::uint64_t first = q * divisors[k].divisor == deficit ? q : q + 1;
            start = std::max(start, first);
        }
    }
    end = std::min(end, width);
    if (start >= end) {
        return std::nullopt;
    }
    return RowSpan{start, end};
}

// Each channel is linear in x and y, so the differences between neighbouring centres are the
// steps. The first centre may lie outside the triangle, and start is then an extrapolation.
ColourGradient compute_colour_gradients(const EdgeBlock& edges,
                                        const std::array<FloatColour, 3>& colours, float inv_area) {
    const std::array<Weights, 3> w = gradient_points(edges, inv_area);
    ColourGradient g;
    for (std::size_t c = 0; c < 4; ++c) {
        std::array<float, 3> at{};
        for (std::size_t p = 0; p < 3; ++p) {
            at[p] = interpolate(w[p].l0, w[p].l1, colours[0][c], colours[1][c], colours[2][c]);
        }
        g.start[c] = at[0];
        g.current[c] = at[0];
        g.dx[c] = at[1] - at[0];
        g.dy[c] = at[2] - at[0];
    }
    return g;
}

UvGradient compute_uv_gradients(const EdgeBlock& edges, const std::array<float, 6>& uvs,
                                float inv_area) {
    const std::array<Weights, 3> w = gradient_points(edges, inv_area);
    std::array<std::array<float, 3>, 2> at{};
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t p = 0; p < 3; ++p) {
            // The list is interleaved: c = 0 picks u at 0, 2, 4 and c = 1 picks v at 1, 3, 5.
            at[c][p] = interpolate(w[p].l0, w[p].l1, uvs[c], uvs[2 + c], uvs[4 + c]);
        }
    }
    UvGradient g;
    g.start_u = g.u = at[0][0];
    g.start_v = g.v = at[1][0];
    g.du_dx = at[0][1] - at[0][0];
    g.du_dy = at[0][2] - at[0][0];
    g.dv_dx = at[1][1] - at[1][0];
    g.dv_dy = at[1][2] - at[1][0];
    return g;
}

}  // namespace vm::render

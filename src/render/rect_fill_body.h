// The one body of each rectangle fill, built once in each level's file over that level's table:
// its row kernels and sampler.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "render/level_kernels.h"
#include "render/pixel.h"
#include "render/pixel_target.h"
#include "render/sample_run.h"
#include "render/saturating_cast.h"
#include "render/texture_store.h"
#include "render/triangle_input.h"

namespace vm::render {

namespace {

// The pixels whose centres lie in (min, max] on both axes, inside the clip.
struct RectPixels {
    std::int64_t x0;
    std::int64_t y0;
    std::int64_t x1;
    std::int64_t y1;

    // Compared, not subtracted: a saturated corner would overflow the difference.
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    std::size_t width() const { return static_cast<std::size_t>(x1 - x0); }
};

inline RectPixels rect_pixels(const PixelTarget& target, const TriangleInput& triangle) {
    const PixelBounds clip = bounds_inside_target(target, triangle.bounds);
    const BoundingBox& box = triangle.bbox;
    return {std::max(saturating_i64(box.min_x + 0.5f), signed_bound(clip.x0)),
            std::max(saturating_i64(box.min_y + 0.5f), signed_bound(clip.y0)),
            std::min(saturating_i64(box.max_x + 0.5f), signed_bound(clip.x1)),
            std::min(saturating_i64(box.max_y + 0.5f), signed_bound(clip.y1))};
}

inline std::uint32_t* row_start(const PixelTarget& target, const RectPixels& r, std::int64_t y) {
    return target.pixels + static_cast<std::uint64_t>(y) * target.width +
           static_cast<std::uint64_t>(r.x0);
}

// The rows of r that are stored; the rows of a plain fill do not depend on each other.
inline RectPixels stored_rows(RectPixels r, const PixelRows& rows) {
    const std::int64_t begin = signed_bound(rows.begin);
    const std::int64_t end = signed_bound(rows.end);
    r.y0 = std::max(r.y0, begin);
    r.y1 = std::min(r.y1, end);
    return r;
}

inline void fill_rect_opaque_body(const PixelTarget& target, const TriangleInput& triangle) {
    const RectPixels r = stored_rows(rect_pixels(target, triangle), triangle.rows);
    if (r.empty()) {
        return;
    }
    for (std::int64_t y = r.y0; y < r.y1; ++y) {
        std::fill_n(row_start(target, r, y), r.width(), triangle.combined);
    }
}

template <const LevelKernels& K>
inline void fill_rect_blend_body(const PixelTarget& target, const TriangleInput& triangle) {
    const RectPixels r = stored_rows(rect_pixels(target, triangle), triangle.rows);
    if (r.empty()) {
        return;
    }
    for (std::int64_t y = r.y0; y < r.y1; ++y) {
        K.blend_row_solid(triangle.combined, row_start(target, r, y), r.width());
    }
}

inline bool near(float value, float target) {
    return std::fabs(value - target) < 0.01f;
}

// Whether the first pixel centre falls on a texel centre.
inline bool on_texel_centre(float t) {
    return std::fabs(t - std::floor(t) - 0.5f) < 0.01f;
}

struct TexelOrigin {
    std::uint64_t x;
    std::uint64_t y;
};

// Where the rectangle's pixels fall in texture space: the coordinates at the centre of the first
// pixel drawn and their change per pixel, umin at the left side and vmin at the top side. When
// the texels land one to one on the pixels, also the first texel of the block to copy.
struct TexelMapping {
    float start_u;
    float start_v;
    float du;
    float dv;
    std::optional<TexelOrigin> one_to_one;
};

inline TexelMapping map_texels(const StoredTexture& texture, const TriangleInput& triangle,
                               const RectPixels& r) {
    const std::array<float, 6>& uvs = triangle.uvs;
    float umin = uvs[0];
    float umax = uvs[0];
    float vmin = uvs[1];
    float vmax = uvs[1];
    for (std::size_t k = 1; k < 3; ++k) {
        umin = min_ignoring_nan(umin, uvs[2 * k]);
        umax = max_ignoring_nan(umax, uvs[2 * k]);
        vmin = min_ignoring_nan(vmin, uvs[2 * k + 1]);
        vmax = max_ignoring_nan(vmax, uvs[2 * k + 1]);
    }
    const BoundingBox& box = triangle.bbox;
    TexelMapping m{};
    m.du = (umax - umin) / (box.max_x - box.min_x);
    m.dv = (vmax - vmin) / (box.max_y - box.min_y);
    float offx = static_cast<float>(r.x0) - box.min_x;
    float offy = static_cast<float>(r.y0) - box.min_y;
    offx = offx > 0.0f ? offx : 0.0f;
    offy = offy > 0.0f ? offy : 0.0f;
    m.start_u = m.du * 0.5f + (umin + m.du * offx);
    m.start_v = m.dv * 0.5f + (vmin + m.dv * offy);
    const float tu = texture.width_f * m.start_u;
    const float tv = texture.height_f * m.start_v;
    // Strictly below the size: a mapping that reaches the texture's far edge is sampled.
    const bool aligned = near(m.du * texture.width_f, 1.0f) && on_texel_centre(tu) &&
                         near(texture.height_f * m.dv, 1.0f) &&
                         saturating_u64(umax * texture.width_f) < texture.width &&
                         on_texel_centre(tv) &&
                         saturating_u64(vmax * texture.height_f) < texture.height;
    if (!aligned) {
        return m;
    }
    const std::int32_t tx0 = saturating_i32(tu);
    const std::int32_t ty0 = saturating_i32(tv);
    const auto w = static_cast<std::uint64_t>(r.x1 - r.x0);
    const auto h = static_cast<std::uint64_t>(r.y1 - r.y0);
    // The origin itself is checked first: past the texture's edge, the unsigned room left would
    // wrap round to a huge number and let any width through.
    if (tx0 >= 0 && ty0 >= 0 && static_cast<std::uint64_t>(tx0) <= texture.width &&
        static_cast<std::uint64_t>(ty0) <= texture.height &&
        w <= texture.width - static_cast<std::uint64_t>(tx0) &&
        h <= texture.height - static_cast<std::uint64_t>(ty0)) {
        m.one_to_one =
            TexelOrigin{static_cast<std::uint64_t>(tx0), static_cast<std::uint64_t>(ty0)};
    }
    return m;
}

template <const LevelKernels& K>
inline void fill_rect_textured_body(const PixelTarget& target, const StoredTexture& texture,
                                    const TriangleInput& triangle) {
    const RectPixels r = rect_pixels(target, triangle);
    if (r.empty()) {
        return;
    }
    const TexelMapping m = map_texels(texture, triangle, r);
    if (m.one_to_one) {
        const TexelOrigin& origin = *m.one_to_one;
        const RectPixels stored = stored_rows(r, triangle.rows);
        for (std::int64_t y = stored.y0; y < stored.y1; ++y) {
            const std::uint64_t texel_row = origin.y + static_cast<std::uint64_t>(y - r.y0);
            const std::uint32_t* texels =
                texture.pixels.data() + texel_row * texture.width + origin.x;
            K.blend_row_textured(texels, r.width(), triangle.colour, row_start(target, r, y));
        }
        return;
    }
    float v = m.start_v;
    std::uint32_t texels[SAMPLE_RUN_CHUNK];
    // v steps from the first row on: a band starting lower must sample with the v that the
    // whole rectangle reaches there, not one worked out afresh.
    for (std::int64_t y = r.y0; y < r.y1 && !triangle.rows.done_at(y); ++y) {
        if (!triangle.rows.holds(y)) {
            v += m.dv;
            continue;
        }
        std::uint32_t* row = row_start(target, r, y);
        float u = m.start_u;
        for (std::size_t i = 0; i < r.width(); i += SAMPLE_RUN_CHUNK) {
            const std::size_t n = std::min(SAMPLE_RUN_CHUNK, r.width() - i);
            // v stays the row's along it: adding 0 only turns -0 into +0, which samples alike.
            float row_v = v;
            K.sample_run(texture, u, row_v, m.du, 0.0f, texels, n);
            K.blend_row_textured(texels, n, triangle.colour, row + i);
        }
        v += m.dv;
    }
}

}  // namespace

}  // namespace vm::render

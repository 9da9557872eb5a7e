// The SSE4.1 level: its own row kernels, with two pixels per 128-bit register in 16-bit lanes
// (the row loops take two registers per step), and the table that builds the fills on them.
#include <smmintrin.h>

#include <algorithm>

#include "render/composite_body.h"
#include "render/level_kernels.h"
#include "render/mesh_hash_body.h"
#include "render/mesh_rasterizer_body.h"
#include "render/pixel.h"
#include "render/rect_fill_body.h"
#include "render/sample_run_body.h"
#include "render/simd_lanes.h"
#include "render/triangle_fill_body.h"

namespace vm::render {

namespace {

__m128i load_pixels(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void store_pixels(std::uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// div255(dst * inverse) + src per lane; the pack saturates each sum at 255.
__m128i over_lanes(__m128i src, __m128i dst, __m128i inverse) {
    // Each product is at most 255 * 255 = 65025 and fits an unsigned 16-bit lane, so the low half
    // kept by mullo is the whole product. The sum can reach 510, so callers must narrow it with
    // saturation.
    return _mm_add_epi16(src, div255_epu16(_mm_mullo_epi16(dst, inverse)));
}

// Two pixels of tinted texels over two destination pixels, all in 16-bit lanes.
__m128i textured_lanes(__m128i texels, __m128i tint, __m128i dst) {
    const __m128i s = div255_epu16(_mm_mullo_epi16(texels, tint));
    // The alpha comes from the tinted texel, not the stored one: a texel alpha of 255 with a tint
    // alpha of 128 gives 128 and leaves 127 for the destination.
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), spread_alpha_epu16(s));
    return over_lanes(s, dst, inverse);
}

__m128i low_half(__m128i v) {
    return _mm_cvtepu8_epi16(v);
}
__m128i high_half(__m128i v) {
    // The widening reads only the low eight bytes, so pixels 2 and 3 are shifted down first.
    // Packing the low_half result before this one restores the pixel order.
    return _mm_cvtepu8_epi16(_mm_srli_si128(v, 8));
}

// Full alpha, zero alpha and the range between take separate paths, and leftover pixels are
// finished one by one. For alpha 128 the inverse is 127, so a source channel of 64 over 255
// becomes 64 + 127 = 191.
void blend_row_solid(std::uint32_t colour, std::uint32_t* row, std::size_t count) {
    const std::uint32_t alpha = colour >> 24;
    if (alpha == 255) {
        std::fill_n(row, count, colour);
        return;
    }
    const __m128i packed = _mm_set1_epi32(static_cast<int>(colour));
    std::size_t i = 0;
    // With alpha 0 the destination keeps its full weight, so the blend is a byte sum held at 255:
    // 250 plus 10 gives 255, not a wrapped 4.
    if (alpha == 0) {
        for (; i + 4 <= count; i += 4) {
            store_pixels(row + i, _mm_adds_epu8(load_pixels(row + i), packed));
        }
    } else {
        const __m128i src = _mm_cvtepu8_epi16(packed);
        const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - alpha));
        for (; i + 4 <= count; i += 4) {
            const __m128i dst = load_pixels(row + i);
            // Over transparent black the blend gives the colour itself.
            if (_mm_testz_si128(dst, dst)) {
                store_pixels(row + i, packed);
                continue;
            }
            const __m128i lo = over_lanes(src, low_half(dst), inverse);
            const __m128i hi = over_lanes(src, high_half(dst), inverse);
            store_pixels(row + i, _mm_packus_epi16(lo, hi));
        }
        // At most three pixels remain. The eight-byte load and store stay inside the row, and a
        // count of 7 runs as four, two and one. The pack repeats the pair in its upper half, which
        // is not stored.
        if (i + 2 <= count) {
            const __m128i dst = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
            const __m128i out = over_lanes(src, low_half(dst), inverse);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(out, out));
            i += 2;
        }
    }
    for (; i < count; ++i) {
        row[i] = blend_pixel_over(colour, row[i]);
    }
}

void blend_row_textured(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                        std::uint32_t* dst) {
    const __m128i tint = _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(colour)));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i texels = load_pixels(src + i);
        const __m128i under = load_pixels(dst + i);
        const __m128i lo = textured_lanes(low_half(texels), tint, low_half(under));
        const __m128i hi = textured_lanes(high_half(texels), tint, high_half(under));
        store_pixels(dst + i, _mm_packus_epi16(lo, hi));
    }
    if (i + 2 <= count) {
        const __m128i texels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        const __m128i under = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i out = textured_lanes(low_half(texels), tint, low_half(under));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(out, out));
        i += 2;
    }
    for (; i < count; ++i) {
        const std::uint32_t s = multiply_colours_sse41(src[i], colour);
        // No test for an opaque s is needed: its inverse alpha is 0, so the blend yields s itself.
        dst[i] = blend_pixel_over(s, dst[i]);
    }
}

void blend_row_over(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                    std::size_t dst_len) {
    const std::size_t n = std::min(src_len, dst_len);
    const __m128i ones = _mm_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        // Transparent black leaves the destination as it is, and anything over transparent
        // black is the source itself: the blend below would give the same words.
        if (_mm_testz_si128(s, s)) {
            // The eight-byte load zeroes the upper half of s, so the test covers just these two
            // pixels. A pair with only one empty pixel goes through the blend.
            continue;
        }
        const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
        if (_mm_testz_si128(d, d)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        // Flipping every bit of a byte gives 255 minus its value, so the alpha byte is already
        // inverted when it is spread over its pixel's lanes.
        const __m128i inv_alpha = spread_alpha_epu16(_mm_cvtepu8_epi16(_mm_xor_si128(s, ones)));
        const __m128i kept = div255_epu16(_mm_mullo_epi16(_mm_cvtepu8_epi16(d), inv_alpha));
        const __m128i out = _mm_adds_epu8(_mm_packus_epi16(kept, kept), s);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), out);
    }
    if (i < n) {
        dst[i] = blend_pixel_over(src[i], dst[i]);
    }
}

// Stops at the first block or word that is not zero, so a blank row costs the full scan. A count
// of 0 gives false.
bool row_has_ink(const std::uint32_t* row, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        if (!_mm_testz_si128(words, words)) {
            return true;
        }
    }
    for (; i < count; ++i) {
        if (row[i] != 0) {
            return true;
        }
    }
    return false;
}

// Two pixels per step: colour times texel, then source-over, in 16-bit lanes.
void shaded_blend_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                       std::uint32_t* p, std::size_t n) {
    SpanColourSse41 colour(current, dx);
    const __m128i texels = _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(texel)));
    const __m128i full = _mm_set1_epi16(255);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // The two steps are separate statements because the language does not fix the order in
        // which call arguments are evaluated, and c0 must be the left pixel's colour.
        const std::uint32_t c0 = colour.next();
        const std::uint32_t c1 = colour.next();
        const __m128i colours =
            _mm_cvtepu8_epi16(_mm_setr_epi32(static_cast<int>(c0), static_cast<int>(c1), 0, 0));
        const __m128i src = div255_epu16(_mm_mullo_epi16(colours, texels));
        const __m128i inv_alpha = _mm_sub_epi16(full, spread_alpha_epu16(src));
        const __m128i dst =
            _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)));
        const __m128i kept = div255_epu16(_mm_mullo_epi16(dst, inv_alpha));
        // The lanes of src are at most 255, so narrowing them before the saturating byte add gives
        // the same result as adding in 16 bits and packing.
        const __m128i out = _mm_adds_epu8(_mm_packus_epi16(kept, kept), _mm_packus_epi16(src, src));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), out);
    }
    if (i < n) {
        const std::uint32_t s = multiply_colours_sse41(colour.next(), texel);
        p[i] = blend_pixel_over(s, p[i]);
    }
    // Hands the advanced colour back to the caller, including the steps taken for an odd last
    // pixel.
    colour.store(current);
}

}  // namespace

// A constexpr variable at namespace scope has internal linkage by default. This earlier extern
// declaration gives the table external linkage, so level_kernels.cpp can refer to it.
extern const LevelKernels SSE41_KERNELS;

// Being constexpr, the table is complete before any dynamic initialiser runs. Designated
// initialisers must follow the member order of LevelKernels, so a new member needs the same
// position here.
constexpr LevelKernels SSE41_KERNELS{
    .blend_row_solid = blend_row_solid,
    .blend_row_textured = blend_row_textured,
    .sample_run = sample_run_lanes<Lanes4>,
    .multiply_colours = multiply_colours_sse41,
    .shaded_store_span = shaded_store_span_in_register<SSE41_KERNELS>,
    .shaded_blend_span = shaded_blend_span,
    .fill_triangle = fill_triangle_body<SSE41_KERNELS, setup_triangle>,
    .fill_triangle_large = fill_triangle_body<SSE41_KERNELS, setup_triangle_large>,
    .fill_rect_opaque = fill_rect_opaque_body,
    .fill_rect_blend = fill_rect_blend_body<SSE41_KERNELS>,
    .fill_rect_textured = fill_rect_textured_body<SSE41_KERNELS>,
    .rasterize_mesh = rasterize_body<SSE41_KERNELS, false>,
    .rasterize_mesh_large = rasterize_body<SSE41_KERNELS, true>,
    .mix_vertices = mix_vertices_lanes<Lanes4>,
    .blend_row_over = blend_row_over,
    .row_has_ink = row_has_ink,
    .draw_pixmap_region = draw_pixmap_region_body<SSE41_KERNELS>,
    .present_tile = present_tile_body<SSE41_KERNELS>,
};

}  // namespace vm::render

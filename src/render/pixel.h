// The pixel word and the per-pixel colour operations shared by every fill and kernel.
//
// A pixel is one 32-bit word: byte 3 is alpha, bytes 0-2 are colour channels premultiplied by it.
// All three colour bytes are treated alike, so nothing here knows which channel a byte holds.
//
// Every function below has internal linkage on purpose: this header is included by translation
// units built with -msse4.1 and -mavx2, and an inline function with external linkage could be
// merged by the linker into the copy built for AVX2, which would then run (and fault) on a
// processor without it.
#pragma once

#include <array>
#include <cstdint>

#include <smmintrin.h>

#include "render/simd_lanes.h"

namespace vm::render {

// Four single-precision channels, channel k standing for byte k; 1.0 stands for 255.
using FloatColour = std::array<float, 4>;

namespace {

// The toolkit puts R in byte 0 and B in byte 2; the frame buffer wants them the other way.
inline std::uint32_t swap_red_blue(std::uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// Rounded t / 255 for t in [0, 255 * 255].
inline std::uint32_t div255(std::uint32_t t) {
    return (t + 128 + ((t + 128) >> 8)) >> 8;
}

inline std::uint32_t byte_of(std::uint32_t c, int k) {
    return (c >> (8 * k)) & 0xFFu;
}

inline std::uint32_t multiply_byte(std::uint32_t a, std::uint32_t b, int k) {
    return div255(byte_of(a, k) * byte_of(b, k)) << (8 * k);
}

// The byte positions are written out: compilers leave a loop over them rolled, which makes
// these per-pixel operations several times slower.
inline std::uint32_t multiply_colours(std::uint32_t a, std::uint32_t b) {
    return multiply_byte(a, b, 0) | multiply_byte(a, b, 1) | multiply_byte(a, b, 2) |
           multiply_byte(a, b, 3);
}

inline std::uint32_t over_byte(std::uint32_t src, std::uint32_t dst, std::uint32_t inverse, int k) {
    const std::uint32_t sum = byte_of(src, k) + div255(byte_of(dst, k) * inverse);
    return (sum < 255 ? sum : 255) << (8 * k);
}

// Premultiplied source-over. Alpha 255 yields src, alpha 0 a saturating byte-wise sum.
inline std::uint32_t blend_pixel_over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t inverse = 255 - (src >> 24);
    return over_byte(src, dst, inverse, 0) | over_byte(src, dst, inverse, 1) |
           over_byte(src, dst, inverse, 2) | over_byte(src, dst, inverse, 3);
}

// byte / 255 in single precision for each of the 256 bytes, folded by the compiler with the same
// correctly rounded division: a load in place of a division in the per-pixel paths.
constexpr std::array<float, 256> UNIT_OF_BYTE = [] {
    std::array<float, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<float>(b) / 255.0f;
    }
    return table;
}();

inline float unit_of_byte(std::uint32_t c, int k) {
    return UNIT_OF_BYTE[byte_of(c, k)];
}

// The bytes of a word as a float colour, each byte / 255 in single precision.
inline FloatColour unit_colour_of(std::uint32_t c) {
    FloatColour out{};
    for (int k = 0; k < 4; ++k) {
        out[k] = unit_of_byte(c, k);
    }
    return out;
}

// Written as comparisons so that a NaN channel stays NaN, as on every level.
inline FloatColour clamp_colour_to_unit(FloatColour c) {
    for (float& x : c) {
        x = 0.0f > x ? 0.0f : x;
        x = 1.0f < x ? 1.0f : x;
    }
    return c;
}

// The one rule by which a float colour becomes a pixel word: 0.5 gives 128, NaN gives 0.
inline std::uint32_t pack_unit_colour(FloatColour c) {
    c = clamp_colour_to_unit(c);
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        float t = c[k] * 255.0f + 0.5f;
        t = 0.0f > t ? 0.0f : t;
        t = 255.0f < t ? 255.0f : t;
        const std::uint32_t byte = t == t ? static_cast<std::uint32_t>(t) : 0;
        out |= byte << (8 * k);
    }
    return out;
}

// The word of the running colour, which then advances by one step.
inline std::uint32_t next_span_colour(FloatColour& running, const FloatColour& step) {
    const std::uint32_t word = pack_unit_colour(running);
    for (int k = 0; k < 4; ++k) {
        running[k] += step[k];
    }
    return word;
}

// The four bytes of one pixel in the low four 16-bit lanes, and back.
__attribute__((target("sse4.1"))) inline __m128i widen_pixel_sse41(std::uint32_t c) {
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(c)));
}

__attribute__((target("sse4.1"))) inline std::uint32_t narrow_pixel_sse41(__m128i lanes) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
}

__attribute__((target("sse4.1"))) inline std::uint32_t multiply_colours_sse41(std::uint32_t a,
                                                                              std::uint32_t b) {
    const __m128i product = _mm_mullo_epi16(widen_pixel_sse41(a), widen_pixel_sse41(b));
    return narrow_pixel_sse41(div255_epu16(product));
}

// next_span_colour with the four channels in the four lanes of one register: each lane takes the
// scalar operations of its channel, in the same order.
struct SpanColourSse41 {
    __m128 running;
    __m128 step;

    __attribute__((target("sse4.1")))
    SpanColourSse41(const FloatColour& start, const FloatColour& dx)
        : running(_mm_loadu_ps(start.data())), step(_mm_loadu_ps(dx.data())) {}

    __attribute__((target("sse4.1"))) std::uint32_t next() {
        // 0 > x ? 0 : x and 1 < x ? 1 : x, then the same for the scaled value: maxps and minps
        // return their second operand when the comparison fails, NaN included.
        const __m128 zero = _mm_setzero_ps();
        __m128 x = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(zero, running));
        __m128 t = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
        t = _mm_min_ps(_mm_set1_ps(255.0f), _mm_max_ps(zero, t));
        const __m128i bytes =
            _mm_and_si128(_mm_cvttps_epi32(t), _mm_castps_si128(_mm_cmpord_ps(t, t)));
        const __m128i words = _mm_packus_epi32(bytes, bytes);
        running = _mm_add_ps(running, step);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }

    __attribute__((target("sse4.1"))) void store(FloatColour& out) const {
        _mm_storeu_ps(out.data(), running);
    }
};

}  // namespace

}  // namespace vm::render

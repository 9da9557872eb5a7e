/*
 * Checks the arithmetic on single pixels: division by 255, multiplying and blending packed
 * colours, turning float channels into bytes, and float to integer casts that saturate. Small
 * ranges are tried in full, and the rest use worked cases at their limits. Where a vector form
 * exists, the scalar function is the reference and the test is skipped without SSE4.1. Packed
 * words hold channel 0 in the lowest byte and alpha in the highest.
 */
#include "render/pixel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "render/saturating_cast.h"
#include "render_test_support.h"

namespace vm::render {
namespace {

TEST(Div255, IsTheRoundedQuotientOnTheWholeRange) {
    EXPECT_EQ(div255(0), 0u);
    EXPECT_EQ(div255(255 * 255), 255u);
    EXPECT_EQ(div255(128 * 128), 64u);
    // The range ends at 255 * 255, the largest product of two bytes. Because 255 is odd, no
    // quotient falls exactly on a half: 127 gives 0 and 128 gives 1 in both formulas.
    for (std::uint32_t t = 0; t <= 255 * 255; ++t) {
        ASSERT_EQ(div255(t), (t + 127) / 255) << t;
        ASSERT_EQ(div255(t), (t * 257 + 32896) >> 16) << t;
    }
}

// The sampler and the vertex colours read byte / 255 from a table made at compile time; it must
// hold the quotients that the processor's division gives at run time.
TEST(UnitOfByte, IsTheSinglePrecisionQuotientOfEveryByte) {
    for (std::uint32_t b = 0; b < 256; ++b) {
        // volatile makes the program load the divisor and divide at run time; otherwise the
        // compiler could work out the quotient itself and the test would compare two compile-time
        // results.
        volatile float divisor = 255.0f;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(unit_of_byte(b << 16, 2)),
                  std::bit_cast<std::uint32_t>(static_cast<float>(b) / divisor))
            << b;
    }
}

TEST(MultiplyColours, MultipliesEveryByteIncludingAlpha) {
    // Each byte is 128 * 128 / 255 = 64.25, rounded to 64 or 0x40. White leaves the other colour
    // unchanged from either side.
    EXPECT_EQ(multiply_colours(0x80808080u, 0x80808080u), 0x40404040u);
    EXPECT_EQ(multiply_colours(0xFFFFFFFFu, 0x12345678u), 0x12345678u);
    EXPECT_EQ(multiply_colours(0x12345678u, 0xFFFFFFFFu), 0x12345678u);
    EXPECT_EQ(multiply_colours(0x00FF00FFu, 0xFF00FF00u), 0u);
    EXPECT_EQ(multiply_colours(0x80000000u, 0x80FFFFFFu), 0x40000000u);
}

TEST(MultiplyColours, VectorFormGivesTheSameWordForEveryBytePair) {
    if (!test::has_level(SimdLevel::Sse41)) {
        GTEST_SKIP() << "no SSE4.1";
    }
    // Every pair of byte values, each in a different byte position so that lane mix-ups show.
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            // From the lowest byte up, the products are a * b, b * a, (255 - a) * b and b * (255 -
            // a), so over both loops each lane meets every pair.
            const std::uint32_t x = a | (b << 8) | ((255 - a) << 16) | (b << 24);
            const std::uint32_t y = b | (a << 8) | (b << 16) | ((255 - a) << 24);
            ASSERT_EQ(multiply_colours_sse41(x, y), multiply_colours(x, y)) << a << " " << b;
        }
    }
}

TEST(BlendPixelOver, IsSourceOverWithSaturation) {
    struct Case {
        std::uint32_t src, dst, out;
    };
    // The first case scales the white below by 255 - 128 = 127 and adds the source: 0x40 + 127 =
    // 0xBF, 0x20 + 127 = 0x9F, 0x10 + 127 = 0x8F. In the second, 0xF0 + 0x20 = 272 must stop at
    // 255 rather than carry into the next byte.
    const Case cases[] = {
        {0x80402010u, 0xFFFFFFFFu, 0xFFBF9F8Fu},
        {0x000000F0u, 0xFF000020u, 0xFF0000FFu},  // alpha 0 adds, saturating
        {0xFF123456u, 0xFFABCDEFu, 0xFF123456u},  // opaque source wins
        {0x00000000u, 0x89ABCDEFu, 0x89ABCDEFu},
        {0x80808080u, 0x80808080u, 0xC0C0C0C0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend_pixel_over(c.src, c.dst), c.out) << std::hex << c.src << " " << c.dst;
    }
}

TEST(PackUnitColour, RoundsClampsAndZeroesNan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(pack_unit_colour({1.0f, 0.5f, nan, 2.0f}), 0xFF0080FFu);
    EXPECT_EQ(pack_unit_colour({-1.0f, 0.0f, 1.0f / 255.0f, 0.999f}), 0xFF010000u);
    // The last channel is half a step above zero and packs to 1, so halves go up; rounding to even
    // would give 0.
    EXPECT_EQ(pack_unit_colour({-nan, INFINITY, -INFINITY, 0.5f / 255.0f}), 0x0100FF00u);
}

TEST(ClampColourToUnit, KeepsNanAndClampsTheRest) {
    const FloatColour c = clamp_colour_to_unit({-0.5f, 1.5f, 0.25f, NAN});
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(c[2], 0.25f);
    // NaN has to pass through here; it is pack_unit_colour that turns it into 0.
    EXPECT_TRUE(std::isnan(c[3]));
}

TEST(NextSpanColour, PacksThenSteps) {
    FloatColour running{0.0f, 0.5f, 1.0f, 1.0f};
    const FloatColour step{0.25f, 0.25f, -0.5f, 0.0f};
    // The word comes from the values before the step: 0, 0.5 and 1 pack to 0x00, 0x80 and 0xFF.
    // The second call sees 0.25, 0.75 and 0.5, which give 0x40, 0xBF and 0x80.
    EXPECT_EQ(next_span_colour(running, step), 0xFFFF8000u);
    EXPECT_EQ(next_span_colour(running, step), 0xFF80BF40u);
    EXPECT_EQ(running[0], 0.5f);
    EXPECT_EQ(running[2], 0.0f);
}

// The vector stepper must give next_span_colour's words and running values, also for channels
// outside [0, 1], on the rounding boundary and NaN.
TEST(NextSpanColour, VectorFormGivesTheSameWordsAndRunningValues) {
    if (!test::has_level(SimdLevel::Sse41)) {
        GTEST_SKIP() << "no SSE4.1";
    }
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, 0.5f, 127.5f / 255, 0.001f, -0.3f,
                            1.7f, nan,   inf,  -inf, 1e30f,        -1e-30f};
    std::mt19937 rng(9);
    for (int round = 0; round < 2000; ++round) {
        FloatColour start{};
        FloatColour step{};
        for (int k = 0; k < 4; ++k) {
            start[k] = values[rng() % std::size(values)];
            // Every third round takes its steps from the special values too, so infinities and NaN
            // can also arise along the way. The other steps are at most 0.1 in size, enough to
            // cross 0 or 1 within twelve pixels.
            step[k] = round % 3 == 0 ? values[rng() % std::size(values)] / 16
                                     : std::uniform_real_distribution<float>(-0.1f, 0.1f)(rng);
        }
        FloatColour scalar = start;
        SpanColourSse41 vector(start, step);
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(vector.next(), next_span_colour(scalar, step)) << "round " << round;
        }
        FloatColour stored{};
        vector.store(stored);
        for (int k = 0; k < 4; ++k) {
            // NaN never equals itself, so being NaN is compared first and the value only for
            // ordinary numbers.
            ASSERT_EQ(std::isnan(stored[k]), std::isnan(scalar[k]));
            if (!std::isnan(scalar[k])) {
                ASSERT_EQ(stored[k], scalar[k]);
            }
        }
    }
}

TEST(SwapRedBlue, ExchangesBytesZeroAndTwo) {
    EXPECT_EQ(swap_red_blue(0x11223344u), 0x11443322u);
    EXPECT_EQ(swap_red_blue(swap_red_blue(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

TEST(SaturatingCast, TruncatesAndSaturatesWithNanAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        std::int64_t i64;
        std::int32_t i32;
        std::uint64_t u64;
    };
    // 2147483520 is the largest float below 2^31 and fits each type; the next one, 2^31, fits 64
    // bits but saturates the 32-bit cast. 1e19 lies between INT64_MAX and UINT64_MAX, so only the
    // unsigned cast keeps it. A plain C++ cast is undefined for values out of range, which is why
    // these limits need a function.
    const Case cases[] = {
        {2.9f, 2, 2, 2},
        {-2.9f, -2, -2, 0},
        {nan, 0, 0, 0},
        {2147483520.0f, 2147483520, 2147483520, 2147483520},
        {2147483648.0f, 2147483648, INT32_MAX, 2147483648},
        {-2147483648.0f, -2147483648, INT32_MIN, 0},
        {-3e9f, -3000000000, INT32_MIN, 0},
        {1e19f, INT64_MAX, INT32_MAX, 9999999980506447872u},  // the float nearest 1e19
        {INFINITY, INT64_MAX, INT32_MAX, UINT64_MAX},
        {-INFINITY, INT64_MIN, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturating_i64(c.x), c.i64) << c.x;
        EXPECT_EQ(saturating_i32(c.x), c.i32) << c.x;
        EXPECT_EQ(saturating_u64(c.x), c.u64) << c.x;
    }
}

}  // namespace
}  // namespace vm::render

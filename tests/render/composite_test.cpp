/*
 * Checks the row blend, the pixmap region draw and the tile copy at each SIMD level the machine
 * can run; higher levels are skipped, not failed. Fixed cases compare with words worked out by
 * hand, which also pins down the scalar row kernel. The random test can then use that kernel as
 * its reference for the other levels. The slice arithmetic that maps canvas rows to pixmap rows
 * has a test of its own.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/composite.h"
#include "render/level_kernels.h"
#include "render/simd_level.h"

namespace vm::render {
namespace {

using RowKernel = void (*)(const std::uint32_t*, std::size_t, std::uint32_t*, std::size_t);

struct Level {
    const char* name;
    SimdLevel level;
    RowKernel row;
};

// The kernels of all levels are looked up at start-up, whatever the processor. Calling one is
// another matter: each test asks runs_here first, since an instruction the processor lacks would
// end the whole test program.
const Level LEVELS[] = {
    {"scalar", SimdLevel::Scalar, level_kernels(SimdLevel::Scalar).blend_row_over},
    {"sse41", SimdLevel::Sse41, level_kernels(SimdLevel::Sse41).blend_row_over},
    {"avx2", SimdLevel::Avx2, level_kernels(SimdLevel::Avx2).blend_row_over},
};

const RowKernel scalar_blend_row_over = level_kernels(SimdLevel::Scalar).blend_row_over;

// Relies on the enumerators being in rising order, with a processor that has one level also able
// to run those below it.
bool runs_here(SimdLevel level) {
    return level <= detect_simd_level();
}

// The second pixel has alpha 128, so 127/255 of the white below remains: each byte gains 0x7F, and
// 0x80402010 becomes 0xFFBF9F8F. The third has alpha 0 and simply adds 1 to 0x20. The last two
// destination words have no source pixel and keep their values.
TEST(BlendRowOver, ShorterSourceLeavesTheRestOfTheDestination) {
    const std::vector<std::uint32_t> src = {0xFF112233, 0x80402010, 0x00000001};
    std::vector<std::uint32_t> dst = {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000020, 0x12345678, 0x9ABCDEF0};
    scalar_blend_row_over(src.data(), src.size(), dst.data(), dst.size());
    EXPECT_EQ(dst, (std::vector<std::uint32_t>{0xFF112233, 0xFFBF9F8F, 0xFF000021, 0x12345678,
                                               0x9ABCDEF0}));
}

// Five pixels, so each vector form runs a full step and its tail on the same case.
TEST(BlendRowOver, AlphaCasesOnEveryLevel) {
    struct Case {
        const char* what;
        std::uint32_t src, dst, expected;
    };
    // In the saturation case 0xF0 + 0x20 is 0x110, which must stop at 0xFF; a plain word addition
    // would carry into the next byte.
    const Case cases[] = {
        {"opaque replaces", 0xFF102030, 0x80FFFFFF, 0xFF102030},
        {"alpha 0 adds with saturation", 0x000000F0, 0xFF000020, 0xFF0000FF},
        {"translucent over 0 is the source", 0x80402010, 0x00000000, 0x80402010},
        {"translucent over white", 0x80402010, 0xFFFFFFFF, 0xFFBF9F8F},
    };
    for (const Level& level : LEVELS) {
        if (!runs_here(level.level)) {
            continue;
        }
        for (const Case& c : cases) {
            const std::vector<std::uint32_t> src(5, c.src);
            std::vector<std::uint32_t> dst(5, c.dst);
            level.row(src.data(), src.size(), dst.data(), dst.size());
            EXPECT_EQ(dst, std::vector<std::uint32_t>(5, c.expected))
                << level.name << ": " << c.what;
        }
    }
}

std::uint32_t random_pixel(std::mt19937& rng) {
    // Alphas 0 and 255 often, as in real pixmaps; colour bytes may exceed alpha to cover the
    // saturating add.
    const std::uint32_t pick = rng() % 4;
    // Half of the picks force alpha to 0 or 255, the values where a blend reduces to an add or a
    // copy; the rest take any alpha.
    const std::uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
    return (alpha << 24) | (rng() & 0xFFFFFF);
}

TEST(BlendRowOver, LevelsWriteTheSameWords) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        // Each length from 0 to 9 comes up 200 times. Length 0 checks that an empty row is
        // accepted, and 8 and 9 fill a step of eight pixels exactly and with one left over.
        const std::size_t n = round % 10;
        std::vector<std::uint32_t> src(n), dst(n);
        for (std::size_t i = 0; i < n; ++i) {
            src[i] = random_pixel(rng);
            dst[i] = random_pixel(rng);
        }
        std::vector<std::uint32_t> expected = dst;
        scalar_blend_row_over(src.data(), n, expected.data(), n);
        for (const Level& level : LEVELS) {
            if (!runs_here(level.level)) {
                continue;
            }
            // The blend writes in place, so each level starts from a fresh copy of the same
            // destination.
            std::vector<std::uint32_t> out = dst;
            level.row(src.data(), n, out.data(), n);
            ASSERT_EQ(out, expected) << level.name << " round " << round;
        }
    }
}

TEST(ComputeRowSlices, MapsCanvasAndPixmapRows) {
    PixmapRegion r;
    r.x_start = 70;
    r.x_end = 80;
    r.c_start = 5;
    r.c_end = 15;
    r.canvas_width = 100;
    r.canvas_height = 50;
    r.pixmap_y = 10;
    r.pixmap_width = 20;
    r.pixmap_height = 8;
    // Canvas row 12 is pixmap row 12 - 10 = 2. The destination span is 1270 to 1280 and the source
    // span 45 to 55, both ten words long with the end excluded.
    const RowSlices s = compute_row_slices(r, 12);
    EXPECT_EQ(s.dst_start, 12u * 100 + 70);
    EXPECT_EQ(s.dst_end, 12u * 100 + 80);
    EXPECT_EQ(s.src_start, 2u * 20 + 5);
    EXPECT_EQ(s.src_end, 2u * 20 + 15);
}

TEST(DrawPixmapRegion, CompositesRowsAndLeavesRowsOutsideTheBuffers) {
    // A 3 x 2 pixmap at canvas (1, 1) of a 4 x 4 canvas, drawn over rows 0 to 3: rows 0 and 3
    // fall outside the pixmap and must be left alone.
    const std::vector<std::uint32_t> pixmap = {0xFF000001, 0xFF000002, 0xFF000003,
                                               0xFF000004, 0xFF000005, 0xFF000006};
    PixmapRegion r;
    r.x_start = 1;
    r.x_end = 4;
    r.c_start = 0;
    r.c_end = 3;
    r.canvas_width = 4;
    r.canvas_height = 4;
    r.pixmap_y = 1;
    r.pixmap_width = 3;
    r.pixmap_height = 2;
    using Draw = void (*)(std::uint64_t, std::uint64_t, const PixmapRegion&, const std::uint32_t*,
                          std::size_t, std::uint32_t*, std::size_t);
    const std::pair<SimdLevel, Draw> forms[] = {
        {SimdLevel::Scalar, level_kernels(SimdLevel::Scalar).draw_pixmap_region},
        {SimdLevel::Sse41, level_kernels(SimdLevel::Sse41).draw_pixmap_region},
        {SimdLevel::Avx2, level_kernels(SimdLevel::Avx2).draw_pixmap_region}};
    for (const auto& [level, draw] : forms) {
        if (!runs_here(level)) {
            continue;
        }
        // The filler is not zero, so a row wrongly cleared would show as well as one wrongly
        // drawn. The pixmap is opaque, so its words must arrive unchanged.
        std::vector<std::uint32_t> canvas(16, 0x11111111);
        draw(0, 4, r, pixmap.data(), pixmap.size(), canvas.data(), canvas.size());
        const std::uint32_t o = 0x11111111;
        EXPECT_EQ(canvas, (std::vector<std::uint32_t>{o, o, o, o,                             //
                                                      o, 0xFF000001, 0xFF000002, 0xFF000003,  //
                                                      o, 0xFF000004, 0xFF000005, 0xFF000006,  //
                                                      o, o, o, o}))
            << static_cast<int>(level);
    }
}

TEST(PresentTile, CopiesTheCanvasOntoAZeroFrameAndCutsAtTheBuffers) {
    std::vector<std::uint32_t> canvas_pixels(6 * 4);
    for (std::size_t i = 0; i < canvas_pixels.size(); ++i) {
        // Each word holds its own index, so a pixel copied from the wrong place is noticed.
        canvas_pixels[i] = 0x80000000u | static_cast<std::uint32_t>(i);
    }
    const PixelTarget canvas{canvas_pixels.data(), canvas_pixels.size(), 6, 4};
    for (const Level& level : LEVELS) {
        if (!runs_here(level.level)) {
            continue;
        }
        std::vector<std::uint32_t> frame_pixels(6 * 4, 0);
        const PixelTarget frame{frame_pixels.data(), frame_pixels.size(), 6, 4};
        // The rectangle reaches past both buffers on the right and at the bottom.
        level_kernels(level.level).present_tile(canvas, frame, 1, 2, 64, 64);
        for (std::uint64_t y = 0; y < 4; ++y) {
            for (std::uint64_t x = 0; x < 6; ++x) {
                // Columns 1 to 5 of rows 2 and 3 are copied, ten pixels in all; the others must
                // still be the 0 they started with.
                const std::uint32_t want = x >= 1 && y >= 2 ? canvas_pixels[y * 6 + x] : 0;
                EXPECT_EQ(frame_pixels[y * 6 + x], want) << level.name << " " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace vm::render

// Row kernels and triangle fills at each processor level. The AVX2 row kernels are meant to run
// at least three times as fast as the scalar ones; compare the pixels-per-second columns.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "render/level_kernels.h"
#include "render/pixel.h"
#include "render/simd_level.h"
#include "render/texture_store.h"

namespace {

using namespace vm::render;

// Which of a level's two triangle fills a case times.
using TriangleFill = decltype(LevelKernels::fill_triangle) LevelKernels::*;

// Builds the pixels that the cases below blend, sample and draw over. Each channel is drawn from 0
// to the pixel's alpha, the premultiplied form: alpha 128 gives channels of 0 to 128, and alpha 0
// gives a pixel of 0. A fixed seed gives the same pixels on each call, so the levels of one case
// start from equal data. The cases share one course: they ask runs(), take a kernel from
// level_kernels() once, prepare the data, and time only the kernel call in the loop.
std::vector<std::uint32_t> random_pixels(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> out(n);
    for (std::uint32_t& p : out) {
        const std::uint32_t alpha = rng() % 256;
        p = alpha << 24;
        for (int k = 0; k < 3; ++k) {
            p |= (rng() % (alpha + 1)) << (8 * k);
        }
    }
    return out;
}

bool runs(benchmark::State& state, SimdLevel level) {
    // The comparison needs the enumerators to rise with capability: a processor detected at Sse41
    // runs the Scalar and Sse41 cases and skips Avx2.
    if (static_cast<int>(detect_simd_level()) < static_cast<int>(level)) {
        // Marks the case as failed in the report, but does not leave the caller. Each case must
        // return on false, before it calls a kernel the processor may lack.
        state.SkipWithError("processor lacks this level");
        return false;
    }
    return true;
}

// Blends one colour over the same row again and again. The row is not refilled between passes,
// since that would be timed too, so each pass starts from the result of the last.
void row_solid(benchmark::State& state, SimdLevel level, std::uint32_t colour) {
    if (!runs(state, level)) {
        return;
    }
    const auto kernel = level_kernels(level).blend_row_solid;
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint32_t> row = random_pixels(n, 1);
    for (auto _ : state) {
        kernel(colour, row.data(), n);
        // Together with the clobber, this makes the compiler treat the row as read after each
        // pass, so the stores cannot be dropped as unused.
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    // Items are pixels: 1000 iterations over 1024 pixels count as 1,024,000, which gives the
    // pixels-per-second column.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void row_textured(benchmark::State& state, SimdLevel level) {
    if (!runs(state, level)) {
        return;
    }
    const auto kernel = level_kernels(level).blend_row_textured;
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint32_t> src = random_pixels(n, 2);
    std::vector<std::uint32_t> row = random_pixels(n, 3);
    for (auto _ : state) {
        // The constant colour has alpha 240 and channels 192, 128 and 64, none above alpha, so it
        // has the same premultiplied form as the two rows.
        kernel(src.data(), n, 0xF0C08040u, row.data());
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// A gouraud-shaded, linearly filtered triangle covering half of a 256 x 256 target.
void triangle(benchmark::State& state, SimdLevel level, TriangleFill which) {
    if (!runs(state, level)) {
        return;
    }
    // The pointer to member picks one of the level's two fills, so both are timed on the same
    // scene.
    const auto fill = level_kernels(level).*which;
    constexpr std::uint64_t SIDE = 256;
    std::vector<std::uint32_t> canvas = random_pixels(SIDE * SIDE, 4);
    TextureMap textures;
    // The upload has to be applied before the lookup below, which finds it by the default id. The
    // texture lives in the map, so the map must outlast the loop.
    const TextureUpdate upload{
        {}, std::nullopt, {64, 64, random_pixels(64 * 64, 5)}, {FILTER_LINEAR, 0, WRAP_CLAMP, 0}};
    apply_texture_updates(textures, true, std::span(&upload, 1));
    const StoredTexture& texture = *find_texture(textures, TextureId{});
    TriangleInput t;
    t.bounds = {0, 0, SIDE, SIDE};
    // Corners at fractional positions keep the edges off the pixel grid. Read as x, y pairs, they
    // enclose about 32,576 pixels.
    t.positions = {0.3f, 0.7f, 255.6f, 0.2f, 0.4f, 255.9f};
    t.uvs = {0.0f, 0.0f, 1.0f, 0.05f, 0.1f, 1.0f};
    t.colours = {unit_colour_of(0xFFFF0000u), unit_colour_of(0x8000FF00u),
                 unit_colour_of(0xC00000FFu)};
    const PixelTarget target{canvas.data(), canvas.size(), SIDE, SIDE};
    for (auto _ : state) {
        fill(target, texture, t);
        benchmark::ClobberMemory();
    }
    // Counts half the square, 32,768 pixels per fill, within one percent of the triangle's true
    // area.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SIDE * SIDE / 2));
}

// Bilinear samples along a slanted run across a 64 x 64 texture, as a textured span takes them:
// rows of n points, n from the argument (short runs are the anti-aliased edges).
void sampling(benchmark::State& state, SimdLevel level) {
    if (!runs(state, level)) {
        return;
    }
    const SampleRun run = level_kernels(level).sample_run;
    const auto n = static_cast<std::size_t>(state.range(0));
    TextureMap textures;
    const TextureUpdate upload{
        {}, std::nullopt, {64, 64, random_pixels(64 * 64, 6)}, {FILTER_LINEAR, 0, WRAP_CLAMP, 0}};
    apply_texture_updates(textures, true, std::span(&upload, 1));
    const StoredTexture& texture = *find_texture(textures, TextureId{});
    std::vector<std::uint32_t> out(n);
    float start = 0.01f;
    for (auto _ : state) {
        // Set anew on each pass, so that the run begins at the chosen start whatever the kernel
        // does with u and v.
        float u = start;
        float v = 0.3f;
        // On 64 texels, a step of 0.0137 moves about 0.88 texel in u and 0.0021 about 0.13 in v. A
        // run of 64 points spans 0.863 in u, so later starts carry it past 1, where the clamp
        // applies; a run of 2 stays inside.
        run(texture, u, v, 0.0137f, 0.0021f, out.data(), n);
        // Moves the start by 0.064 texel per pass, so that the filter weights vary, and goes back
        // to 0.01 once it reaches 0.5.
        start = start < 0.5f ? start + 0.001f : 0.01f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

constexpr std::uint32_t TRANSLUCENT = 0x80402010u;
// Alpha 0 with non-zero channels, which random_pixels never yields. In premultiplied blending such
// a colour adds to the destination without dimming it.
constexpr std::uint32_t CLEAR_ADD = 0x00102030u;

BENCHMARK_CAPTURE(row_solid, scalar, SimdLevel::Scalar, TRANSLUCENT)->Arg(1024);
BENCHMARK_CAPTURE(row_solid, sse41, SimdLevel::Sse41, TRANSLUCENT)->Arg(1024);
BENCHMARK_CAPTURE(row_solid, avx2, SimdLevel::Avx2, TRANSLUCENT)->Arg(1024);
BENCHMARK_CAPTURE(row_solid, scalar_alpha0, SimdLevel::Scalar, CLEAR_ADD)->Arg(1024);
BENCHMARK_CAPTURE(row_solid, sse41_alpha0, SimdLevel::Sse41, CLEAR_ADD)->Arg(1024);
BENCHMARK_CAPTURE(row_solid, avx2_alpha0, SimdLevel::Avx2, CLEAR_ADD)->Arg(1024);
BENCHMARK_CAPTURE(row_textured, scalar, SimdLevel::Scalar)->Arg(1024);
BENCHMARK_CAPTURE(row_textured, sse41, SimdLevel::Sse41)->Arg(1024);
BENCHMARK_CAPTURE(row_textured, avx2, SimdLevel::Avx2)->Arg(1024);
// Each argument makes a case of its own, reported with the length as a suffix, such as
// sampling/scalar/2.
BENCHMARK_CAPTURE(sampling, scalar, SimdLevel::Scalar)->Arg(2)->Arg(64);
BENCHMARK_CAPTURE(sampling, sse41, SimdLevel::Sse41)->Arg(2)->Arg(64);
BENCHMARK_CAPTURE(sampling, avx2, SimdLevel::Avx2)->Arg(2)->Arg(64);
BENCHMARK_CAPTURE(triangle, scalar, SimdLevel::Scalar, &LevelKernels::fill_triangle);
BENCHMARK_CAPTURE(triangle, sse41, SimdLevel::Sse41, &LevelKernels::fill_triangle);
BENCHMARK_CAPTURE(triangle, avx2, SimdLevel::Avx2, &LevelKernels::fill_triangle);
BENCHMARK_CAPTURE(triangle, large_scalar, SimdLevel::Scalar, &LevelKernels::fill_triangle_large);
BENCHMARK_CAPTURE(triangle, large_sse41, SimdLevel::Sse41, &LevelKernels::fill_triangle_large);
BENCHMARK_CAPTURE(triangle, large_avx2, SimdLevel::Avx2, &LevelKernels::fill_triangle_large);

}  // namespace

BENCHMARK_MAIN();

/*
 * Picks the kernel table for a processor level by using the level's numeric value as an index, so
 * TABLES must keep the enum's order.
 */
#include "render/level_kernels.h"

namespace vm::render {

// Filled by the level files.
extern const LevelKernels SCALAR_KERNELS;
extern const LevelKernels SSE41_KERNELS;
extern const LevelKernels AVX2_KERNELS;

namespace {

constexpr const LevelKernels* TABLES[] = {&SCALAR_KERNELS, &SSE41_KERNELS, &AVX2_KERNELS};

}  // namespace

const LevelKernels& level_kernels(SimdLevel level) {
    const auto index = static_cast<std::size_t>(level);
    return *TABLES[index < 2 ? index : 2];
}

}  // namespace vm::render

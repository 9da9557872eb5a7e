/*
 * Tests SSE4.1 before AVX2, so a processor without SSE4.1 gets Scalar whatever else it reports.
 */
#include "render/simd_level.h"

namespace vm::render {

namespace {

SimdLevel query_processor() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.1")) {
        return SimdLevel::Scalar;
    }
    return __builtin_cpu_supports("avx2") ? SimdLevel::Avx2 : SimdLevel::Sse41;
}

}  // namespace

SimdLevel detect_simd_level() {
    // Concurrent first calls wait for one initialisation.
    static const SimdLevel level = query_processor();
    return level;
}

}  // namespace vm::render

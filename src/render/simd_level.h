// The processor level that selects the form of every hot renderer routine.
#pragma once

#include <cstdint>

namespace vm::render {

// Sse41 may only be used on a processor with SSE4.1, Avx2 only on one with SSE4.1 and AVX2.
enum class SimdLevel : std::uint8_t { Scalar = 0, Sse41 = 1, Avx2 = 2 };

// The best level this processor runs. The answer is computed on the first call and kept.
SimdLevel detect_simd_level();

}  // namespace vm::render

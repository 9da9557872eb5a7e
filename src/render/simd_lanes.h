// The vector helper layer of the renderer: 4 lanes of SSE4.1 and 8 lanes of AVX2 behind one set
// of names, so that a routine written once against Lanes runs at both levels. Only operations
// that round exactly like their scalar counterparts are offered (no fused multiply-add, no
// approximate reciprocals), so a lane computes the same bits as the scalar code it mirrors.
//
// Internal linkage and per-function target attributes, for the reason pixel.h gives.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace vm::render {

namespace {

#define VM_SSE41 __attribute__((target("sse4.1"), always_inline)) inline
#define VM_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct Lanes4 {
    static constexpr int COUNT = 4;
    using F = __m128;
    using I = __m128i;

    VM_SSE41 static F load(const float* p) { return _mm_loadu_ps(p); }
    VM_SSE41 static F splat(float x) { return _mm_set1_ps(x); }
    VM_SSE41 static I splat(std::int32_t x) { return _mm_set1_epi32(x); }
    VM_SSE41 static void store(std::uint32_t* p, I v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    // The first count lanes, count below 4, one by one.
    VM_SSE41 static void store_first(std::uint32_t* p, I v, std::size_t count) {
        alignas(16) std::uint32_t all[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(all), v);
        for (std::size_t k = 0; k < count; ++k) {
            p[k] = all[k];
        }
    }
    VM_SSE41 static F add(F a, F b) { return _mm_add_ps(a, b); }
    VM_SSE41 static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    VM_SSE41 static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    VM_SSE41 static F div(F a, F b) { return _mm_div_ps(a, b); }
    VM_SSE41 static F floor(F a) { return _mm_floor_ps(a); }
    // a > b ? a : b and a < b ? a : b, exactly: a NaN b is returned.
    VM_SSE41 static F greater_or_second(F a, F b) { return _mm_max_ps(a, b); }
    VM_SSE41 static F less_or_second(F a, F b) { return _mm_min_ps(a, b); }
    VM_SSE41 static F equal(F a, F b) { return _mm_cmpeq_ps(a, b); }
    VM_SSE41 static F at_least(F a, F b) { return _mm_cmpge_ps(a, b); }
    VM_SSE41 static F ordered(F a) { return _mm_cmpord_ps(a, a); }
    VM_SSE41 static F both(F a, F b) { return _mm_and_ps(a, b); }
    VM_SSE41 static I to_int(F a) { return _mm_cvttps_epi32(a); }
    VM_SSE41 static F to_float(I a) { return _mm_cvtepi32_ps(a); }
    VM_SSE41 static I mask_of(F m) { return _mm_castps_si128(m); }
    // Where the mask is set b, elsewhere a.
    VM_SSE41 static I select(I a, I b, I mask) { return _mm_blendv_epi8(a, b, mask); }
    VM_SSE41 static I add(I a, I b) { return _mm_add_epi32(a, b); }
    VM_SSE41 static I mul(I a, I b) { return _mm_mullo_epi32(a, b); }
    VM_SSE41 static I max(I a, I b) { return _mm_max_epi32(a, b); }
    VM_SSE41 static I min(I a, I b) { return _mm_min_epi32(a, b); }
    VM_SSE41 static I bits_or(I a, I b) { return _mm_or_si128(a, b); }
    VM_SSE41 static I bits_xor(I a, I b) { return _mm_xor_si128(a, b); }
    VM_SSE41 static I shift_right(I a, int n) { return _mm_srli_epi32(a, n); }
    VM_SSE41 static I load(const std::uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    VM_SSE41 static I byte_of(I words, int k) {
        return _mm_and_si128(_mm_srli_epi32(words, 8 * k), _mm_set1_epi32(0xFF));
    }
    VM_SSE41 static I shifted_to_byte(I bytes, int k) { return _mm_slli_epi32(bytes, 8 * k); }
    VM_SSE41 static I gather(const std::uint32_t* words, I indices) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), indices);
        return _mm_setr_epi32(static_cast<int>(words[at[0]]), static_cast<int>(words[at[1]]),
                              static_cast<int>(words[at[2]]), static_cast<int>(words[at[3]]));
    }
};

struct Lanes8 {
    static constexpr int COUNT = 8;
    using F = __m256;
    using I = __m256i;

    VM_AVX2 static F load(const float* p) { return _mm256_loadu_ps(p); }
    VM_AVX2 static F splat(float x) { return _mm256_set1_ps(x); }
    VM_AVX2 static I splat(std::int32_t x) { return _mm256_set1_epi32(x); }
    VM_AVX2 static void store(std::uint32_t* p, I v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    // The first count lanes, count below 8; the others are neither read nor written, so a row's
    // last words need no copy into a padded buffer.
    VM_AVX2 static I first_lanes(std::size_t count) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    VM_AVX2 static I load_first(const std::uint32_t* p, std::size_t count) {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), first_lanes(count));
    }
    VM_AVX2 static void store_first(std::uint32_t* p, I v, std::size_t count) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), first_lanes(count), v);
    }
    VM_AVX2 static F add(F a, F b) { return _mm256_add_ps(a, b); }
    VM_AVX2 static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    VM_AVX2 static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    VM_AVX2 static F div(F a, F b) { return _mm256_div_ps(a, b); }
    VM_AVX2 static F floor(F a) { return _mm256_floor_ps(a); }
    VM_AVX2 static F greater_or_second(F a, F b) { return _mm256_max_ps(a, b); }
    VM_AVX2 static F less_or_second(F a, F b) { return _mm256_min_ps(a, b); }
    VM_AVX2 static F equal(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    VM_AVX2 static F at_least(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    VM_AVX2 static F ordered(F a) { return _mm256_cmp_ps(a, a, _CMP_ORD_Q); }
    VM_AVX2 static F both(F a, F b) { return _mm256_and_ps(a, b); }
    VM_AVX2 static I to_int(F a) { return _mm256_cvttps_epi32(a); }
    VM_AVX2 static F to_float(I a) { return _mm256_cvtepi32_ps(a); }
    VM_AVX2 static I mask_of(F m) { return _mm256_castps_si256(m); }
    VM_AVX2 static I select(I a, I b, I mask) { return _mm256_blendv_epi8(a, b, mask); }
    VM_AVX2 static I add(I a, I b) { return _mm256_add_epi32(a, b); }
    VM_AVX2 static I mul(I a, I b) { return _mm256_mullo_epi32(a, b); }
    VM_AVX2 static I max(I a, I b) { return _mm256_max_epi32(a, b); }
    VM_AVX2 static I min(I a, I b) { return _mm256_min_epi32(a, b); }
    VM_AVX2 static I bits_or(I a, I b) { return _mm256_or_si256(a, b); }
    VM_AVX2 static I bits_xor(I a, I b) { return _mm256_xor_si256(a, b); }
    VM_AVX2 static I shift_right(I a, int n) { return _mm256_srli_epi32(a, n); }
    VM_AVX2 static I load(const std::uint32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    VM_AVX2 static I byte_of(I words, int k) {
        return _mm256_and_si256(_mm256_srli_epi32(words, 8 * k), _mm256_set1_epi32(0xFF));
    }
    VM_AVX2 static I shifted_to_byte(I bytes, int k) { return _mm256_slli_epi32(bytes, 8 * k); }
    VM_AVX2 static I gather(const std::uint32_t* words, I indices) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(words), indices, 4);
    }
};

// Pixel bytes widened to 16-bit lanes, four lanes per pixel with alpha in the fourth: the integer
// colour arithmetic of the row, shading and tile kernels.

// div255 of every lane holding a product of two bytes: (t + 128) * 257 >> 16.
VM_SSE41 __m128i div255_epu16(__m128i products) {
    return _mm_mulhi_epu16(_mm_add_epi16(products, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

VM_AVX2 __m256i div255_epu16(__m256i products) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(products, _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}

// Each pixel's alpha lane copied to its four lanes.
VM_SSE41 __m128i spread_alpha_epu16(__m128i lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)),
                               _MM_SHUFFLE(3, 3, 3, 3));
}

VM_AVX2 __m256i spread_alpha_epu16(__m256i lanes) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)),
                                  _MM_SHUFFLE(3, 3, 3, 3));
}

// Four pixels of 16-bit lanes back to four words, in order, each lane saturated to a byte.
VM_AVX2 __m128i narrow_epu16(__m256i lanes) {
    return _mm256_castsi256_si128(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(lanes, lanes), 0x08));
}

#undef VM_SSE41
#undef VM_AVX2

}  // namespace

}  // namespace vm::render

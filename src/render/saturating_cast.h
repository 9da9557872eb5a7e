// Float to integer conversions that truncate toward zero and saturate at both ends of the
// integer's range, NaN giving 0: the rule of every float-to-integer step of the renderer.
// Internal linkage for the same reason as pixel.h.
#pragma once

#include <cstdint>

namespace vm::render {

namespace {

inline std::int64_t saturating_i64(float x) {
    if (x != x) {
        return 0;
    }
    if (x >= 9223372036854775808.0f) {
        return INT64_MAX;
    }
    if (x < -9223372036854775808.0f) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(x);
}

inline std::int32_t saturating_i32(float x) {
    if (x != x) {
        return 0;
    }
    if (x >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (x < -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(x);
}

// An unsigned bound as a signed one, the values above INT64_MAX giving INT64_MAX.
inline std::int64_t signed_bound(std::uint64_t b) {
    return b > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(b);
}

// Negative values give 0 as well.
inline std::uint64_t saturating_u64(float x) {
    if (!(x > 0.0f)) {
        return 0;
    }
    if (x >= 18446744073709551616.0f) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(x);
}

}  // namespace

}  // namespace vm::render

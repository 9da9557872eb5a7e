// The smaller and the larger of two floats when either may be NaN: the NaN takes no part.
// Internal linkage for the same reason as pixel.h.
#pragma once

namespace vm::render {

namespace {

// x folded into the running value: a NaN x leaves it, a NaN running value takes x. On a tie the
// running value is kept, which only shows between +0 and -0.
inline float min_ignoring_nan(float running, float x) {
    if (x != x) {
        return running;
    }
    return running != running || x < running ? x : running;
}

inline float max_ignoring_nan(float running, float x) {
    if (x != x) {
        return running;
    }
    return running != running || x > running ? x : running;
}

}  // namespace

}  // namespace vm::render

// The vector body of sample_run, for the files of the levels that instantiate it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/sample_run.h"
#include "render/simd_lanes.h"
#include "render/texture_store.h"

namespace vm::render {

namespace {

// saturating_i32 in every lane.
template <class L>
inline typename L::I saturating_i32_lanes(typename L::F f) {
    typename L::I i = L::to_int(f);
    i = L::select(i, L::splat(INT32_MAX), L::mask_of(L::at_least(f, L::splat(2147483648.0f))));
    return L::select(L::splat(0), i, L::mask_of(L::ordered(f)));
}

// One channel of pack_unit_colour in every lane.
template <class L>
inline typename L::I unit_to_byte_lanes(typename L::F x) {
    x = L::greater_or_second(L::splat(0.0f), x);
    x = L::less_or_second(L::splat(1.0f), x);
    typename L::F t = L::add(L::mul(x, L::splat(255.0f)), L::splat(0.5f));
    t = L::greater_or_second(L::splat(0.0f), t);
    t = L::less_or_second(L::splat(255.0f), t);
    return L::select(L::splat(0), L::to_int(t), L::mask_of(L::ordered(t)));
}

template <class L>
inline typename L::F unit_channel_lanes(typename L::I words, int k) {
    return L::div(L::to_float(L::byte_of(words, k)), L::splat(255.0f));
}

// sample_texture of a linearly filtered, clamped texture at every lane's point.
template <class L>
inline typename L::I sample_lanes(const StoredTexture& t, typename L::F u, typename L::F v) {
    using F = typename L::F;
    using I = typename L::I;
    const F x = L::sub(L::mul(L::splat(t.width_f), u), L::splat(0.5f));
    const F y = L::sub(L::mul(L::splat(t.height_f), v), L::splat(0.5f));
    const I ix = saturating_i32_lanes<L>(L::floor(x));
    const I iy = saturating_i32_lanes<L>(L::floor(y));
    // clamp(i + 1, 0, max) written so that i + 1 cannot overflow.
    const I x0 = L::min(L::max(ix, L::splat(0)), L::splat(t.max_x));
    const I y0 = L::min(L::max(iy, L::splat(0)), L::splat(t.max_y));
    const I x1 = L::add(L::min(L::max(ix, L::splat(-1)), L::splat(t.max_x - 1)), L::splat(1));
    const I y1 = L::add(L::min(L::max(iy, L::splat(-1)), L::splat(t.max_y - 1)), L::splat(1));
    const I stride = L::splat(static_cast<std::int32_t>(t.width));
    const I row0 = L::mul(y0, stride);
    const I row1 = L::mul(y1, stride);
    const std::uint32_t* p = t.pixels.data();
    const I t00 = L::gather(p, L::add(row0, x0));
    const I t10 = L::gather(p, L::add(row0, x1));
    const I t01 = L::gather(p, L::add(row1, x0));
    const I t11 = L::gather(p, L::add(row1, x1));
    const F fx = L::sub(x, L::to_float(ix));
    const F fy = L::sub(y, L::to_float(iy));
    const F one = L::splat(1.0f);
    const F w00 = L::mul(L::sub(one, fx), L::sub(one, fy));
    const F w10 = L::mul(fx, L::sub(one, fy));
    const F w01 = L::mul(L::sub(one, fx), fy);
    const F w11 = L::mul(fx, fy);
    I word = L::splat(0);
    for (int k = 0; k < 4; ++k) {
        F s = L::mul(unit_channel_lanes<L>(t00, k), w00);
        s = L::add(L::mul(unit_channel_lanes<L>(t01, k), w01), s);
        s = L::add(L::mul(unit_channel_lanes<L>(t10, k), w10), s);
        s = L::add(L::mul(unit_channel_lanes<L>(t11, k), w11), s);
        word = L::bits_or(word, L::shifted_to_byte(unit_to_byte_lanes<L>(s), k));
    }
    // The scalar sampler's shortcuts: on a texel centre the texel, at (0, 0) the first texel.
    const F zero = L::splat(0.0f);
    word = L::select(word, t00, L::mask_of(L::both(L::equal(fx, zero), L::equal(fy, zero))));
    return L::select(word, L::splat(static_cast<std::int32_t>(t.first_texel)),
                     L::mask_of(L::both(L::equal(u, zero), L::equal(v, zero))));
}

// Spans are often shorter than a vector, so a run's last points are sampled in a full vector
// too: the lanes past the run take the next points of its sequence and are dropped.
template <class L>
inline void sample_run_lanes(const StoredTexture& t, float& u, float& v, float du, float dv,
                             std::uint32_t* out, std::size_t n) {
    // Lane indices are 32-bit; other filters and wrap modes take the scalar sampler.
    if (t.options.wrap != WRAP_CLAMP || t.options.magnification == FILTER_NEAREST ||
        t.pixels.size() > INT32_MAX) {
        sample_run(t, u, v, du, dv, out, n);
        return;
    }
    for (std::size_t i = 0; i < n; i += L::COUNT) {
        const std::size_t count = std::min<std::size_t>(L::COUNT, n - i);
        float us[L::COUNT];
        float vs[L::COUNT];
        float next_u = u;
        float next_v = v;
        for (std::size_t k = 0; k < L::COUNT; ++k) {
            us[k] = next_u;
            vs[k] = next_v;
            next_u += du;
            next_v += dv;
            if (k + 1 == count) {
                u = next_u;
                v = next_v;
            }
        }
        const typename L::I words = sample_lanes<L>(t, L::load(us), L::load(vs));
        if (count == L::COUNT) {
            L::store(out + i, words);
        } else {
            L::store_first(out + i, words, count);
        }
    }
}

}  // namespace

}  // namespace vm::render

// The vector body of mix_vertices, for the files of the levels that instantiate it.
// The box is folded vertex by vertex as in the scalar form; only the mixing, which is integer
// arithmetic modulo 2^32, runs in lanes.
#pragma once

#include <bit>
#include <cstdint>

#include "render/mesh_hash.h"
#include "render/simd_lanes.h"

namespace vm::render {

namespace {

template <class L>
inline typename L::I mix32_lanes(typename L::I x) {
    x = L::bits_xor(x, L::shift_right(x, 16));
    x = L::mul(x, L::splat(static_cast<std::int32_t>(0x7FEB352Du)));
    x = L::bits_xor(x, L::shift_right(x, 15));
    x = L::mul(x, L::splat(static_cast<std::int32_t>(0x846CA68Bu)));
    return L::bits_xor(x, L::shift_right(x, 16));
}

template <class L>
inline void mix_vertices_lanes(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point,
                               FloatPair& min, FloatPair& max, std::uint32_t* mixes) {
    const std::size_t n = mesh.vertices.size();
    std::uint32_t fields[5][L::COUNT];
    std::size_t i = 0;
    for (; i + L::COUNT <= n; i += L::COUNT) {
        for (int k = 0; k < L::COUNT; ++k) {
            const MeshVertex v = prepared_vertex(swap_rb, mesh.vertices[i + k], pixels_per_point);
            fold_position(v, min, max);
            fields[0][k] = std::bit_cast<std::uint32_t>(v.x);
            fields[1][k] = std::bit_cast<std::uint32_t>(v.y);
            fields[2][k] = std::bit_cast<std::uint32_t>(v.u);
            fields[3][k] = std::bit_cast<std::uint32_t>(v.v);
            fields[4][k] = v.colour;
        }
        typename L::I mixed = mix32_lanes<L>(L::load(fields[0]));
        for (int f = 1; f < 5; ++f) {
            mixed = L::bits_xor(mixed, mix32_lanes<L>(L::load(fields[f])));
        }
        L::store(mixes + i, mixed);
    }
    for (; i < n; ++i) {
        const MeshVertex v = prepared_vertex(swap_rb, mesh.vertices[i], pixels_per_point);
        fold_position(v, min, max);
        mixes[i] = mix32(std::bit_cast<std::uint32_t>(v.x)) ^
                   mix32(std::bit_cast<std::uint32_t>(v.y)) ^
                   mix32(std::bit_cast<std::uint32_t>(v.u)) ^
                   mix32(std::bit_cast<std::uint32_t>(v.v)) ^ mix32(v.colour);
    }
}

}  // namespace

}  // namespace vm::render

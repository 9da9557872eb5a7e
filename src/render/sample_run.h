// Sampling a run of points spaced one float step apart, as the fills walk a row: the first point
// at (u, v), each next one (du, dv) further by a float addition; u and v are left one step past
// the last point. Every form writes the words of sample_texture; the vector forms sample 4 or 8
// points at once with its operations in its order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/texture_store.h"

namespace vm::render {

// Internal linkage: std::min takes it by reference, which would give the level translation units
// a shared copy.
namespace {

// Points in a span handed to a row kernel at a time.
constexpr std::size_t SAMPLE_RUN_CHUNK = 64;

}  // namespace

using SampleRun = void (*)(const StoredTexture&, float&, float&, float, float, std::uint32_t*,
                           std::size_t);

// The scalar form; the vector levels' tables hold sample_run_lanes (sample_run_body.h).
void sample_run(const StoredTexture& texture, float& u, float& v, float du, float dv,
                std::uint32_t* out, std::size_t n);

}  // namespace vm::render

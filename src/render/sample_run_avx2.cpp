/*
 * Samples eight points per step through the shared body, which hands unsupported textures to
 * sample_run.
 */
#include "render/sample_run_lanes.h"

namespace vm::render {

void sample_run_avx2(const StoredTexture& texture, float& u, float& v, float du, float dv,
                     std::uint32_t* out, std::size_t n) {
    sample_run_lanes<Lanes8>(texture, u, v, du, dv, out, n);
}

}  // namespace vm::render

/*
 * Takes n samples, stepping u and v by addition; both return advanced, so the next chunk continues
 * there.
 */
#include "render/sample_run.h"

namespace vm::render {

void sample_run(const StoredTexture& texture, float& u, float& v, float du, float dv,
                std::uint32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = sample_texture(texture, u, v);
        u += du;
        v += dv;
    }
}

}  // namespace vm::render

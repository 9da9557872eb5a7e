/*
 * Mixes vertices eight at a time through Lanes8, leaving a shorter tail to the scalar mix.
 */
#include "render/mesh_hash_lanes.h"

namespace vm::render {

void mix_vertices_avx2(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point,
                       FloatPair& min, FloatPair& max, std::uint32_t* mixes) {
    mix_vertices_lanes<Lanes8>(swap_rb, mesh, pixels_per_point, min, max, mixes);
}

}  // namespace vm::render

#include "render/level_kernels.h"

namespace vm::render {

namespace {

constexpr LevelKernels TABLES[] = {
    {rasterize_mesh_scalar, rasterize_mesh_large_scalar, draw_pixmap_region, row_has_ink,
     mix_vertices},
    {rasterize_mesh_sse41, rasterize_mesh_large_sse41, draw_pixmap_region_sse41, row_has_ink_sse41,
     mix_vertices_sse41},
    {rasterize_mesh_avx2, rasterize_mesh_large_avx2, draw_pixmap_region_avx2, row_has_ink_avx2,
     mix_vertices_avx2},
};

}  // namespace

const LevelKernels& level_kernels(SimdLevel level) {
    const auto index = static_cast<std::size_t>(level);
    return TABLES[index < 2 ? index : 2];
}

}  // namespace vm::render

// The renderer's routines at each processor level, one table per level: the level is looked up
// once per mesh, pixmap region or pixmap scan, never per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/composite.h"
#include "render/mesh_hash.h"
#include "render/mesh_rasterizer.h"
#include "render/simd_level.h"

namespace vm::render {

struct LevelKernels {
    void (*rasterize_mesh)(const RasterizeArgs&);
    void (*rasterize_mesh_large)(const RasterizeArgs&);
    void (*draw_pixmap_region)(std::uint64_t, std::uint64_t, const PixmapRegion&,
                               const std::uint32_t*, std::size_t, std::uint32_t*, std::size_t);
    bool (*row_has_ink)(const std::uint32_t*, std::size_t);
    void (*mix_vertices)(bool, const ToolkitMesh&, float, FloatPair&, FloatPair&, std::uint32_t*);
};

// Any level above Sse41 gets the AVX2 table.
const LevelKernels& level_kernels(SimdLevel level);

}  // namespace vm::render

/*
 * Packs the arguments of a mesh draw into one record and hands it to the chosen level's table, at
 * fine or large precision. The rectangle test kept here lets the rasteriser body replace two
 * triangles by one fill.
 */
#include "render/mesh_rasterizer.h"

#include "render/level_kernels.h"

namespace vm::render {

namespace {

// The comparison is exact: a coordinate one rounding step off the box, or NaN, fails, and the pair
// is drawn as triangles.
bool on_corner(const MeshVertex& v, float min_x, float min_y, float max_x, float max_y) {
    return (v.x == min_x || v.x == max_x) && (v.y == min_y || v.y == max_y);
}

}  // namespace

// Repeated corners pass too, so the body also compares the first triangle's cross product with the
// box area. For a box from (0,0) to (4,2), (4,0) passes and (4,1) fails.
bool is_rect_pair(const std::array<MeshVertex, 3>& first, const std::array<MeshVertex, 3>& second,
                  float min_x, float min_y, float max_x, float max_y) {
    for (const MeshVertex& v : first) {
        if (!on_corner(v, min_x, min_y, max_x, max_y)) {
            return false;
        }
    }
    for (const MeshVertex& v : second) {
        if (!on_corner(v, min_x, min_y, max_x, max_y)) {
            return false;
        }
    }
    return true;
}

void rasterize_mesh(SimdLevel level, const TextureMap& textures, const PixelTarget& target,
                    const ClipBounds& clip, const PreparedMesh& mesh, bool use_triangle_shortcuts,
                    float offset_x, float offset_y, bool use_rect_fast_path, PixelRows rows) {
    const RasterizeArgs args{
        textures,           target, clip, mesh, use_triangle_shortcuts, offset_x, offset_y,
        use_rect_fast_path, rows};
    level_kernels(level).rasterize_mesh(args);
}

void rasterize_mesh_large(SimdLevel level, const TextureMap& textures, const PixelTarget& target,
                          const ClipBounds& clip, const PreparedMesh& mesh,
                          bool use_triangle_shortcuts, float offset_x, float offset_y,
                          bool use_rect_fast_path, PixelRows rows) {
    const RasterizeArgs args{
        textures,           target, clip, mesh, use_triangle_shortcuts, offset_x, offset_y,
        use_rect_fast_path, rows};
    level_kernels(level).rasterize_mesh_large(args);
}

}  // namespace vm::render

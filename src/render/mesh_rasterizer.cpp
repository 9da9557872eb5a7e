#include "render/mesh_rasterizer.h"

#include "render/level_kernels.h"

#include "render/mesh_rasterizer_body.h"
#include "render/rect_fill.h"
#include "render/row_kernels.h"
#include "render/triangle_fill.h"

namespace vm::render {

namespace {

struct ScalarKernels {
    static void fill_triangle(const PixelTarget& t, const StoredTexture& x,
                              const TriangleInput& i) {
        vm::render::fill_triangle(t, x, i);
    }
    static void fill_triangle_large(const PixelTarget& t, const StoredTexture& x,
                                    const TriangleInput& i) {
        vm::render::fill_triangle_large(t, x, i);
    }
    static void fill_rect_opaque(const PixelTarget& t, const TriangleInput& i) {
        vm::render::fill_rect_opaque(t, i);
    }
    static void fill_rect_blend(const PixelTarget& t, const TriangleInput& i) {
        vm::render::fill_rect_blend(t, i);
    }
    static void fill_rect_textured(const PixelTarget& t, const StoredTexture& x,
                                   const TriangleInput& i) {
        vm::render::fill_rect_textured(t, x, i);
    }
    static void blend_row_textured(const std::uint32_t* src, std::size_t n, std::uint32_t colour,
                                   std::uint32_t* dst) {
        vm::render::blend_row_textured(src, n, colour, dst);
    }
    static void sample_run(const StoredTexture& texture, float& u, float& v, float du, float dv,
                           std::uint32_t* out, std::size_t n) {
        vm::render::sample_run(texture, u, v, du, dv, out, n);
    }
    static void blend_row_solid(std::uint32_t colour, std::uint32_t* row, std::size_t n) {
        vm::render::blend_row_solid(colour, row, n);
    }
    static void shaded_store_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                                  std::uint32_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = multiply_colours(next_span_colour(current, dx), texel);
        }
    }
    static void shaded_blend_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                                  std::uint32_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t s = multiply_colours(next_span_colour(current, dx), texel);
            p[i] = (s >> 24) == 255 ? s : blend_pixel_over(s, p[i]);
        }
    }
};

bool on_corner(const MeshVertex& v, float min_x, float min_y, float max_x, float max_y) {
    return (v.x == min_x || v.x == max_x) && (v.y == min_y || v.y == max_y);
}

}  // namespace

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

void rasterize_mesh_scalar(const RasterizeArgs& args) {
    rasterize_body<ScalarKernels, false>(args);
}

void rasterize_mesh_large_scalar(const RasterizeArgs& args) {
    rasterize_body<ScalarKernels, true>(args);
}

void rasterize_mesh(SimdLevel level, const TextureMap& textures, const PixelTarget& target,
                    const ClipBounds& clip, const PreparedMesh& mesh, bool use_triangle_shortcuts,
                    float offset_x, float offset_y, bool use_rect_fast_path) {
    const RasterizeArgs args{
        textures,          target, clip, mesh, use_triangle_shortcuts, offset_x, offset_y,
        use_rect_fast_path};
    level_kernels(level).rasterize_mesh(args);
}

void rasterize_mesh_large(SimdLevel level, const TextureMap& textures, const PixelTarget& target,
                          const ClipBounds& clip, const PreparedMesh& mesh,
                          bool use_triangle_shortcuts, float offset_x, float offset_y,
                          bool use_rect_fast_path) {
    const RasterizeArgs args{
        textures,          target, clip, mesh, use_triangle_shortcuts, offset_x, offset_y,
        use_rect_fast_path};
    level_kernels(level).rasterize_mesh_large(args);
}

}  // namespace vm::render

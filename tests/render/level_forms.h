// The three processor levels of every kernel side by side, for tests that compare them.
#pragma once

#include <vector>

#include "render/rect_fill.h"
#include "render/row_kernels.h"
#include "render/simd_level.h"
#include "render/triangle_fill.h"
#include "render_test_support.h"

namespace vm::render::test {

struct LevelForms {
    SimdLevel level;
    const char* name;
    void (*fill_triangle)(const PixelTarget&, const StoredTexture&, const TriangleInput&);
    void (*fill_triangle_large)(const PixelTarget&, const StoredTexture&, const TriangleInput&);
    void (*fill_rect_opaque)(const PixelTarget&, const TriangleInput&);
    void (*fill_rect_blend)(const PixelTarget&, const TriangleInput&);
    void (*fill_rect_textured)(const PixelTarget&, const StoredTexture&, const TriangleInput&);
    void (*blend_row_solid)(std::uint32_t, std::uint32_t*, std::size_t);
    void (*blend_row_textured)(const std::uint32_t*, std::size_t, std::uint32_t, std::uint32_t*);
};

inline const LevelForms SCALAR_FORMS{SimdLevel::Scalar,   "scalar",         fill_triangle,
                                     fill_triangle_large, fill_rect_opaque, fill_rect_blend,
                                     fill_rect_textured,  blend_row_solid,  blend_row_textured};

// The levels this processor runs; a machine without AVX2 tests the others.
inline std::vector<LevelForms> available_forms() {
    const LevelForms all[] = {
        SCALAR_FORMS,
        {SimdLevel::Sse41, "sse4.1", fill_triangle_sse41, fill_triangle_large_sse41,
         fill_rect_opaque_sse41, fill_rect_blend_sse41, fill_rect_textured_sse41,
         blend_row_solid_sse41, blend_row_textured_sse41},
        {SimdLevel::Avx2, "avx2", fill_triangle_avx2, fill_triangle_large_avx2,
         fill_rect_opaque_avx2, fill_rect_blend_avx2, fill_rect_textured_avx2, blend_row_solid_avx2,
         blend_row_textured_avx2},
    };
    std::vector<LevelForms> out;
    for (const LevelForms& forms : all) {
        if (has_level(forms.level)) {
            out.push_back(forms);
        }
    }
    return out;
}

}  // namespace vm::render::test

// The three processor levels of every kernel side by side, for tests that compare them.
#pragma once

#include <vector>

#include "render/level_kernels.h"
#include "render/simd_level.h"
#include "render_test_support.h"

namespace vm::render::test {

struct LevelForms : LevelKernels {
    SimdLevel level;
    const char* name;
};

inline LevelForms forms_of(SimdLevel level, const char* name) {
    return {level_kernels(level), level, name};
}

inline const LevelForms SCALAR_FORMS = forms_of(SimdLevel::Scalar, "scalar");

// The levels this processor runs; a machine without AVX2 tests the others.
inline std::vector<LevelForms> available_forms() {
    const LevelForms all[] = {
        SCALAR_FORMS,
        forms_of(SimdLevel::Sse41, "sse4.1"),
        forms_of(SimdLevel::Avx2, "avx2"),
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

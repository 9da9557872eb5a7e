// The program's fonts as the build baked them, in place of baking them at every start.
#pragma once

#include "app/toolkit/fonts.h"

namespace vm::toolkit {

// The fonts of these definitions at this scale: loaded from the build's bake when the build
// baked exactly these (the program's fonts at 1 pixel per point), else baked now. Either way
// the result is bake_fonts'.
BakedFonts load_or_bake_fonts(FontDefinitions definitions, float pixels_per_point);

}  // namespace vm::toolkit

// The program's own fonts: its two embedded pixel faces, and their bake made by the build.
#pragma once

#include "app/prebaked_assets.h"
#include "app/toolkit/fonts.h"

namespace vm::app {

// pxl_sans first in the proportional family, pxl_mono first in the monospace one, baking
// FONT_CODE_POINTS.
toolkit::FontDefinitions program_font_definitions();

// Kept inline so that the build-time tool, which makes PREBAKED_FONTS, can use the definitions
// without it.
inline toolkit::FontSource program_fonts() {
    return {program_font_definitions(), PREBAKED_FONTS};
}

}  // namespace vm::app

// Fonts as a build baked them, in place of baking them at every start.
#pragma once

#include <cstdint>
#include <span>

#include "app/toolkit/fonts.h"

namespace vm::toolkit {

// The fonts of these definitions at this scale: read from prebaked (font_blob.h) when it is given
// and holds them, baked from these definitions at this scale; else baked now. Either way the
// result is bake_fonts'.
BakedFonts load_or_bake_fonts(FontDefinitions definitions, float pixels_per_point,
                              std::span<const std::uint8_t> prebaked = {});

}  // namespace vm::toolkit

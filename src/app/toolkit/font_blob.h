// Baked fonts as bytes and back: the build bakes the program's fonts once and the program loads
// them instead of baking them at every start. Only for this build of ImGui: the glyph records
// are copied as they lie in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/toolkit/fonts.h"

namespace vm::toolkit {

// A print of the definitions the fonts were baked from, the atlas (sizes, texture coordinates of
// the white pixel and the lines, texels) and, per font, every field that laying out and drawing
// text reads.
std::vector<std::uint8_t> font_blob(const BakedFonts& baked);

// What font_blob was given, with definitions as its definitions; nothing when the bytes are not
// a whole blob, or are the blob of other definitions (other faces, face bytes, families or code
// points). The fonts keep no configuration: ImGui reads it only while baking. The atlas's
// texels are borrowed from the bytes where they lie on a 4-byte boundary: the bytes must then
// outlive every texture store the upload reaches (the program's blob is embedded in it).
std::optional<BakedFonts> read_font_blob(std::span<const std::uint8_t> bytes,
                                         FontDefinitions definitions);

}  // namespace vm::toolkit

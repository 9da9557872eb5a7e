/*
 * Picks between stored fonts and a fresh bake. The stored set is used only if it reads back for
 * these definitions and its scale equals the requested one exactly.
 */
#include "app/toolkit/prebaked_fonts.h"

#include "app/toolkit/font_blob.h"

namespace vm::toolkit {

BakedFonts load_or_bake_fonts(FontDefinitions definitions, float pixels_per_point,
                              std::span<const std::uint8_t> prebaked) {
    if (!prebaked.empty()) {
        std::optional<BakedFonts> loaded = read_font_blob(prebaked, definitions);
        if (loaded && loaded->pixels_per_point == pixels_per_point) {
            return std::move(*loaded);
        }
    }
    // Definitions are moved only here, since the read above still needs them.
    return bake_fonts(std::move(definitions), pixels_per_point);
}

}  // namespace vm::toolkit

#include "app/toolkit/prebaked_fonts.h"

#include "app/prebaked_assets.h"
#include "app/toolkit/font_blob.h"

namespace vm::toolkit {

BakedFonts load_or_bake_fonts(FontDefinitions definitions, float pixels_per_point) {
    if (definitions == program_font_definitions()) {
        std::optional<BakedFonts> prebaked = read_font_blob(app::PREBAKED_FONTS, definitions);
        if (prebaked && prebaked->pixels_per_point == pixels_per_point) {
            return std::move(*prebaked);
        }
    }
    return bake_fonts(std::move(definitions), pixels_per_point);
}

}  // namespace vm::toolkit

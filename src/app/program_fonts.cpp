/*
 * Lists the two embedded faces by name and gives each family one of them; a family finds its face
 * by that name, so both spellings must agree.
 */
#include "app/program_fonts.h"

#include "app/embedded_assets.h"

namespace vm::app {

toolkit::FontDefinitions program_font_definitions() {
    using toolkit::FontFamily;
    toolkit::FontDefinitions definitions;
    definitions.faces = {{"pxl_sans", PXL_SANS_OTF}, {"pxl_mono", PXL_MONO_OTF}};
    definitions.families[static_cast<std::size_t>(FontFamily::Proportional)] = {"pxl_sans"};
    definitions.families[static_cast<std::size_t>(FontFamily::Monospace)] = {"pxl_mono"};
    definitions.code_points = FONT_CODE_POINTS;
    return definitions;
}

}  // namespace vm::app

/*
 * Looks a font up in the current GUI context, else takes ImGui's current font.
 */
#include "app/toolkit/fonts.h"
#include "app/toolkit/gui_context.h"

namespace vm::toolkit {

ImFont* font(FontFamily family, float size) {
    GuiContext* gui = GuiContext::current();
    return gui != nullptr ? gui->font_of(family, size) : ImGui::GetFont();
}

}  // namespace vm::toolkit

#include "app/toolkit/style.h"

#include "app/toolkit/gui_context.h"

namespace vm::toolkit {

namespace {

ImVec4 rgb(int r, int g, int b, int a = 255) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                  static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f);
}

}  // namespace

// Scheme element                           ImGui field it lands on
// non-interactive widgets, fill  #0E0E13   MenuBarBg, TableHeaderBg (surfaces nobody clicks)
// non-interactive widgets, text  #F5F5FA   Text (labels)
// inactive widgets, fill         #0A0A0F   FrameBg (text fields, check boxes, sliders)
// inactive widgets, stroke 1.0   #2A2A36   Border, FrameBorderSize 1
// hovered widgets, fill          #16161E   FrameBgHovered
// hovered widgets, stroke 1.2    #9494AA   HOVERED_WIDGET_STROKE (no ImGui field)
// active widgets, fill           #1C1C26   FrameBgActive
// selection, fill  (238,238,245) at 45     TextSelectedBg, straight alpha: the draw-list
//                                          conversion premultiplies it to 42, 42, 43, 45
// selection, stroke 1.0          #EEEEF5   NavHighlight, SELECTION_STROKE
// faint background               #16161E   TableRowBgAlt (striped rows)
// extreme background             #0A0A0F   ScrollbarBg (the deepest wells; FrameBg is the same)
// window fill                    #09090D   PopupBg (floating windows, tool tips)
// panel fill                     #09090D   WindowBg (the full-window panels of the pages)
// Everything else stays ImGui's dark style: buttons, headers, tabs, sliders' grabs, check
// marks, spacing, rounding and the text cursor.
void apply_colour_scheme(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_MenuBarBg] = rgb(0x0E, 0x0E, 0x13);
    c[ImGuiCol_TableHeaderBg] = rgb(0x0E, 0x0E, 0x13);
    c[ImGuiCol_Text] = rgb(0xF5, 0xF5, 0xFA);
    c[ImGuiCol_FrameBg] = rgb(0x0A, 0x0A, 0x0F);
    c[ImGuiCol_Border] = rgb(0x2A, 0x2A, 0x36);
    style.FrameBorderSize = 1.0f;
    c[ImGuiCol_FrameBgHovered] = rgb(0x16, 0x16, 0x1E);
    c[ImGuiCol_FrameBgActive] = rgb(0x1C, 0x1C, 0x26);
    c[ImGuiCol_TextSelectedBg] = rgb(238, 238, 245, 45);
    c[ImGuiCol_NavHighlight] = rgb(0xEE, 0xEE, 0xF5);
    c[ImGuiCol_TableRowBgAlt] = rgb(0x16, 0x16, 0x1E);
    c[ImGuiCol_ScrollbarBg] = rgb(0x0A, 0x0A, 0x0F);
    c[ImGuiCol_PopupBg] = rgb(0x09, 0x09, 0x0D);
    c[ImGuiCol_WindowBg] = rgb(0x09, 0x09, 0x0D);
}

void set_program_style(GuiContext& gui) {
    ImGuiStyle style = gui.style();
    apply_colour_scheme(style);
    gui.set_style(style);
}

}  // namespace vm::toolkit

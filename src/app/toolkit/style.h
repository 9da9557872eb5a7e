// The program's colour scheme over ImGui's dark style.
#pragma once

#include <imgui.h>

namespace vm::toolkit {

class GuiContext;

// A width in points and a colour, for the strokes ImGui's style has no field for.
struct Stroke {
    float width;
    ImU32 colour;
};

// The two strokes of the scheme that ImGui's style cannot hold (it has one border colour and
// one border width): the widgets that draw these borders read them from here.
inline constexpr Stroke HOVERED_WIDGET_STROKE{1.2f, IM_COL32(0x94, 0x94, 0xAA, 0xFF)};
inline constexpr Stroke SELECTION_STROKE{1.0f, IM_COL32(0xEE, 0xEE, 0xF5, 0xFF)};

// ImGui's dark style with the program's thirteen scheme values mapped onto its colours.
void apply_colour_scheme(ImGuiStyle& style);

// The context's style with the scheme applied, stored back into the context.
void set_program_style(GuiContext& gui);

}  // namespace vm::toolkit

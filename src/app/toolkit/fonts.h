// The program's two font families, baked by the toolkit layer at every size the pages use.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace vm::toolkit {

enum class FontFamily : std::uint8_t { Proportional = 0, Monospace = 1 };

// Every text size of the pages, in points. ImGui 1.86 draws a font only at the sizes it was
// baked at, so each of these is baked in both families.
inline constexpr float UI_TEXT_SIZES[] = {10.8f, 11.0f, 11.2f, 11.4f, 11.5f, 12.0f,
                                          12.2f, 12.5f, 13.0f, 13.2f, 13.5f, 14.0f,
                                          15.0f, 17.0f, 18.0f, 19.0f};

// The family's font baked at size points; for a size that is not baked, the nearest baked one.
ImFont* font(FontFamily family, float size);

}  // namespace vm::toolkit

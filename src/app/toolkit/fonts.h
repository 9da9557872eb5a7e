// Two font families, proportional and monospace, baked by the toolkit layer at every size the
// pages use. Which faces fill them is the program's choice (app/program_fonts.h).
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "render/texture_store.h"

namespace vm::toolkit {

enum class FontFamily : std::uint8_t { Proportional = 0, Monospace = 1 };

// Every text size of the pages, in points. ImGui 1.86 draws a font only at the sizes it was
// baked at, so each of these is baked in both families.
// clang-format off
inline constexpr float UI_TEXT_SIZES[] = {10.8f, 11.0f, 11.2f, 11.4f, 11.5f, 12.0f,
                                          12.2f, 12.5f, 13.0f, 13.2f, 13.5f, 14.0f,
                                          15.0f, 17.0f, 18.0f, 19.0f};
// clang-format on

// The size of texts that set none themselves: ImGui's default font of the context.
inline constexpr float BODY_TEXT_SIZE = 12.5f;

// The family's font baked at size points; for a size that is not baked, the nearest baked one.
// Only valid inside a pass of a GuiContext (gui_context.h).
ImFont* font(FontFamily family, float size);

// A font file added under a key. The bytes are not copied: they must outlive the context.
struct FontFace {
    std::string key;
    std::span<const std::uint8_t> bytes;
};

// The faces and, per family, the keys of its faces in order of precedence. ImGui's built-in
// font always stands behind the listed faces and supplies the glyphs they lack.
struct FontDefinitions {
    std::vector<FontFace> faces;
    std::array<std::vector<std::string>, 2> families;  // indexed by FontFamily
    // The code points baked from the faces (ascending); empty: ImGui's default ranges.
    std::span<const char32_t> code_points;

    friend bool operator==(const FontDefinitions& a, const FontDefinitions& b);
};

// Definitions with, when a build baked them at 1 pixel per point, that bake (prebaked_fonts.h:
// a bake of other definitions is not used); empty: baked when needed.
struct FontSource {
    FontDefinitions definitions;
    // A font_blob that lives as long as the program (its atlas is read where it lies), or none.
    std::span<const std::uint8_t> prebaked;
};

// An atlas with every family at every size of UI_TEXT_SIZES, baked at size × pixels_per_point
// and scaled back to points, ready for a context to adopt. Baking touches no ImGui context, so
// it may run on another thread.
struct BakedFonts {
    FontDefinitions definitions;
    float pixels_per_point = 1.0f;
    std::unique_ptr<ImFontAtlas> atlas;
    // The atlases the fonts were baked in, which keep their configuration.
    std::vector<std::unique_ptr<ImFontAtlas>> sources;
    // By family, then by index in UI_TEXT_SIZES.
    std::array<std::vector<ImFont*>, 2> fonts;
    // The atlas keeps pointing at these.
    std::vector<ImWchar> glyph_ranges;
    // The whole atlas as managed texture 0.
    render::TextureUpdate upload;
};

// Each code point of the definitions as a range of its own, ended by 0, as ImGui takes them.
std::vector<ImWchar> glyph_ranges(const FontDefinitions& definitions);

// parts: how many atlases are baked side by side, on threads of their own, and stacked into
// one texture.
BakedFonts bake_fonts(FontDefinitions definitions, float pixels_per_point, std::size_t parts = 4);

}  // namespace vm::toolkit

#include "app/toolkit/fonts.h"

#include <algorithm>

#include "app/embedded_assets.h"
#include "app/toolkit/gui_context.h"

namespace vm::toolkit {

bool operator==(const FontDefinitions& a, const FontDefinitions& b) {
    auto same_span = [](auto x, auto y) { return x.data() == y.data() && x.size() == y.size(); };
    if (a.families != b.families || !same_span(a.code_points, b.code_points) ||
        a.faces.size() != b.faces.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.faces.size(); ++i) {
        if (a.faces[i].key != b.faces[i].key || !same_span(a.faces[i].bytes, b.faces[i].bytes)) {
            return false;
        }
    }
    return true;
}

ImFont* font(FontFamily family, float size) {
    GuiContext* gui = GuiContext::current();
    return gui != nullptr ? gui->font_of(family, size) : ImGui::GetFont();
}

FontDefinitions program_font_definitions() {
    FontDefinitions definitions;
    definitions.faces = {{"pxl_sans", app::PXL_SANS_OTF}, {"pxl_mono", app::PXL_MONO_OTF}};
    definitions.families[static_cast<std::size_t>(FontFamily::Proportional)] = {"pxl_sans"};
    definitions.families[static_cast<std::size_t>(FontFamily::Monospace)] = {"pxl_mono"};
    definitions.code_points = app::FONT_CODE_POINTS;
    return definitions;
}

std::array<std::vector<ImFont*>, 2> build_font_atlas(ImFontAtlas& atlas,
                                                     const FontDefinitions& definitions,
                                                     float pixels_per_point,
                                                     std::vector<ImWchar>& ranges) {
    atlas.Clear();
    ranges.clear();
    for (char32_t c : definitions.code_points) {
        if (c > 0 && c <= IM_UNICODE_CODEPOINT_MAX) {
            ranges.push_back(static_cast<ImWchar>(c));
            ranges.push_back(static_cast<ImWchar>(c));
        }
    }
    ranges.push_back(0);
    const ImWchar* face_ranges = definitions.code_points.empty() ? nullptr : ranges.data();

    std::array<std::vector<ImFont*>, 2> fonts;
    for (std::size_t family = 0; family < fonts.size(); ++family) {
        for (float size : UI_TEXT_SIZES) {
            const float pixels = size * pixels_per_point;
            ImFont* font = nullptr;
            for (const std::string& key : definitions.families[family]) {
                auto face = std::find_if(definitions.faces.begin(), definitions.faces.end(),
                                         [&](const FontFace& f) { return f.key == key; });
                if (face == definitions.faces.end() || face->bytes.empty()) {
                    continue;
                }
                ImFontConfig config;
                config.FontDataOwnedByAtlas = false;
                config.MergeMode = font != nullptr;
                // Pixel fonts: whole-pixel glyph positions, no oversampling blur.
                config.OversampleH = 1;
                config.OversampleV = 1;
                config.PixelSnapH = true;
                font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face->bytes.data()),
                                                  static_cast<int>(face->bytes.size()), pixels,
                                                  &config, face_ranges);
            }
            ImFontConfig fallback;
            fallback.MergeMode = font != nullptr;
            fallback.SizePixels = pixels;
            ImFont* merged = atlas.AddFontDefault(&fallback);
            font = font != nullptr ? font : merged;
            font->Scale = 1.0f / pixels_per_point;
            fonts[family].push_back(font);
        }
    }
    atlas.Build();
    return fonts;
}

}  // namespace vm::toolkit

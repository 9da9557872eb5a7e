#include "app/toolkit/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/toolkit/draw_conversion.h"
#include "app/toolkit/headless.h"
#include "render/software_renderer.h"

#include <algorithm>

namespace vm::toolkit {
namespace {

void window_with_text() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Équipe • Vellmoor › ❤");
    ImGui::End();
}

TEST(Fonts, EveryBakedSizeOfBothFamiliesDrawsAtItsSizeInPoints) {
    HeadlessGui gui({1180, 740}, 2.0f);
    gui.pass([] {
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
            for (float size : UI_TEXT_SIZES) {
                ImFont* f = font(family, size);
                ASSERT_NE(f, nullptr);
                // Baked at twice the size, scaled back to points.
                EXPECT_FLOAT_EQ(f->FontSize * f->Scale, size);
            }
        }
        EXPECT_NE(font(FontFamily::Proportional, 12.0f), font(FontFamily::Monospace, 12.0f));
        EXPECT_NE(font(FontFamily::Proportional, 12.0f), font(FontFamily::Proportional, 13.0f));
        // Sizes between the baked ones take the nearest.
        EXPECT_EQ(font(FontFamily::Proportional, 12.05f), font(FontFamily::Proportional, 12.0f));
        EXPECT_EQ(font(FontFamily::Monospace, 40.0f), font(FontFamily::Monospace, 19.0f));
        EXPECT_EQ(ImGui::GetFont(), font(FontFamily::Proportional, BODY_TEXT_SIZE));
    });
}

TEST(Fonts, ProgramFontsCoverTheirCodePoints) {
    const FontDefinitions definitions = program_font_definitions();
    ASSERT_EQ(definitions.code_points.size(), 253u);
    HeadlessGui gui;
    gui.pass([&] {
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
            ImFont* f = font(family, 13.5f);
            for (char32_t c : definitions.code_points) {
                EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << "U+" << std::hex << static_cast<unsigned>(c);
            }
        }
    });
}

// The atlases baked side by side, stacked: every glyph must still sample its own texels.
TEST(Fonts, AtlasesBakedSideBySideDrawAsOneAtlasWould) {
    auto frame_with = [](std::size_t parts) {
        BakedFonts baked = bake_fonts(program_font_definitions(), 1.0f, parts);
        render::SoftwareRenderer renderer({}, render::SimdLevel::Scalar);
        ImGuiContext* context = ImGui::CreateContext(baked.atlas.get());
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        ImGui::NewFrame();
        ImDrawList* draw = ImGui::GetBackgroundDrawList();
        float y = 0;
        for (auto& family : baked.fonts) {
            for (ImFont* f : family) {
                draw->AddText(f, f->FontSize, {2, y}, IM_COL32_WHITE, "Équipe • › ❤ 42 %");
                y += 9;
            }
        }
        draw->AddLine({0, 295}, {400, 280}, IM_COL32_WHITE, 3.0f);
        ImGui::Render();
        const auto primitives = convert_draw_data(*ImGui::GetDrawData());
        std::vector<std::uint32_t> pixels(400 * 300, 0);
        const render::TextureUpdate upload = baked.upload;
        render::render_frame(renderer, {pixels.data(), pixels.size(), 400, 300}, primitives,
                             {&upload, 1}, {}, 1.0f);
        ImGui::DestroyContext(context);
        return pixels;
    };
    const std::vector<std::uint32_t> one = frame_with(1);
    EXPECT_EQ(frame_with(4), one);
    EXPECT_EQ(frame_with(3), one);
    EXPECT_GT(std::count_if(one.begin(), one.end(), [](std::uint32_t w) { return w != 0; }), 2000);
}

TEST(Fonts, EqualDefinitionsAreNotBakedAgain) {
    HeadlessGui gui;
    PassOutput first = gui.pass(window_with_text);
    ASSERT_EQ(first.textures.uploads.size(), 1u);
    EXPECT_EQ(first.textures.uploads[0].id, (render::TextureId{render::TextureKind::Managed, 0}));

    gui.context().set_fonts(program_font_definitions());
    EXPECT_TRUE(gui.pass(window_with_text).textures.uploads.empty());

    FontDefinitions other = program_font_definitions();
    other.families[0].insert(other.families[0].begin(), "absent");
    gui.context().set_fonts(other);
    const PassOutput changed = gui.pass(window_with_text);
    ASSERT_EQ(changed.textures.uploads.size(), 1u);
    EXPECT_FALSE(changed.textures.uploads[0].position.has_value());
}

}  // namespace
}  // namespace vm::toolkit

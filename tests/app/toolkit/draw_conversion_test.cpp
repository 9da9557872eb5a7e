/*
 * Checks how colours, texture ids and draw lists pass from ImGui's form to the renderer's. Colours
 * become premultiplied words with alpha in the top byte and red in the lowest, and a null ImGui
 * texture stands for managed texture 0, the font atlas. The draw-list test puts both rules through
 * convert_draw_data, and the last two tests apply the colour rule to the atlas texels and to the
 * style's own colours.
 */
#include "app/toolkit/draw_conversion.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <variant>

#include "app/toolkit/style.h"

namespace vm::toolkit {
namespace {

using render::TextureKind;
using render::ToolkitMesh;

// In the second case 128 * 128 / 255 is 64.25, which rounds down to 0x40. In the third, 200 * 200
// / 255 is 156.86, which must round up to 0x9D; truncation would give 0x9C.
TEST(Premultiply, RoundsEachChannelToNearest) {
    struct Case {
        std::uint32_t r, g, b, a;
        std::uint32_t expected;
    };
    const Case cases[] = {
        // The scheme's selection fill.
        {238, 238, 245, 45, 0x2D2B2A2Au},  {255, 128, 0, 128, 0x80004080u},
        {200, 200, 200, 200, 0xC89D9D9Du}, {10, 20, 30, 0, 0x00000000u},
        {1, 2, 3, 255, 0xFF030201u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(premultiplied_word(c.r, c.g, c.b, c.a), c.expected)
            << c.r << "," << c.g << "," << c.b << "," << c.a;
    }
}

TEST(TextureIds, AtlasIsManagedZeroAndUserNumbersRoundTrip) {
    EXPECT_EQ(imgui_texture_id({TextureKind::Managed, 0}), nullptr);
    EXPECT_EQ(texture_id_of(nullptr), (render::TextureId{TextureKind::Managed, 0}));
    // The largest number needs 40 bits, so an id narrowed to 32 bits on the way would not come
    // back equal.
    for (std::uint64_t n : {1ull, 2ull, 0xFFFFFFFFFFull}) {
        const render::TextureId id{TextureKind::User, n};
        EXPECT_EQ(texture_id_of(imgui_texture_id(id)), id);
    }
}

// A draw list built by hand: two commands, the second one with a vertex offset and another
// texture, as ImGui emits them for large meshes with RendererHasVtxOffset.
TEST(ConvertDrawData, AppliesVertexOffsetsRebasesIndicesAndPremultiplies) {
    ImGui::CreateContext();
    ImGui::GetIO().Fonts->Build();
    ImDrawList list(ImGui::GetDrawListSharedData());
    for (int i = 0; i < 6; ++i) {
        ImDrawVert v;
        v.pos = ImVec2(static_cast<float>(i), 2.0f * static_cast<float>(i));
        v.uv = ImVec2(0.5f, 0.25f);
        v.col = IM_COL32(200, 100, 50, 128);
        list.VtxBuffer.push_back(v);
    }
    for (ImDrawIdx i : {0, 1, 2, 0, 1, 2}) {
        list.IdxBuffer.push_back(i);
    }
    ImDrawCmd first;
    first.ClipRect = ImVec4(1, 2, 30, 40);
    first.TextureId = nullptr;
    first.VtxOffset = 0;
    first.IdxOffset = 0;
    first.ElemCount = 3;
    ImDrawCmd second = first;
    second.TextureId = imgui_texture_id({TextureKind::User, 7});
    second.VtxOffset = 3;
    second.IdxOffset = 3;
    // A command without elements must leave no primitive behind, so three commands give two
    // meshes.
    ImDrawCmd empty = first;
    empty.ElemCount = 0;
    list.CmdBuffer.push_back(first);
    list.CmdBuffer.push_back(empty);
    list.CmdBuffer.push_back(second);

    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplayPos = ImVec2(0, 0);

    const auto primitives = convert_draw_data(data);
    ASSERT_EQ(primitives.size(), 2u);
    const auto& m0 = std::get<ToolkitMesh>(primitives[0].content);
    const auto& m1 = std::get<ToolkitMesh>(primitives[1].content);
    EXPECT_EQ(m0.texture, (render::TextureId{TextureKind::Managed, 0}));
    EXPECT_EQ(m1.texture, (render::TextureId{TextureKind::User, 7}));
    EXPECT_EQ(primitives[1].clip.max_y, 40.0f);
    // Indices 0, 1, 2 with vertex offset 3 pick vertices 3, 4 and 5 of the list. The mesh holds
    // just those three, so its first x is 3 and its last y is 2 * 5 = 10.
    ASSERT_EQ(m1.vertices.size(), 3u);
    EXPECT_EQ(m1.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(m1.vertices[0].x, 3.0f);
    EXPECT_EQ(m1.vertices[2].y, 10.0f);
    // 200, 100 and 50 at alpha 128 come to 100.4, 50.2 and 25.1 before rounding.
    EXPECT_EQ(m1.vertices[0].r, 100);
    EXPECT_EQ(m1.vertices[0].g, 50);
    EXPECT_EQ(m1.vertices[0].b, 25);
    EXPECT_EQ(m1.vertices[0].a, 128);
    ImGui::DestroyContext();
}

TEST(FontAtlasUpload, TexelsArePremultipliedWhiteAsManagedZero) {
    ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Build();
    const render::TextureUpdate update = font_atlas_upload(atlas);
    EXPECT_EQ(update.id, (render::TextureId{TextureKind::Managed, 0}));
    EXPECT_FALSE(update.position.has_value());
    ASSERT_EQ(update.image.pixels.size(), update.image.width * update.image.height);
    std::size_t lit = 0;
    for (std::uint32_t word : update.image.pixels) {
        const std::uint32_t a = word >> 24;
        // Premultiplied white has its alpha in all four bytes, so this holds whatever the channel
        // order.
        ASSERT_EQ(word, a | a << 8 | a << 16 | a << 24);
        lit += a != 0;
    }
    // An atlas with no glyphs in it would pass the loop above; this count rules that out.
    EXPECT_GT(lit, 1000u);
    ImGui::DestroyContext();
}

TEST(ColourScheme, SelectionFillReachesTheRendererAsItsPremultipliedBytes) {
    ImGuiStyle style;
    apply_colour_scheme(style);
    const ImU32 c = ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextSelectedBg]);
    // ImGui packs red into the lowest byte, hence the shifts. The result is the first case of the
    // Premultiply test.
    EXPECT_EQ(premultiplied_word(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24),
              0x2D2B2A2Au);
    const ImU32 window = ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]);
    EXPECT_EQ(window, IM_COL32(0x09, 0x09, 0x0D, 0xFF));
}

}  // namespace
}  // namespace vm::toolkit

/*
 * Checks that the toolkit's fonts have the right sizes and glyphs, and that every way of getting
 * them gives the same result. bake_fonts builds them afresh, font_blob turns a baked set into
 * bytes, and read_font_blob accepts such bytes only for the definitions they were baked from.
 * load_or_bake_fonts tries the blob first and falls back to baking. The tests tell the two routes
 * apart by ConfigData, which is null in loaded fonts and set in baked ones. Whole frames are
 * compared pixel by pixel where the atlas layout may differ.
 */
#include "app/toolkit/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/program_fonts.h"
#include "app/toolkit/draw_conversion.h"
#include "app/toolkit/font_blob.h"
#include "app/toolkit/headless.h"
#include "app/toolkit/prebaked_fonts.h"
#include "render/software_renderer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace vm::toolkit {
namespace {

using app::program_font_definitions;

// The text mixes accented, punctuation and symbol characters with plain letters, so drawing it
// needs more than the ASCII glyphs.
void window_with_text() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Équipe • Vellmoor › ❤");
    ImGui::End();
}

TEST(Fonts, EveryBakedSizeOfBothFamiliesDrawsAtItsSizeInPoints) {
    // The last argument is the scale, 2 pixels per point. A 12 point font then has FontSize 24 and
    // Scale 0.5, which multiply back to 12.
    HeadlessGui gui(vm::app::program_fonts(), {1180, 740}, 2.0f);
    gui.pass([] {
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
            for (float size : UI_TEXT_SIZES) {
                ImFont* f = font(family, size);
                // A failed ASSERT leaves just this lambda; the pass around it still finishes.
                ASSERT_NE(f, nullptr);
                // Baked at twice the size, scaled back to points.
                EXPECT_FLOAT_EQ(f->FontSize * f->Scale, size);
            }
        }
        EXPECT_NE(font(FontFamily::Proportional, 12.0f), font(FontFamily::Monospace, 12.0f));
        EXPECT_NE(font(FontFamily::Proportional, 12.0f), font(FontFamily::Proportional, 13.0f));
        // Sizes between the baked ones take the nearest.
        EXPECT_EQ(font(FontFamily::Proportional, 12.05f), font(FontFamily::Proportional, 12.0f));
        // 40 is beyond the largest baked size, so the nearest one is 19.
        EXPECT_EQ(font(FontFamily::Monospace, 40.0f), font(FontFamily::Monospace, 19.0f));
        EXPECT_EQ(ImGui::GetFont(), font(FontFamily::Proportional, BODY_TEXT_SIZE));
    });
}

TEST(Fonts, ProgramFontsCoverTheirCodePoints) {
    const FontDefinitions definitions = program_font_definitions();
    // The exact count makes any change to the code point list show up here, including a list that
    // became empty and would let the loop below pass.
    ASSERT_EQ(definitions.code_points.size(), 253u);
    HeadlessGui gui{vm::app::program_fonts()};
    gui.pass([&] {
        for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
            ImFont* f = font(family, 13.5f);
            for (char32_t c : definitions.code_points) {
                // FindGlyph would answer with the fallback glyph for a missing character, so the
                // lookup without fallback is the one that can reveal a gap.
                EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << "U+" << std::hex << static_cast<unsigned>(c);
            }
        }
    });
}

// Every baked font drawn into a 400 × 300 frame, and a thick line from the atlas's line texels.
std::vector<std::uint32_t> frame_with(BakedFonts baked) {
    render::SoftwareRenderer renderer({}, render::SimdLevel::Scalar);
    ImGuiContext* context = ImGui::CreateContext(baked.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes its settings file, so earlier runs cannot
    // affect the frame.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    ImGui::NewFrame();
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    float y = 0;
    for (auto& family : baked.fonts) {
        for (ImFont* f : family) {
            draw->AddText(f, f->FontSize, {2, y}, IM_COL32_WHITE, "Équipe • › ❤ 42 %");
            // Lines are 9 pixels apart whatever their font size, so larger text overlaps; that
            // does no harm, as the frames are compared with each other and not read.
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
}

// The atlases baked side by side, stacked: every glyph must still sample its own texels.
TEST(Fonts, AtlasesBakedSideBySideDrawAsOneAtlasWould) {
    // The last argument is the number of atlases baked side by side. One atlas gives the
    // reference, and splitting into 4 or 3 must not change a single pixel, although the glyphs may
    // lie elsewhere in the texture.
    const std::vector<std::uint32_t> one =
        frame_with(bake_fonts(program_font_definitions(), 1.0f, 1));
    EXPECT_EQ(frame_with(bake_fonts(program_font_definitions(), 1.0f, 4)), one);
    EXPECT_EQ(frame_with(bake_fonts(program_font_definitions(), 1.0f, 3)), one);
    // Two blank frames would be equal as well, so the reference must have a fair number of drawn
    // pixels.
    EXPECT_GT(std::count_if(one.begin(), one.end(), [](std::uint32_t w) { return w != 0; }), 2000);
}

// Compares two fonts that live in different atlases. Values and table contents must be identical
// bit for bit, while pointers are compared by what they refer to, since their addresses differ by
// nature.
void expect_same_font(const ImFont& a, const ImFont& b) {
    EXPECT_EQ(a.FontSize, b.FontSize);
    EXPECT_EQ(a.Scale, b.Scale);
    EXPECT_EQ(a.Ascent, b.Ascent);
    EXPECT_EQ(a.Descent, b.Descent);
    EXPECT_EQ(a.FallbackAdvanceX, b.FallbackAdvanceX);
    EXPECT_EQ(a.FallbackChar, b.FallbackChar);
    EXPECT_EQ(a.EllipsisChar, b.EllipsisChar);
    EXPECT_EQ(a.DotChar, b.DotChar);
    EXPECT_EQ(a.DirtyLookupTables, b.DirtyLookupTables);
    EXPECT_EQ(a.MetricsTotalSurface, b.MetricsTotalSurface);
    EXPECT_EQ(std::memcmp(a.Used4kPagesMap, b.Used4kPagesMap, sizeof a.Used4kPagesMap), 0);
    auto same = [](const auto& x, const auto& y) {
        // The sizes are compared first, and the short circuit keeps memcmp from reading past the
        // shorter table.
        return x.Size == y.Size &&
               std::memcmp(x.Data, y.Data, sizeof(*x.Data) * static_cast<std::size_t>(x.Size)) == 0;
    };
    EXPECT_TRUE(same(a.IndexAdvanceX, b.IndexAdvanceX));
    EXPECT_TRUE(same(a.IndexLookup, b.IndexLookup));
    EXPECT_TRUE(same(a.Glyphs, b.Glyphs));
    ASSERT_NE(a.FallbackGlyph, nullptr);
    // Each fallback pointer leads into its own font's glyph array, so the position in the array is
    // what must agree.
    EXPECT_EQ(a.FallbackGlyph - a.Glyphs.Data, b.FallbackGlyph - b.Glyphs.Data);
}

// The program loads the fonts that the build baked: they must be the fonts it would bake.
TEST(Fonts, FontsBakedByTheBuildAreThoseBakedAtStart) {
    // Baked without a blob at the same scale, this is the reference for each comparison below.
    const BakedFonts fresh = bake_fonts(program_font_definitions(), 1.0f);
    const BakedFonts loaded =
        load_or_bake_fonts(program_font_definitions(), 1.0f, vm::app::PREBAKED_FONTS);
    // Loaded, not baked again: baked fonts keep their configuration.
    EXPECT_EQ(loaded.fonts[0][0]->ConfigData, nullptr);
    EXPECT_TRUE(loaded.definitions == program_font_definitions());
    EXPECT_EQ(loaded.glyph_ranges, fresh.glyph_ranges);
    EXPECT_EQ(loaded.pixels_per_point, 1.0f);
    const ImFontAtlas& a = *loaded.atlas;
    const ImFontAtlas& b = *fresh.atlas;
    EXPECT_EQ(a.TexWidth, b.TexWidth);
    EXPECT_EQ(a.TexHeight, b.TexHeight);
    EXPECT_TRUE(a.TexReady);
    // The UV values are compared as bytes, so even a difference in the last bit counts.
    EXPECT_EQ(std::memcmp(&a.TexUvScale, &b.TexUvScale, sizeof a.TexUvScale), 0);
    EXPECT_EQ(std::memcmp(&a.TexUvWhitePixel, &b.TexUvWhitePixel, sizeof a.TexUvWhitePixel), 0);
    EXPECT_EQ(std::memcmp(a.TexUvLines, b.TexUvLines, sizeof a.TexUvLines), 0);
    ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
    for (std::size_t family = 0; family < fresh.fonts.size(); ++family) {
        ASSERT_EQ(loaded.fonts[family].size(), fresh.fonts[family].size());
        for (std::size_t size = 0; size < fresh.fonts[family].size(); ++size) {
            SCOPED_TRACE(testing::Message() << "family " << family << ", size " << size);
            // A loaded font must point to the atlas it was loaded with, not to an address from the
            // process that baked it.
            EXPECT_EQ(loaded.fonts[family][size]->ContainerAtlas, loaded.atlas.get());
            expect_same_font(*loaded.fonts[family][size], *fresh.fonts[family][size]);
        }
    }
    EXPECT_EQ(loaded.upload.id, fresh.upload.id);
    EXPECT_FALSE(loaded.upload.position.has_value());
    EXPECT_EQ(loaded.upload.image.width, fresh.upload.image.width);
    EXPECT_EQ(loaded.upload.image.height, fresh.upload.image.height);
    // Read where the build left them: the blob is embedded in the program.
    ASSERT_TRUE(loaded.upload.image.borrowed.has_value());
    EXPECT_TRUE(loaded.upload.image.pixels.empty());
    EXPECT_EQ(loaded.upload.image.borrowed->order, render::TexelOrder::BlueFirst);
    EXPECT_EQ(fresh.upload.image.order, render::TexelOrder::BlueFirst);
    // The words must start and end within PREBAKED_FONTS. This shows that the texels are a view
    // into the blob and not a copy, so the blob has to outlive the upload.
    const std::span<const std::uint32_t> words = loaded.upload.image.borrowed->words;
    EXPECT_GE(words.data(), reinterpret_cast<const std::uint32_t*>(vm::app::PREBAKED_FONTS.data()));
    EXPECT_LE(words.data() + words.size(),
              reinterpret_cast<const std::uint32_t*>(vm::app::PREBAKED_FONTS.data() +
                                                     vm::app::PREBAKED_FONTS.size()));
    EXPECT_TRUE(std::vector<std::uint32_t>(words.begin(), words.end()) ==
                fresh.upload.image.pixels);
    EXPECT_EQ(
        std::memcmp(&loaded.upload.options, &fresh.upload.options, sizeof loaded.upload.options),
        0);
}

TEST(Fonts, OtherScalesAndOtherDefinitionsAreBakedAtStart) {
    // The blob holds fonts for 1 pixel per point, so a request for 2 has to bake even though the
    // definitions match.
    const BakedFonts scaled =
        load_or_bake_fonts(program_font_definitions(), 2.0f, vm::app::PREBAKED_FONTS);
    EXPECT_NE(scaled.fonts[0][0]->ConfigData, nullptr);
    EXPECT_EQ(scaled.pixels_per_point, 2.0f);
    EXPECT_FLOAT_EQ(scaled.fonts[1][3]->FontSize * scaled.fonts[1][3]->Scale, UI_TEXT_SIZES[3]);

    FontDefinitions other = program_font_definitions();
    other.families[1] = {"pxl_sans"};
    // No blob is passed here, so baking is the one route left.
    const BakedFonts baked = load_or_bake_fonts(other, 1.0f);
    EXPECT_NE(baked.fonts[1][0]->ConfigData, nullptr);
    EXPECT_TRUE(baked.definitions == other);
}

// The build's blob records the definitions it was baked from: definitions that differ in any
// part bake afresh, and the same definitions at another address still load.
TEST(Fonts, ABlobOfOtherDefinitionsIsNotUsed) {
    const FontDefinitions program = program_font_definitions();
    // The same face bytes at a new address: the match must rest on content, since addresses change
    // from run to run. The copy is declared before the definitions that refer to it and so
    // outlives them.
    const std::vector<std::uint8_t> copied_face(program.faces[0].bytes.begin(),
                                                program.faces[0].bytes.end());
    FontDefinitions same_bytes_elsewhere = program;
    same_bytes_elsewhere.faces[0].bytes = copied_face;
    EXPECT_TRUE(read_font_blob(vm::app::PREBAKED_FONTS, same_bytes_elsewhere).has_value());

    struct Case {
        const char* name;
        std::function<void(FontDefinitions&)> change;
    };
    const Case cases[] = {
        {"a family with other faces", [](FontDefinitions& d) { d.families[1] = {"pxl_sans"}; }},
        {"a face under another key",
         [](FontDefinitions& d) {
             d.faces[1].key = "pxl_mono_2";
             // The family names its faces by key, so it has to follow the renamed face.
             d.families[1] = {"pxl_mono_2"};
         }},
        {"a face with other bytes",
         [&](FontDefinitions& d) { d.faces[0].bytes = program.faces[1].bytes; }},
        {"fewer code points",
         [](FontDefinitions& d) { d.code_points = d.code_points.first(d.code_points.size() - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an unchanged copy, so one difference alone must be enough to
        // refuse the blob.
        FontDefinitions other = program;
        c.change(other);
        EXPECT_FALSE(read_font_blob(vm::app::PREBAKED_FONTS, other).has_value());
        const BakedFonts baked = load_or_bake_fonts(other, 1.0f, vm::app::PREBAKED_FONTS);
        // Baked now: baked fonts keep their configuration.
        EXPECT_NE(baked.fonts[0][0]->ConfigData, nullptr);
        EXPECT_TRUE(baked.definitions == other);
    }
}

// Bytes off a 4-byte boundary cannot lend their words: the atlas is copied, word for word.
TEST(Fonts, ABlobOffAWordBoundaryGivesACopyOfItsAtlas) {
    const std::vector<std::uint8_t> blob = font_blob(bake_fonts(program_font_definitions(), 1.0f));
    // One spare byte in front moves the blob to an odd address when the vector's storage is
    // aligned. The ASSERT below confirms the misalignment, without which the test would exercise
    // the lending route twice.
    std::vector<std::uint8_t> shifted(blob.size() + 1);
    std::copy(blob.begin(), blob.end(), shifted.begin() + 1);
    const std::span<const std::uint8_t> bytes = std::span<const std::uint8_t>(shifted).subspan(1);
    ASSERT_NE(reinterpret_cast<std::uintptr_t>(bytes.data()) % 4, 0u);
    const std::optional<BakedFonts> copied = read_font_blob(bytes, program_font_definitions());
    // The words of this one are borrowed from blob, so blob must stay alive and unchanged until
    // the comparison at the end.
    const std::optional<BakedFonts> lent = read_font_blob(blob, program_font_definitions());
    ASSERT_TRUE(copied.has_value());
    ASSERT_TRUE(lent.has_value());
    EXPECT_FALSE(copied->upload.image.borrowed.has_value());
    EXPECT_EQ(copied->upload.image.order, render::TexelOrder::BlueFirst);
    ASSERT_TRUE(lent->upload.image.borrowed.has_value());
    const std::span<const std::uint32_t> words = lent->upload.image.borrowed->words;
    EXPECT_TRUE(copied->upload.image.pixels ==
                std::vector<std::uint32_t>(words.begin(), words.end()));
}

TEST(Fonts, BrokenFontBlobsReadAsNothing) {
    const std::vector<std::uint8_t> blob = font_blob(bake_fonts(program_font_definitions(), 1.0f));
    const std::span<const std::uint8_t> whole(blob);
    // The untouched blob must read first; otherwise the refusals below could have another cause.
    ASSERT_TRUE(read_font_blob(whole, program_font_definitions()).has_value());
    // The cuts run from no bytes at all to a single byte missing at the end.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{40}, blob.size() / 2, blob.size() - 1}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(read_font_blob(whole.first(size), program_font_definitions()).has_value());
    }
    // One byte too many is refused as well: the length must match exactly, not merely suffice.
    std::vector<std::uint8_t> longer = blob;
    longer.push_back(0);
    EXPECT_FALSE(read_font_blob(longer, program_font_definitions()).has_value());
    std::vector<std::uint8_t> other_magic = blob;
    // Flipping one bit makes the first byte differ whatever its value, while the length stays
    // right.
    other_magic[0] ^= 1;
    EXPECT_FALSE(read_font_blob(other_magic, program_font_definitions()).has_value());
}

TEST(Fonts, EqualDefinitionsAreNotBakedAgain) {
    HeadlessGui gui{vm::app::program_fonts()};
    PassOutput first = gui.pass(window_with_text);
    ASSERT_EQ(first.textures.uploads.size(), 1u);
    EXPECT_EQ(first.textures.uploads[0].id, (render::TextureId{render::TextureKind::Managed, 0}));

    // Definitions equal in content count as unchanged, so the next pass has no atlas to upload.
    gui.context().set_fonts(program_font_definitions());
    EXPECT_TRUE(gui.pass(window_with_text).textures.uploads.empty());

    FontDefinitions other = program_font_definitions();
    // One more name at the front of a family's list makes the definitions unequal, which is enough
    // for a new atlas.
    other.families[0].insert(other.families[0].begin(), "absent");
    gui.context().set_fonts(other);
    const PassOutput changed = gui.pass(window_with_text);
    ASSERT_EQ(changed.textures.uploads.size(), 1u);
    // An upload without a position replaces the whole texture, as a new atlas needs.
    EXPECT_FALSE(changed.textures.uploads[0].position.has_value());
}

}  // namespace
}  // namespace vm::toolkit

// The embedded pictures are what the texture table promises (read from their RIFF chunks and
// decoded) and what the build decoded of them, and the embedded fonts map exactly
// FONT_CODE_POINTS and load in ImGui.
#include "app/embedded_assets.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/prebaked_assets.h"
#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/render_state.h"
#include "app/start_up.h"
#include "app/toolkit/headless.h"
#include "app/webp_decode.h"
#include "render/texture_store.h"

namespace vm::app {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Reads size bytes from at as a little-endian number, starting with the last byte, which is the
// most significant. Bytes 04 01 give 0x0104, or 260. The caller keeps at + size within b, and size
// at 4 or less to fit the result.
std::uint32_t le(Bytes b, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | b[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// The payload is a view into the file's bytes, so a Chunk must not outlive them; the fourcc is a
// copy.
struct Chunk {
    std::string fourcc;
    Bytes payload;
};

// The chunks of a RIFF WEBP file, in order; empty when the framing is broken.
std::vector<Chunk> chunks(Bytes file) {
    // The length test comes first because the later ones read up to byte 12. The RIFF size leaves
    // out the 8 bytes of tag and size before it, hence the + 8.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0 || le(file, 4, 4) + 8 != file.size()) {
        return {};
    }
    std::vector<Chunk> out;
    for (std::size_t at = 12; at < file.size();) {
        // Fewer than 8 bytes left cannot hold a tag and a size, so reading them would run past the
        // end.
        if (at + 8 > file.size()) {
            return {};
        }
        const std::size_t size = le(file, at + 4, 4);
        if (at + 8 + size > file.size()) {
            return {};
        }
        out.push_back({std::string(reinterpret_cast<const char*>(file.data() + at), 4),
                       file.subspan(at + 8, size)});
        // An odd payload is followed by a padding byte that its size does not count: a size of 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

// Lets a test compare the count and the order of the chunks in one assertion, before it indexes
// into the list.
std::vector<std::string> fourccs(const std::vector<Chunk>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) {
        out.push_back(c.fourcc);
    }
    return out;
}

// Width and height of a lossy key frame (after its frame tag and start code).
std::pair<std::uint32_t, std::uint32_t> vp8_size(Bytes payload) {
    EXPECT_GE(payload.size(), 10u);
    EXPECT_EQ(payload[3], 0x9d);
    // Each field is 16 bits wide, with the size in the low 14 and a scaling hint in the top 2,
    // which the mask drops.
    return {le(payload, 6, 2) & 0x3fff, le(payload, 8, 2) & 0x3fff};
}

// Decides which chunks expect_picture demands and whether the decoded pixels must be opaque.
enum class Kind { LossyOpaque, LossyAlpha, Animated };

struct Row {
    const char* key;
    std::uint32_t width;
    std::uint32_t height;
    Kind kind;
    bool nearest;
};

// Matched with EMBEDDED_TEXTURES by index, not by key, so a texture added or moved there needs its
// row at the same place here.
const Row ROWS[] = {
    {"patcher_bg", 1180, 740, Kind::LossyAlpha, false},
    {"capsule_vm", 260, 390, Kind::LossyOpaque, false},
    {"capsule_vmo", 260, 390, Kind::LossyOpaque, false},
    {"capsule_qo", 260, 390, Kind::LossyOpaque, false},
    {"banner_vm", 372, 120, Kind::LossyOpaque, false},
    {"banner_vmo", 372, 120, Kind::LossyAlpha, false},
    {"banner_qo", 372, 120, Kind::LossyOpaque, false},
    {"marrow_walk", 40, 38, Kind::Animated, true},
    {"discord", 50, 50, Kind::LossyAlpha, false},
    {"app_logo", 24, 24, Kind::LossyAlpha, false},
};

constexpr std::uint8_t ALPHA_FLAG = 0x10;
constexpr std::uint8_t ANIMATION_FLAG = 0x02;

// The canvas sides are stored less one in 3 bytes each: a width of 1180 is stored as 1179. Only
// the two flags named above are compared; other bits are ignored. A failed ASSERT leaves this
// helper, not the calling test.
void expect_vp8x(const Chunk& vp8x, std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
    ASSERT_EQ(vp8x.fourcc, "VP8X");
    EXPECT_EQ(vp8x.payload[0] & (ALPHA_FLAG | ANIMATION_FLAG), flags);
    EXPECT_EQ(le(vp8x.payload, 4, 3) + 1, width);
    EXPECT_EQ(le(vp8x.payload, 7, 3) + 1, height);
}

// Offsets are stored halved and sides less one: a frame at (2, 30) of 36 by 8 is stored as 1, 15,
// 35 and 7. Halving means that only even offsets can be expected.
void expect_frame(const Chunk& anmf, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height, std::uint32_t duration) {
    ASSERT_EQ(anmf.fourcc, "ANMF");
    EXPECT_EQ(le(anmf.payload, 0, 3) * 2, x);
    EXPECT_EQ(le(anmf.payload, 3, 3) * 2, y);
    EXPECT_EQ(le(anmf.payload, 6, 3) + 1, width);
    EXPECT_EQ(le(anmf.payload, 9, 3) + 1, height);
    EXPECT_EQ(le(anmf.payload, 12, 3), duration);
}

// Checks the picture twice, first from its chunk headers and then from its decoded pixels. A
// failed ASSERT ends the check of this picture only, and the caller's loop goes on to the next.
void expect_picture(const Row& row, Bytes bytes) {
    SCOPED_TRACE(row.key);
    const auto list = chunks(bytes);
    switch (row.kind) {
        case Kind::LossyOpaque:
            ASSERT_EQ(fourccs(list), std::vector<std::string>({"VP8 "}));
            EXPECT_EQ(vp8_size(list[0].payload), std::make_pair(row.width, row.height));
            break;
        case Kind::LossyAlpha:
            ASSERT_EQ(fourccs(list), std::vector<std::string>({"VP8X", "ALPH", "VP8 "}));
            expect_vp8x(list[0], ALPHA_FLAG, row.width, row.height);
            EXPECT_EQ(vp8_size(list[2].payload), std::make_pair(row.width, row.height));
            break;
        case Kind::Animated:
            ASSERT_EQ(fourccs(list), std::vector<std::string>({"VP8X", "ANIM", "ANMF", "ANMF"}));
            expect_vp8x(list[0], ALPHA_FLAG | ANIMATION_FLAG, row.width, row.height);
            // The loop count follows the 4-byte background colour, and 0 means repeat without end.
            EXPECT_EQ(le(list[1].payload, 4, 2), 0u) << "loop count";
            expect_frame(list[2], 0, 0, row.width, row.height, 220);
            // The second frame covers only part of the canvas: it reaches 2 + 36 = 38 of 40 across
            // and 30 + 8 = 38 of 38 down.
            expect_frame(list[3], 2, 30, 36, 8, 220);
            break;
    }

    const auto image = decode_webp(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, row.width);
    EXPECT_EQ(image->height, row.height);
    std::uint8_t lowest_alpha = 255;
    // Starts at 3 and steps by 4 to visit just the alpha byte of each pixel.
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) {
        lowest_alpha = std::min(lowest_alpha, image->rgba[i]);
    }
    // An opaque picture needs 255 in every pixel, while the others need at least one pixel that is
    // fully transparent; a picture that is merely translucent fails.
    if (row.kind == Kind::LossyOpaque) {
        EXPECT_EQ(lowest_alpha, 255);
    } else {
        EXPECT_EQ(lowest_alpha, 0) << "an alpha picture with no real transparency";
    }
}

TEST(EmbeddedTextures, MatchTheirTableRowsInSlotOrder) {
    for (std::size_t i = 0; i < EMBEDDED_TEXTURES.size(); ++i) {
        const EmbeddedTexture& texture = EMBEDDED_TEXTURES[i];
        EXPECT_STREQ(texture.key, ROWS[i].key);
        EXPECT_EQ(texture.nearest, ROWS[i].nearest) << ROWS[i].key;
        expect_picture(ROWS[i], texture.bytes);
    }
}

TEST(EmbeddedTextures, WindowIconIsLossyWithAlpha) {
    // The icon has no slot in the texture table, so its row is written here; expect_picture does
    // not read the nearest field.
    expect_picture({"app_icon", 128, 128, Kind::LossyAlpha, false}, APP_ICON_WEBP);
}

TEST(EmbeddedFonts, CodePointsAreTheListedLettersAndSigns) {
    ASSERT_EQ(FONT_CODE_POINTS.size(), 253u);
    // The order matters beyond this line: the binary search below needs it, and so does the search
    // for equal neighbours, which finds every duplicate only in a sorted list.
    EXPECT_TRUE(std::is_sorted(FONT_CODE_POINTS.begin(), FONT_CODE_POINTS.end()));
    EXPECT_EQ(std::adjacent_find(FONT_CODE_POINTS.begin(), FONT_CODE_POINTS.end()),
              FONT_CODE_POINTS.end());
    const auto has = [](char32_t c) {
        return std::binary_search(FONT_CODE_POINTS.begin(), FONT_CODE_POINTS.end(), c);
    };
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        EXPECT_TRUE(has(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : U"ÀÉÈÊËÎÏÔÙÛÜÇàéèêëîïôùûüçÿ«»·ŒœŸ–—‘’“”„•…‹›€™♡♥❤❥ŁłŚśŽžŐő") {
        // The loop over the literal also visits its terminating 0, which is not one of the listed
        // signs.
        if (c != 0) {
            EXPECT_TRUE(has(c)) << std::hex << static_cast<std::uint32_t>(c);
        }
    }
    // Signs and control codes that must stay out; U+007F is the first code after the printable
    // range checked above.
    for (char32_t c : U"¤¯²³¹¼½¾\u007F\u0080\u009F") {
        if (c != 0) {
            EXPECT_FALSE(has(c)) << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

// ImGui's glyph ranges: pairs of first and last code point, ending with 0.
std::vector<ImWchar> ranges_of(std::span<const char32_t> points) {
    std::vector<ImWchar> ranges;
    for (char32_t c : points) {
        // Pushed twice because each code point becomes a range of its own: 'A' gives 0x41, 0x41.
        // Neighbours are not merged, so the 253 points make 507 entries with the final 0.
        ranges.push_back(static_cast<ImWchar>(c));
        ranges.push_back(static_cast<ImWchar>(c));
    }
    ranges.push_back(0);
    return ranges;
}

// ImGui keeps the ranges pointer until the atlas is built, so the caller's array has to live at
// least until Build returns.
ImFont* add_font(ImFontAtlas& atlas, Bytes data, const ImWchar* ranges) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    // ImGui takes a mutable pointer but, with FontDataOwnedByAtlas false, neither writes nor
    // frees the data.
    return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()),
                                      static_cast<int>(data.size()), 16.0f, &config, ranges);
}

// The parameter is the font's name and whether its letters differ in width.
class EmbeddedFont : public ::testing::TestWithParam<std::pair<const char*, bool>> {
  protected:
    Bytes data() const {
        // Made a std::string so that the text is compared and not the pointers. Any other name
        // selects the mono font.
        return std::string(GetParam().first) == "pxl_sans" ? PXL_SANS_OTF : PXL_MONO_OTF;
    }
};

TEST_P(EmbeddedFont, BakesEveryCodePointInImGui) {
    const std::vector<ImWchar> ranges = ranges_of(FONT_CODE_POINTS);
    ImFontAtlas atlas;
    ImFont* font = add_font(atlas, data(), ranges.data());
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(atlas.Build());
    for (char32_t c : FONT_CODE_POINTS) {
        // FindGlyph would return the fallback glyph for a missing code point and hide the gap;
        // this call returns null.
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << std::hex << static_cast<std::uint32_t>(c);
    }
    // At 16 pixels one font pixel is one screen pixel: the cell is 8 wide.
    const float i_advance = font->FindGlyph('i')->AdvanceX;
    const float w_advance = font->FindGlyph('W')->AdvanceX;
    if (GetParam().second) {
        EXPECT_LT(i_advance, w_advance);
        EXPECT_GT(font->FindGlyph(' ')->AdvanceX, 0.0f);
    } else {
        EXPECT_FLOAT_EQ(i_advance, 8.0f);
        EXPECT_FLOAT_EQ(w_advance, 8.0f);
    }
}

TEST_P(EmbeddedFont, MapsNoOtherCodePoint) {
    // One range over all 16-bit code points but 0, which ends the list, so the atlas takes
    // whatever the font maps there.
    const ImWchar everything[] = {0x0001, 0xFFFF, 0};
    ImFontAtlas atlas;
    ImFont* font = add_font(atlas, data(), everything);
    ASSERT_TRUE(atlas.Build());
    std::vector<char32_t> mapped;
    for (const ImFontGlyph& glyph : font->Glyphs) {
        // ImGui makes a tab glyph of its own from the space.
        if (glyph.Codepoint != '\t') {
            mapped.push_back(glyph.Codepoint);
        }
    }
    // Glyphs are compared with the list position by position, so they need its ascending order.
    // The four-iterator std::equal also fails when the lengths differ, which catches a missing or
    // an extra code point.
    std::sort(mapped.begin(), mapped.end());
    EXPECT_TRUE(
        std::equal(mapped.begin(), mapped.end(), FONT_CODE_POINTS.begin(), FONT_CODE_POINTS.end()));
}

// The program registers the pictures that the build decoded: they must be decode_webp's, in the
// frame buffer's order (b in byte 0).
TEST(EmbeddedPictures, DecodedByTheBuildAsAtStart) {
    for (std::size_t i = 0; i < EMBEDDED_TEXTURES.size(); ++i) {
        SCOPED_TRACE(EMBEDDED_TEXTURES[i].key);
        const std::optional<ColorImage> decoded = decode_webp(EMBEDDED_TEXTURES[i].bytes);
        const std::optional<PictureTexels>& prebaked = PREBAKED_PICTURES[i];
        // Together with the next line this proves that both hold a value before either is
        // dereferenced.
        ASSERT_EQ(prebaked.has_value(), decoded.has_value());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(prebaked->width, decoded->width);
        EXPECT_EQ(prebaked->height, decoded->height);
        EXPECT_EQ(prebaked->order, render::TexelOrder::BlueFirst);
        ASSERT_EQ(prebaked->pixels.size_bytes(), decoded->rgba.size());
        // The embedded words are read-only, so the exchange is done on a copy. Swapping bytes 0
        // and 2 of each pixel turns 10 20 30 FF into 30 20 10 FF, the order of decode_webp.
        std::vector<std::uint8_t> red_first(decoded->rgba.size());
        std::memcpy(red_first.data(), prebaked->pixels.data(), red_first.size());
        for (std::size_t b = 0; b < red_first.size(); b += 4) {
            std::swap(red_first[b], red_first[b + 2]);
        }
        EXPECT_TRUE(red_first == decoded->rgba);
        // Words read as the texture store reads them.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(prebaked->pixels.data()) % 4, 0u);
    }
}

// The window icon the program sets is the icon's own decode, byte for byte, in the order it
// decodes (r in byte 0), though the build did the decoding.
TEST(EmbeddedPictures, WindowIconAsDecodedAtStart) {
    const std::optional<ColorImage> decoded = decode_webp(APP_ICON_WEBP);
    ASSERT_TRUE(decoded.has_value());
    const std::shared_ptr<const IconImage> icon = window_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, decoded->width);
    EXPECT_EQ(icon->height, decoded->height);
    // Compared without any exchange, unlike the pictures above, because the icon keeps red first.
    EXPECT_TRUE(icon->rgba == decoded->rgba);
}

// Registered by the program, the pictures reach the frame buffer's texture store as the very
// words embedded in the binary: no copy and no exchange at start.
TEST(EmbeddedPictures, ReachTheStoreInPlace) {
    toolkit::HeadlessGui gui(program_fonts(), {1180, 740});
    const UiPictures pictures = program_pictures();
    // Holds the handles: a texture whose last handle goes is freed.
    const UiApp app =
        load_ui_app(gui.context(), pictures, engine::make_shared_state(engine::SharedState{}));
    // An empty pass is enough: registering the pictures has queued their uploads, and the pass
    // hands them over.
    std::vector<render::TextureUpdate> uploads = gui.pass([] {}).textures.uploads;
    // Uploads of other kinds are dropped, so that uploads[i] and pictures[i] name the same picture
    // in the loop below.
    std::erase_if(uploads, [](const render::TextureUpdate& u) {
        return u.id.kind != render::TextureKind::User;
    });
    ASSERT_EQ(uploads.size(), pictures.size());
    render::TextureMap store;
    render::apply_texture_updates(store, true, uploads);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].key);
        const render::StoredTexture* stored = render::find_texture(store, uploads[i].id);
        ASSERT_NE(stored, nullptr);
        ASSERT_TRUE(pictures[i].texels.has_value());
        // Equal addresses, not just equal pixels, show that the store refers to the embedded
        // words; the empty owned buffer shows that it holds no second copy.
        EXPECT_EQ(stored->pixels.data(), pictures[i].texels->pixels.data());
        EXPECT_EQ(stored->pixels.size(), pictures[i].texels->pixels.size());
        EXPECT_TRUE(stored->owned.empty());
    }
}

// The last argument names each case after its font, and GoogleTest accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Fonts, EmbeddedFont,
                         ::testing::Values(std::make_pair("pxl_sans", true),
                                           std::make_pair("pxl_mono", false)),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace vm::app

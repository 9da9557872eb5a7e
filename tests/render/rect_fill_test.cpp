/*
 * Checks the flat, blended and textured rectangle fills and the two row blends on the forms that
 * test::available_forms() returns. A triangle record made by rect() goes through a form's fill
 * into a small canvas, whose words are compared with a picture or with exact words, so a form that
 * rounds differently fails. The textured tests also ask map_texels whether texels land one to one
 * on pixels, since the canvas alone does not tell a copy from a sample.
 */
#include <gtest/gtest.h>

#include "level_forms.h"
#include "render/pixel.h"
#include "render/rect_fill_body.h"

namespace vm::render {
namespace {

using test::Canvas;
using test::LevelForms;

// Three corners are enough: the bounding box that triangle_at() takes from them is the whole
// rectangle, and that box is what the fills draw.
TriangleInput rect(float x0, float y0, float x1, float y1, PixelBounds clip) {
    TriangleInput t = test::triangle_at({x0, y0, x1, y0, x1, y1}, clip);
    return t;
}

// The set pixels of the canvas as a list of rows of '#' and '.'.
std::vector<std::string> picture(const Canvas& c) {
    // Any nonzero word counts as drawn, so the canvas must start at 0 and the fill must leave
    // nonzero words.
    std::vector<std::string> rows;
    for (std::uint64_t y = 0; y < c.height; ++y) {
        std::string row;
        for (std::uint64_t x = 0; x < c.width; ++x) {
            row += c.at(x, y) != 0 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(RectFills, CoverCentresInsideTheHalfOpenRectangleOnEveryLevel) {
    struct Case {
        float x0, y0, x1, y1;
        PixelBounds clip;
        std::vector<std::string> expected;
    };
    // A centre exactly on the left or top edge is out, and one on the right or bottom edge is in:
    // from 0.5 to 4.5 the centres 1.5 to 4.5 are covered, which are pixels 1 to 4. Between 0.2 and
    // 0.4 there is no centre. The ends of the clip are exclusive, so {2, 0, 6, 3} leaves columns 2
    // to 4 of rows 1 and 2.
    const Case cases[] = {
        {0.5f,
         0.5f,
         4.5f,
         4.5f,
         {0, 0, 6, 6},
         {"......", ".####.", ".####.", ".####.", ".####.", "......"}},
        {0.2f,
         0.2f,
         0.4f,
         0.4f,
         {0, 0, 6, 6},
         {"......", "......", "......", "......", "......", "......"}},
        {0.5f,
         0.5f,
         4.5f,
         4.5f,
         {2, 0, 6, 3},
         {"......", "..###.", "..###.", "......", "......", "......"}},
        // The clip is larger than the target: the target's edge cuts the rectangle.
        {-3.0f,
         3.0f,
         9.0f,
         9.0f,
         {0, 0, 50, 50},
         {"......", "......", "......", "######", "######", "######"}},
    };
    for (const LevelForms& forms : test::available_forms()) {
        for (const Case& c : cases) {
            TriangleInput t = rect(c.x0, c.y0, c.x1, c.y1, c.clip);
            t.combined = 0xFF102030u;
            Canvas opaque(6, 6);
            forms.fill_rect_opaque(opaque.target(), t);
            EXPECT_EQ(picture(opaque), c.expected) << forms.name << " " << c.x0;
            t.combined = 0x80102030u;
            Canvas blended(6, 6);
            forms.fill_rect_blend(blended.target(), t);
            EXPECT_EQ(picture(blended), c.expected) << forms.name << " " << c.x0;
        }
    }
}

TEST(RectFills, ReversedOrSaturatedBoxesDrawNothing) {
    const StoredTexture texture = test::white_texture();
    const BoundingBox boxes[] = {
        {1e30f, 0, -1e30f, 5},  // corners that saturate the pixel bounds in opposite directions
        {0, -1e30f, 5, -1e29f},
        {4, 4, 2, 2},
        {NAN, NAN, NAN, NAN},
    };
    for (const LevelForms& forms : test::available_forms()) {
        for (const BoundingBox& box : boxes) {
            TriangleInput t = rect(0, 0, 1, 1, {0, 0, 6, 6});
            // Only the box is replaced; the positions still span pixel (0, 0), where a fill that
            // took its extent from them could draw.
            t.bbox = box;
            Canvas canvas(6, 6);
            forms.fill_rect_opaque(canvas.target(), t);
            forms.fill_rect_blend(canvas.target(), t);
            forms.fill_rect_textured(canvas.target(), texture, t);
            EXPECT_EQ(canvas.words, std::vector<std::uint32_t>(36, 0)) << forms.name;
        }
    }
}

TEST(RectFills, BlendAddsOverTheTargetAndOpaqueStores) {
    for (const LevelForms& forms : test::available_forms()) {
        TriangleInput t = rect(0, 0, 3, 1, {0, 0, 3, 1});
        Canvas canvas(3, 1, 0xFFFFFFFFu);
        // Alpha 0x80 keeps 127/255 of the target, 0x7F of each white byte. Added to the source
        // bytes this gives 0x80 + 0x7F = 0xFF, then 0xBF, 0x9F and 0x8F.
        t.combined = 0x80402010u;
        forms.fill_rect_blend(canvas.target(), t);
        EXPECT_EQ(canvas.words, std::vector<std::uint32_t>(3, 0xFFBF9F8Fu)) << forms.name;
        t.combined = 0xFF000001u;
        forms.fill_rect_opaque(canvas.target(), t);
        EXPECT_EQ(canvas.words, std::vector<std::uint32_t>(3, 0xFF000001u)) << forms.name;
    }
}

TEST(BlendRowSolid, TransparentBlackKeepsAndOpaqueOverwrites) {
    for (const LevelForms& forms : test::available_forms()) {
        // The lengths 5 and 9 are one more than the four words of an SSE register and the eight of
        // an AVX2 one, so the leftover pixels are checked too.
        for (std::size_t n : {1, 2, 3, 5, 9}) {
            std::vector<std::uint32_t> row(n, 0x80402010u);
            forms.blend_row_solid(0, row.data(), n);
            EXPECT_EQ(row, std::vector<std::uint32_t>(n, 0x80402010u)) << forms.name;
            forms.blend_row_solid(0xFF123456u, row.data(), n);
            EXPECT_EQ(row, std::vector<std::uint32_t>(n, 0xFF123456u)) << forms.name;
        }
    }
}

TEST(BlendRowTextured, WhiteTintCopiesOpaqueTexels) {
    const std::vector<std::uint32_t> texels{0xFF000000u, 0xFF112233u, 0xFFFFFFFFu, 0xFF010203u,
                                            0xFF808080u};
    for (const LevelForms& forms : test::available_forms()) {
        std::vector<std::uint32_t> row(texels.size(), 0x40404040u);
        forms.blend_row_textured(texels.data(), texels.size(), 0xFFFFFFFFu, row.data());
        EXPECT_EQ(row, texels) << forms.name;
    }
}

// A 64 x 64 texture whose texel (x, y) holds x in byte 0, y in byte 1 and, in byte 2, 255 for
// odd columns and 0 for even ones, so that any mixing of neighbours shows.
StoredTexture coordinate_texture() {
    std::vector<std::uint32_t> pixels(64 * 64);
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            pixels[y * 64 + x] = 0xFF000000u | (x % 2 == 1 ? 0xFF0000u : 0u) | (y << 8) | x;
        }
    }
    // The linear filter is needed here: with the nearest one, a shift of 0.02 texel would still
    // read the same texel and go unseen.
    return test::make_texture(64, 64, std::move(pixels), {FILTER_LINEAR, 0, WRAP_CLAMP, 0});
}

TriangleInput textured_rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                            float v1) {
    TriangleInput t = rect(x0, y0, x1, y1, {0, 0, 64, 64});
    t.uvs = {u0, v0, u1, v0, u1, v1};
    return t;
}

std::optional<TexelOrigin> one_to_one(const StoredTexture& texture, const TriangleInput& t) {
    // The target has no words behind it. It only supplies the 64 x 64 size from which the pixel
    // bounds follow; nothing is drawn.
    const PixelTarget none{nullptr, 64 * 64, 64, 64};
    return map_texels(texture, t, rect_pixels(none, t)).one_to_one;
}

TEST(FillRectTextured, CopiesTexelsThatLandOnPixelCentres) {
    const StoredTexture texture = coordinate_texture();
    const TriangleInput t =
        textured_rect(20, 30, 30, 42, 5.0f / 64, 7.0f / 64, 15.0f / 64, 19.0f / 64);
    const std::optional<TexelOrigin> origin = one_to_one(texture, t);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->x, 5u);
    EXPECT_EQ(origin->y, 7u);
    for (const LevelForms& forms : test::available_forms()) {
        Canvas canvas(64, 64);
        forms.fill_rect_textured(canvas.target(), texture, t);
        for (std::uint64_t y = 0; y < 64; ++y) {
            for (std::uint64_t x = 0; x < 64; ++x) {
                const bool inside = x >= 20 && x < 30 && y >= 30 && y < 42;
                // Pixel 20 shows texel 5 and row 30 shows texel row 7. Left of 15 or above 23 the
                // subtraction wraps, but there inside is false and the value is not used.
                const auto tx = static_cast<std::uint32_t>(x - 15);
                const auto ty = static_cast<std::uint32_t>(y - 23);
                const std::uint32_t expected =
                    inside ? 0xFF000000u | (tx % 2 == 1 ? 0xFF0000u : 0u) | ty << 8 | tx : 0;
                ASSERT_EQ(canvas.at(x, y), expected) << forms.name << " " << x << "," << y;
            }
        }
    }
}

TEST(FillRectTextured, SamplesWhenTexelsDoNotMapOneToOne) {
    const StoredTexture texture = coordinate_texture();
    struct Case {
        const char* what;
        TriangleInput rect;
    };
    // The whole image puts 64 texels on 64 pixels and must still be sampled, so equal size alone
    // does not make a copy. The scaled case steps 1.5 texels per pixel.
    const Case cases[] = {
        {"off the texel centres",
         textured_rect(19.98f, 30, 29.98f, 42, 5.0f / 64, 7.0f / 64, 15.0f / 64, 19.0f / 64)},
        {"whole image", textured_rect(0, 0, 64, 64, 0, 0, 1, 1)},
        {"scaled", textured_rect(0, 0, 10, 10, 0, 0, 15.0f / 64, 15.0f / 64)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(one_to_one(texture, c.rect)) << c.what;
    }
    // Off the centres by 0.02 texel, the linear filter mixes in the next column.
    const TriangleInput& moved = cases[0].rect;
    for (const LevelForms& forms : test::available_forms()) {
        Canvas canvas(64, 64);
        // The centre of pixel 20 lies at texel position 5 + 20.5 - 19.98 = 5.52, so texel 5 weighs
        // 0.98 and texel 6 weighs 0.02: byte 2 is 255 * 0.98, or 0xFA. Pixel 29 lies between
        // texels 14 and 15, where byte 2 is 255 * 0.02, or 0x05. The centre of pixel 19 is left of
        // the box.
        forms.fill_rect_textured(canvas.target(), texture, moved);
        EXPECT_EQ(canvas.at(19, 30), 0u);
        EXPECT_EQ(canvas.at(20, 30), 0xFFFA0705u) << forms.name;
        EXPECT_EQ(canvas.at(29, 41), 0xFF05120Eu) << forms.name;
    }
}

TEST(FillRectTextured, TintsAndBlendsTranslucentTexels) {
    const StoredTexture texture = test::make_texture(
        2, 2, std::vector<std::uint32_t>(4, 0x80808080u), {FILTER_NEAREST, 0, WRAP_CLAMP, 0});
    // All four texels are equal, so only the tint and the blend count: 0x80 * 0x80 / 255 rounds to
    // 0x40.
    TriangleInput t = rect(0, 0, 2, 2, {0, 0, 2, 2});
    t.uvs = {0, 0, 1, 0, 1, 1};
    t.colour = 0xFF808080u;
    for (const LevelForms& forms : test::available_forms()) {
        Canvas canvas(2, 2, 0xFF000000u);
        forms.fill_rect_textured(canvas.target(), texture, t);
        // Texel times tint: 0x80404040 over opaque black: alpha 0x80 + 0xFF * 127 / 255.
        EXPECT_EQ(canvas.words, std::vector<std::uint32_t>(4, 0xFF404040u)) << forms.name;
    }
}

}  // namespace
}  // namespace vm::render

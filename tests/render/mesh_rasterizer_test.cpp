/*
 * Draws small meshes into small frames and checks the pixel words, first for single rules such as
 * clipping, flat triangles and tiny rectangles, then by comparing two ways of drawing random
 * shapes. A toolkit mesh goes through prepare_mesh and then rasterize_mesh, with switches that
 * choose between the general fill and the faster ones. The random tests rely on equality alone:
 * both frames start from the same background, and every word must match. Their generators have
 * fixed seeds, so a failing round can be repeated on the same machine.
 */
#include "render/mesh_rasterizer.h"

#include <gtest/gtest.h>

#include <random>

#include "frame_test_support.h"
#include "render_test_support.h"

namespace vm::render {
namespace {

using test::Frame;
using test::HALF_BLUE;
using test::OPAQUE_GREEN;
using test::OPAQUE_RED;
using test::Rgba;

// Frame words hold red in bits 16 to 23, because the meshes here are prepared with red and blue
// exchanged; without that, opaque red would be 0xFF0000FF.
constexpr std::uint32_t RED = 0xFFFF0000;
constexpr std::uint32_t GREEN = 0xFF00FF00;

// The rectangle path needs both switches: with shortcuts off, rect has no effect. {false, false}
// therefore selects the general fill, which serves as the reference.
struct Switches {
    bool shortcuts = true;
    bool rect = true;
};

TextureMap white_textures() {
    TextureMap textures;
    const TextureUpdate white = test::white_upload();
    apply_texture_updates(textures, true, std::span(&white, 1));
    return textures;
}

// A scale of 1 makes mesh coordinates equal to pixels. The same exchange of red and blue is used
// here as for the texture uploads, so texel and vertex colours meet in one channel order.
void draw(Frame& frame, const TextureMap& textures, const ToolkitMesh& mesh, ClipBounds clip,
          Switches s = {}, SimdLevel level = SimdLevel::Scalar, float offset_x = 0.0f,
          float offset_y = 0.0f) {
    // prepare_mesh needs a box to widen, but the result is not used: the caller's clip alone
    // limits the drawing.
    FloatPair min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
    FloatPair max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
    const PreparedMesh prepared = prepare_mesh(true, mesh, 1.0f, min, max);
    rasterize_mesh(level, textures, frame.target(), clip, prepared, s.shortcuts, offset_x, offset_y,
                   s.rect);
}

// A pixel counts as drawn when its word is not zero, so this fits only frames that start at zero
// and colours that leave a non-zero word.
std::uint64_t count_set(const Frame& f) {
    std::uint64_t n = 0;
    for (std::uint32_t w : f.words) {
        n += w != 0;
    }
    return n;
}

TEST(RasterizeMesh, MeshWithoutStoredTextureDrawsNothing) {
    const TextureMap textures = white_textures();
    Frame frame(8, 8);
    draw(frame, textures, test::rect_mesh(0, 0, 8, 8, OPAQUE_RED, {TextureKind::User, 0}),
         {0, 0, 8, 8});
    EXPECT_EQ(count_set(frame), 0u);
}

TEST(RasterizeMesh, ClipSelectsPixelColumns) {
    struct Case {
        const char* what;
        float min_x, max_x;
        std::uint64_t first, end;
    };
    // The expected columns run from the floor of min_x to the ceiling of max_x, cut to the target.
    // So 5.3 to 5.4 gives [5, 6) and still fills column 5, while 5.3 to 5.0 gives [5, 5) and fills
    // nothing.
    const Case cases[] = {
        {"empty column range [5, 5)", 5.3f, 5.0f, 0, 0},
        {"a sliver inside column 5", 5.3f, 5.4f, 5, 6},
        {"reaching outside the target", -20.0f, 40.0f, 0, 10},
    };
    const TextureMap textures = white_textures();
    for (const Case& c : cases) {
        Frame frame(10, 4);
        draw(frame, textures, test::rect_mesh(0, 0, 10, 4, OPAQUE_RED), {c.min_x, 0, c.max_x, 4});
        for (std::uint64_t x = 0; x < 10; ++x) {
            EXPECT_EQ(frame.at(x, 2), x >= c.first && x < c.end ? RED : 0u) << c.what << " " << x;
        }
    }
}

TEST(RasterizeMesh, TriangleOnOneLineDrawsNothing) {
    const TextureMap textures = white_textures();
    // The flat triangles have no area, and both the shortcut fills and the general fill must cope
    // with that.
    for (bool shortcuts : {true, false}) {
        ToolkitMesh mesh;
        mesh.vertices = {test::vertex_at(2, 0, OPAQUE_RED), test::vertex_at(2, 5, OPAQUE_RED),
                         test::vertex_at(2, 8, OPAQUE_RED), test::vertex_at(0, 3, OPAQUE_RED),
                         test::vertex_at(8, 3, OPAQUE_RED)};
        // One vertical and one horizontal triangle.
        mesh.vertices.push_back(test::vertex_at(5, 3, OPAQUE_RED));
        mesh.indices = {0, 1, 2, 3, 4, 5};
        Frame frame(8, 8);
        draw(frame, textures, mesh, {0, 0, 8, 8}, {shortcuts, true});
        EXPECT_EQ(count_set(frame), 0u) << shortcuts;
    }
}

// A quad whose second triangle has another colour shows which path drew it: the rectangle path
// paints it all in the first triangle's colour, the triangle fills split it on the diagonal.
TEST(RasterizeMesh, RectanglePathOnlyWithBothSwitches) {
    const TextureMap textures = white_textures();
    struct Case {
        const char* what;
        Switches switches;
        bool whole_rect;
    };
    const Case cases[] = {
        {"both on", {true, true}, true},
        {"shortcuts off, rectangle path on", {false, true}, false},
        {"rectangle path off", {true, false}, false},
    };
    for (const Case& c : cases) {
        // With a triangle in front, the rectangle's two triangles are the second and third of the
        // mesh. The pair must be found there as well, not only where it starts at an even
        // position.
        for (bool after_a_triangle : {false, true}) {
            ToolkitMesh mesh;
            if (after_a_triangle) {
                // This triangle lies in row 8, below the frame and the clip, so it shifts the pair
                // without painting a pixel.
                mesh.vertices = {test::vertex_at(0, 8, OPAQUE_GREEN),
                                 test::vertex_at(1, 8, OPAQUE_GREEN),
                                 test::vertex_at(0, 9, OPAQUE_GREEN)};
                mesh.indices = {0, 1, 2};
            }
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            // The pair has six vertices of its own rather than four shared ones, since the corners
            // on the diagonal need a different colour in each triangle.
            mesh.vertices.insert(
                mesh.vertices.end(),
                {test::vertex_at(0, 0, OPAQUE_RED), test::vertex_at(8, 0, OPAQUE_RED),
                 test::vertex_at(8, 8, OPAQUE_RED), test::vertex_at(0, 0, OPAQUE_GREEN),
                 test::vertex_at(8, 8, OPAQUE_GREEN), test::vertex_at(0, 8, OPAQUE_GREEN)});
            for (std::uint32_t i = 0; i < 6; ++i) {
                mesh.indices.push_back(base + i);
            }
            Frame frame(8, 8);
            draw(frame, textures, mesh, {0, 0, 8, 8}, c.switches);
            // Pixel (1, 6) lies below the diagonal from (0, 0) to (8, 8): second triangle.
            EXPECT_EQ(frame.at(6, 1), RED) << c.what;
            EXPECT_EQ(frame.at(1, 6), c.whole_rect ? RED : GREEN) << c.what << after_a_triangle;
        }
    }
}

TEST(RasterizeMesh, RectanglesUnderAQuarterPixelAreDropped) {
    const TextureMap textures = white_textures();
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        Switches switches;
        bool drawn;
    };
    // The limit is on the area: 0.4 * 0.5 = 0.2 is below 0.25 and is dropped, while 0.5 * 0.5 =
    // 0.25 is just enough. The triangle fills have no such limit and paint the pixel because its
    // centre (0.5, 0.5) is covered.
    const Case cases[] = {
        {"0.4 x 0.5 by the rectangle path", 0.3f, 0.25f, 0.7f, 0.75f, {true, true}, false},
        {"0.4 x 0.5 by the triangle fills", 0.3f, 0.25f, 0.7f, 0.75f, {false, false}, true},
        {"0.5 x 0.5 by the rectangle path", 0.25f, 0.25f, 0.75f, 0.75f, {true, true}, true},
    };
    for (const Case& c : cases) {
        Frame frame(2, 2);
        draw(frame, textures, test::rect_mesh(c.x0, c.y0, c.x1, c.y1, OPAQUE_RED), {0, 0, 2, 2},
             c.switches);
        EXPECT_EQ(frame.at(0, 0), c.drawn ? RED : 0u) << c.what;
        EXPECT_EQ(count_set(frame), c.drawn ? 1u : 0u) << c.what;
    }
}

TEST(IsRectPair, ComparesPositionsWithTheBoxCorners) {
    const MeshVertex tl{0, 0, 0, 0, 0}, tr{4, 0, 0, 0, 0}, br{4, 3, 0, 0, 0}, bl{0, 3, 0, 0, 0};
    EXPECT_TRUE(is_rect_pair({tl, tr, br}, {tl, br, bl}, 0, 0, 4, 3));
    // This point has the box's bottom y of 3, but its x of 2 is neither 0 nor 4, so it is on an
    // edge without being a corner.
    const MeshVertex inside{2, 3, 1, 1, 0x12345678};
    EXPECT_FALSE(is_rect_pair({tl, tr, br}, {tl, br, inside}, 0, 0, 4, 3));
}

// On a texture of one colour every fill samples the same texel, so the shortcut fills and the
// rectangle fills must write exactly what the general fill writes.
Rgba random_colour(std::mt19937& rng) {
    // At least a third of the colours are opaque, a value that a plain random byte would give only
    // once in 256.
    const auto a = static_cast<std::uint8_t>(rng() % 3 == 0 ? 255 : rng() % 256);
    // Colour bytes stay at or below alpha, as premultiplied colours require: alpha 128 gives 0 to
    // 128. The sum a + 1u is an unsigned int, so alpha 255 divides by 256 instead of wrapping to
    // 0.
    auto byte = [&] { return static_cast<std::uint8_t>(a == 0 ? 0 : rng() % (a + 1u)); };
    return Rgba{byte(), byte(), byte(), a};
}

// Gives multiples of 1/8 from 0 up to just under cells; 20 cells give 0 to 19.875. Eighths are
// exact in a float and often fall right on pixel edges and centres, where fill rules matter most.
float grid(std::mt19937& rng, int cells) {
    return static_cast<float>(rng() % (cells * 8)) / 8;
}

// Builds one to four rectangles or triangles. Colour and texture coordinates are each made flat or
// varied by a separate coin toss, so the four combinations all occur and different fills get work.
ToolkitMesh random_shapes(std::mt19937& rng) {
    ToolkitMesh mesh;
    const int shapes = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < shapes; ++s) {
        const Rgba flat = random_colour(rng);
        const bool flat_colour = rng() % 2 == 0;
        const bool flat_uv = rng() % 2 == 0;
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        if (rng() % 2 == 0) {
            float x0 = grid(rng, 20), x1 = grid(rng, 20), y0 = grid(rng, 20), y1 = grid(rng, 20);
            // Sorting the corners keeps the rectangle from being mirrored. Equal draws remain
            // possible and give one without width or height.
            test::add_rect(mesh, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                           std::max(y0, y1), flat);
        } else {
            for (int k = 0; k < 3; ++k) {
                mesh.vertices.push_back(test::vertex_at(grid(rng, 20), grid(rng, 20), flat));
                mesh.indices.push_back(base + k);
            }
        }
        // base was taken before the shape was added, so only the new shape's vertices are changed.
        for (std::size_t v = base; v < mesh.vertices.size(); ++v) {
            ToolkitVertex& vertex = mesh.vertices[v];
            if (!flat_colour) {
                const Rgba c = random_colour(rng);
                vertex.r = c.r, vertex.g = c.g, vertex.b = c.b, vertex.a = c.a;
            }
            if (!flat_uv) {
                vertex.u = static_cast<float>(rng() % 100) / 100;
                vertex.v = static_cast<float>(rng() % 100) / 100;
            }
        }
    }
    return mesh;
}

TEST(RasterizeMesh, ShortcutsWriteWhatTheGeneralFillWrites) {
    std::mt19937 rng(11);
    TextureMap textures;
    for (int round = 0; round < 1500; ++round) {
        const std::uint32_t texel = test::random_premultiplied(rng);
        SamplingOptions options;
        options.magnification = static_cast<std::uint8_t>(rng() % 2);
        // The 3 x 2 texture holds the same texel six times, so differing sample positions or
        // filters cannot change the outcome.
        const TextureUpdate upload{
            {}, std::nullopt, {3, 2, std::vector<std::uint32_t>(6, texel)}, options};
        apply_texture_updates(textures, true, std::span(&upload, 1));
        const ToolkitMesh mesh = random_shapes(rng);
        const std::uint32_t background = test::random_premultiplied(rng);
        Frame reference(24, 24), shortcut(24, 24);
        std::fill(reference.words.begin(), reference.words.end(), background);
        std::fill(shortcut.words.begin(), shortcut.words.end(), background);
        // The clip starts between 0 and 3.875 and ends between 20.125 and 24, so it is never
        // empty. As the shapes stay below 20, it cuts them only at the left and top.
        const ClipBounds clip{grid(rng, 4), grid(rng, 4), 24 - grid(rng, 4), 24 - grid(rng, 4)};
        draw(reference, textures, mesh, clip, {false, false});
        // The rectangle path is on in about half of the rounds, so rectangles also go through the
        // shortcut triangle fills.
        draw(shortcut, textures, mesh, clip, {true, rng() % 2 == 0});
        ASSERT_EQ(shortcut.words, reference.words) << "round " << round;
    }
}

// A pixmap drawn in bands of rows, side by side, must hold the words of one whole draw: the
// fills work every row out from the top, store only the band's, and step the rows above it.
// Random shapes on a texture of varied texels (so that each sample depends on where it falls),
// with stretched pictures among them, at every level and with both sub-pixel precisions.
TEST(RasterizeMesh, BandsOfRowsStoreWhatTheWholeMeshStores) {
    std::mt19937 rng(23);
    TextureMap textures;
    const SimdLevel levels[] = {SimdLevel::Scalar, SimdLevel::Sse41, SimdLevel::Avx2};
    for (int round = 0; round < 1200; ++round) {
        std::vector<std::uint32_t> texels(7 * 5);
        for (std::uint32_t& t : texels) {
            t = test::random_premultiplied(rng);
        }
        SamplingOptions options;
        options.magnification = static_cast<std::uint8_t>(rng() % 2);
        options.minification = options.magnification;
        const TextureUpdate upload{{}, std::nullopt, {7, 5, std::move(texels)}, options};
        apply_texture_updates(textures, true, std::span(&upload, 1));
        ToolkitMesh mesh = random_shapes(rng);
        if (rng() % 2 == 0) {
            // A picture stretched over most of the target: the textured rectangle fill.
            const float x0 = grid(rng, 3), y0 = grid(rng, 3);
            // The far corner lies between 21.125 and 24, so unlike the random shapes this picture
            // can reach the right and bottom of the clip.
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            test::add_rect(mesh, x0, y0, 24.0f - grid(rng, 3), 24.0f - grid(rng, 3),
                           Rgba{255, 255, 255, 255});
            const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (std::size_t v = base; v < mesh.vertices.size(); ++v) {
                mesh.vertices[v].u = uvs[(v - base) % 4][0];
                mesh.vertices[v].v = uvs[(v - base) % 4][1];
            }
        }
        const SimdLevel level = levels[rng() % 3];
        // The skip comes before the remaining draws from rng, so a machine that lacks a level sees
        // other random input in later rounds than one that has it.
        if (!test::has_level(level)) {
            continue;
        }
        const std::uint32_t background = test::random_premultiplied(rng);
        const ClipBounds clip{grid(rng, 4), grid(rng, 4), 24 - grid(rng, 4), 24 - grid(rng, 4)};
        const Switches s{rng() % 4 != 0, rng() % 4 != 0};
        const bool large = rng() % 2 == 0;
        FloatPair min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
        FloatPair max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
        const PreparedMesh prepared = prepare_mesh(true, mesh, 1.0f, min, max);
        // Both frames are drawn from the same prepared mesh, clip, level and switches; only the
        // rows differ, so a mismatch must come from the banding.
        auto draw_rows = [&](Frame& frame, PixelRows rows) {
            if (large) {
                rasterize_mesh_large(level, textures, frame.target(), clip, prepared, s.shortcuts,
                                     0.0f, 0.0f, s.rect, rows);
            } else {
                rasterize_mesh(level, textures, frame.target(), clip, prepared, s.shortcuts, 0.0f,
                               0.0f, s.rect, rows);
            }
        };
        Frame whole(24, 24), banded(24, 24);
        std::fill(whole.words.begin(), whole.words.end(), background);
        std::fill(banded.words.begin(), banded.words.end(), background);
        // An empty PixelRows sets no band and stands for the whole height.
        draw_rows(whole, {});
        std::uint64_t top = 0;
        while (top < 24) {
            // A band is 1 to 10 rows high and cut at 24: from top 20, a draw of 9 would give 30
            // and becomes 24. Each band starts where the last one ended, so no row is blended
            // twice or left out, and top grows every time.
            const std::uint64_t bottom = std::min<std::uint64_t>(24, top + 1 + rng() % 10);
            draw_rows(banded, {top, bottom});
            top = bottom;
        }
        ASSERT_EQ(banded.words, whole.words) << "round " << round;
    }
}

}  // namespace
}  // namespace vm::render

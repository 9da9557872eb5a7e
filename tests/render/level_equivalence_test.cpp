// Every level must write the same words as the scalar form, for any input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include "level_forms.h"
#include "render/pixel.h"
#include "render/sample_run.h"

namespace vm::render {
namespace {

using test::Canvas;
using test::LevelForms;

// A quarter of the values land on pixel corners and a quarter on pixel centres. Plain random
// floats would almost never hit these exact ties, where levels that round or compare differently
// would part.
float random_coordinate(std::mt19937& rng, float low, float high) {
    const float x = std::uniform_real_distribution<float>(low, high)(rng);
    switch (rng() % 4) {
        case 0:
            return std::floor(x);  // on pixel corners
        case 1:
            return std::floor(x) + 0.5f;  // on pixel centres
        default:
            return x;
    }
}

Canvas random_canvas(std::mt19937& rng, std::uint64_t w, std::uint64_t h) {
    Canvas canvas(w, h);
    for (std::uint32_t& word : canvas.words) {
        word = test::random_premultiplied(rng);
    }
    return canvas;
}

// The sides are drawn separately and start at 1, so a texture is never empty and is often not
// square. The options vary the first field, the magnification filter, over two values and the
// third, the wrap mode, over three.
StoredTexture random_texture(std::mt19937& rng, std::uint64_t max_side) {
    const std::uint64_t w = 1 + rng() % max_side;
    const std::uint64_t h = 1 + rng() % max_side;
    std::vector<std::uint32_t> pixels(w * h);
    for (std::uint32_t& p : pixels) {
        p = test::random_premultiplied(rng);
    }
    const SamplingOptions options{static_cast<std::uint8_t>(rng() % 2), 0,
                                  static_cast<std::uint8_t>(rng() % 3), 0};
    return test::make_texture(w, h, std::move(pixels), options);
}

// The start lies in the first half of each axis and the end anywhere from there to the canvas
// edge. At width 40, a start of 19 allows ends from 19 to 40, so an empty clip can occur. Both
// sides of the canvas must be at least 2, or the first remainder would divide by zero.
PixelBounds random_clip(std::mt19937& rng, const Canvas& canvas) {
    const std::uint64_t x0 = rng() % (canvas.width / 2);
    const std::uint64_t y0 = rng() % (canvas.height / 2);
    return {x0, y0, x0 + rng() % (canvas.width - x0 + 1), y0 + rng() % (canvas.height - y0 + 1)};
}

// A triangle with the winding the mesh preparation guarantees.
TriangleInput random_triangle(std::mt19937& rng, const Canvas& canvas) {
    TriangleInput t;
    t.bounds = random_clip(rng, canvas);
    const float w = static_cast<float>(canvas.width);
    const float h = static_cast<float>(canvas.height);
    for (std::size_t k = 0; k < 3; ++k) {
        // Corners may lie up to 8 pixels outside the canvas, so many triangles are cut by its
        // edges.
        t.positions[2 * k] = random_coordinate(rng, -8.0f, w + 8.0f);
        t.positions[2 * k + 1] = random_coordinate(rng, -8.0f, h + 8.0f);
        t.colours[k] = unit_colour_of(test::random_premultiplied(rng));
        // One vertex in eight gets exactly (0, 0), the texture coordinate that flat shapes carry.
        // The others range past 0 and 1 to reach the wrap modes.
        const bool origin = rng() % 8 == 0;
        t.uvs[2 * k] = origin ? 0.0f : std::uniform_real_distribution<float>(-0.3f, 1.3f)(rng);
        t.uvs[2 * k + 1] = origin ? 0.0f : std::uniform_real_distribution<float>(-0.3f, 1.3f)(rng);
    }
    const auto& p = t.positions;
    // Compares the two halves of the cross product of the edges from vertex 0. For (0,0), (0,4),
    // (4,0) it tests 16 > 0 and swaps the last two, giving (0,0), (4,0), (0,4). Colours and
    // texture coordinates must be swapped too, or they would belong to the wrong corner. Triangles
    // without area pass through unswapped.
    if ((p[4] - p[0]) * (p[3] - p[1]) > (p[2] - p[0]) * (p[5] - p[1])) {
        std::swap(t.positions[2], t.positions[4]);
        std::swap(t.positions[3], t.positions[5]);
        std::swap(t.colours[1], t.colours[2]);
        std::swap(t.uvs[2], t.uvs[4]);
        std::swap(t.uvs[3], t.uvs[5]);
    }
    t.bbox = bounding_box(t.positions);
    return t;
}

// Runs one draw on a copy of the canvas at each level and compares the words with the scalar's.
template <typename Draw>
void expect_same_words(const Canvas& start, Draw draw, int case_number) {
    // The scalar form of the same draw is the reference, and each level gets its own copy of the
    // starting canvas because draws blend in place. A failed ASSERT leaves only this function, so
    // the calling test goes on with its next case.
    Canvas expected = start;
    draw(test::SCALAR_FORMS, expected);
    for (const LevelForms& forms : test::available_forms()) {
        Canvas got = start;
        draw(forms, got);
        ASSERT_EQ(got.words, expected.words) << forms.name << ", case " << case_number;
    }
}

TEST(LevelEquivalence, TriangleFillsWriteIdenticalWords) {
    std::mt19937 rng(20261219);
    for (int i = 0; i < 3000; ++i) {
        const Canvas canvas = random_canvas(rng, 40, 32);
        const StoredTexture texture = random_texture(rng, 9);
        const TriangleInput triangle = random_triangle(rng, canvas);
        // The form alternates by case number, not by the triangle's size, so both forms meet small
        // and large triangles. Each is compared with the scalar version of the same form.
        const bool large = i % 2 == 1;
        expect_same_words(
            canvas,
            [&](const LevelForms& forms, Canvas& c) {
                (large ? forms.fill_triangle_large : forms.fill_triangle)(c.target(), texture,
                                                                          triangle);
            },
            i);
    }
}

// A rectangle as the mesh rasteriser hands it over; about half of them map texels one to one.
TriangleInput random_rect(std::mt19937& rng, const Canvas& canvas, const StoredTexture& texture) {
    // The starting corner may lie 4 pixels before the canvas or close to its far edge, and the
    // sides are 1 to 24 whole pixels, so rectangles often hang over a border. Three quarters are
    // bounded by the canvas alone, the rest by a random clip.
    TriangleInput t;
    t.bounds = rng() % 4 == 0 ? random_clip(rng, canvas) : test::whole(canvas);
    const float min_x = random_coordinate(rng, -4.0f, static_cast<float>(canvas.width) - 4.0f);
    const float min_y = random_coordinate(rng, -4.0f, static_cast<float>(canvas.height) - 4.0f);
    const float w = static_cast<float>(1 + rng() % 24);
    const float h = static_cast<float>(1 + rng() % 24);
    t.bbox = {min_x, min_y, min_x + w, min_y + h};
    float umin = std::uniform_real_distribution<float>(-0.2f, 1.0f)(rng);
    float vmin = std::uniform_real_distribution<float>(-0.2f, 1.0f)(rng);
    float umax = std::uniform_real_distribution<float>(umin, 1.2f)(rng);
    float vmax = std::uniform_real_distribution<float>(vmin, 1.2f)(rng);
    // One texel per pixel: the start falls on a texel edge and the span is the rectangle's size
    // over the texture's. On a texture 16 wide, a rectangle 8 wide starting at texel 4 runs from
    // 0.25 to 0.75. The span may pass 1 when the rectangle is larger than what is left of the
    // texture.
    if (rng() % 2 == 0) {
        umin = static_cast<float>(rng() % texture.width) / texture.width_f;
        vmin = static_cast<float>(rng() % texture.height) / texture.height_f;
        umax = umin + w / texture.width_f;
        vmax = vmin + h / texture.height_f;
    }
    // Top-left, top-right and bottom-right corners, with the texture coordinates below in the same
    // order.
    t.positions = {min_x, min_y, min_x + w, min_y, min_x + w, min_y + h};
    t.uvs = {umin, vmin, umax, vmin, umax, vmax};
    // The two colours are drawn independently, so a level that reads the wrong one gives different
    // words.
    t.colour = test::random_premultiplied(rng);
    t.combined = test::random_premultiplied(rng);
    return t;
}

TEST(LevelEquivalence, RectangleFillsWriteIdenticalWords) {
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        const Canvas canvas = random_canvas(rng, 40, 32);
        const StoredTexture texture = random_texture(rng, 40);
        const TriangleInput rect = random_rect(rng, canvas, texture);
        expect_same_words(
            canvas,
            [&](const LevelForms& forms, Canvas& c) {
                // The three fills take turns by case number, 1000 cases each.
                switch (i % 3) {
                    case 0:
                        forms.fill_rect_opaque(c.target(), rect);
                        break;
                    case 1:
                        forms.fill_rect_blend(c.target(), rect);
                        break;
                    default:
                        forms.fill_rect_textured(c.target(), texture, rect);
                }
            },
            i);
    }
}

// Rows of 0 to 9 pixels and a few longer ones at every offset into the buffer, with guard words
// on both sides that no kernel may touch.
TEST(LevelEquivalence, RowKernelsMatchTheScalarFormulaForEveryLength) {
    std::mt19937 rng(77);
    // Three guard words also put the row 12 bytes into the buffer, so it is off a 16-byte boundary
    // whenever the buffer starts on one. Kernels must cope with such rows.
    constexpr std::size_t GUARD = 3;
    const std::uint32_t guard = 0xDEADBEEFu;
    for (int round = 0; round < 400; ++round) {
        // The lengths lie on and around multiples of 4 and 8, so full vector steps, tails and rows
        // shorter than a step all occur; 33 is four steps of eight and one pixel.
        for (std::size_t count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 33}) {
            std::vector<std::uint32_t> start(count + 2 * GUARD, guard);
            std::vector<std::uint32_t> src(count);
            for (std::size_t i = 0; i < count; ++i) {
                start[GUARD + i] = test::random_premultiplied(rng);
                src[i] = test::random_premultiplied(rng);
            }
            const std::uint32_t colour = test::random_premultiplied(rng);
            std::vector<std::uint32_t> solid = start;
            std::vector<std::uint32_t> textured = start;
            for (std::size_t i = 0; i < count; ++i) {
                // The expected words come from the single-pixel functions, not from a row kernel.
                // The textured row multiplies the source by the colour first and blends the
                // product. Guard words stay in both expected rows, so comparing whole vectors also
                // catches a write outside the row.
                solid[GUARD + i] = blend_pixel_over(colour, start[GUARD + i]);
                textured[GUARD + i] =
                    blend_pixel_over(multiply_colours(src[i], colour), start[GUARD + i]);
            }
            for (const LevelForms& forms : test::available_forms()) {
                std::vector<std::uint32_t> row = start;
                forms.blend_row_solid(colour, row.data() + GUARD, count);
                ASSERT_EQ(row, solid)
                    << forms.name << " solid, " << count << std::hex << " " << colour;
                // The solid blend has changed the row, so it is reset before the textured one.
                row = start;
                forms.blend_row_textured(src.data(), count, colour, row.data() + GUARD);
                ASSERT_EQ(row, textured)
                    << forms.name << " textured, " << count << std::hex << " " << colour;
            }
        }
    }
}

// Runs of points through the vector samplers: every word must be sample_texture's, including at
// the points where the scalar sampler takes a shortcut or saturates.
TEST(LevelEquivalence, SampleRunsGiveTheScalarSamplersWords) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    // Texel centres of a 4-wide texture, the origin, signed zeros, edges, far outside, the
    // saturation bounds of the texel index, non-numbers.
    const float specials[] = {0.125f, 0.375f, 0.0f,   -0.0f,         1.0f,    -0.25f, 1.75f,
                              0.5f,   1e10f,  -1e10f, 5.4e8f,        -5.4e8f, inf,    -inf,
                              nan,    1e-30f, 0.3f,   2147483520.0f, 0.9999f};
    std::mt19937 rng(11);
    std::vector<StoredTexture> textures;
    for (std::uint64_t side : {1, 2, 4, 7, 33}) {
        // Height is one more than width, so a sampler that mixes up the two gives other words.
        std::vector<std::uint32_t> pixels(side * (side + 1));
        for (std::uint32_t& p : pixels) {
            p = test::random_premultiplied(rng);
        }
        textures.push_back(test::make_texture(side, side + 1, pixels, {FILTER_LINEAR, 0, 0, 0}));
    }
    textures.push_back(test::make_texture(4, 4, std::vector<std::uint32_t>(16, 0xFF804020u),
                                          {FILTER_NEAREST, 0, 0, 0}));
    textures.push_back(test::make_texture(3, 5, std::vector<std::uint32_t>(15, 0x80402010u),
                                          {FILTER_LINEAR, 0, WRAP_REPEAT, 0}));
    struct Form {
        SimdLevel level;
        SampleRun run;
    };
    // Only the vector levels are listed, since sample_texture itself is the reference.
    const Form forms[] = {{SimdLevel::Sse41, level_kernels(SimdLevel::Sse41).sample_run},
                          {SimdLevel::Avx2, level_kernels(SimdLevel::Avx2).sample_run}};
    // 21 points are five steps of four and one left over, or two steps of eight and five left
    // over.
    constexpr std::size_t COUNT = 21;
    for (int round = 0; round < 3000; ++round) {
        const StoredTexture& texture = textures[rng() % textures.size()];
        auto pick = [&] {
            return rng() % 3 == 0 ? specials[rng() % std::size(specials)]
                                  : std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
        };
        const float u0 = pick(), v0 = pick();
        // Zero steps are frequent because they give runs along a row or column, or on a single
        // point. The other steps can themselves be infinite or not a number, so a run may turn bad
        // after its first point.
        const float du = rng() % 4 == 0 ? 0.0f : pick() / 8,
                    dv = rng() % 2 == 0 ? 0.0f : pick() / 8;
        std::vector<std::uint32_t> expected(COUNT);
        float u = u0, v = v0;
        // The coordinates advance by repeated addition, which rounds at every point. A kernel
        // computing u0 + i * du would round differently and could choose another texel, so it has
        // to reproduce these sums.
        for (std::uint32_t& word : expected) {
            word = sample_texture(texture, u, v);
            u += du;
            v += dv;
        }
        for (const Form& form : forms) {
            if (!test::has_level(form.level)) {
                continue;
            }
            std::vector<std::uint32_t> got(COUNT);
            float fu = u0, fv = v0;
            form.run(texture, fu, fv, du, dv, got.data(), COUNT);
            ASSERT_EQ(got, expected) << "level " << static_cast<int>(form.level) << ", u " << u0
                                     << " + " << du << ", v " << v0 << " + " << dv;
            // Bits are compared because a NaN never equals itself as a float, while 0.0 and -0.0
            // would count as equal.
            ASSERT_TRUE(std::bit_cast<std::uint32_t>(fu) == std::bit_cast<std::uint32_t>(u) &&
                        std::bit_cast<std::uint32_t>(fv) == std::bit_cast<std::uint32_t>(v))
                << "the run leaves u and v one step past its last point";
        }
    }
}

}  // namespace
}  // namespace vm::render

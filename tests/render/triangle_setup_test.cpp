#include "render/triangle_setup.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "render/level_kernels.h"
#include "render_test_support.h"

namespace vm::render {
namespace {

using test::Canvas;
using Pixels = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// The scalar fills; the level tests hold the others to their pixels.
const auto fill_triangle = level_kernels(SimdLevel::Scalar).fill_triangle;
const auto fill_triangle_large = level_kernels(SimdLevel::Scalar).fill_triangle_large;

// The pixels that fill_triangle (or its large form) draws onto an empty canvas.
Pixels drawn(const std::array<float, 6>& positions, bool large = false, std::uint64_t size = 8,
             PixelBounds clip = {0, 0, 8, 8}) {
    Canvas canvas(size, size);
    const StoredTexture texture = test::white_texture();
    const TriangleInput triangle = test::triangle_at(positions, clip);
    if (large) {
        fill_triangle_large(canvas.target(), texture, triangle);
    } else {
        fill_triangle(canvas.target(), texture, triangle);
    }
    Pixels out;
    for (std::uint64_t y = 0; y < size; ++y) {
        for (std::uint64_t x = 0; x < size; ++x) {
            if (canvas.at(x, y) != 0) {
                EXPECT_EQ(canvas.at(x, y), 0xFFFFFFFFu);
                out.insert({x, y});
            }
        }
    }
    return out;
}

Pixels square(std::uint64_t from, std::uint64_t to) {
    Pixels out;
    for (std::uint64_t y = from; y <= to; ++y) {
        for (std::uint64_t x = from; x <= to; ++x) {
            out.insert({x, y});
        }
    }
    return out;
}

TEST(TriangleCoverage, SplitSquareDrawsSharedDiagonalCentresOnce) {
    EXPECT_EQ(drawn({0, 0, 2, 0, 2, 2}), (Pixels{{1, 0}}));
    EXPECT_EQ(drawn({0, 0, 2, 2, 0, 2}), (Pixels{{0, 0}, {0, 1}, {1, 1}}));
}

TEST(TriangleCoverage, SquareOnPixelCentresKeepsRightAndBottomSides) {
    // Both diagonals, both precisions: each pixel 1..4 exactly once, none of row or column 0.
    const std::array<std::array<std::array<float, 6>, 2>, 2> splits{{
        {{{0.5f, 0.5f, 4.5f, 0.5f, 4.5f, 4.5f}, {0.5f, 0.5f, 4.5f, 4.5f, 0.5f, 4.5f}}},
        {{{0.5f, 0.5f, 4.5f, 0.5f, 0.5f, 4.5f}, {4.5f, 0.5f, 4.5f, 4.5f, 0.5f, 4.5f}}},
    }};
    for (bool large : {false, true}) {
        for (const auto& pair : splits) {
            const Pixels a = drawn(pair[0], large);
            const Pixels b = drawn(pair[1], large);
            Pixels both = a;
            both.insert(b.begin(), b.end());
            EXPECT_EQ(both.size(), a.size() + b.size()) << "a centre drawn twice";
            EXPECT_EQ(both, square(1, 4)) << large;
        }
    }
}

TEST(TriangleCoverage, ReversedOrCollinearTrianglesDrawNothing) {
    EXPECT_TRUE(drawn({0, 0, 2, 2, 2, 0}).empty());
    EXPECT_TRUE(drawn({0, 0, 2, 2, 4, 4}).empty());
    EXPECT_TRUE(drawn({1, 1, 1, 1, 1, 1}).empty());
    EXPECT_FALSE(setup_triangle({0, 0, 8, 8}, {0, 0, 2, 2, 2, 0}));
    EXPECT_FALSE(setup_triangle_large({0, 0, 8, 8}, {0, 0, 4, 0, 8, 0}));
}

TEST(TriangleCoverage, CoordinatesAreCutTowardZeroAtTheFixedPointStep) {
    // x = -0.001 counts as 0, so the centre at 0.5 on the left edge stays undrawn as for x = 0.
    EXPECT_EQ(drawn({-0.001f, 0, 2, 2, 0, 2}), drawn({0, 0, 2, 2, 0, 2}));
    // 1/512 is below the 8-bit step: the triangle still reaches the centre (0.5, 0.5) exactly.
    EXPECT_EQ(drawn({0.5f + 1.0f / 512, 0.5f, 3, 0.5f, 3, 3}), drawn({0.5f, 0.5f, 3, 0.5f, 3, 3}));
    // With 2 fractional bits, 0.2 is cut to 0 and 0.3 to 0.25.
    EXPECT_EQ(drawn({0.2f, 0.2f, 2, 0.2f, 2, 2}, true), drawn({0, 0, 2, 0, 2, 2}, true));
    const std::optional<TriangleSetup> fine = setup_triangle({0, 0, 8, 8}, {0.3f, 0, 2, 0, 2, 2});
    const std::optional<TriangleSetup> coarse =
        setup_triangle_large({0, 0, 8, 8}, {0.3f, 0, 2, 0, 2, 2});
    ASSERT_TRUE(fine && coarse);
    // Edge 1 runs from vertex 2 to vertex 0: y_step = step * (X0 - X2).
    EXPECT_EQ(fine->edges.edges[1].y_step, 256 * (76 - 512));
    EXPECT_EQ(coarse->edges.edges[1].y_step, 4 * (1 - 8));
}

TEST(TriangleCoverage, ClipCutsTheTriangleAndLeavesTheRestUntouched) {
    const Pixels full = drawn({0, 0, 8, 0, 8, 8});
    const Pixels clipped = drawn({0, 0, 8, 0, 8, 8}, false, 8, {3, 2, 6, 5});
    Pixels expected;
    for (const auto& p : full) {
        if (p.first >= 3 && p.first < 6 && p.second >= 2 && p.second < 5) {
            expected.insert(p);
        }
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(clipped, expected);
}

TEST(TriangleCoverage, ClipOutsideTheTargetStaysInsideTheBuffer) {
    // The caller's guarantee broken: the clip is larger than the target.
    Canvas canvas(4, 4);
    const StoredTexture texture = test::white_texture();
    const TriangleInput triangle =
        test::triangle_at({-20, -20, 60, -20, -20, 60}, {0, 0, 100, 100});
    fill_triangle(canvas.target(), texture, triangle);
    fill_triangle_large(canvas.target(), texture, triangle);
    EXPECT_EQ(canvas.words, std::vector<std::uint32_t>(16, 0xFFFFFFFFu));
}

TEST(TriangleCoverage, HugeCoordinatesDrawNothing) {
    EXPECT_TRUE(drawn({0, 0, 1e30f, 0, 1e30f, 1e30f}).empty());
    EXPECT_TRUE(drawn({-1e10f, 0, 3, 0, 3, 3}, true).empty());
    EXPECT_FALSE(drawn({-1e5f, -1e5f, 1e5f, -1e5f, 1e5f, 1e5f}, false).empty());
}

TEST(FillTriangle, TintsTheSampledTexelAndBlendsTranslucentPixels) {
    // Texel (x, y) holds x in byte 0 and y in byte 1; texture coordinates are set a quarter
    // texel past each pixel centre, so nearest sampling must give that pixel's own texel.
    std::vector<std::uint32_t> texels(64);
    for (std::uint32_t i = 0; i < 64; ++i) {
        texels[i] = 0xFF000000u | (i / 8) << 8 | (i % 8);
    }
    const StoredTexture texture = test::make_texture(8, 8, texels, {FILTER_NEAREST, 0, 0, 0});
    TriangleInput t = test::triangle_at({-1, -1, 17, -1, -1, 17}, {0, 0, 8, 8});
    const float q = 0.25f / 8;
    t.uvs = {q - 1.0f / 8, q - 1.0f / 8, q + 17.0f / 8, q - 1.0f / 8, q - 1.0f / 8, q + 17.0f / 8};
    for (bool large : {false, true}) {
        Canvas canvas(8, 8, 0xFFFFFFFFu);
        (large ? fill_triangle_large : fill_triangle)(canvas.target(), texture, t);
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 8; ++x) {
                ASSERT_EQ(canvas.at(x, y), 0xFF000000u | y << 8 | x) << x << "," << y;
            }
        }
    }
    // A uniform translucent colour over white, on a white texel.
    TriangleInput flat = test::triangle_at({-1, -1, 17, -1, -1, 17}, {0, 0, 8, 8});
    flat.colours.fill(unit_colour_of(0x80402010u));
    Canvas canvas(8, 8, 0xFFFFFFFFu);
    fill_triangle(canvas.target(), test::white_texture(), flat);
    EXPECT_EQ(canvas.words, std::vector<std::uint32_t>(64, 0xFFBF9F8Fu));
}

TEST(SetupEdges, BiasKeepsDownwardAndLeftwardEdges) {
    // Vertex order 0 (0,0), 1 (4,0), 2 (0,4): edge 0 runs 1 -> 2 (downward), edge 1 runs 2 -> 0
    // (upward), edge 2 runs 0 -> 1 (rightward).
    const EdgeBlock block = setup_edges(0, 0, 4, 0, 0, 4, 0, 0, 1);
    EXPECT_EQ(block.bias, (std::array<std::int8_t, 3>{0, -1, -1}));
    const EdgeBlock left = setup_edges(4, 4, 0, 4, 4, 0, 0, 0, 1);
    EXPECT_EQ(left.bias[2], 0);  // 0 -> 1 runs leftward
    EXPECT_EQ(block.edges[0].x_step, -4);
    EXPECT_EQ(block.edges[0].y_step, -4);
    EXPECT_EQ(block.edges[0].value, 16);  // E0 at vertex 0 is the doubled area
    EXPECT_EQ(block.row_values, (std::array<std::int64_t, 3>{}));
}

TEST(FindRowSpan, EdgeValueZeroIsKeptOnlyWithoutBias) {
    EdgeBlock block;
    block.edges[0].x_step = -256;  // falling: a limit on the right
    block.edges[1].x_step = 0;
    block.edges[2].x_step = 0;
    block.row_values = {0, 5, 5};
    const EdgeDivisors divisors = prepare_edge_divisors(block);
    const std::optional<RowSpan> kept = find_row_span(block, 10, divisors);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->start, 0u);
    EXPECT_EQ(kept->end, 1u);
    block.row_values[0] = 0 + -1;
    EXPECT_FALSE(find_row_span(block, 10, divisors));
}

TEST(FindRowSpan, RisingAndFallingEdgesBoundTheSpan) {
    EdgeBlock block;
    block.edges[0].x_step = 3;   // non-negative from offset ceil(7 / 3) = 3
    block.edges[1].x_step = -5;  // non-negative up to offset floor(26 / 5) = 5
    block.edges[2].x_step = 0;
    block.row_values = {-7, 26, 0};
    const EdgeDivisors divisors = prepare_edge_divisors(block);
    const std::optional<RowSpan> span = find_row_span(block, 100, divisors);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->start, 3u);
    EXPECT_EQ(span->end, 6u);
    block.row_values[0] = -6;  // an exact multiple starts at the quotient itself
    EXPECT_EQ(find_row_span(block, 100, divisors)->start, 2u);
    EXPECT_EQ(find_row_span(block, 4, divisors)->end, 4u);  // cut at the bound width
    EXPECT_FALSE(find_row_span(block, 2, divisors));
    block.row_values[2] = -1;  // negative on an edge that never rises: no pixel
    EXPECT_FALSE(find_row_span(block, 100, divisors));
}

TEST(MakeEdgeDivisor, PowersOfTwoShiftAndOthersUseTheCeilingReciprocal) {
    for (std::uint64_t d : {std::uint64_t{1}, std::uint64_t{256}, std::uint64_t{1} << 40}) {
        const EdgeDivisor divisor = make_edge_divisor(d);
        EXPECT_EQ(divisor.multiplier, 0u) << d;
        EXPECT_EQ(divisor.divisor, d);
        EXPECT_EQ(divide(divisor, 1000000007u), 1000000007u / d);
    }
    const unsigned __int128 third = make_edge_divisor(3).multiplier;
    const unsigned __int128 expected =
        (static_cast<unsigned __int128>(0x5555555555555555u) << 64) | 0x5555555555555556u;
    EXPECT_TRUE(third == expected);
}

TEST(MakeEdgeDivisor, QuotientsAreExactUpToTheLargestWord) {
    const std::uint64_t top = UINT64_MAX;
    const std::uint64_t divisors[] = {3, 7, 255, 1000, 0xFFFFFFFFu, (1ull << 39) - 1, top - 1, top};
    const std::uint64_t numbers[] = {0,    1,    2,           6,          7,       999,
                                     1000, 1001, 0xFFFFFFFFu, 1ull << 63, top - 1, top};
    for (std::uint64_t d : divisors) {
        const EdgeDivisor divisor = make_edge_divisor(d);
        for (std::uint64_t n : numbers) {
            ASSERT_EQ(divide(divisor, n), n / d) << n << " / " << d;
        }
    }
    EXPECT_EQ(divide(make_edge_divisor(3), top), top / 3);
    EXPECT_EQ(divide(make_edge_divisor(7), top), top / 7);
}

TEST(Gradients, InterpolateVertexValuesAndStepLinearly) {
    // A right triangle on pixel centres: vertex 0 at (0.5, 0.5), 1 at (4.5, 0.5), 2 at (0.5, 4.5).
    const std::optional<TriangleSetup> s =
        setup_triangle({0, 0, 8, 8}, {0.5f, 0.5f, 4.5f, 0.5f, 0.5f, 4.5f});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->x0, 0);
    EXPECT_EQ(s->y0, 0);
    const std::array<FloatColour, 3> colours{{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
    const ColourGradient g = compute_colour_gradients(s->edges, colours, s->inv_area);
    // At the centre (0.5, 0.5) every weight is vertex 0's.
    EXPECT_FLOAT_EQ(g.start[0], 1.0f);
    EXPECT_FLOAT_EQ(g.start[1], 0.0f);
    EXPECT_EQ(g.current, g.start);
    EXPECT_FLOAT_EQ(g.dx[0], -0.25f);
    EXPECT_FLOAT_EQ(g.dx[1], 0.25f);
    EXPECT_FLOAT_EQ(g.dy[2], 0.25f);
    EXPECT_FLOAT_EQ(g.dx[3], 0.0f);
    const UvGradient t = compute_uv_gradients(s->edges, {0, 0, 1, 0, 0, 1}, s->inv_area);
    EXPECT_FLOAT_EQ(t.start_u, 0.0f);
    EXPECT_FLOAT_EQ(t.du_dx, 0.25f);
    EXPECT_FLOAT_EQ(t.dv_dy, 0.25f);
    EXPECT_FLOAT_EQ(t.du_dy, 0.0f);
    EXPECT_EQ(t.u, t.start_u);
}

}  // namespace
}  // namespace vm::render

/*
 * Runs prepare_mesh on small hand-made meshes and checks the three things it produces: scaled
 * vertices with packed colours, an index list with one winding, and a box around the positions.
 * The tests go through one helper, which supplies a fresh inside-out box for each call and returns
 * it together with the mesh. Bad indices empty the index list, but the vertices still count
 * towards the box.
 */
#include "render/mesh_prepare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vm::render {
namespace {

ToolkitVertex vertex(float x, float y) {
    return ToolkitVertex{x, y, 0, 0, 0x44, 0x33, 0x22, 0x11};
}

// The box starts with min above max because prepare_mesh widens what it is given; starting at zero
// would wrongly pull the origin into it.
struct Prepared {
    PreparedMesh mesh;
    FloatPair min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
    FloatPair max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
};

Prepared prepare(const ToolkitMesh& mesh, float pixels_per_point = 1.0f, bool swap_rb = true) {
    Prepared p;
    p.mesh = prepare_mesh(swap_rb, mesh, pixels_per_point, p.min, p.max);
    return p;
}

TEST(PrepareMesh, ScalesPositionsAndExchangesRedAndBlue) {
    ToolkitMesh mesh;
    mesh.texture = TextureId{TextureKind::User, 7};
    mesh.indices = {0, 1, 2};
    mesh.vertices = {vertex(1.5f, 3), vertex(4, 3), vertex(1.5f, 5)};
    // Only positions take the scale of 2: x 1.5 becomes 3, while u 0.25 must stay as it is.
    mesh.vertices[0].u = 0.25f;
    mesh.vertices[0].v = 0.75f;
    const Prepared p = prepare(mesh, 2.0f);
    EXPECT_EQ(p.mesh.texture, mesh.texture);
    ASSERT_EQ(p.mesh.vertices.size(), 3u);
    EXPECT_EQ(p.mesh.vertices[0].x, 3.0f);
    EXPECT_EQ(p.mesh.vertices[0].y, 6.0f);
    EXPECT_EQ(p.mesh.vertices[0].u, 0.25f);
    EXPECT_EQ(p.mesh.vertices[0].v, 0.75f);
    // Bytes r, g, b, a = 0x44, 0x33, 0x22, 0x11 form the word 0x11223344.
    EXPECT_EQ(p.mesh.vertices[0].colour, 0x11443322u);
    // Without the exchange the word keeps its byte order; with it, 0x44 and 0x22 trade places and
    // green and alpha stay put.
    EXPECT_EQ(prepare(mesh, 2.0f, false).mesh.vertices[0].colour, 0x11223344u);
}

TEST(PrepareMesh, WindsEveryTriangleClockwise) {
    struct Case {
        const char* what;
        float bx, by, cx, cy;
        std::vector<std::uint32_t> expected;
    };
    // The sign of bx * cy - by * cx tells the cases apart: 0 * 0 - 10 * 10 = -100 is turned by
    // swapping the last two indices, 10 * 10 - 0 * 0 = 100 is kept, and 5 * 10 - 5 * 10 = 0 is
    // kept too. With y pointing down, positive means clockwise.
    const Case cases[] = {
        {"counter-clockwise is turned", 0, 10, 10, 0, {0, 2, 1}},
        {"clockwise is kept", 10, 0, 0, 10, {0, 1, 2}},
        {"collinear is kept", 5, 5, 10, 10, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        ToolkitMesh mesh;
        mesh.indices = {0, 1, 2};
        mesh.vertices = {vertex(0, 0), vertex(c.bx, c.by), vertex(c.cx, c.cy)};
        EXPECT_EQ(prepare(mesh).mesh.indices, c.expected) << c.what;
    }
}

TEST(PrepareMesh, BoundsIgnoreNanAndIncludeUnusedVertices) {
    ToolkitMesh mesh;
    mesh.indices = {0, 1, 2};
    // NaN is skipped per coordinate, not per vertex: (NAN, -50) still gives the smallest y and
    // (90, NAN) the largest x. Neither vertex is used by an index.
    mesh.vertices = {vertex(1, 2), vertex(3, 2), vertex(1, 4), vertex(NAN, -50), vertex(90, NAN)};
    const Prepared p = prepare(mesh, 1.0f);
    EXPECT_EQ(p.min.x, 1.0f);
    EXPECT_EQ(p.min.y, -50.0f);
    EXPECT_EQ(p.max.x, 90.0f);
    EXPECT_EQ(p.max.y, 4.0f);
}

TEST(PrepareMesh, BrokenIndexListDrawsNothing) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> indices;
    };
    // The first list begins with a valid triple, yet nothing of it survives: one broken entry
    // rejects the whole list.
    const Case cases[] = {
        {"partial triple", {0, 1, 2, 0}},
        {"index past the vertices", {0, 1, 3}},
    };
    for (const Case& c : cases) {
        ToolkitMesh mesh;
        mesh.indices = c.indices;
        mesh.vertices = {vertex(0, 0), vertex(10, 0), vertex(0, 10)};
        const Prepared p = prepare(mesh);
        EXPECT_TRUE(p.mesh.indices.empty()) << c.what;
        EXPECT_EQ(p.max.x, 10.0f) << c.what;
    }
}

}  // namespace
}  // namespace vm::render

/*
 * Pins the mesh hash to fixed values, checks which parts of a mesh change it, and then ties
 * together two ways to get it. One way runs prepare_mesh and gives the result to hash_mesh; the
 * other runs mix_vertices on the toolkit mesh and gives the mixes to hash_toolkit_mesh. Both must
 * yield the same hash and the same position box for each index list, channel order and scale tried
 * here. The last test holds the vector forms of mix_vertices to the scalar form and passes over
 * levels the processor lacks.
 */
#include "render/mesh_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "render/level_kernels.h"
#include "render_test_support.h"

namespace vm::render {
namespace {

// The texture number stays 0 and the geometry is fixed, so the two hashes pinned in ExampleMeshes
// can differ only through the texture kind.
PreparedMesh example_mesh(TextureKind kind) {
    PreparedMesh m;
    m.texture = TextureId{kind, 0};
    m.indices = {0, 1, 2};
    m.vertices = {{0, 0, 0, 0, 0xFFFFFFFF}, {10, 0, 0, 0, 0xFFFFFFFF}, {0, 20, 0, 0, 0xFFFFFFFF}};
    return m;
}

TEST(Mix32, KnownValues) {
    // Zero maps to itself, which a function returning its argument would also satisfy; the value
    // for 1 pins the mixing.
    EXPECT_EQ(mix32(0), 0u);
    EXPECT_EQ(mix32(1), 0x688990C0u);
}

TEST(HashMesh, ExampleMeshes) {
    EXPECT_EQ(hash_mesh(example_mesh(TextureKind::Managed), 10.5f, 20.5f), 0xD46CE509u);
    EXPECT_EQ(hash_mesh(example_mesh(TextureKind::User), 10.5f, 20.5f), 0x4ED29A9Cu);
}

TEST(HashMesh, CoversWhatTheIndicesUseAndTheSize) {
    const PreparedMesh base = example_mesh(TextureKind::Managed);
    const MeshHash h = hash_mesh(base, 10.5f, 20.5f);

    PreparedMesh unused_vertex = base;
    // The new vertex is number 3 while the indices stop at 2, so a hash that ran over the vertex
    // array instead of the indices would change here.
    unused_vertex.vertices.push_back({99, 99, 1, 1, 0x12345678});
    EXPECT_EQ(hash_mesh(unused_vertex, 10.5f, 20.5f), h) << "a vertex no index uses";

    PreparedMesh moved = base;
    moved.vertices[1].x = 11;
    EXPECT_NE(hash_mesh(moved, 10.5f, 20.5f), h) << "a moved vertex";

    PreparedMesh recoloured = base;
    // Only one bit differs from the base colour, in the top byte: 0xFE against 0xFF.
    recoloured.vertices[2].colour = 0xFEFFFFFF;
    EXPECT_NE(hash_mesh(recoloured, 10.5f, 20.5f), h) << "a vertex colour";

    PreparedMesh other_texture = base;
    other_texture.texture.number = 1;
    EXPECT_NE(hash_mesh(other_texture, 10.5f, 20.5f), h) << "the texture number";

    EXPECT_NE(hash_mesh(base, 11.5f, 20.5f), h) << "the clipped width";
    EXPECT_NE(hash_mesh(base, 10.5f, 21.5f), h) << "the clipped height";
}

// Red comes from the lowest byte: 0xFF102030 gives r 0x30, g 0x20, b 0x10 and a 0xFF.
ToolkitVertex toolkit_vertex(float x, float y, float u, float v, std::uint32_t rgba) {
    return ToolkitVertex{x,
                         y,
                         u,
                         v,
                         static_cast<std::uint8_t>(rgba),
                         static_cast<std::uint8_t>(rgba >> 8),
                         static_cast<std::uint8_t>(rgba >> 16),
                         static_cast<std::uint8_t>(rgba >> 24)};
}

// The cache asks for the key before it knows whether it needs the prepared mesh at all.
TEST(HashToolkitMesh, EqualsTheHashOfThePreparedMesh) {
    const float nan = std::nanf("");
    ToolkitMesh base;
    base.texture = TextureId{TextureKind::User, 7};
    // No case's indices name vertex 4, yet it sets the largest x and the smallest y of the box, so
    // a key path that looked only at indexed vertices would fail the box check. With five
    // vertices, index 5 is the first one out of range.
    base.vertices = {toolkit_vertex(0, 0, 0, 0, 0xFF102030),
                     toolkit_vertex(10, 0, 1, 0, 0x80402010),
                     toolkit_vertex(0, 20, 0, 1, 0xFFFFFFFF), toolkit_vertex(10, 20, 1, 1, 0),
                     toolkit_vertex(99, -5, 0.5f, 0.5f, 0x01020304)};
    base.indices = {0, 1, 2, 1, 3, 2};
    struct Case {
        const char* name;
        std::vector<std::uint32_t> indices;
        // The default 0 is not NaN, so the other cases keep the base position of vertex 2.
        float nan_x_of_vertex_2 = 0;
    };
    const Case cases[] = {
        {"clockwise triples", {0, 1, 2, 1, 3, 2}},
        {"triples the preparation turns round", {0, 2, 1, 2, 3, 1}},
        {"a vertex used by no index", {0, 1, 2}},
        {"a partial triple", {0, 1, 2, 1}},
        {"an index past the vertices", {0, 1, 5}},
        {"a NaN position", {0, 1, 2, 2, 1, 3}, nan},
    };
    for (const Case& c : cases) {
        for (bool swap_rb : {false, true}) {
            for (float ppp : {1.0f, 1.5f, 2.25f}) {
                ToolkitMesh mesh = base;
                mesh.indices = c.indices;
                if (std::isnan(c.nan_x_of_vertex_2)) {
                    mesh.vertices[2].x = c.nan_x_of_vertex_2;
                }
                // The box starts inside out, so the first ordinary position replaces both ends.
                // Both paths need the same start, because they widen the box they are given.
                FloatPair min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
                FloatPair max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
                const PreparedMesh prepared = prepare_mesh(swap_rb, mesh, ppp, min, max);
                FloatPair key_min = {LARGEST_FINITE_F32, LARGEST_FINITE_F32};
                FloatPair key_max = {-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
                // mix_vertices gets a bare pointer, so the vector must already have one slot per
                // vertex. The filler keeps a slot left unwritten from passing as a plausible zero.
                std::vector<std::uint32_t> mixes(mesh.vertices.size(), 0xDEADBEEF);
                mix_vertices(swap_rb, mesh, ppp, key_min, key_max, mixes.data());
                EXPECT_EQ(hash_toolkit_mesh(mesh, ppp, mixes, 10.5f, 20.5f),
                          hash_mesh(prepared, 10.5f, 20.5f))
                    << c.name << ", swap " << swap_rb << ", scale " << ppp;
                EXPECT_TRUE(key_min.x == min.x && key_min.y == min.y && key_max.x == max.x &&
                            key_max.y == max.y)
                    << c.name;
            }
        }
    }
}

// The vector forms mix several vertices at a time; a mesh of every length up to past two
// vectors, with NaN and signed zero positions, must get the scalar form's mixes and box.
TEST(HashToolkitMesh, VectorVertexMixesAreTheScalarOnes) {
    const struct {
        SimdLevel level;
        decltype(&mix_vertices) mix;
    } forms[] = {{SimdLevel::Sse41, level_kernels(SimdLevel::Sse41).mix_vertices},
                 {SimdLevel::Avx2, level_kernels(SimdLevel::Avx2).mix_vertices}};
    std::mt19937 rng(3);
    const float specials[] = {std::nanf(""), -0.0f, 0.0f, 1e30f, -7.25f};
    // An AVX2 register holds eight floats, so 19 vertices are two full registers and three left
    // over. At 0 vertices the box must stay at its inside-out start.
    for (std::size_t count = 0; count <= 19; ++count) {
        ToolkitMesh mesh;
        for (std::size_t i = 0; i < count; ++i) {
            // About one x in five is a special value; y never is, so the two halves of the box see
            // different input.
            const float x = rng() % 5 == 0 ? specials[rng() % 5] : static_cast<float>(rng() % 900);
            mesh.vertices.push_back(toolkit_vertex(x, static_cast<float>(rng() % 700) / 3,
                                                   static_cast<float>(rng() % 64) / 64, 0.5f,
                                                   static_cast<std::uint32_t>(rng())));
        }
        for (bool swap_rb : {false, true}) {
            FloatPair min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
            FloatPair max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
            std::vector<std::uint32_t> expected(count);
            mix_vertices(swap_rb, mesh, 1.25f, min, max, expected.data());
            for (const auto& form : forms) {
                // The kernel pointers may be looked up on any machine, but calling one whose
                // instructions the processor lacks would stop the test program.
                if (!test::has_level(form.level)) {
                    continue;
                }
                FloatPair got_min{LARGEST_FINITE_F32, LARGEST_FINITE_F32};
                FloatPair got_max{-LARGEST_FINITE_F32, -LARGEST_FINITE_F32};
                std::vector<std::uint32_t> got(count);
                form.mix(swap_rb, mesh, 1.25f, got_min, got_max, got.data());
                EXPECT_EQ(got, expected) << count;
                // Comparing bits tells -0.0 from 0.0, which == would not, so the vector forms must
                // also agree on which zero ends up in the box.
                EXPECT_TRUE(
                    std::bit_cast<std::uint64_t>(got_min) == std::bit_cast<std::uint64_t>(min) &&
                    std::bit_cast<std::uint64_t>(got_max) == std::bit_cast<std::uint64_t>(max))
                    << count;
            }
        }
    }
}

}  // namespace
}  // namespace vm::render

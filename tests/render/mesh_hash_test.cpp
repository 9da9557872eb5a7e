#include "render/mesh_hash.h"

#include <gtest/gtest.h>

namespace vm::render {
namespace {

PreparedMesh example_mesh(TextureKind kind) {
    PreparedMesh m;
    m.texture = TextureId{kind, 0};
    m.indices = {0, 1, 2};
    m.vertices = {{0, 0, 0, 0, 0xFFFFFFFF}, {10, 0, 0, 0, 0xFFFFFFFF}, {0, 20, 0, 0, 0xFFFFFFFF}};
    return m;
}

TEST(Mix32, KnownValues) {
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
    unused_vertex.vertices.push_back({99, 99, 1, 1, 0x12345678});
    EXPECT_EQ(hash_mesh(unused_vertex, 10.5f, 20.5f), h) << "a vertex no index uses";

    PreparedMesh moved = base;
    moved.vertices[1].x = 11;
    EXPECT_NE(hash_mesh(moved, 10.5f, 20.5f), h) << "a moved vertex";

    PreparedMesh recoloured = base;
    recoloured.vertices[2].colour = 0xFEFFFFFF;
    EXPECT_NE(hash_mesh(recoloured, 10.5f, 20.5f), h) << "a vertex colour";

    PreparedMesh other_texture = base;
    other_texture.texture.number = 1;
    EXPECT_NE(hash_mesh(other_texture, 10.5f, 20.5f), h) << "the texture number";

    EXPECT_NE(hash_mesh(base, 11.5f, 20.5f), h) << "the clipped width";
    EXPECT_NE(hash_mesh(base, 10.5f, 21.5f), h) << "the clipped height";
}

}  // namespace
}  // namespace vm::render

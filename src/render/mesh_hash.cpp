#include "render/mesh_hash.h"

#include <bit>

namespace vm::render {

namespace {

std::uint32_t mixed_bits(float f) {
    return mix32(std::bit_cast<std::uint32_t>(f));
}

}  // namespace

std::uint32_t mix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

MeshHash hash_mesh(const PreparedMesh& mesh, float clipped_width, float clipped_height) {
    std::uint32_t h = (mixed_bits(clipped_width) ^ MESH_HASH_SEED) * MESH_HASH_PRIME;
    h = (h ^ mixed_bits(clipped_height)) * MESH_HASH_PRIME;
    std::uint32_t t = static_cast<std::uint32_t>(mesh.texture.number);
    if (mesh.texture.kind == TextureKind::User) {
        t += USER_TEXTURE_HASH_OFFSET;
    }
    h = (h ^ mix32(t)) * MESH_HASH_PRIME;
    for (std::uint32_t index : mesh.indices) {
        const MeshVertex& v = mesh.vertices[index];
        h = (h ^ mixed_bits(v.x) ^ mixed_bits(v.y) ^ mixed_bits(v.u) ^ mixed_bits(v.v) ^
             mix32(v.colour)) *
            MESH_HASH_PRIME;
    }
    return (h ^ mix32(static_cast<std::uint32_t>(mesh.indices.size()))) * MESH_HASH_PRIME;
}

}  // namespace vm::render

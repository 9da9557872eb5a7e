/*
 * Computes a mesh's key from its clipped size, texture, vertices in index order and index count.
 * hash_mesh reads a prepared mesh directly. For a toolkit mesh, mix_vertices first hashes each
 * vertex once, and hash_toolkit_mesh then folds those values along the indices without building a
 * prepared mesh; both calls need the same mesh and scale. The two routes share their head, vertex
 * and tail steps, so equal keys depend on the second one repeating the preparation's winding swaps
 * and rejections.
 */
#include "render/mesh_hash.h"

#include <bit>
#include <utility>

namespace vm::render {

// Each step can be undone, since both multipliers are odd, so different inputs never give the same
// output. Zero stays zero.
std::uint32_t mix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

namespace {

std::uint32_t mixed_bits(float f) {
    return mix32(std::bit_cast<std::uint32_t>(f));
}

std::uint32_t head(const TextureId& texture, float clipped_width, float clipped_height) {
    std::uint32_t h = (mixed_bits(clipped_width) ^ MESH_HASH_SEED) * MESH_HASH_PRIME;
    h = (h ^ mixed_bits(clipped_height)) * MESH_HASH_PRIME;
    std::uint32_t t = static_cast<std::uint32_t>(texture.number);
    if (texture.kind == TextureKind::User) {
        t += USER_TEXTURE_HASH_OFFSET;
    }
    return (h ^ mix32(t)) * MESH_HASH_PRIME;
}

// Inlined into the vertex pass of the key, where the call would cost as much as the mixing.
[[gnu::always_inline]] inline std::uint32_t vertex_mix(const MeshVertex& v) {
    return mixed_bits(v.x) ^ mixed_bits(v.y) ^ mixed_bits(v.u) ^ mixed_bits(v.v) ^ mix32(v.colour);
}

std::uint32_t tail(std::uint32_t h, std::size_t index_count) {
    return (h ^ mix32(static_cast<std::uint32_t>(index_count))) * MESH_HASH_PRIME;
}

MeshVertex position_of(const ToolkitVertex& v, float pixels_per_point) {
    MeshVertex out;
    out.x = v.x * pixels_per_point;
    out.y = v.y * pixels_per_point;
    return out;
}

}  // namespace

MeshHash hash_mesh(const PreparedMesh& mesh, float clipped_width, float clipped_height) {
    std::uint32_t h = head(mesh.texture, clipped_width, clipped_height);
    for (std::uint32_t index : mesh.indices) {
        // Multiplying after each xor makes the key depend on vertex order. Indices are not checked
        // here and must lie inside vertices.
        h = (h ^ vertex_mix(mesh.vertices[index])) * MESH_HASH_PRIME;
    }
    return tail(h, mesh.indices.size());
}

// Widens min and max from the values passed in, so the caller sets their start. mixes needs room
// for one word per vertex.
void mix_vertices(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point, FloatPair& min,
                  FloatPair& max, std::uint32_t* mixes) {
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const MeshVertex v = prepared_vertex(swap_rb, mesh.vertices[i], pixels_per_point);
        fold_position(v, min, max);
        mixes[i] = vertex_mix(v);
    }
}

MeshHash hash_toolkit_mesh(const ToolkitMesh& mesh, float pixels_per_point,
                           std::span<const std::uint32_t> mixes, float clipped_width,
                           float clipped_height) {
    const std::uint32_t start = head(mesh.texture, clipped_width, clipped_height);
    const std::vector<std::uint32_t>& indices = mesh.indices;
    // prepare_mesh keeps no index of a mesh with a partial triple or an index past its vertices.
    if (indices.size() % 3 != 0 || mixes.size() != mesh.vertices.size()) {
        return tail(start, 0);
    }
    std::uint32_t h = start;
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        const std::uint32_t a = indices[i];
        std::uint32_t b = indices[i + 1];
        std::uint32_t c = indices[i + 2];
        if (a >= mixes.size() || b >= mixes.size() || c >= mixes.size()) {
            // One bad index discards everything folded so far, giving the key of the same mesh
            // without indices.
            return tail(start, 0);
        }
        const ToolkitVertex* v = mesh.vertices.data();
        if (wound_backwards(position_of(v[a], pixels_per_point),
                            position_of(v[b], pixels_per_point),
                            position_of(v[c], pixels_per_point))) {
            // A backwards triple 0, 1, 2 is folded as 0, 2, 1.
            std::swap(b, c);
        }
        h = (h ^ mixes[a]) * MESH_HASH_PRIME;
        h = (h ^ mixes[b]) * MESH_HASH_PRIME;
        h = (h ^ mixes[c]) * MESH_HASH_PRIME;
    }
    return tail(h, indices.size());
}

}  // namespace vm::render

#pragma once

// The key of the mesh raster cache: a 32-bit hash of a prepared mesh's used vertices, its texture
// id and its clipped size. Equal keys are taken as the same mesh without further comparison.

#include <cstdint>
#include <span>

#include "render/mesh_prepare.h"

namespace vm::render {

using MeshHash = std::uint32_t;

inline constexpr std::uint32_t MESH_HASH_SEED = 0x117697CD;
// Keeps managed texture n and user texture n apart.
inline constexpr std::uint32_t USER_TEXTURE_HASH_OFFSET = 9358476;
inline constexpr std::uint32_t MESH_HASH_PRIME = 16777619;

std::uint32_t mix32(std::uint32_t x);

MeshHash hash_mesh(const PreparedMesh& mesh, float clipped_width, float clipped_height);

// The key of a toolkit mesh without its prepared form, which a cache hit never needs: the same
// value as hash_mesh of prepare_mesh(swap_rb, mesh, pixels_per_point, ...). In two steps, as the
// hash starts with the clipped size, which needs the box of all vertices first.
//
// Step one folds the prepared positions into min and max as prepare_mesh does, and gives each
// vertex the mix of its five prepared fields, in mixes: room for one word per vertex.
void mix_vertices(bool swap_rb, const ToolkitMesh& mesh, float pixels_per_point, FloatPair& min,
                  FloatPair& max, std::uint32_t* mixes);
// That is the scalar form; the vector levels' tables mix 4 or 8 vertices at a time
// (mesh_hash_body.h).
//
// Step two walks the indices in the order prepare_mesh leaves them.
MeshHash hash_toolkit_mesh(const ToolkitMesh& mesh, float pixels_per_point,
                           std::span<const std::uint32_t> mixes, float clipped_width,
                           float clipped_height);

}  // namespace vm::render

#pragma once

// The key of the mesh raster cache: a 32-bit hash of a prepared mesh's used vertices, its texture
// id and its clipped size. Equal keys are taken as the same mesh without further comparison.

#include <cstdint>

#include "render/mesh_prepare.h"

namespace vm::render {

using MeshHash = std::uint32_t;

inline constexpr std::uint32_t MESH_HASH_SEED = 0x117697CD;
// Keeps managed texture n and user texture n apart.
inline constexpr std::uint32_t USER_TEXTURE_HASH_OFFSET = 9358476;
inline constexpr std::uint32_t MESH_HASH_PRIME = 16777619;

std::uint32_t mix32(std::uint32_t x);

MeshHash hash_mesh(const PreparedMesh& mesh, float clipped_width, float clipped_height);

}  // namespace vm::render

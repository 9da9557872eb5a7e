// Fixtures for the mesh rasteriser and frame tests: toolkit meshes built from rectangles and
// triangles, a white texture upload, and a zeroed frame.
#pragma once

#include <cstdint>
#include <vector>

#include "render/frame_input.h"
#include "render/pixel_target.h"
#include "render/texture_store.h"

namespace vm::render::test {

// Colour bytes r, g, b, a.
struct Rgba {
    std::uint8_t r, g, b, a;
};

inline constexpr Rgba OPAQUE_RED{255, 0, 0, 255};
inline constexpr Rgba OPAQUE_GREEN{0, 255, 0, 255};
inline constexpr Rgba HALF_BLUE{0, 0, 128, 128};

inline ToolkitVertex vertex_at(float x, float y, Rgba c, float u = 0.0f, float v = 0.0f) {
    return ToolkitVertex{x, y, u, v, c.r, c.g, c.b, c.a};
}

// Appends a quad as the toolkit tessellates one: indices 0, 1, 2 and 0, 2, 3 over the corners
// top-left, top-right, bottom-right, bottom-left.
inline void add_rect(ToolkitMesh& mesh, float x0, float y0, float x1, float y1, Rgba c) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back(vertex_at(x0, y0, c));
    mesh.vertices.push_back(vertex_at(x1, y0, c));
    mesh.vertices.push_back(vertex_at(x1, y1, c));
    mesh.vertices.push_back(vertex_at(x0, y1, c));
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
        mesh.indices.push_back(base + i);
    }
}

inline ToolkitMesh rect_mesh(float x0, float y0, float x1, float y1, Rgba c,
                             TextureId texture = {}) {
    ToolkitMesh mesh;
    mesh.texture = texture;
    add_rect(mesh, x0, y0, x1, y1, c);
    return mesh;
}

inline ClippedPrimitive primitive(ToolkitMesh mesh, ClipBounds clip = {0, 0, 1e6f, 1e6f}) {
    return ClippedPrimitive{clip, std::move(mesh)};
}

// Managed texture 0, one opaque white texel, as the toolkit's font atlas provides for flat
// shapes.
inline TextureUpdate white_upload(TextureId id = {}) {
    return TextureUpdate{id, std::nullopt, TextureImage{1, 1, {0xFFFFFFFFu}}, {}};
}

struct Frame {
    std::uint64_t width;
    std::uint64_t height;
    std::vector<std::uint32_t> words;

    Frame(std::uint64_t w, std::uint64_t h) : width(w), height(h), words(w * h, 0) {}

    PixelTarget target() { return {words.data(), words.size(), width, height}; }
    std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return words[y * width + x]; }
    void clear() { std::fill(words.begin(), words.end(), 0u); }
};

}  // namespace vm::render::test

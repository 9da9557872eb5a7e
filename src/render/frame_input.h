#pragma once

// What the runner hands the renderer each frame, independent of the GUI toolkit: the clipped
// primitives in paint order. Texture changes come as the texture store's TextureUpdate list and
// a list of freed TextureId.

#include <cstdint>
#include <variant>
#include <vector>

#include "render/texture_store.h"

namespace vm::render {

// The toolkit's vertex: position in points, texture coordinates, colour bytes with alpha
// premultiplied and R first.
struct ToolkitVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
};
static_assert(sizeof(ToolkitVertex) == 20);

struct ToolkitMesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<ToolkitVertex> vertices;
};

// A toolkit paint callback: the renderer has nothing to run it with and draws nothing for it.
struct PaintCallback {};

// A clip rectangle: in points in a ClippedPrimitive, in target pixels for the rasteriser.
struct ClipBounds {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

struct ClippedPrimitive {
    // In points.
    ClipBounds clip;
    std::variant<ToolkitMesh, PaintCallback> content;
};

}  // namespace vm::render

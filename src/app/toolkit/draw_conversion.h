// ImGui's draw lists and font atlas turned into what the software renderer takes.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "render/frame_input.h"
#include "render/texture_store.h"

namespace vm::toolkit {

// c × a / 255 rounded to the nearest integer: ImGui's colours and atlas texels are straight
// alpha, the renderer works in premultiplied alpha.
constexpr std::uint32_t premultiply_channel(std::uint32_t c, std::uint32_t a) {
    return (c * a + 127) / 255;
}

// A word with bytes r, g, b, a (r in byte 0) from straight-alpha channels.
constexpr std::uint32_t premultiplied_word(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                           std::uint32_t a) {
    return premultiply_channel(r, a) | premultiply_channel(g, a) << 8 |
           premultiply_channel(b, a) << 16 | a << 24;
}

// The ImTextureID of a texture: the font atlas (managed 0) is the null id, a user texture its
// number, which is never 0.
ImTextureID imgui_texture_id(const render::TextureId& id);
render::TextureId texture_id_of(ImTextureID id);

// Per draw command a clip rectangle in points and a mesh of the vertices its indices use, with
// the command's vertex offset applied and the colours premultiplied. Commands without indices
// are left out; a user callback becomes a PaintCallback.
std::vector<render::ClippedPrimitive> convert_draw_data(const ImDrawData& data);

// The whole atlas as the upload of managed texture 0, texels premultiplied. The atlas must be
// built and hold only white glyphs (no coloured custom rectangles).
render::TextureUpdate font_atlas_upload(ImFontAtlas& atlas);

}  // namespace vm::toolkit

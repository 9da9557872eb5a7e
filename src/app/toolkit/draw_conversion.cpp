/*
 * Turns an ImGui frame into self-contained meshes and the font atlas into a texture upload. The
 * two meet at managed texture 0: the atlas is uploaded under that id, and draw commands with a
 * null texture id come out naming it. Colours and texels leave here premultiplied.
 */
#include "app/toolkit/draw_conversion.h"

#include <algorithm>
#include <cstdint>

namespace vm::toolkit {

using render::TextureId;
using render::TextureKind;

// The managed number is dropped, so the way back through texture_id_of gives managed 0 whatever it
// was.
ImTextureID imgui_texture_id(const TextureId& id) {
    if (id.kind == TextureKind::Managed) {
        return nullptr;
    }
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id.number));
}

TextureId texture_id_of(ImTextureID id) {
    const auto number = reinterpret_cast<std::uintptr_t>(id);
    if (number == 0) {
        return {TextureKind::Managed, 0};
    }
    return {TextureKind::User, number};
}

std::vector<render::ClippedPrimitive> convert_draw_data(const ImDrawData& data) {
    std::vector<render::ClippedPrimitive> primitives;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // ImGui's clip rectangle is in display coordinates; taking DisplayPos off makes it
            // relative to the display's top left corner.
            const render::ClipBounds clip{
                cmd.ClipRect.x - data.DisplayPos.x, cmd.ClipRect.y - data.DisplayPos.y,
                cmd.ClipRect.z - data.DisplayPos.x, cmd.ClipRect.w - data.DisplayPos.y};
            if (cmd.UserCallback != nullptr) {
                primitives.push_back({clip, render::PaintCallback{}});
                continue;
            }
            if (cmd.ElemCount == 0) {
                continue;
            }
            render::ToolkitMesh mesh;
            mesh.texture = texture_id_of(cmd.GetTexID());
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            // Finds the range of vertices this command uses. With indices 4, 5, 6 and a vertex
            // offset of 100, lo is 104 and hi is 106. ElemCount is not 0 here, so lo ends at or
            // below hi.
            std::uint32_t lo = UINT32_MAX;
            std::uint32_t hi = 0;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                lo = std::min<std::uint32_t>(lo, idx[i] + cmd.VtxOffset);
                hi = std::max<std::uint32_t>(hi, idx[i] + cmd.VtxOffset);
            }
            mesh.vertices.reserve(hi - lo + 1);
            for (std::uint32_t v = lo; v <= hi; ++v) {
                const ImDrawVert& iv = list->VtxBuffer[static_cast<int>(v)];
                const std::uint32_t c = iv.col;
                // Half-transparent red, 255 at alpha 128, becomes 128 at alpha 128.
                const std::uint32_t word =
                    premultiplied_word(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
                mesh.vertices.push_back(render::ToolkitVertex{
                    iv.pos.x, iv.pos.y, iv.uv.x, iv.uv.y, static_cast<std::uint8_t>(word),
                    static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word >> 16),
                    static_cast<std::uint8_t>(word >> 24)});
            }
            mesh.indices.reserve(cmd.ElemCount);
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Rebased on the copied range: in the example above, 4 + 100 - 104 gives 0, the
                // mesh's first vertex.
                mesh.indices.push_back(idx[i] + cmd.VtxOffset - lo);
            }
            primitives.push_back({clip, std::move(mesh)});
        }
    }
    return primitives;
}

render::TextureUpdate font_atlas_upload(ImFontAtlas& atlas) {
    unsigned char* alpha = nullptr;
    int w = 0;
    int h = 0;
    // ImGui keeps ownership of these pixels, so they are copied into the update below.
    atlas.GetTexDataAsAlpha8(&alpha, &w, &h);
    render::TextureUpdate update;
    update.id = {TextureKind::Managed, 0};
    update.image.width = static_cast<std::uint64_t>(w);
    update.image.height = static_cast<std::uint64_t>(h);
    update.image.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Every texel is white at some coverage a: premultiplied, all four bytes are a. Such words
    // read the same in either byte order; they are marked with the frame buffer's, which the
    // program's store keeps, so that storing them needs no pass over the megabytes.
    for (std::size_t i = 0; i < update.image.pixels.size(); ++i) {
        // The multiplication repeats the coverage in each byte: 0x80 becomes 0x80808080.
        update.image.pixels[i] = std::uint32_t{alpha[i]} * 0x01010101u;
    }
    update.image.order = render::TexelOrder::BlueFirst;
    update.options.magnification = render::FILTER_LINEAR;
    update.options.minification = render::FILTER_LINEAR;
    return update;
}

}  // namespace vm::toolkit

/*
 * Runs Dear ImGui draw code in a short-lived context and turns the result into the renderer's
 * input: clipped primitives with premultiplied colours, and the font atlas as an upload.
 * imgui_scene does no drawing itself; it stores its arguments in a closure, and capture_imgui runs
 * when that closure is called. The capture uploads the atlas, runs four passes and converts the
 * draw data of the last one. The draw lists and atlas pixels belong to the context, so both are
 * copied out before it is destroyed.
 */
#include "golden/imgui_scenes.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace vm::golden {

namespace {

using render::ClippedPrimitive;
using render::TextureId;
using render::TextureKind;
using render::ToolkitMesh;
using render::ToolkitVertex;

std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a) {
    // Adding 127 rounds to the nearest value instead of down: c = 3 and a = 128 give (384 + 127) /
    // 255 = 2, where plain division would give 1. At a = 255 the colour comes back unchanged, and
    // at a = 0 it becomes 0.
    return (c * a + 127) / 255;
}

// ImGui packs red in the low byte and alpha in the high one, with colours not yet multiplied by
// alpha. Alpha itself is passed on as it is.
ToolkitVertex vertex_of(const ImDrawVert& v) {
    const std::uint32_t a = v.col >> 24;
    return ToolkitVertex{v.pos.x,
                         v.pos.y,
                         v.uv.x,
                         v.uv.y,
                         static_cast<std::uint8_t>(premultiplied(v.col & 0xFF, a)),
                         static_cast<std::uint8_t>(premultiplied((v.col >> 8) & 0xFF, a)),
                         static_cast<std::uint8_t>(premultiplied((v.col >> 16) & 0xFF, a)),
                         static_cast<std::uint8_t>(a)};
}

// One primitive per draw command, holding only the vertices its indices use.
std::vector<ClippedPrimitive> primitives_of(const ImDrawData& data) {
    std::vector<ClippedPrimitive> out;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // ClipRect holds min x, min y, max x, max y in display space; subtracting DisplayPos
            // makes it relative to the display's top-left corner.
            const render::ClipBounds clip{
                cmd.ClipRect.x - data.DisplayPos.x, cmd.ClipRect.y - data.DisplayPos.y,
                cmd.ClipRect.z - data.DisplayPos.x, cmd.ClipRect.w - data.DisplayPos.y};
            // A callback or empty command still takes its place in the list, so paint order is
            // kept. The user's callback is not called here.
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) {
                out.push_back({clip, render::PaintCallback{}});
                continue;
            }
            // Indices count from VtxOffset, not from the start of the vertex buffer. With
            // VtxOffset 100 and indices 4, 5, 6, lo is 104 and hi 106: three vertices are copied
            // and the indices become 0, 1, 2.
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            std::uint32_t lo = UINT32_MAX;
            std::uint32_t hi = 0;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                lo = std::min<std::uint32_t>(lo, idx[i] + cmd.VtxOffset);
                hi = std::max<std::uint32_t>(hi, idx[i] + cmd.VtxOffset);
            }
            ToolkitMesh mesh;
            // The command's own texture is not read; the font atlas is the one texture a capture
            // uploads.
            mesh.texture = TextureId{TextureKind::Managed, 0};
            for (std::uint32_t v = lo; v <= hi; ++v) {
                mesh.vertices.push_back(vertex_of(list->VtxBuffer[static_cast<int>(v)]));
            }
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                mesh.indices.push_back(idx[i] + cmd.VtxOffset - lo);
            }
            out.push_back({clip, std::move(mesh)});
        }
    }
    return out;
}

}  // namespace

// Works on its own copy, so the caller keeps the unshifted frame. The clip moves with the
// vertices; otherwise a mesh would be cut at a different place in its shape.
std::vector<ClippedPrimitive> shifted_right(std::vector<ClippedPrimitive> primitives) {
    for (ClippedPrimitive& p : primitives) {
        p.clip.min_x += 1.0f;
        p.clip.max_x += 1.0f;
        if (auto* mesh = std::get_if<ToolkitMesh>(&p.content)) {
            for (ToolkitVertex& v : mesh->vertices) {
                v.x += 1.0f;
            }
        }
    }
    return primitives;
}

namespace {

render::TextureUpdate atlas_upload() {
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    render::TextureUpdate update;
    update.image.width = static_cast<std::uint64_t>(w);
    update.image.height = static_cast<std::uint64_t>(h);
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = pixels + 4 * i;
        const std::uint32_t a = p[3];
        // Red goes in the low byte, as in vertex_of's source colours. A white texel with alpha 128
        // becomes 0x80808080.
        update.image.pixels.push_back(premultiplied(p[0], a) | premultiplied(p[1], a) << 8 |
                                      premultiplied(p[2], a) << 16 | a << 24);
    }
    update.options.magnification = render::FILTER_LINEAR;
    update.options.minification = render::FILTER_LINEAR;
    return update;
}

CapturedScene capture_imgui(float width, float height, float pixels_per_point,
                            const std::function<void()>& draw) {
    // CreateContext makes the new context current only if there is none yet, so no other may be
    // current when a capture starts.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {width, height};
    // Without a settings file, window positions saved by an earlier run cannot change the scene.
    io.IniFilename = nullptr;
    CapturedScene scene;
    scene.pixels_per_point = pixels_per_point;
    // For example, 333 points at 1.5 pixels per point give 499 pixels, not 500.
    scene.width = static_cast<std::uint64_t>(std::floor(width * pixels_per_point));
    scene.height = static_cast<std::uint64_t>(std::floor(height * pixels_per_point));
    scene.uploads.push_back(atlas_upload());
    // A few passes first, so that window sizes, scroll bars and opened sections have settled.
    for (int pass = 0; pass < 4; ++pass) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    scene.primitives = primitives_of(*ImGui::GetDrawData());
    scene.shifted = shifted_right(scene.primitives);
    ImGui::DestroyContext(context);
    return scene;
}

}  // namespace

GoldenScene imgui_scene(std::string name, float width, float height, float pixels_per_point,
                        std::function<void()> draw) {
    return GoldenScene{std::move(name),
                       [=] { return capture_imgui(width, height, pixels_per_point, draw); }};
}

// The window can be found only once ShowDemoWindow has created it, and the sections set open here
// are drawn open from the next pass on. A capture therefore needs more than one pass.
void demo_window() {
    ImGui::ShowDemoWindow();
    if (ImGuiWindow* w = ImGui::FindWindowByName("Dear ImGui Demo"); w != nullptr) {
        w->DC.StateStorage->SetInt(w->GetID("Widgets"), 1);
        w->DC.StateStorage->SetInt(w->GetID("Basic"), 1);
    }
}

void filled_windows() {
    ImGui::SetNextWindowPos({10, 10}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({420, 350}, ImGuiCond_Always);
    ImGui::Begin("Journal");
    // Forty lines are taller than the 350-point window, so it gets a scroll bar and clipped text.
    for (int i = 0; i < 40; ++i) {
        ImGui::Text("%02d  Application du correctif sur data.win, fenetre %d de 64...", i, i + 1);
    }
    ImGui::End();

    ImGui::SetNextWindowPos({10, 370}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({420, 360}, ImGuiCond_Always);
    ImGui::Begin("Options");
    bool backup = true;
    bool shortcut = true;
    float volume = 0.6f;
    int method = 0;
    char folder[128] = "/home/joueur/.local/share/Steam/steamapps/common/Vellmoor";
    ImGui::Checkbox("Garder une sauvegarde", &backup);
    ImGui::Checkbox("Raccourci sur le bureau", &shortcut);
    ImGui::RadioButton("Patcher le jeu", &method, 0);
    ImGui::SameLine();
    ImGui::RadioButton("Version complete", &method, 1);
    ImGui::InputText("Dossier", folder, sizeof folder);
    ImGui::SliderFloat("Volume", &volume, 0.0f, 1.0f);
    ImGui::ProgressBar(0.42f, {-1, 0});
    float values[90];
    for (int i = 0; i < 90; ++i) {
        // The curve stays between 0.1 and 0.9, inside the 0 to 1 scale of both plots; the
        // histogram takes the first 40 values.
        values[i] = 0.5f + 0.4f * ImSin(static_cast<float>(i) * 0.2f);
    }
    ImGui::PlotLines("Courbe", values, 90, 0, nullptr, 0.0f, 1.0f, {0, 60});
    ImGui::PlotHistogram("Barres", values, 40, 0, nullptr, 0.0f, 1.0f, {0, 60});
    // EndTable may be called only when BeginTable returned true.
    if (ImGui::BeginTable("jeux", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
        for (int row = 0; row < 6; ++row) {
            ImGui::TableNextRow();
            for (int col = 0; col < 3; ++col) {
                ImGui::TableSetColumnIndex(col);
                ImGui::Text("Jeu %d, colonne %d", row, col);
            }
        }
        ImGui::EndTable();
    }
    ImGui::Button("Installer", {120, 30});
    ImGui::SameLine();
    ImGui::Button("Restaurer", {120, 30});
    ImGui::End();

    ImGui::SetNextWindowPos({440, 10}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({200, 720}, ImGuiCond_Always);
    ImGui::Begin("Couleurs");
    float colour[4] = {0.4f, 0.7f, 0.2f, 0.8f};
    // The part after ## is not shown but still forms the id, which keeps the two pickers apart.
    ImGui::ColorPicker4("##picker", colour);
    float wheel[4] = {0.8f, 0.3f, 0.5f, 1.0f};
    ImGui::ColorPicker4("##wheel", wheel, ImGuiColorEditFlags_PickerHueWheel);
    ImGui::End();
}

}  // namespace vm::golden

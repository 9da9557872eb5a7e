// Scenes of the golden-frame test: the renderer's whole input for one frame and the same frame
// moved by a pixel. A scene is anything that can produce that input deterministically; the ImGui
// scenes here are captured in an ImGui context of their own with a fixed display size, fixed
// frame times and no input, so their meshes depend on nothing but the scene itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render/frame_input.h"
#include "render/texture_store.h"

namespace vm::golden {

struct CapturedScene {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float pixels_per_point = 1.0f;
    std::vector<render::ClippedPrimitive> primitives;
    // The same frame one pixel to the right: every mesh has another key.
    std::vector<render::ClippedPrimitive> shifted;
    // The font atlas, uploaded with the first frame of each renderer.
    std::vector<render::TextureUpdate> uploads;
};

struct GoldenScene {
    // Also the key of its digests: never rename a scene without writing its digests again.
    std::string name;
    std::function<CapturedScene()> capture;
};

// The primitives moved one pixel to the right: every mesh gets another key.
std::vector<render::ClippedPrimitive> shifted_right(
    std::vector<render::ClippedPrimitive> primitives);

// A scene of plain Dear ImGui: draw is called once per pass, between NewFrame and Render, in a
// window of width x height points; the frame is that times pixels_per_point, rounded down.
GoldenScene imgui_scene(std::string name, float width, float height, float pixels_per_point,
                        std::function<void()> draw);

// The scenes of the frame benchmark: ImGui's demo window with its basic widgets open, and the
// same with three windows of text, controls, plots, a table and two colour pickers over it.
void demo_window();
void filled_windows();

}  // namespace vm::golden

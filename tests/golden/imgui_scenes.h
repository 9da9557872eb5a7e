// Dear ImGui frames captured as the renderer's input, for the golden-frame test. Every scene is
// captured in an ImGui context of its own with a fixed display size, fixed frame times and no
// input, so its meshes depend on nothing but the scene itself and the order of the scene list.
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

struct SceneSpec {
    std::string name;
    // Window size in points; the frame is this times pixels_per_point, rounded down.
    float width = 1180.0f;
    float height = 740.0f;
    float pixels_per_point = 1.0f;
    // Called once per ImGui pass, between NewFrame and Render.
    std::function<void()> draw;
};

CapturedScene capture_scene(const SceneSpec& spec);

// The scenes of the frame benchmark: ImGui's demo window with its basic widgets open, and the
// same with three windows of text, controls, plots, a table and two colour pickers over it.
void demo_window();
void filled_windows();

}  // namespace vm::golden

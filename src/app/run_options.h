// What start-up hands the runner: the main window's description and the renderer's switches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/toolkit/window_commands.h"
#include "render/software_renderer.h"

namespace vm::app {

// The window icon: R, G, B, A bytes per pixel, colour premultiplied by alpha (as decode_webp
// gives it), rows top down.
struct IconImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Every field optional: an unset flag takes the window library's default.
struct WindowSettings {
    std::optional<std::string> title;
    std::optional<std::string> app_id;
    // Shared, so that copies of the settings do not copy the pixels.
    std::shared_ptr<const IconImage> icon;
    std::optional<ImVec2> position;  // logical points
    std::optional<ImVec2> inner_size;
    std::optional<ImVec2> min_inner_size;
    std::optional<ImVec2> max_inner_size;
    std::optional<bool> resizable;
    std::optional<bool> decorations;
    std::optional<bool> fullscreen;
    std::optional<bool> visible;
    std::optional<bool> maximized;
    std::optional<bool> transparent;
    std::optional<bool> active;
    std::optional<bool> close_button;
    std::optional<bool> minimize_button;
    std::optional<bool> maximize_button;
    std::optional<bool> mouse_passthrough;
    std::optional<toolkit::WindowLevel> window_level;
};

using RendererSettings = render::RendererSettings;

struct RunOptions {
    WindowSettings window_settings;
    RendererSettings renderer_settings;
};

}  // namespace vm::app

// The program's only window, made on the first resume.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/event_loop.h"
#include "app/run_options.h"
#include "app/runner_error.h"
#include "app/runner_state.h"

namespace vm::app {

inline constexpr const char* FALLBACK_TITLE = "Vellmoor Halvane Patcher";

// What the window is created with: the settings converted, sizes in window units.
struct WindowAttributes {
    std::string title;
    std::optional<ImVec2> inner_size;
    std::optional<ImVec2> min_inner_size;
    std::optional<ImVec2> max_inner_size;
    std::optional<ImVec2> position;
    bool maximized = false;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool fullscreen = false;
    toolkit::WindowLevel window_level = toolkit::WindowLevel::Normal;
};

// Every set field of the settings; unset flags get the window library's defaults. Sizes are
// multiplied by the zoom factor. SDL takes an icon only once the window exists.
WindowAttributes window_attributes(const WindowSettings& settings, float zoom_factor);

// x or y of a window centred on a monitor: the monitor's origin plus half of what the window
// leaves free, 0 when the window is larger.
int centred_offset(int monitor_origin, int monitor_size, int window_size);

// Creates, names, sizes, titles and centres the window and gives it its icon; on failure the
// Starting contents are released.
std::variant<SuspendedState, RunnerError> create_main_window(StartingState starting,
                                                             EventLoop& loop);

}  // namespace vm::app

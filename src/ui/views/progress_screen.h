// The Installing page: what the worker is doing, followed frame by frame.
#pragma once

#include <string>

#include "app/toolkit/layout.h"
#include "app/ui_app.h"

namespace vm::ui {

inline constexpr float PROGRESS_BAR_WIDTH = 500;
inline constexpr float PROGRESS_BAR_HEIGHT = 20;

// Width of the gold fill inside a track of track_width for progress p (clamped to [0, 1]);
// 0 means nothing is filled.
float progress_fill_width(float p, float track_width);
// "40 %": p clamped to [0, 1], times 100, rounded half to even.
std::string progress_percent_text(float p);

void show_progress_screen(toolkit::Area& ui, const app::UiApp& app);

}  // namespace vm::ui

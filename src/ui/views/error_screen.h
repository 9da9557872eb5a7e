// The Error page: the error text, a retry and two ways back.
#pragma once

#include <string_view>

#include "app/toolkit/layout.h"
#include "app/ui_app.h"

namespace vm::ui {

inline constexpr float ERROR_TEXT_WIDTH = 540;
inline constexpr float ERROR_VIEW_MAX_HEIGHT = 120;

struct ErrorScrollSize {
    float view_height;     // what the scroll area shows, in whole points
    float content_height;  // the wrapped text
    float wrap_width;      // narrower by the scroll bar when the text is taller than the view
};

ErrorScrollSize error_scroll_size(std::string_view text, float scrollbar_width);
float error_actions_pad(float width);

struct ErrorRequests {
    bool retry = false;
    bool options = false;
    bool library = false;
};

void show_error_screen(toolkit::Area& ui, const app::UiApp& app);
void show_error_scroll(toolkit::Area& column, std::string_view text);
void show_error_actions(toolkit::Area& row, engine::GameId game, ErrorRequests& requests);

}  // namespace vm::ui

// The frame around every page: the title bar with its window buttons and drag strip, the footer
// with its links, and the central panel with the screen header and the page body.
#pragma once

#include "app/toolkit/layout.h"
#include "app/ui_app.h"
#include "engine/game.h"

namespace vm::ui {

using toolkit::Area;

// The tallest items of the two bars: the drag strip and window buttons, and the footer links.
inline constexpr float TITLE_ROW_HEIGHT = 22.0f;
inline constexpr float FOOTER_ROW_HEIGHT = 20.0f;
// The screen header's row: the step slot is the tallest item.
inline constexpr float HEADER_ROW_HEIGHT = 20.0f;

void show_title_bar(Area& row, const app::OptionalTexture& app_logo);
void show_window_buttons(Area& row);
void show_footer(Area& row, const app::OptionalTexture& chat_icon);
void show_footer_links(Area& row, const app::OptionalTexture& chat_icon);
void show_central_panel(const ImRect& rect, ImDrawList* list, const app::UiApp& app,
                        engine::Screen screen);
void show_screen(Area& area, engine::Screen screen, const app::UiApp& app);
void show_screen_header(Area& row, engine::Screen screen);
void show_step_indicator(Area& slot, engine::Screen screen);

// The step that the indicator lights on a page, 0 to 3.
int active_step(engine::Screen screen);

}  // namespace vm::ui

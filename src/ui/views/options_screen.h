// The Options page: the chosen game on the left, the controls of one install on the right.
#pragma once

#include <string>
#include <string_view>

#include "app/toolkit/layout.h"
#include "app/ui_app.h"
#include "ui/views/options_state.h"

namespace vm::ui {

inline constexpr float LEFT_CONTENT_WIDTH = 224;
inline constexpr float BANNER_HEIGHT = 88;

struct OptionsLayout {
    float right_width;  // R of the formula
    float row_pad;
    float top_space;
    // R as drawn: lowered by what the row would run past the page's right edge once the right
    // frame's margins and the spacing between the row's items are counted.
    float drawn_right_width;
};

// item_spacing: the horizontal spacing the toolkit adds after each item of the row.
OptionsLayout options_layout(float width, float height, float item_spacing);

// The heights of the two frames as their content lays out, margins included, with the style's
// vertical item spacing; the right one for the method the page holds. Only inside a pass (text
// measures need the fonts).
float game_info_frame_height(const OptionsPageState& page, const app::UiApp& app, float spacing);
float install_config_frame_height(const OptionsPageState& page, const app::UiApp& app,
                                  float spacing);

struct FrameHeights {
    float left;
    float right;
};

// The seven bands that fade the bottom of the banner, top to bottom.
std::array<std::uint8_t, 7> banner_fade_alphas();

struct UvSpan {
    ImVec2 uv0;
    ImVec2 uv1;
};
// The part of a texture that fills a rectangle of the given size without distortion.
UvSpan banner_crop(ImVec2 rect_size, ImVec2 texture_size);

// The host of a scheme-and-host address, without port.
std::string download_host(std::string_view server);

void show_options_screen(toolkit::Area& ui, const app::UiApp& app);
// row: as high as the taller frame; each frame is centred on its centre line.
void show_options_columns(toolkit::Area& row, OptionsPageState& page, const app::UiApp& app,
                          const OptionsLayout& layout, FrameHeights heights);
void show_game_info_column(toolkit::Area& column, const OptionsPageState& page,
                           const app::UiApp& app);
void show_game_info_card(toolkit::Area& column, const OptionsPageState& page,
                         const app::UiApp& app);
void show_install_config_column(toolkit::Area& column, OptionsPageState& page,
                                const app::UiApp& app);
void show_install_config(toolkit::Area& column, OptionsPageState& page, const app::UiApp& app);
void show_archive_source_row(toolkit::Area& column, OptionsPageState& page, float item_width);
void show_archive_source(toolkit::Area& row, OptionsPageState& page);
void show_archive_button(toolkit::Area& row, OptionsPageState& page);
void show_location_header(toolkit::Area& row, const OptionsPageState& page);
void show_folder_status(toolkit::Area& row, const OptionsPageState& page);
void show_folder_field_row(toolkit::Area& column, OptionsPageState& page, float item_width);
void show_folder_field(toolkit::Area& row, OptionsPageState& page, float item_width);
void show_browse_button(toolkit::Area& row, OptionsPageState& page);
void show_option_checkboxes(toolkit::Area& row, OptionsPageState& page);
void show_options_nav_row(toolkit::Area& row, OptionsPageState& page);
void show_primary_action_button(toolkit::Area& row, OptionsPageState& page);

}  // namespace vm::ui

// The Finished page: the result the worker recorded, and the ways on from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/toolkit/layout.h"
#include "app/ui_app.h"

namespace vm::ui {

// The folder as the page shows it: whole below 55 bytes, else "..." and the longest tail of at
// most 51 bytes that starts on a code point.
std::string shortened_folder_line(std::string_view full);
// The text behind the folder line (and its tooltip).
std::string folder_line_text(const std::optional<std::filesystem::path>& folder);
// The space that centres n buttons of 148 with gaps of 12 in a row of width.
float success_actions_pad(float width, int buttons);
// The height of the details beside the cover, with the style's vertical item spacing. Only
// inside a pass (text measures need the fonts).
float result_details_height(float spacing);

struct SuccessRequests {
    bool launch = false;
    bool open_folder = false;
    bool reinstall = false;
    bool library = false;
};

void show_success_screen(toolkit::Area& ui, const app::UiApp& app);
void show_result_card(toolkit::Area& column, const app::UiApp& app, engine::GameId game,
                      std::string_view version, const std::optional<std::filesystem::path>& folder);
void show_result_details(toolkit::Area& column, engine::GameId game, std::string_view version,
                         const std::optional<std::filesystem::path>& folder);
void show_success_actions(toolkit::Area& row, engine::ResultKind kind, SuccessRequests& requests);

}  // namespace vm::ui

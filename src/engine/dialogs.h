// The desktop's own tools: a folder picker, the file manager and the web browser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace vm::engine {

std::optional<std::string> pick_game_folder();
Result<void> open_folder(const std::filesystem::path& path);
void open_url(std::string_view address);

}  // namespace vm::engine

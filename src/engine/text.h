// Small text helpers shared by the engine: message templates, UTF-8 checks, trimming.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vm::engine {

// Replaces each "{}" of the template, left to right, by the next argument.
std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> args);

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, each invalid sequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as text: its bytes decoded with utf8_lossy.
std::string path_text(const std::filesystem::path& path);

// Removes Unicode White_Space code points from both ends of UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

// Lower-cases ASCII letters A–Z only.
std::string ascii_lower(std::string_view text);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The system's description of an errno value, the text that fills the "{}" of system failures.
std::string system_error_text(int error);

// A whole file as UTF-8 text; nothing when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vm::engine

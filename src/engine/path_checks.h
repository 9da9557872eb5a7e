// Non-throwing existence checks: an error while asking counts as "not there", which is what every
// caller of the engine wants.
#pragma once

#include <filesystem>

namespace vm::engine {

// True when something exists at the path (a broken symbolic link counts as nothing).
inline bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

inline bool is_existing_directory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace vm::engine

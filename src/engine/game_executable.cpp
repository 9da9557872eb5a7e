#include "engine/game_executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/path_checks.h"
#include "engine/text.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> EXCLUDED_WORDS = {"unins", "crash", "patcher"};

bool is_game_executable_name(const fs::path& name) {
    const std::string extension = name.extension().native();
    // extension() keeps the dot, and gives nothing for a name that starts with its only dot.
    if (extension.size() < 2 || !is_valid_utf8(extension) ||
        !equals_ignore_ascii_case(std::string_view(extension).substr(1), "exe")) {
        return false;
    }
    // ASCII lower case is Unicode lower case as far as these ASCII words go: under the full
    // mapping no other character lower-cases into their letters alone (U+0130 gives "i" and a
    // combining dot, which no word holds).
    const std::string lower = ascii_lower(path_text(name));
    for (const std::string_view word : EXCLUDED_WORDS) {
        if (lower.find(word) != std::string::npos) {
            return false;
        }
    }
    return true;
}

bool is_executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_game_executable(GameId game, const fs::path& folder) {
    for (const std::string_view name : GAME_EXE_NAMES[index_of(game)]) {
        fs::path candidate = folder / name;
        if (path_exists(candidate)) {
            return candidate;
        }
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (is_game_executable_name(it->path().filename())) {
            return it->path();
        }
    }
    return std::nullopt;
}

std::optional<fs::path> find_windows_launcher_path() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    const std::string_view folders = path;
    for (const std::string_view launcher : WINDOWS_LAUNCHERS) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            // An empty entry is the working folder, as for the shell.
            const std::string_view folder = folders.substr(start, end - start);
            std::error_code ec;
            const fs::path candidate =
                fs::absolute(fs::path(folder.empty() ? "." : folder) / launcher, ec);
            if (!ec && is_executable_file(candidate)) {
                return candidate.lexically_normal();
            }
            if (end == folders.size()) {
                break;
            }
            start = end + 1;
        }
    }
    return std::nullopt;
}

}  // namespace vm::engine

/*
 * Looks for each game's folder by building one ordered list of places and searching it by name.
 * Steam libraries come first, then the home folder with some usual sub-folders, then the working
 * directory. For each game the whole list is tried with the exact folder names before any loose
 * match is considered, and a name match counts only when game files are found in that folder or
 * directly below it. File system errors are mostly read as "not there", so an unreadable place
 * does not stop the scan. Separate helpers find the data file inside a folder and choose a default
 * install path.
 */
#include "engine/detection.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/path_checks.h"
#include "engine/text.h"

namespace fs = std::filesystem;

namespace vm::engine {
namespace {

constexpr auto GAME_FOLDER_NAMES = per_game(&GameRecord::folder_names);

constexpr std::array<std::string_view, 5> STEAM_ROOTS = {
    ".steam/steam",
    ".steam/debian-installation",
    ".local/share/Steam",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
    "snap/steam/common/.local/share/Steam",
};

constexpr std::array<std::string_view, 8> HOME_SEARCH_FOLDERS = {
    "Games",   "GOG Games", ".local/share/games", ".local/share/itch/apps",
    "Desktop", "Bureau",    "Downloads",          "Téléchargements",
};

// HOME counts only when it is set and valid UTF-8; otherwise only the working directory is
// searched.
std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home)) {
        return std::nullopt;
    }
    return fs::path(home);
}

// The library list: each path text once, in the order found.
class LibraryList {
  public:
    // Duplicates are judged by path text alone: two spellings of one folder, such as a symbolic
    // link and its target, both stay and are simply searched twice.
    void add(fs::path library) {
        if (seen_.insert(library.native()).second) {
            libraries_.push_back(std::move(library));
        }
    }
    std::vector<fs::path> take() { return std::move(libraries_); }

  private:
    std::unordered_set<std::string> seen_;
    std::vector<fs::path> libraries_;
};

// The value of a `"path"  "…"` line of libraryfolders.vdf, or nothing for any other line.
std::optional<std::string> library_path_value(std::string_view line) {
    constexpr std::string_view KEY = "\"path\"";
    line = trim_whitespace(line);
    if (!line.starts_with(KEY)) {
        return std::nullopt;
    }
    std::string_view value = trim_whitespace(line.substr(KEY.size()));
    // All quotes at both ends go, so a key with an empty quoted value ends up as nothing.
    while (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
    }
    while (!value.empty() && value.back() == '"') {
        value.remove_suffix(1);
    }
    // The file escapes backslashes; a Windows-style library path arrives doubled.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        unescaped.push_back(value[i]);
        // The first backslash of a pair is already stored, so only the second is skipped:
        // C:\\Games becomes C:\Games, while a single backslash is kept.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
            ++i;
        }
    }
    if (unescaped.empty()) {
        return std::nullopt;
    }
    return unescaped;
}

void add_libraries_from_vdf(const fs::path& vdf, LibraryList& libraries) {
    const std::optional<std::string> text = read_utf8_file(vdf);
    if (!text) {
        return;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline is still handled: the rest then becomes empty and the loop
        // ends after it.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (const std::optional<std::string> value = library_path_value(line)) {
            fs::path common = fs::path(*value) / "steamapps" / "common";
            // The file may name libraries on drives that are not present now; those are left out.
            if (path_exists(common)) {
                libraries.add(std::move(common));
            }
        }
    }
}

// The order matters, because the searches stop at the first hit: a copy in a Steam library wins
// over one in the home folder or the working directory. Only the Steam libraries are checked for
// existence and duplicates here; the searches cope with folders that are missing.
std::vector<fs::path> search_folders(const std::optional<fs::path>& home) {
    LibraryList libraries;
    if (home) {
        for (const std::string_view root_name : STEAM_ROOTS) {
            const fs::path root = *home / root_name;
            if (!path_exists(root)) {
                continue;
            }
            if (fs::path common = root / "steamapps" / "common"; path_exists(common)) {
                libraries.add(std::move(common));
            }
            // Both places are read; a library named in each is kept once by the list.
            add_libraries_from_vdf(root / "steamapps" / "libraryfolders.vdf", libraries);
            add_libraries_from_vdf(root / "config" / "libraryfolders.vdf", libraries);
        }
    }
    std::vector<fs::path> folders = libraries.take();
    if (home) {
        folders.push_back(*home);
        for (const std::string_view sub : HOME_SEARCH_FOLDERS) {
            folders.push_back(*home / sub);
        }
    }
    std::error_code ec;
    // Without a readable working directory the list just lacks this entry. It may even be empty,
    // and then no game is found.
    if (fs::path cwd = fs::current_path(ec); !ec) {
        folders.push_back(std::move(cwd));
    }
    return folders;
}

// Calls visit on each entry of the folder in listing order until it returns true; a folder that
// cannot be listed has no entries, and listing stops at the first entry that cannot be read.
template <typename Visit>
bool any_entry(const fs::path& folder, Visit visit) {
    // The error code forms are used for opening and for each step, since a range-based for loop
    // would throw on a failing step.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (visit(*it)) {
            return true;
        }
    }
    return false;
}

// An entry whose type cannot be read counts as no directory.
bool is_directory_entry(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);
}

// The folder itself when it holds game files, else its first sub-folder that does.
std::optional<fs::path> game_in(const fs::path& folder) {
    // The search goes one level down and no further. With several matching sub-folders, the
    // listing order decides, and the file system does not promise any order.
    if (has_game_files(folder)) {
        return folder;
    }
    std::optional<fs::path> found;
    any_entry(folder, [&](const fs::directory_entry& entry) {
        if (is_directory_entry(entry) && has_game_files(entry.path())) {
            found = entry.path();
            return true;
        }
        return false;
    });
    return found;
}

// The folder is the outer loop, so an earlier folder with a later name beats a later folder with
// the first name. A matching directory without game files does not end the search.
std::optional<fs::path> find_by_exact_name(GameId game, const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        for (const std::string_view name : GAME_FOLDER_NAMES[index_of(game)]) {
            const fs::path candidate = folder / name;
            if (!is_existing_directory(candidate)) {
                continue;
            }
            if (std::optional<fs::path> found = game_in(candidate)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<fs::path> find_by_loose_name(GameId game, const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        std::optional<fs::path> found;
        any_entry(folder, [&](const fs::directory_entry& entry) {
            const std::string name = entry.path().filename().native();
            // The name must be valid UTF-8 before it is lowered and matched; the lowering touches
            // ASCII letters only, so accented letters keep their case.
            if (!is_directory_entry(entry) || !is_valid_utf8(name) ||
                !game_record(game).matches_loose_name(ascii_lower(name))) {
                return false;
            }
            // A name that matches but holds no game leaves found empty, and the listing goes on to
            // the next entry.
            found = game_in(entry.path());
            return found.has_value();
        });
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

// This test is wider than find_game_file: a folder with only a runner passes here but has no data
// file there, so a detected folder does not guarantee a data file.
bool has_game_files(const fs::path& folder) {
    return path_exists(folder / "data.win") || path_exists(folder / "assets" / "game.unx") ||
           path_exists(folder / "game.unx") || path_exists(folder / "runner");
}

std::optional<GameFile> find_game_file(const fs::path& folder) {
    // A folder with both data files is taken as a Linux build.
    if (fs::path unx = folder / "assets" / "game.unx"; path_exists(unx)) {
        return GameFile{std::move(unx), true};
    }
    if (fs::path unx = folder / "game.unx"; path_exists(unx)) {
        return GameFile{std::move(unx), true};
    }
    if (fs::path win = folder / "data.win"; path_exists(win)) {
        return GameFile{std::move(win), false};
    }
    return std::nullopt;
}

// Only builds the path; nothing is created or checked. Without a usable HOME it is relative to the
// working directory.
fs::path default_install_dir(GameId game) {
    const std::string_view name = INSTALL_FOLDER_NAMES[index_of(game)];
    if (const std::optional<fs::path> home = home_folder()) {
        return *home / "Games" / name;
    }
    return fs::path("./" + std::string(name));
}

DetectedGames detect_games() {
    // The list is the same for every game, so it is built once per scan.
    const std::vector<fs::path> folders = search_folders(home_folder());
    DetectedGames detected;
    for (const GameId game : ALL_GAMES) {
        std::optional<fs::path> found = find_by_exact_name(game, folders);
        if (!found) {
            found = find_by_loose_name(game, folders);
        }
        detected[index_of(game)] = std::move(found);
    }
    return detected;
}

}  // namespace vm::engine

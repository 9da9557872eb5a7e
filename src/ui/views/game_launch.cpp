#include "ui/views/game_launch.h"

#include <string>
#include <system_error>
#include <vector>

#include "engine/dialogs.h"
#include "engine/launcher.h"
#include "engine/path_checks.h"
#include "engine/process.h"
#include "engine/text.h"

namespace vm::ui {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> WINDOWS_LAUNCHERS = {"umu-run", "wine64", "wine"};

constexpr std::array<std::string_view, 3> EXCLUDED_WORDS = {"unins", "crash", "patcher"};

constexpr std::string_view LAUNCH_FAILED = "Échec du lancement : {}";
constexpr std::string_view LAUNCH_VIA_FAILED = "Échec du lancement via {} : {}";
constexpr std::string_view NO_EXECUTABLE = "Aucun lanceur exécutable trouvé dans ce dossier.";
constexpr std::string_view WINDOWS_BUILD =
    "Version Windows détectée : installez Wine ou ajoutez l'exécutable sur Steam (Proton) pour "
    "le lancer sous Linux.";

bool is_launcher_found(std::string_view name) {
    const Result<CapturedRun> run =
        run_and_capture("which", std::vector<std::string>{std::string(name)});
    return run && run->status.success();
}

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

// The message of a failed start, or nothing once the game runs.
std::optional<std::string> start_game(GameId game, const fs::path& folder) {
    SpawnOptions options;
    options.working_folder = folder;
    if (path_exists(folder / "runner")) {
        setup_linux_launcher(game, folder);
        fs::path program = folder / "run.sh";
        if (path_exists(program)) {
            options.environment = environment_without({"APPIMAGE", "APPDIR", "OWD", "LD_PRELOAD"});
        } else {
            program = folder / "runner";
            options.environment = environment_without({"APPIMAGE", "APPDIR", "OWD"});
        }
        if (Result<void> started = spawn_detached(program.native(), {}, options); !started) {
            return fill_template(LAUNCH_FAILED, {started.error()});
        }
        return std::nullopt;
    }

    const std::optional<fs::path> exe = find_game_executable(game, folder);
    if (!exe) {
        return std::string(NO_EXECUTABLE);
    }
    for (const std::string_view launcher : WINDOWS_LAUNCHERS) {
        if (!is_launcher_found(launcher)) {
            continue;
        }
        options.environment = environment_without({"APPIMAGE", "APPDIR", "OWD"});
        const std::vector<std::string> args = {exe->native()};
        if (Result<void> started = spawn_detached(launcher, args, options); !started) {
            return fill_template(LAUNCH_VIA_FAILED, {launcher, started.error()});
        }
        return std::nullopt;
    }
    (void)open_folder(folder);
    return std::string(WINDOWS_BUILD);
}

}  // namespace

void launch_game(const StateRef& state, GameId game, const fs::path& folder) {
    // The child starts inside the folder: a relative folder would then name the wrong place, both
    // for the program's own path and for the executable handed to a Windows launcher.
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) {
        absolute = folder;
    }
    std::optional<std::string> message = start_game(game, absolute);
    if (message) {
        with_state(state, [&](SharedState& s) {
            s.screen = Screen::Error;
            s.error_text = std::move(*message);
        });
    }
}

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

}  // namespace vm::ui

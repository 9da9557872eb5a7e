/*
 * Starts a game without waiting for it and turns a failure into a message on the Error page.
 * launch_game makes the folder absolute and calls start_game, which tries the Linux build first
 * and otherwise hands the Windows executable to a compatibility launcher. start_game does not
 * touch the shared state: it returns a message, or nothing on success, and launch_game stores that
 * message under the lock.
 */
#include "ui/views/game_launch.h"

#include <string>
#include <system_error>
#include <vector>

#include "engine/dialogs.h"
#include "engine/game_executable.h"
#include "engine/launcher.h"
#include "engine/path_checks.h"
#include "engine/process.h"
#include "engine/text.h"

namespace vm::ui {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LAUNCH_FAILED = "Échec du lancement : {}";
// The placeholders are filled in order: the launcher's name, then the error.
constexpr std::string_view LAUNCH_VIA_FAILED = "Échec du lancement via {} : {}";
constexpr std::string_view NO_EXECUTABLE = "Aucun lanceur exécutable trouvé dans ce dossier.";
constexpr std::string_view WINDOWS_BUILD =
    "Version Windows détectée : installez Wine ou ajoutez l'exécutable sur Steam (Proton) pour "
    "le lancer sous Linux.";

// Relies on the exit status of which. If which itself cannot be run, the launcher counts as not
// found.
bool is_launcher_found(std::string_view name) {
    const engine::Result<engine::CapturedRun> run =
        engine::run_and_capture("which", std::vector<std::string>{std::string(name)});
    return run && run->status.success();
}

// The message of a failed start, or nothing once the game runs.
std::optional<std::string> start_game(engine::GameId game, const fs::path& folder) {
    engine::SpawnOptions options;
    options.working_folder = folder;
    // A file named runner marks a Linux build and takes precedence over a Windows executable in
    // the same folder.
    if (engine::path_exists(folder / "runner")) {
        // Must run before the test for run.sh, which it may prepare. Its outcome is not examined:
        // the presence of the script decides, and without it runner is started directly.
        engine::setup_linux_launcher(game, folder);
        fs::path program = folder / "run.sh";
        if (engine::path_exists(program)) {
            // APPIMAGE, APPDIR and OWD describe the installer's own AppImage run and would mislead
            // a game that inherited them. The script also starts without LD_PRELOAD, which a
            // direct start of runner keeps.
            options.environment =
                engine::environment_without({"APPIMAGE", "APPDIR", "OWD", "LD_PRELOAD"});
        } else {
            program = folder / "runner";
            options.environment = engine::environment_without({"APPIMAGE", "APPDIR", "OWD"});
        }
        if (engine::Result<void> started = engine::spawn_detached(program.native(), {}, options);
            !started) {
            return engine::fill_template(LAUNCH_FAILED, {started.error()});
        }
        return std::nullopt;
    }

    const std::optional<fs::path> exe = engine::find_game_executable(game, folder);
    if (!exe) {
        return std::string(NO_EXECUTABLE);
    }
    for (const std::string_view launcher : engine::WINDOWS_LAUNCHERS) {
        // The first launcher found, in the order of the table, decides the result: if it fails to
        // start, its error is returned and the later ones are not tried.
        if (!is_launcher_found(launcher)) {
            continue;
        }
        options.environment = engine::environment_without({"APPIMAGE", "APPDIR", "OWD"});
        const std::vector<std::string> args = {exe->native()};
        if (engine::Result<void> started = engine::spawn_detached(launcher, args, options);
            !started) {
            return engine::fill_template(LAUNCH_VIA_FAILED, {launcher, started.error()});
        }
        return std::nullopt;
    }
    (void)engine::open_folder(folder);
    // With no launcher installed the folder is opened for the user, and the advice is returned
    // whether or not that worked.
    return std::string(WINDOWS_BUILD);
}

}  // namespace

void launch_game(const engine::StateRef& state, engine::GameId game, const fs::path& folder) {
    // The child starts inside the folder: a relative folder would then name the wrong place, both
    // for the program's own path and for the executable handed to a Windows launcher.
    std::error_code ec;
    // The overload with an error code does not throw; if the current directory cannot be read, the
    // folder is used as given.
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) {
        absolute = folder;
    }
    // Runs outside the lock, because searching for launchers waits for other processes and would
    // hold up every other user of the state.
    std::optional<std::string> message = start_game(game, absolute);
    if (message) {
        engine::with_state(state, [&](engine::SharedState& s) {
            s.screen = engine::Screen::Error;
            s.error_text = std::move(*message);
        });
    }
}

}  // namespace vm::ui

/*
 * Runs the desktop's helper programs and turns their outcome into plain results: the folder picker
 * waits for a printed path, while the file manager and browser are started detached.
 */
#include "engine/dialogs.h"

#include <string>
#include <vector>

#include "engine/process.h"
#include "engine/text.h"

namespace vm::engine {

namespace {

// The folder a dialog program printed, when it ended with status 0 and printed any.
std::optional<std::string> ask_dialog(std::string_view program,
                                      const std::vector<std::string>& args) {
    // A program that cannot run, a non-zero status and blank output all give the same empty
    // result, so callers cannot tell them apart.
    const Result<CapturedRun> run = run_and_capture(program, args);
    if (!run || !run->status.success()) {
        return std::nullopt;
    }
    const std::string text = utf8_lossy(run->out);
    // Trimming removes the newline printed after the path, but also any spaces at the path's own
    // ends.
    std::string chosen(trim_whitespace(text));
    if (chosen.empty()) {
        return std::nullopt;
    }
    return chosen;
}

}  // namespace

std::optional<std::string> pick_game_folder() {
    if (auto chosen = ask_dialog("zenity", {"--file-selection", "--directory",
                                            "--title=Sélectionnez le dossier du jeu"})) {
        return chosen;
    }
    return ask_dialog("kdialog", {"--getexistingdirectory"});
}

Result<void> open_folder(const std::filesystem::path& path) {
    const Result<void> started =
        spawn_detached("xdg-open", std::vector<std::string>{path.string()});
    if (!started) {
        return fail(fill_template("Impossible d'ouvrir le dossier : {}", {started.error()}));
    }
    return success();
}

// A failed start is dropped on purpose: the caller gets no sign of it.
void open_url(std::string_view address) {
    (void)spawn_detached("xdg-open", std::vector<std::string>{std::string(address)});
}

}  // namespace vm::engine

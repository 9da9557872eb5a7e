/*
 * Copies the shared state into a page record, tests the game folder named there, and after drawing
 * merges the edits back and acts on the request flags. The slow work, meaning file tests, digests
 * and dialogs, sits between short locked sections that work on fields in memory. Order matters in
 * the write-back: edits are stored first, then picked paths replace them, and a job starts last,
 * when both are already in the state.
 */
#include "ui/views/options_state.h"

#include <utility>
#include <vector>

#include "engine/detection.h"
#include "engine/dialogs.h"
#include "engine/install_job.h"
#include "engine/path_checks.h"
#include "engine/process.h"
#include "engine/text.h"
#include "engine/translation_status.h"
#include "ui/views/digest_memo.h"

namespace vm::ui {

namespace fs = std::filesystem;

OptionsPageState read_options_state(const engine::StateRef& state) {
    OptionsPageState page = engine::with_state(state, [](const engine::SharedState& s) {
        OptionsPageState copy;
        copy.install_method = s.install_method;
        copy.selected_game = s.selected_game;
        copy.game_folder = s.game_folder;
        copy.install_folder = s.install_folder;
        copy.local_archive = s.local_archive;
        copy.make_backup = s.make_backup;
        copy.make_shortcut = s.make_shortcut;
        copy.force_reinstall = s.force_reinstall;
        // Taken under the same lock as the manifest clone below, so the text and the copy describe
        // one manifest even if another thread replaces it between frames.
        copy.version_text = engine::latest_version(s.manifest, s.selected_game);
        copy.manifest_copy = engine::clone_manifest(s.manifest);
        return copy;
    });
    check_game_folder(page);
    return page;
}

void check_game_folder(OptionsPageState& page) {
    // All three flags are cleared first, so each early return below leaves them false and no
    // result of another folder survives.
    page.folder_valid = false;
    page.translation_current = false;
    page.backup_present = false;
    // An empty path would test the working directory's files instead.
    const std::string_view trimmed = engine::trim_whitespace(page.game_folder);
    if (trimmed.empty()) {
        return;
    }
    const fs::path folder(trimmed);
    page.folder_valid = engine::has_game_files(folder);
    if (!page.folder_valid) {
        return;
    }
    // With any other method translation_current stays false, while folder_valid and backup_present
    // are still worked out.
    if (page.install_method == engine::InstallMethod::PatchExisting) {
        page.translation_current = engine::is_translation_current(
            page.selected_game, folder, page.manifest_copy,
            engine::translated_digests(page.selected_game), remembered_sha256);
    }
    for (const std::string_view name : BACKUP_NAMES) {
        if (engine::path_exists(folder / name)) {
            page.backup_present = true;
            break;
        }
    }
}

void apply_options_state(const engine::StateRef& state, OptionsPageState page) {
    engine::with_state(state, [&](engine::SharedState& s) {
        s.install_method = page.install_method;
        s.game_folder = std::move(page.game_folder);
        s.install_folder = std::move(page.install_folder);
        s.make_backup = page.make_backup;
        s.make_shortcut = page.make_shortcut;
        s.force_reinstall = page.force_reinstall;
    });

    // From here page.game_folder and page.install_folder are moved from and must not be read. A
    // pick lands in the state and reaches the page when the next frame copies it; without a pick,
    // the typed text just stored stays.
    if (page.browse_game_requested) {
        if (std::optional<std::string> folder = engine::pick_game_folder()) {
            engine::with_state(state,
                               [&](engine::SharedState& s) { s.game_folder = std::move(*folder); });
        }
    }
    if (page.browse_install_requested) {
        if (std::optional<std::string> folder = engine::pick_game_folder()) {
            engine::with_state(
                state, [&](engine::SharedState& s) { s.install_folder = std::move(*folder); });
        }
    }
    if (page.archive_requested) {
        pick_local_archive(state);
    }

    // One action at most: with back and install both set, only the screen changes and no worker
    // starts.
    if (page.back_requested) {
        engine::with_state(state,
                           [](engine::SharedState& s) { s.screen = engine::Screen::Library; });
    } else if (page.restore_requested) {
        engine::start_worker(state, engine::JobAction::Restore,
                             "Restauration des fichiers originaux (.bak)...", 0.25f);
    } else if (page.install_requested) {
        engine::start_worker(state, engine::JobAction::Install, "Préparation de l'installation...",
                             0.05f);
    }
}

void pick_local_archive(const engine::StateRef& state) {
    const std::vector<std::string> args = {"--file-selection", "--file-filter=Archives ZIP | *.zip",
                                           "--title=Sélectionnez l'archive ZIP du repack"};
    const engine::Result<engine::CapturedRun> run = engine::run_and_capture("zenity", args);
    // zenity exits with a non-zero status on cancel, so a cancelled dialog leaves here too, with
    // the previous archive kept.
    if (!run || !run->status.success()) {
        return;
    }
    const std::string text = engine::utf8_lossy(run->out);
    // zenity ends its answer with a newline, which would otherwise become part of the path. The
    // view points into text, which must outlive it.
    const std::string_view chosen = engine::trim_whitespace(text);
    if (chosen.empty()) {
        return;
    }
    engine::with_state(state, [&](engine::SharedState& s) { s.local_archive = fs::path(chosen); });
}

}  // namespace vm::ui

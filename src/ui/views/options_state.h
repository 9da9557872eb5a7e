// The Options page's record of one frame and the two steps around its drawing: the copy out of
// the shared state with the check of the chosen game folder before, and after, the write-back of
// the edited fields and the one action the page's buttons asked for. No drawing here: the page
// draws from an OptionsPageState and only edits its fields and sets its request flags.
//
// Each frame of the page:
//   OptionsPageState page = read_options_state(state);
//   ... draw from `page`, edit its fields, set its request flags ...
//   apply_options_state(state, std::move(page));
// Main thread only. The state lock is never held while a file is tested or a dialog runs.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/game.h"
#include "engine/manifest.h"
#include "engine/shared_state.h"

namespace vm::ui {

struct OptionsPageState {
    // Copies of the shared state's fields.
    engine::GameId selected_game = engine::GameId::Vellmoor;
    engine::InstallMethod install_method =
        engine::InstallMethod::PatchExisting;  // edited by the method cards
    std::string game_folder;     // edited by the folder field in PatchExisting, kept as typed
    std::string install_folder;  // edited by the folder field in FullPack, kept as typed
    std::optional<std::filesystem::path> local_archive;
    bool make_backup = true;       // edited by its checkbox
    bool make_shortcut = true;     // edited by its checkbox
    bool force_reinstall = false;  // edited by its checkbox

    // The version the page announces and the manifest it was taken from, copied under the lock.
    std::string version_text;
    std::optional<engine::Manifest> manifest_copy;

    // Filled by check_game_folder from `game_folder`, whatever the method.
    bool folder_valid = false;         // the folder holds a data file or a runner
    bool translation_current = false;  // PatchExisting only: the current translation is there
    bool backup_present = false;       // one of BACKUP_NAMES exists in a valid folder

    // Set by the page's buttons; false at the start of every frame.
    bool browse_game_requested = false;
    bool browse_install_requested = false;
    bool archive_requested = false;
    bool back_requested = false;
    bool restore_requested = false;
    bool install_requested = false;
};

// The backups that make the page offer a restore, relative to the game folder, in the order
// they are tried.
inline constexpr std::array<std::string_view, 5> BACKUP_NAMES = {
    "data.win.bak", "data.win.backup", "assets/game.unx.bak", "assets/game.unx.backup",
    "game.unx.bak"};

// Copies the page's fields in one locked step, then checks the game folder without the lock.
OptionsPageState read_options_state(const engine::StateRef& state);

// Fills folder_valid, translation_current and backup_present. The folder is tested with its
// surrounding white space removed; an empty text tests nothing. The data file's digest is
// remembered by the file's identity, so an unchanged file is read once, not on every frame.
void check_game_folder(OptionsPageState& page);

// After drawing: writes the page's six edited fields back (every frame, texts as typed), runs
// the folder and archive pickers that were asked for, then carries out the first of: back to
// the Library, restore, install.
void apply_options_state(const engine::StateRef& state, OptionsPageState page);

// Asks zenity for a ZIP archive and stores the answer as `local_archive`; a cancelled or failed
// dialog changes nothing.
void pick_local_archive(const engine::StateRef& state);

}  // namespace vm::ui

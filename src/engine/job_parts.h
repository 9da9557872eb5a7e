// What the install job's flows (restore, full pack, patch) share: the job's copy of its inputs,
// its temporary folder, the backup's name, and the common end of a successful install.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/game.h"
#include "engine/manifest.h"
#include "engine/result.h"
#include "engine/shared_state.h"

namespace vm::engine {

// The job's private copy of its inputs, taken in one locked step and never written back.
struct JobInputs {
    GameId game = GameId::Vellmoor;
    InstallMethod install_method = InstallMethod::PatchExisting;
    std::string game_folder;     // trimmed
    std::string install_folder;  // trimmed
    std::optional<std::filesystem::path> local_archive;
    bool make_backup = true;
    bool make_shortcut = true;
    JobAction job_action = JobAction::Install;
    bool force_reinstall = false;
    std::optional<Manifest> manifest;
    std::string version;  // latest version of `game`
};

struct TempDir {
    std::filesystem::path path;
};

// The job's folder: "vm_patcher_<pid>_<job number>" under TMPDIR as the environment holds it
// (empty meaning the working directory), else under "/tmp"; created with its missing parents.
// Each call takes the next number of the process-wide job counter.
Result<TempDir> create_temp_dir();
// Removes the folder and everything in it, ignoring every error.
void release_temp_dir(TempDir dir);

// The common end of a successful full-pack or patch install: launcher, state file, shortcuts,
// result. Without a data file, the folder's own is looked up. A caller that already knows the data
// file's digest (a patch hashes its output as it writes it) gives it, and the file is not read
// again.
void finish_install_success(const StateRef& state, GameId game, std::filesystem::path folder,
                            std::optional<std::filesystem::path> data_file, bool make_shortcut,
                            std::string version, std::string message,
                            std::optional<std::string> data_digest = std::nullopt);

// data.win.bak or game.unx.bak beside the data file.
std::filesystem::path backup_path_of(const std::filesystem::path& data_file);

// Removes the temporaries that a killed backup, restore or decoding of the data file left in the
// game folder: once a backup exists, or the translation is current, no later job would ever write
// under those names again. Plain unlinks: a folder at one of the names stays.
void remove_job_leftovers(const std::filesystem::path& data_file);

}  // namespace vm::engine

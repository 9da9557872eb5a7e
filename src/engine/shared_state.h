// The one record shared by the main thread, the manifest thread and the workers.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/detection.h"
#include "engine/game.h"
#include "engine/manifest.h"

namespace vm::engine {

struct SharedState {
    DetectedGames detected_games;
    std::string game_folder;
    std::string install_folder;
    std::optional<std::filesystem::path> local_archive;
    std::string status_text;
    std::string error_text;
    std::string result_message;
    std::string installed_version;
    std::optional<std::filesystem::path> result_folder;
    std::optional<Manifest> manifest;
    // From the start of the manifest thread to its end (manifest stored, or both mirrors failed).
    bool manifest_fetch_running = false;
    float progress = 0.0f;  // 0..1
    InstallMethod install_method = InstallMethod::PatchExisting;
    bool make_backup = true;
    bool make_shortcut = true;
    bool busy = false;
    JobAction job_action = JobAction::Install;
    bool force_reinstall = false;
    GameId selected_game = GameId::Vellmoor;
    ResultKind result_kind = ResultKind::Installed;
    Screen screen = Screen::Library;
};

// The reference-counted block: the record and the one mutex that guards it.
struct SharedBlock {
    std::mutex mutex;
    // Notified when manifest_fetch_running turns false.
    std::condition_variable manifest_fetch_ended;
    SharedState data;
};

using StateRef = std::shared_ptr<SharedBlock>;

StateRef make_shared_state(SharedState initial);

// Runs f on the record under the lock. Keep f to copies and small assignments.
template <typename F>
decltype(auto) with_state(const StateRef& state, F&& f) {
    std::lock_guard<std::mutex> guard(state->mutex);
    return f(state->data);
}

void set_status(const StateRef& state, std::string_view text, float progress);
void finish_job(const StateRef& state, std::optional<std::filesystem::path> folder, ResultKind kind,
                std::string version, std::string message);
void fail_job(const StateRef& state, std::string message);
void fail_job(const StateRef& state, std::string_view message);
inline void fail_job(const StateRef& state, const char* message) {
    fail_job(state, std::string_view(message));
}

}  // namespace vm::engine

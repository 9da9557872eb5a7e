/*
 * Creates the shared record and applies a job's progress and outcome to it, each change in a
 * single with_state call, so that a reader holding the lock never sees a new screen with the old
 * texts or a stale busy flag.
 */
#include "engine/shared_state.h"

namespace vm::engine {

StateRef make_shared_state(SharedState initial) {
    auto block = std::make_shared<SharedBlock>();
    // No lock needed: no other thread has the block yet.
    block->data = std::move(initial);
    return block;
}

void set_status(const StateRef& state, std::string_view text, float progress) {
    with_state(state, [&](SharedState& s) {
        s.status_text.assign(text);
        s.progress = progress;
    });
}

void finish_job(const StateRef& state, std::optional<std::filesystem::path> folder, ResultKind kind,
                std::string version, std::string message) {
    // Detection scans the disk: never under the lock.
    DetectedGames detected = detect_games();
    with_state(state, [&](SharedState& s) {
        s.detected_games = std::move(detected);
        s.result_folder = std::move(folder);
        s.result_kind = kind;
        s.installed_version = std::move(version);
        s.result_message = std::move(message);
        s.progress = 1.0f;
        s.screen = Screen::Finished;
        s.busy = false;
    });
}

// Progress, status text and the result fields keep their last values; only the screen, the error
// text and busy change.
void fail_job(const StateRef& state, std::string message) {
    with_state(state, [&](SharedState& s) {
        s.screen = Screen::Error;
        s.error_text = std::move(message);
        s.busy = false;
    });
}

void fail_job(const StateRef& state, std::string_view message) { fail_job(state, std::string(message)); }

}  // namespace vm::engine

#include "engine/install_job.h"

#include <system_error>
#include <thread>

#include "engine/folder_lock.h"
#include "engine/full_pack_flow.h"
#include "engine/job_parts.h"
#include "engine/patch_flow.h"
#include "engine/restore_flow.h"
#include "engine/text.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

JobInputs copy_inputs(const SharedState& s) {
    JobInputs inputs;
    inputs.game = s.selected_game;
    inputs.install_method = s.install_method;
    inputs.game_folder = std::string(trim_whitespace(s.game_folder));
    inputs.install_folder = std::string(trim_whitespace(s.install_folder));
    inputs.local_archive = s.local_archive;
    inputs.make_backup = s.make_backup;
    inputs.make_shortcut = s.make_shortcut;
    inputs.job_action = s.job_action;
    inputs.force_reinstall = s.force_reinstall;
    inputs.manifest = clone_manifest(s.manifest);
    inputs.version = latest_version(s.manifest, s.selected_game);
    return inputs;
}

// A job that would download what the manifest chooses (link and digest) must not decide from
// a manifest that has not arrived yet. Restores and local files need no manifest link.
bool needs_network(const JobInputs& inputs, const ReleaseSettings& release) {
    if (inputs.job_action == JobAction::Restore)
        return false;
    if (runs_full_pack(inputs))
        return !local_full_pack_archive(inputs);
    return !has_local_patch(inputs, release);
}

// Waits for the end of the manifest fetch, then takes the manifest and the version it gives.
void wait_for_manifest(const StateRef& state, JobInputs& inputs) {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->manifest_fetch_ended.wait(lock, [&] { return !state->data.manifest_fetch_running; });
    inputs.manifest = clone_manifest(state->data.manifest);
    inputs.version = latest_version(state->data.manifest, inputs.game);
}

}  // namespace

void start_worker(const StateRef& state, JobAction action, std::string_view status,
                  float progress) {
    with_state(state, [&](SharedState& s) {
        s.job_action = action;
        s.busy = true;
        s.progress = progress;
        s.status_text.assign(status);
        s.screen = Screen::Installing;
    });
    try {
        std::thread(install_thread_main, state).detach();
    } catch (...) {
        // Without a worker the Installing page would wait forever.
        std::abort();
    }
}

void install_thread_main(StateRef state) {
    run_install_job(state);
    state.reset();
}

void run_install_job(const StateRef& state, const ReleaseSettings& release) {
    bool manifest_pending = false;
    JobInputs inputs = with_state(state, [&](const SharedState& s) {
        manifest_pending = s.manifest_fetch_running;
        return copy_inputs(s);
    });

    // Held until the job has ended, before anything is touched: a second job on the folder
    // stops here. A full pack's folder has to exist to be held; run_full_pack reports when it
    // cannot be made.
    fs::path job_folder = fs::path(inputs.game_folder);
    if (runs_full_pack(inputs)) {
        job_folder = full_pack_target(inputs);
        std::error_code ignored;
        fs::create_directories(job_folder, ignored);
    }
    Result<FolderLock> folder_lock = lock_folder(job_folder);
    if (!folder_lock) {
        fail_job(state, folder_lock.error());
        return;
    }
    if (manifest_pending && needs_network(inputs, release))
        wait_for_manifest(state, inputs);

    Result<TempDir> temp = create_temp_dir();
    if (!temp) {
        fail_job(state, temp.error());
        return;
    }
    const ProjectInfo* project = find_project(inputs.manifest, inputs.game);

    if (inputs.job_action == JobAction::Restore) {
        run_restore(state, inputs, project, *temp);
    } else if (runs_full_pack(inputs)) {
        run_full_pack(state, inputs, project, *temp, release);
    } else {
        run_patch(state, inputs, project, *temp, release);
    }
    release_temp_dir(std::move(*temp));
}

}  // namespace vm::engine

// The body of the worker thread: one install, restore or retry, from the copy of its inputs to
// the result in the shared state, in a private temporary folder that it removes at the end.
#pragma once

#include <string_view>

#include "engine/release_settings.h"
#include "engine/shared_state.h"

namespace vm::engine {

// Marks the state busy on the Installing page with the given status, then starts a detached
// worker thread. A failure to start the thread ends the process.
void start_worker(const StateRef& state, JobAction action, std::string_view status, float progress);
void install_thread_main(StateRef state);
// `release` lets tests point the job at their own download server and digest tables.
void run_install_job(const StateRef& state,
                     const ReleaseSettings& release = default_release_settings());

}  // namespace vm::engine

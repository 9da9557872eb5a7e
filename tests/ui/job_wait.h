// Jobs that pages start, run for real: a private HOME, TMPDIR and working folder, copies of the
// shared record, and the wait for the worker to end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/scoped_env.h"
#include "engine/shared_state.h"
#include "engine/test_temp_dir.h"

namespace vm::ui::testing {

inline engine::SharedState snapshot(const engine::StateRef& state) {
    return engine::with_state(state, [](const engine::SharedState& s) { return s; });
}

// Ten seconds at most: a job that never ends fails the test instead of hanging it.
inline engine::SharedState wait_for_job(const engine::StateRef& state) {
    for (int i = 0; i < 1000; ++i) {
        const engine::SharedState s = snapshot(state);
        if (!s.busy)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the job never ended";
    return snapshot(state);
}

// A private HOME, TMPDIR and working folder, with an empty folder "vide" beside them.
class PageJobSandbox : public ::testing::Test {
  protected:
    test::TempDir root;
    std::filesystem::path home = root / "home";
    std::filesystem::path empty = root / "vide";
    bool made = std::filesystem::create_directories(home) &&
                std::filesystem::create_directories(empty) &&
                std::filesystem::create_directories(root / "tmp");
    test::ScopedEnv home_env{"HOME", home.string()};
    test::ScopedEnv tmpdir_env{"TMPDIR", (root / "tmp").string()};
    test::ScopedCwd cwd{root.path()};
};

}  // namespace vm::ui::testing

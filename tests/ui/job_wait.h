// Copies of the shared record, and the wait for a worker started by a page to end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/shared_state.h"

namespace vm::ui::testing {

inline SharedState snapshot(const StateRef& state) {
    return with_state(state, [](const SharedState& s) { return s; });
}

// Ten seconds at most: a job that never ends fails the test instead of hanging it.
inline SharedState wait_for_job(const StateRef& state) {
    for (int i = 0; i < 1000; ++i) {
        const SharedState s = snapshot(state);
        if (!s.busy)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the job never ended";
    return snapshot(state);
}

}  // namespace vm::ui::testing

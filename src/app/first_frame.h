#pragma once

// The moment the window first shows a frame, for start-up work that should not compete with it:
// the manifest fetch starts curl, a process of its own whose start (loading its libraries)
// slows the first frame by several milliseconds, while the fetch itself gains nothing from
// starting those milliseconds sooner.

#include <chrono>

namespace vm::app {

// After each frame that reached the window; cheap once the first one did.
void note_frame_presented();

// Returns once a frame has been presented, or after `limit` (a window that never shows one
// must not hold the caller back).
void wait_for_first_frame(std::chrono::milliseconds limit);

}  // namespace vm::app

// Repaint requests of the current pass, sent to the callback that the runner installs.
#pragma once

#include <cstdint>
#include <functional>

namespace vm::toolkit {

// Called with (count of finished passes of the viewport, viewport id, delay in seconds).
using RepaintCallback = std::function<void(std::uint64_t, std::uint64_t, double)>;

// Asks for a repaint of the root viewport after delay seconds. Only inside a pass of a
// GuiContext (gui_context.h); elsewhere it does nothing.
void request_repaint_after(double delay_seconds);

}  // namespace vm::toolkit

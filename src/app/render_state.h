// From the Suspended state to the Running one: surface, input state, fonts, colours and the
// ten pictures.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/runner_state.h"
#include "app/toolkit/gui_context.h"
#include "app/ui_app.h"
#include "engine/shared_state.h"

namespace vm::app {

// Running, or Failed with a Presenter error when the surface cannot be made (everything the
// suspended state held is then released, the window with it).
RunnerState create_render_state(SuspendedState suspended);

// The WebP file decoded and registered under key, sampled nearest or linearly; nothing when it
// does not decode.
std::optional<toolkit::TextureHandle> load_embedded_texture(toolkit::GuiContext& gui,
                                                            const std::string& key,
                                                            std::span<const std::uint8_t> bytes,
                                                            bool nearest);

// The ten embedded pictures in their slots, and the shared state.
UiApp load_ui_app(toolkit::GuiContext& gui, StateRef shared);

}  // namespace vm::app

// From the Suspended state to the Running one: surface, input state, fonts, colours and the
// ten pictures.
#pragma once

#include <array>
#include <future>
#include <optional>
#include <span>
#include <string>

#include "app/runner_state.h"
#include "app/toolkit/gui_context.h"
#include "app/ui_app.h"
#include "app/webp_decode.h"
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

// The ten embedded pictures decoding side by side, each on a thread of its own.
struct PreparedPictures {
    std::array<std::future<std::optional<ColorImage>>, 10> decoded;
};
PreparedPictures prepare_pictures();

// The ten embedded pictures in their slots (registered in slot order), and the shared state.
UiApp load_ui_app(toolkit::GuiContext& gui, StateRef shared,
                  PreparedPictures pictures = prepare_pictures());

}  // namespace vm::app

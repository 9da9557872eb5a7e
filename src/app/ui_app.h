// What the user interface draws from: the ten pictures and the shared state.
#pragma once

#include <array>
#include <optional>

#include "app/toolkit/texture_handle.h"
#include "engine/shared_state.h"

namespace vm::app {

using OptionalTexture = std::optional<toolkit::TextureHandle>;

// An absent handle: the picture could not be decoded; the pages draw without it. Fields are
// released in reverse order, so the shared-state reference goes before the handles.
struct UiApp {
    OptionalTexture background;
    std::array<OptionalTexture, engine::GAME_COUNT> covers;   // indexed by GameId
    std::array<OptionalTexture, engine::GAME_COUNT> banners;  // indexed by GameId
    OptionalTexture walk_sprite;
    OptionalTexture chat_icon;
    OptionalTexture app_logo;
    engine::StateRef shared;
};

}  // namespace vm::app

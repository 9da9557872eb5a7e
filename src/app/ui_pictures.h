// The pictures that start-up hands the runner for the user interface (UiApp), in slot order:
// the background, one cover per game, one banner per game, the walk sprite, the chat icon and
// the app logo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/game.h"
#include "render/texture_store.h"

namespace vm::app {

inline constexpr std::size_t BACKGROUND_SLOT = 0;
inline constexpr std::size_t COVER_SLOT = BACKGROUND_SLOT + 1;
inline constexpr std::size_t BANNER_SLOT = COVER_SLOT + engine::GAME_COUNT;
inline constexpr std::size_t WALK_SPRITE_SLOT = BANNER_SLOT + engine::GAME_COUNT;
inline constexpr std::size_t CHAT_ICON_SLOT = WALK_SPRITE_SLOT + 1;
inline constexpr std::size_t APP_LOGO_SLOT = CHAT_ICON_SLOT + 1;
inline constexpr std::size_t UI_PICTURE_COUNT = APP_LOGO_SLOT + 1;

// Words in the order they tell, alpha premultiplied, rows top down. Not owned: the words must
// outlive the runner, whose texture store reads them where they are when it keeps their order.
struct PictureTexels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint32_t> pixels;
    render::TexelOrder order = render::TexelOrder::RedFirst;
};

// A picture's name in the texture manager, its texels (none: it did not decode, and its slot
// stays empty), and whether it is sampled nearest (pixel art) rather than linearly.
struct UiPicture {
    const char* key = "";
    std::optional<PictureTexels> texels;
    bool nearest = false;
};

using UiPictures = std::array<UiPicture, UI_PICTURE_COUNT>;

}  // namespace vm::app

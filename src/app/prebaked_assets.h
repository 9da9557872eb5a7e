// The program's fonts baked and its pictures decoded once, at build time, by
// tools/prebake_assets.cpp with the code the program would otherwise run at every start
// (target vm_prebaked).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "app/embedded_assets.h"

namespace vm::app {

// font_blob (app/toolkit/font_blob.h) of bake_fonts(program_font_definitions(), 1.0f).
extern const std::span<const std::uint8_t> PREBAKED_FONTS;

// decode_webp of each row of EMBEDDED_TEXTURES with bytes 0 and 2 of every word exchanged (the
// order of the frame buffer, which the program's texture store keeps), in slot order; none
// where it gave nothing.
extern const std::array<std::optional<PictureTexels>, EMBEDDED_TEXTURE_COUNT> PREBAKED_PICTURES;

// decode_webp of APP_ICON_WEBP as it decodes (r in byte 0); none where it gave nothing.
extern const std::optional<PictureTexels> PREBAKED_WINDOW_ICON;

}  // namespace vm::app

// The fonts and pictures the program carries, made at build time by tools/make_fonts.py and
// tools/make_pictures.py and embedded by cmake/Assets.cmake (target vm_assets).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/ui_pictures.h"

namespace vm::app {

// The window icon: WebP, 128 x 128 with alpha.
extern const std::span<const std::uint8_t> APP_ICON_WEBP;

// The proportional and the monospace pixel font: OpenType with CFF outlines, both mapping exactly
// FONT_CODE_POINTS.
extern const std::span<const std::uint8_t> PXL_SANS_OTF;
extern const std::span<const std::uint8_t> PXL_MONO_OTF;

// The 253 code points both fonts map, ascending; the toolkit bakes exactly these.
extern const std::span<const char32_t> FONT_CODE_POINTS;

// One picture of the user interface: its name in the texture manager, its WebP bytes, and
// whether it is sampled nearest (pixel art) rather than linearly.
struct EmbeddedTexture {
    const char* key;
    std::span<const std::uint8_t> bytes;
    bool nearest;
};

// In the user interface's slot order (app/ui_pictures.h): patcher_bg, one cover per game
// (capsule_vm, capsule_vmo, capsule_qo), one banner per game (banner_vm, banner_vmo, banner_qo),
// marrow_walk (nearest), discord, app_logo.
inline constexpr std::size_t EMBEDDED_TEXTURE_COUNT = UI_PICTURE_COUNT;
extern const std::array<EmbeddedTexture, EMBEDDED_TEXTURE_COUNT> EMBEDDED_TEXTURES;

}  // namespace vm::app

// Bytes the launcher writes into a game folder, embedded at build time (tools/embed_bytes.py).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/game.h"

namespace vm::engine {

// The i386 shared object written unchanged to lib/libgm_wmclass.so.
extern const std::span<const std::uint8_t> PRELOAD_LIBRARY;

// One 64 x 64 icon per game, zlib-compressed, in the format of lib/icon.argb, indexed by GameId.
extern const std::array<std::span<const std::uint8_t>, GAME_COUNT> LAUNCHER_ICONS;

}  // namespace vm::engine

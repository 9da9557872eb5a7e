// Bytes the launcher writes into a game folder, embedded at build time (tools/embed_bytes.py).
#pragma once

#include <cstdint>
#include <span>

namespace vm {

// The i386 shared object written unchanged to lib/libgm_wmclass.so.
extern const std::span<const std::uint8_t> PRELOAD_LIBRARY;

// One 64 x 64 icon per game, zlib-compressed, in the format of lib/icon.argb.
extern const std::span<const std::uint8_t> LAUNCHER_ICON_0;
extern const std::span<const std::uint8_t> LAUNCHER_ICON_1;
extern const std::span<const std::uint8_t> LAUNCHER_ICON_2;

}  // namespace vm

// The one-byte enumerations shared by every subsystem; their numbers index the per-game tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vm {

enum class GameId : std::uint8_t { Vellmoor = 0, Ostra = 1, QuarnOstra = 2 };
enum class Screen : std::uint8_t { Library = 0, Options = 1, Installing = 2, Finished = 3, Error = 4 };
enum class ResultKind : std::uint8_t { Installed = 0, AlreadyCurrent = 1, Restored = 2 };
enum class InstallMethod : std::uint8_t { PatchExisting = 0, FullPack = 1 };
enum class JobAction : std::uint8_t { Install = 0, Restore = 1 };

inline constexpr std::size_t GAME_COUNT = 3;
inline constexpr std::array<GameId, GAME_COUNT> ALL_GAMES = {GameId::Vellmoor, GameId::Ostra,
                                                            GameId::QuarnOstra};

constexpr std::size_t index_of(GameId game) { return static_cast<std::size_t>(game); }

inline constexpr std::array<std::string_view, GAME_COUNT> GAME_TITLES = {
    "VELLMOOR", "VELLMOOR OSTRA", "VELLMOOR QUARN & OSTRA"};

}  // namespace vm

// The one-byte enumerations shared by every subsystem; their numbers index the per-game tables.
// What each game is lives in game_records.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vm::engine {

enum class GameId : std::uint8_t { Vellmoor = 0, Ostra = 1, QuarnOstra = 2 };
enum class Screen : std::uint8_t { Library = 0, Options = 1, Installing = 2, Finished = 3, Error = 4 };
enum class ResultKind : std::uint8_t { Installed = 0, AlreadyCurrent = 1, Restored = 2 };
enum class InstallMethod : std::uint8_t { PatchExisting = 0, FullPack = 1 };
enum class JobAction : std::uint8_t { Install = 0, Restore = 1 };

inline constexpr std::size_t GAME_COUNT = 3;
inline constexpr std::array<GameId, GAME_COUNT> ALL_GAMES = [] {
    std::array<GameId, GAME_COUNT> games{};
    for (std::size_t i = 0; i < GAME_COUNT; ++i)
        games[i] = static_cast<GameId>(i);
    return games;
}();

constexpr std::size_t index_of(GameId game) { return static_cast<std::size_t>(game); }

}  // namespace vm::engine

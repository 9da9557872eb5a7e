// Whether a game folder already holds the current translation, and the state file that says so.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/game.h"
#include "engine/manifest.h"

namespace vm::engine {

inline constexpr std::string_view STATE_FILE_NAME = ".vellmoor_fr_state.json";

struct InstallRecord {
    std::string project;
    std::string version;
    std::string sha256;
};

// Digests of data files that already carry the current translation (none for game 0).
std::span<const std::string_view> translated_digests(GameId game);

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path);
bool is_translation_current(GameId game, const std::filesystem::path& folder,
                            const std::optional<Manifest>& manifest);
// The same decision against other known digests, for callers that bring their own release's.
bool is_translation_current(GameId game, const std::filesystem::path& folder,
                            const std::optional<Manifest>& manifest,
                            std::span<const std::string_view> known_digests);
// Whether the state file names this game's translation at the latest version: only then can a
// data file without a known digest be current. Reads no data file.
bool state_file_names_latest(GameId game, const std::filesystem::path& folder,
                             const std::optional<Manifest>& manifest);
// Where the decision takes the data file's digest from: a caller that asks every frame may
// remember digests of files it has already read.
using DigestSource = std::function<std::optional<std::string>(const std::filesystem::path&)>;
bool is_translation_current(GameId game, const std::filesystem::path& folder,
                            const std::optional<Manifest>& manifest,
                            std::span<const std::string_view> known_digests,
                            const DigestSource& digest_of);
void write_state_file(const std::filesystem::path& folder, GameId game, std::string_view version,
                      const std::filesystem::path& data_file);
// The same file for a data file whose digest the caller already has.
void write_state_record(const std::filesystem::path& folder, GameId game, std::string_view version,
                        std::string_view data_digest);

}  // namespace vm::engine

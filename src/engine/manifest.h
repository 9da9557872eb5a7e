// The record form of versions.json: one ProjectInfo per project id.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game.h"

namespace vm {

inline constexpr std::array<std::string_view, GAME_COUNT> PROJECT_IDS = {"vm-fr", "vmo-fr", "qo-fr"};
inline constexpr std::array<std::string_view, GAME_COUNT> DEFAULT_VERSIONS = {"1.8.0", "0.5.0",
                                                                            "2.1.4"};

struct ProjectInfo {
    std::string version;                                 // current translation version
    std::optional<std::string> patch_url;                // patch for a Windows build's data.win
    std::optional<std::string> patch_vanilla_url;        // patch for an untranslated data.win
    std::optional<std::string> patch_linux_url;          // patch for a Linux build's game.unx
    std::optional<std::string> patch_vanilla_linux_url;  // patch for an untranslated game.unx
    std::optional<std::string> patch_update_url;         // patch from an older translation
    std::optional<std::string> repack_url;               // full-pack archive
    std::optional<std::string> repack_linux_url;         // full-pack archive of a Linux build
    std::optional<std::string> assets_url;               // archive of extra assets
    // Digests: absent without their object member, empty when the object has no string sha256.
    std::optional<std::string> patch_sha256;
    std::optional<std::string> patch_linux_sha256;
    std::optional<std::string> patch_vanilla_linux_sha256;

    bool operator==(const ProjectInfo&) const = default;
};

using Manifest = std::unordered_map<std::string, ProjectInfo>;

std::string_view project_id(GameId game);

// The manifest's version of the game (even when empty), else its built-in default.
std::string latest_version(const std::optional<Manifest>& manifest, GameId game);

std::optional<Manifest> clone_manifest(const std::optional<Manifest>& manifest);

// The manifest's entry for the game's project id, if any.
const ProjectInfo* find_project(const std::optional<Manifest>& manifest, GameId game);

}  // namespace vm

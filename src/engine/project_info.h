// One project of versions.json and the map of all of them, apart from the lookups so that the
// game records can name the members that hold each game's links and digests.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace vm::engine {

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

}  // namespace vm::engine

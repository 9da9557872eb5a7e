/*
 * Looks up a game's entry and version by project id, in the given manifest or, failing that, in
 * the built-in defaults.
 */
#include "engine/manifest.h"

namespace vm::engine {

std::string_view project_id(GameId game) { return PROJECT_IDS[index_of(game)]; }

// The pointer leads into the given manifest and is valid only while that entry lives.
const ProjectInfo* find_project(const std::optional<Manifest>& manifest, GameId game) {
    if (!manifest) {
        return nullptr;
    }
    const auto it = manifest->find(std::string(project_id(game)));
    return it == manifest->end() ? nullptr : &it->second;
}

std::string latest_version(const std::optional<Manifest>& manifest, GameId game) {
    if (const ProjectInfo* project = find_project(manifest, game)) {
        return project->version;
    }
    return std::string(DEFAULT_VERSIONS[index_of(game)]);
}

std::optional<Manifest> clone_manifest(const std::optional<Manifest>& manifest) {
    return manifest;
}

}  // namespace vm::engine

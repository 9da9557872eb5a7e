// The manifest thread: versions.json from the mirrors, stored whole in the shared state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/json.h"
#include "engine/shared_state.h"

namespace vm::engine {

// Body of the manifest thread, over the mirror settings.
void fetch_manifest(StateRef state);

// The same over any list of mirrors, tried in order.
void fetch_manifest_from(const StateRef& state, std::span<const std::string_view> urls);

std::optional<std::string> read_patch_sha256(const JsonValue* value);

}  // namespace vm::engine

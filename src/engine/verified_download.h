// Downloads of files that will be executed or loaded (the game's runner, the runtime libraries):
// kept only when their SHA-256 matches the digest pinned in the release settings.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/result.h"
#include "engine/shared_state.h"

namespace vm::engine {

// Downloads like download_with_curl, then compares the file's digest with `pinned_sha256`
// (ignoring ASCII case); a file that does not match, or cannot be hashed, is deleted.
Result<void> download_verified(std::string_view url, const std::filesystem::path& destination,
                               const StateRef& state, float from, float to,
                               std::string_view pinned_sha256);

}  // namespace vm::engine

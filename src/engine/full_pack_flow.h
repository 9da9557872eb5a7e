// The full-pack flow of the install job: the complete translated game unpacked into a new folder.
#pragma once

#include <filesystem>
#include <optional>

#include "engine/job_parts.h"
#include "engine/release_settings.h"

namespace vm::engine {

void run_full_pack(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
                   const TempDir& temp, const ReleaseSettings& release);

// Whether this job installs a full pack rather than patching or restoring a folder.
bool runs_full_pack(const JobInputs& inputs);
// The folder a full pack goes into: the chosen one, else the game's default.
std::filesystem::path full_pack_target(const JobInputs& inputs);
// The archive of a full pack found without the network: the chosen one while it exists, else the
// first of the usual names in ".", then "./downloads".
std::optional<std::filesystem::path> local_full_pack_archive(const JobInputs& inputs);

}  // namespace vm::engine

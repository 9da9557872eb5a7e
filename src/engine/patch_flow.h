// The patch flow of the install job: translating an existing game folder in place.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/job_parts.h"
#include "engine/release_settings.h"

namespace vm::engine {

void run_patch(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
               const TempDir& temp, const ReleaseSettings& release);

// Whether the patch that this job would apply lies in a local folder, so that it downloads no
// patch of the manifest's choosing. True also when the folder holds no data file (the job fails
// before any download).
bool has_local_patch(const JobInputs& inputs, const ReleaseSettings& release);

// Appends every file below `folder` whose name equals `name` ignoring ASCII case, depth first in
// listing order (following symbolic links to folders).
void find_files_named(const std::filesystem::path& folder, std::string_view name,
                      std::vector<std::filesystem::path>& out);

}  // namespace vm::engine

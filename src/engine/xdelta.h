// Applying a VCDIFF patch: decode into a temporary file beside the target, then rename it over.
#pragma once

#include <filesystem>

#include "result.h"

namespace vm {

// Where the decoded target is written before it replaces the target: the target's name with the
// extension "xdelta_tmp", in its folder.
std::filesystem::path xdelta_temporary_path(const std::filesystem::path& target);

// The target may be the source itself.
Result<void> apply_xdelta(const std::filesystem::path& source, const std::filesystem::path& patch,
                          const std::filesystem::path& target);

}  // namespace vm

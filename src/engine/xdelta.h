// Applying a VCDIFF patch: decode into a temporary file beside the target, then rename it over.
#pragma once

#include <filesystem>

#include "result.h"

namespace vm {

// The file the patch is decoded into, beside the target: its extension replaced by "xdelta_tmp".
std::filesystem::path decoding_temporary_of(const std::filesystem::path& target);

// The target may be the source itself.
Result<void> apply_xdelta(const std::filesystem::path& source, const std::filesystem::path& patch,
                          const std::filesystem::path& target);

}  // namespace vm

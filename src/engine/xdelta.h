// Applying a VCDIFF patch: decode into a temporary file beside the target, then rename it over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/result.h"

namespace vm::engine {

// The file the patch is decoded into, beside the target: its extension replaced by "xdelta_tmp".
std::filesystem::path decoding_temporary_of(const std::filesystem::path& target);

// What a successful decode put in place: the target's SHA-256, computed from the bytes as they were
// written (the file renamed into place holds exactly those), none when that computation failed.
struct AppliedPatch {
    std::optional<std::string> target_sha256;
};

// The target may be the source itself.
Result<AppliedPatch> apply_xdelta(const std::filesystem::path& source, const std::filesystem::path& patch,
                          const std::filesystem::path& target);

}  // namespace vm::engine

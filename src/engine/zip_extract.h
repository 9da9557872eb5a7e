// Unpacking a ZIP archive into a folder, refusing entries that would land outside it.
#pragma once

#include <filesystem>
#include <span>

#include "engine/result.h"

namespace vm::engine {

Result<void> extract_zip(const std::filesystem::path& archive,
                         const std::filesystem::path& destination);

// The same, but no entry may write one of the `kept` paths, create it, make a folder of it or
// write below it (a kept folder keeps its content): such an entry is skipped like an unsafe name,
// and the others are extracted. So is an entry whose output is a link that leads nowhere, since
// writing through it would create whatever it names.
Result<void> extract_zip(const std::filesystem::path& archive,
                         const std::filesystem::path& destination,
                         std::span<const std::filesystem::path> kept);

}  // namespace vm::engine

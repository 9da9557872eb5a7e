// Unpacking a ZIP archive into a folder, refusing entries that would land outside it.
#pragma once

#include <filesystem>
#include <span>

#include "result.h"

namespace vm {

Result<void> extract_zip(const std::filesystem::path& archive,
                         const std::filesystem::path& destination);

// The same, but no entry may write one of the `kept` files, create it or make a folder of it:
// such an entry is skipped like an unsafe name, and the others are extracted.
Result<void> extract_zip(const std::filesystem::path& archive,
                         const std::filesystem::path& destination,
                         std::span<const std::filesystem::path> kept);

}  // namespace vm

// Unpacking a ZIP archive into a folder, refusing entries that would land outside it.
#pragma once

#include <filesystem>

#include "result.h"

namespace vm {

Result<void> extract_zip(const std::filesystem::path& archive,
                         const std::filesystem::path& destination);

}  // namespace vm

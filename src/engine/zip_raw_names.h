// The raw entry names of a ZIP archive, read from its central directory. libzip hands names out as
// C strings with any zero byte inside turned into a space; only the raw bytes still show one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vm::engine {

// The names in central-directory order, or nothing when the directory cannot be found or read.
// Reads with pread, so the descriptor's offset stays where it was.
std::optional<std::vector<std::string>> read_raw_entry_names(int fd);

}  // namespace vm::engine

// The data file digest that the Options page needs on every frame, remembered by the file's
// identity: hashing a game's data file takes most of a second, far too long for a frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vm::ui {

// The file's SHA-256 digest as sha256_file_hex gives it. The last one computed is kept with the
// file's device, inode, size, modification and status-change times (to the nanosecond) and
// given again while all of these stay the same; any change to the file reads it again. A file
// changed less than 2 s before it is read is read again at the next call, as the times of a file
// system may be that coarse.
std::optional<std::string> remembered_sha256(const std::filesystem::path& path);

}  // namespace vm::ui

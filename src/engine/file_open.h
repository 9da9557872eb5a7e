// Opening files at names in folders that others can write to: a game folder, HOME. A FIFO or a
// device there would make an open or a read wait forever, and a symbolic link planted at a name we
// write would carry our content to a file outside the folder.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "engine/file_descriptor.h"
#include "engine/result.h"

namespace vm::engine {

// A regular file opened for reading, following a link at the name as any reader does. Anything
// else (FIFO, device, socket, folder) is refused without waiting on it. Errors are French texts or
// the system's description.
Result<FileDescriptor> open_regular_for_reading(const std::filesystem::path& path);

// A new, empty file at the name, opened for writing: whatever stands there (a file, a link, a
// FIFO; never a folder) is removed first, and the creation fails rather than follow a link put
// there in between. `mode` is narrowed by the umask.
Result<FileDescriptor> create_new_file(const std::filesystem::path& path, mode_t mode);

}  // namespace vm::engine

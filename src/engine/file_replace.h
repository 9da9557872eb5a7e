// Replacing a file as a whole: the new content is written to a temporary file beside the
// destination, flushed to disk and renamed over it. A reader, a crash or a kill therefore finds the
// old content or the new one, never a mix, and a running game keeps the file it has mapped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "engine/result.h"

namespace vm::engine {

// The new file gets mode 0644 (less the umask), or exactly `exact_mode` when one is given and the
// file system keeps modes. A link at the destination is replaced, never written through. Errors
// carry the system's description.
Result<void> write_file_replacing(const std::filesystem::path& destination,
                                  std::span<const std::uint8_t> bytes,
                                  std::optional<std::filesystem::perms> exact_mode = {});
Result<void> write_file_replacing(const std::filesystem::path& destination, std::string_view text,
                                  std::optional<std::filesystem::perms> exact_mode = {});

// Copies content and permission bits (following symbolic links at the source, which must be a
// regular file).
Result<void> copy_file_replacing(const std::filesystem::path& source,
                                 const std::filesystem::path& destination);

// copy_file_replacing in two steps: the copy starts at once on a thread of its own, under the
// temporary name, so that it overlaps the caller's own reading of the source; the destination
// gets it only through commit. Uncommitted, the temporary file goes with the object.
class PendingCopy {
  public:
    PendingCopy(std::filesystem::path source, std::filesystem::path destination);
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    ~PendingCopy();

    // Waits for the copy and renames it into place; once only.
    Result<void> commit();

  private:
    std::filesystem::path destination_;
    Result<void> copied_;
    bool committed_ = false;
    std::thread thread_;
};

// The temporary file that a replacement of `destination` writes before the rename.
std::filesystem::path temporary_beside(const std::filesystem::path& destination);

// Removes the temporary file that a replacement of `destination` left beside it when the process
// was killed midway. A file or a link goes, never a folder; errors are ignored.
void remove_replacement_leftover(const std::filesystem::path& destination);

}  // namespace vm::engine

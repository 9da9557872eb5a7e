#include "file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "file_descriptor.h"
#include "file_open.h"
#include "text.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// Fills the temporary file through `fill`, then syncs and renames it into place; on any failure
// the temporary file is removed and the destination is left as it was.
template <typename Fill>
Result<void> replace_with(const fs::path& destination, mode_t mode, Fill&& fill) {
    const fs::path temp = temporary_beside(destination);
    // The temporary name is fixed, so a killed run, or anyone who can write to the folder, may
    // have left a link there: the file is made new, never opened through what stands at the name.
    Result<FileDescriptor> created = create_new_file(temp, mode);
    if (!created)
        return fail(created.error());
    FileDescriptor out = std::move(*created);
    auto give_up = [&](int error) -> Result<void> {
        out.close();
        ::unlink(temp.c_str());
        return fail(system_error_text(error));
    };
    if (int error = fill(out.get()); error != 0)
        return give_up(error);
    if (::fsync(out.get()) != 0)
        return give_up(errno);
    if (out.close() != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(system_error_text(error));
    }
    if (::rename(temp.c_str(), destination.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(system_error_text(error));
    }
    return success();
}

}  // namespace

// Beside the destination, so that the final rename never crosses a file system.
fs::path temporary_beside(const fs::path& destination) {
    fs::path temp = destination;
    temp += ".vm_part";
    return temp;
}

void remove_replacement_leftover(const fs::path& destination) {
    (void)::unlink(temporary_beside(destination).c_str());
}

Result<void> write_file_replacing(const fs::path& destination, std::span<const std::uint8_t> bytes,
                                  std::optional<fs::perms> exact_mode) {
    return replace_with(destination, 0644, [&](int fd) {
        if (!write_all(fd, bytes.data(), bytes.size()))
            return errno;
        // Set on the descriptor, before the rename: a mode set by name afterwards would follow
        // whatever someone put at the name in between. Some file systems keep no modes and
        // refuse: the content still counts.
        if (exact_mode)
            (void)::fchmod(fd, static_cast<mode_t>(*exact_mode));
        return 0;
    });
}

Result<void> write_file_replacing(const fs::path& destination, std::string_view text,
                                  std::optional<fs::perms> exact_mode) {
    return write_file_replacing(
        destination, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        exact_mode);
}

Result<void> copy_file_replacing(const fs::path& source, const fs::path& destination) {
    Result<FileDescriptor> opened = open_regular_for_reading(source);
    if (!opened)
        return fail(opened.error());
    const FileDescriptor in = std::move(*opened);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return fail(system_error_text(errno));
    const mode_t mode = info.st_mode & 07777;
    return replace_with(destination, mode, [&](int fd) {
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (n == 0)
                break;
            if (!write_all(fd, buffer.data(), static_cast<std::size_t>(n)))
                return errno;
        }
        // The umask narrowed the mode given to open: the copy keeps the source's bits.
        return ::fchmod(fd, mode) == 0 ? 0 : errno;
    });
}

}  // namespace vm

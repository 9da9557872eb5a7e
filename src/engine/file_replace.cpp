#include "engine/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "engine/file_descriptor.h"
#include "engine/file_open.h"
#include "engine/text.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

// Fills the temporary file through `fill` and syncs it; on any failure it is removed.
template <typename Fill>
Result<void> write_temporary(const fs::path& temp, mode_t mode, Fill&& fill) {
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
    return success();
}

Result<void> rename_into_place(const fs::path& temp, const fs::path& destination) {
    if (::rename(temp.c_str(), destination.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(system_error_text(error));
    }
    return success();
}

// Writes the temporary file, then renames it into place; on any failure the temporary file is
// removed and the destination is left as it was.
template <typename Fill>
Result<void> replace_with(const fs::path& destination, mode_t mode, Fill&& fill) {
    const fs::path temp = temporary_beside(destination);
    if (Result<void> written = write_temporary(temp, mode, fill); !written)
        return written;
    return rename_into_place(temp, destination);
}

int copy_by_reading(int in, int out) {
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(n)))
            return errno;
    }
}

// The kernel's copy, which clones on file systems that can. Where it does not apply, or claims an
// end that some file systems report too early, plain reads go on from where it stopped: they alone
// decide where the file ends.
int copy_contents(int in, int out) {
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            return copy_by_reading(in, out);
        return errno;
    }
}

// The copy under the temporary name, synced, with the source's permission bits.
Result<void> copy_to_temporary(const fs::path& source, const fs::path& temp) {
    Result<FileDescriptor> opened = open_regular_for_reading(source);
    if (!opened)
        return fail(opened.error());
    const FileDescriptor in = std::move(*opened);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return fail(system_error_text(errno));
    const mode_t mode = info.st_mode & 07777;
    return write_temporary(temp, mode, [&](int fd) {
        if (int error = copy_contents(in.get(), fd); error != 0)
            return error;
        // The umask narrowed the mode given to open: the copy keeps the source's bits.
        return ::fchmod(fd, mode) == 0 ? 0 : errno;
    });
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
    const fs::path temp = temporary_beside(destination);
    if (Result<void> copied = copy_to_temporary(source, temp); !copied)
        return copied;
    return rename_into_place(temp, destination);
}

PendingCopy::PendingCopy(fs::path source, fs::path destination)
    : destination_(std::move(destination)),
      thread_([this, source = std::move(source)] {
          copied_ = copy_to_temporary(source, temporary_beside(destination_));
      }) {}

PendingCopy::~PendingCopy() {
    if (thread_.joinable())
        thread_.join();
    if (copied_ && !committed_)
        (void)::unlink(temporary_beside(destination_).c_str());
}

Result<void> PendingCopy::commit() {
    if (thread_.joinable())
        thread_.join();
    if (!copied_)
        return copied_;
    committed_ = true;
    return rename_into_place(temporary_beside(destination_), destination_);
}

}  // namespace vm::engine

#include "engine/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/text.h"

namespace vm::engine {

Result<FileDescriptor> open_regular_for_reading(const std::filesystem::path& path) {
    // O_NONBLOCK lets the open of a FIFO return at once; on a regular file it changes nothing,
    // so the flag stays for the reads.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(system_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(system_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return fail(fill_template("{} n'est pas un fichier ordinaire", {path_text(path)}));
    return fd;
}

Result<FileDescriptor> create_new_file(const std::filesystem::path& path, mode_t mode) {
    // A folder stays, and says so better than the creation's "File exists" would.
    if (::unlink(path.c_str()) != 0 && errno == EISDIR)
        return fail(system_error_text(EISDIR));
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return fail(system_error_text(errno));
    return fd;
}

}  // namespace vm::engine

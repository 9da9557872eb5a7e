#include "engine/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vm::engine {

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

Result<FolderLock> lock_folder(const std::filesystem::path& folder) {
    // Close-on-exec, and the process layer closes the rest anyway: a child holding a copy would
    // keep the folder locked after the job.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FolderLock();
    FolderLock lock(fd);
    int done = 0;
    do {
        done = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (done != 0 && errno == EINTR);
    if (done == 0)
        return lock;
    if (errno == EWOULDBLOCK)
        return fail(std::string(FOLDER_BUSY_MESSAGE));
    return FolderLock();
}

}  // namespace vm::engine

/*
 * Closes descriptors and writes whole buffers through raw system calls.
 */
#include "engine/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace vm::engine {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::close() {
    // release() sets fd_ to -1 before the system call, so the destructor won't close the same
    // number again, even when this close fails.
    return ::close(release());
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vm::engine

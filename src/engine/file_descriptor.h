// A file descriptor owned by one scope, and the write loop that the file writers share.
#pragma once

#include <cstddef>
#include <utility>

namespace vm::engine {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    // Hands the descriptor to a new owner, which closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closing reports the last write errors of some file systems: writers check it.
    int close();

  private:
    int fd_;
};

// Writes every byte, going on after a signal or a partial write; false with errno set otherwise.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace vm::engine

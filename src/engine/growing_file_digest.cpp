/*
 * Hashes a growing file on a background thread that sleeps until the reported length passes what
 * it has read. Reports and end flags go in under the mutex, each followed by a wake-up; the
 * reading and hashing run outside it, so the writer is not held up by disk reads. Ending still
 * drains the bytes already reported, while abandoning stops at the next wait.
 */
#include "engine/growing_file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/sha256.h"

namespace vm::engine {
namespace {

constexpr std::size_t READ_CHUNK = 1 << 20;

}  // namespace

// The thread may run before the constructor returns; thread_ is declared last, so all the members
// it uses are already initialised.
GrowingFileDigest::GrowingFileDigest() : thread_([this] { follow(); }) {}

GrowingFileDigest::~GrowingFileDigest() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void GrowingFileDigest::written(int fd, std::uint64_t length) {
    {
        const std::lock_guard lock(mutex_);
        if (fd_ < 0 && !descriptor_failed_) {
            fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            descriptor_failed_ = fd_ < 0;
        }
        length_ = length;
    }
    changed_.notify_one();
}

std::optional<std::string> GrowingFileDigest::finish() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_one();
    // The join makes digest_ readable without the lock. A second call would throw, as the thread
    // is no longer joinable.
    thread_.join();
    return digest_;
}

void GrowingFileDigest::follow() {
    Sha256 digest;
    std::vector<unsigned char> buffer(READ_CHUNK);
    std::uint64_t offset = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return abandoned_ || ended_ || length_ > offset; });
        if (abandoned_ || (length_ == offset && ended_))
            break;
        if (descriptor_failed_)
            return;
        const int fd = fd_;
        // A snapshot: bytes reported during the reading below are picked up by the next wait,
        // which then returns at once.
        const std::uint64_t end = length_;
        lock.unlock();
        while (offset < end) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
            const ssize_t count = ::pread(fd, buffer.data(), wanted, static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR)
                continue;
            // The writer reported these bytes as in the file: a short file is a failure too.
            if (count <= 0 || !digest.update(buffer.data(), static_cast<std::size_t>(count)))
                return;
            offset += static_cast<std::uint64_t>(count);
        }
    }
    const std::lock_guard lock(mutex_);
    if (!abandoned_)
        digest_ = digest.finish_hex();
}

}  // namespace vm::engine

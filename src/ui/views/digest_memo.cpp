#include "ui/views/digest_memo.h"

#include <sys/stat.h>
#include <time.h>

#include <mutex>

#include "engine/translation_status.h"

namespace vm::ui {
namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

// File systems keep times in steps of their own, up to 2 s (FAT; ext4 with 128-byte inodes and
// HFS+ keep 1 s, exFAT 10 ms): writes within one step leave the same times behind.
constexpr time_t COARSEST_TIME_STEP_SECONDS = 2;

// Whether a file last changed at `changed` shows any change made from `started` on in its times.
// File times are read from the kernel's coarse clock, and `started` too: a later change is stamped
// at least `started` rounded down to a step, which lies after `changed` once that is at least one
// coarsest step before `started`.
bool settled(const timespec& changed, const timespec& started) {
    const time_t seconds = started.tv_sec - COARSEST_TIME_STEP_SECONDS;
    return changed.tv_sec < seconds ||
           (changed.tv_sec == seconds && changed.tv_nsec <= started.tv_nsec);
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

struct Memo {
    std::mutex mutex;
    std::optional<FileIdentity> identity;
    std::string digest;
};

Memo& memo() {
    static Memo instance;
    return instance;
}

}  // namespace

std::optional<std::string> remembered_sha256(const std::filesystem::path& path) {
    const std::optional<FileIdentity> identity = identity_of(path);
    if (!identity) {
        return engine::sha256_file_hex(path);
    }
    Memo& m = memo();
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        if (m.identity == identity) {
            return m.digest;
        }
    }

    // A file changed shortly before the hashing starts may change again unseen, so its digest is
    // used once and not kept: the next check reads the file again.
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
    std::optional<std::string> digest = engine::sha256_file_hex(path);
    if (digest && identity_of(path) == identity && settled(identity->changed, started)) {
        std::lock_guard<std::mutex> guard(m.mutex);
        m.identity = identity;
        m.digest = *digest;
    }
    return digest;
}

}  // namespace vm::ui

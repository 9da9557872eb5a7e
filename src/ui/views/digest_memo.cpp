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

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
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
        return sha256_file_hex(path);
    }
    Memo& m = memo();
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        if (m.identity == identity) {
            return m.digest;
        }
    }

    // File times come from the kernel's coarse clock: two writes within one of its ticks can
    // leave the same times behind. A file changed in the tick in which the hashing starts may
    // therefore change again unseen, so its digest is used once and not kept.
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
    std::optional<std::string> digest = sha256_file_hex(path);
    if (digest && identity_of(path) == identity && before(identity->changed, started)) {
        std::lock_guard<std::mutex> guard(m.mutex);
        m.identity = identity;
        m.digest = *digest;
    }
    return digest;
}

}  // namespace vm::ui

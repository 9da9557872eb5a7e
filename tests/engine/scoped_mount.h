// File systems mounted for the length of a test, for the cases that need a full disk or a second
// path to one folder. Mounting needs root (as in CI); elsewhere `mounted()` is false and the test
// skips itself.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace vm::test {

class ScopedMount {
  public:
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount() {
        if (mounted_) {
            ::umount2(target_.c_str(), MNT_DETACH);
        }
    }

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

    // A tmpfs of `bytes` (rounded up to pages by the kernel) over `target`.
    static ScopedMount tmpfs(const std::filesystem::path& target, std::uintmax_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        return ScopedMount(target, "tmpfs", "tmpfs", 0, options.c_str());
    }
    // `source` seen a second time at `target`.
    static ScopedMount bind(const std::filesystem::path& source,
                            const std::filesystem::path& target) {
        return ScopedMount(target, source.c_str(), nullptr, MS_BIND, nullptr);
    }

    ScopedMount(ScopedMount&& other) noexcept
        : target_(std::move(other.target_)),
          mounted_(std::exchange(other.mounted_, false)),
          why_not_(std::move(other.why_not_)) {}

  private:
    ScopedMount(const std::filesystem::path& target, const char* source, const char* type,
                unsigned long flags, const char* options)
        : target_(target) {
        if (::geteuid() != 0) {
            why_not_ = "mounting needs root";
            return;
        }
        mounted_ = ::mount(source, target.c_str(), type, flags, options) == 0;
        if (!mounted_) {
            why_not_ = std::string("mount: ") + std::strerror(errno);
        }
    }

    std::filesystem::path target_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace vm::test

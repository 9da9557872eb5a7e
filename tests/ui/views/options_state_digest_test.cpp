// The Options page checks its folder on every frame: the data file is read once while it stays
// the same, read again after any change, and the answers are those of the full check, also on a
// file system whose times keep whole seconds only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/process.h"
#include "engine/test_temp_dir.h"
#include "engine/translation_status.h"
#include "ui/views/digest_memo.h"
#include "ui/views/options_state.h"

namespace vm::ui {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t DATA_SIZE = 64u << 20;

// Bytes this process has read through system calls so far, page cache or not.
std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

void write_data(const fs::path& path, char fill, std::size_t size = DATA_SIZE) {
    // Rewritten in place: the same file, the same size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 20, fill);
    for (std::size_t done = 0; done < size; done += chunk.size()) {
        ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    ::close(fd);
}

// A file changed less than 2 s ago may change again unseen on a file system with coarse times,
// so its digest is not kept; the test waits for those 2 s to pass, by the clock that stamps files.
void wait_until_settled(const fs::path& path) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const timespec settled{info.st_ctim.tv_sec + 2, info.st_ctim.tv_nsec};
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > settled.tv_sec ||
            (now.tv_sec == settled.tv_sec && now.tv_nsec >= settled.tv_nsec)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class DigestMemo : public ::testing::Test {
  protected:
    test::TempDir dir;
    fs::path data = dir / "data.win";

    void SetUp() override {
        write_data(data, 'a');
        const std::string digest = *engine::sha256_file_hex(data);
        test::write_file(dir / engine::STATE_FILE_NAME,
                         "{\"project\": \"vm-fr\", \"version\": \"1.8.0\", "
                         "\"sha256\": \"" +
                             digest + "\"}");
        wait_until_settled(data);
    }

    OptionsPageState page() const {
        OptionsPageState p;
        p.game_folder = dir.path().string();
        return p;
    }

    // Checks the folder over many frames; how many bytes they read together.
    std::uint64_t check_frames(bool expected, int frames = 50) {
        const std::uint64_t start = bytes_read();
        for (int i = 0; i < frames; ++i) {
            OptionsPageState p = page();
            check_game_folder(p);
            EXPECT_EQ(p.translation_current, expected) << "frame " << i;
        }
        return bytes_read() - start;
    }

    bool uncached() const {
        return engine::is_translation_current(engine::GameId::Vellmoor, dir.path(), {});
    }
};

TEST_F(DigestMemo, UnchangedFileIsReadOnce) {
    ASSERT_TRUE(uncached());
    const std::uint64_t read = check_frames(true);
    EXPECT_GE(read, DATA_SIZE);
    EXPECT_LT(read, 2 * DATA_SIZE);
}

TEST_F(DigestMemo, RewriteWithSameSizeAndTimesIsReadAgain) {
    (void)check_frames(true, 2);
    struct stat before {};
    ASSERT_EQ(::stat(data.c_str(), &before), 0);
    write_data(data, 'b');
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, data.c_str(), times, 0), 0);
    wait_until_settled(data);
    struct stat after {};
    ASSERT_EQ(::stat(data.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_ino, before.st_ino);

    ASSERT_FALSE(uncached());
    const std::uint64_t read = check_frames(false);
    EXPECT_GE(read, DATA_SIZE);
    EXPECT_LT(read, 2 * DATA_SIZE);
}

TEST_F(DigestMemo, ReplacedFileIsReadAgain) {
    (void)check_frames(true, 2);
    // Another file renamed over the data file, then the original content back under yet another.
    const fs::path other = dir / "other";
    write_data(other, 'b');
    fs::rename(other, data);
    wait_until_settled(data);
    ASSERT_FALSE(uncached());
    EXPECT_GE(check_frames(false, 3), DATA_SIZE);

    write_data(other, 'a');
    fs::rename(other, data);
    wait_until_settled(data);
    ASSERT_TRUE(uncached());
    EXPECT_GE(check_frames(true, 3), DATA_SIZE);
}

// A small ext4 file system made with 128-byte inodes, whose file times keep whole seconds only,
// mounted through a loop device. Needs root; skips where no loop device can be had.
class CoarseFileTimes : public ::testing::Test {
  protected:
    static constexpr std::size_t FILE_SIZE = 1u << 20;

    test::TempDir dir;
    fs::path image = dir / "ext4.img";
    fs::path mount_point = dir / "mnt";
    fs::path data = mount_point / "data.win";
    bool mounted = false;

    static engine::Result<engine::CapturedRun> run(std::string_view program,
                                                   std::vector<std::string> args) {
        return engine::run_and_capture(program, args);
    }

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a file system needs root";
        }
        std::ofstream(image).close();
        fs::resize_file(image, 8u << 20);
        const auto made = run("mke2fs", {"-q", "-F", "-t", "ext4", "-I", "128", image.string()});
        ASSERT_TRUE(made.ok() && made->status.success())
            << (made.ok() ? made->err : made.error()) << " (e2fsprogs: tools/setup.sh test)";
        fs::create_directory(mount_point);
        const auto mount = run("mount", {"-o", "loop", image.string(), mount_point.string()});
        if (!mount.ok() || !mount->status.success()) {
            GTEST_SKIP() << "no loop mount here: " << (mount.ok() ? mount->err : mount.error());
        }
        mounted = true;
    }

    void TearDown() override {
        if (mounted) {
            const auto unmount = run("umount", {mount_point.string()});
            EXPECT_TRUE(unmount.ok() && unmount->status.success());
        }
    }
};

// Returns just after the clock that stamps files has begun a new second.
void wait_for_next_second() {
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    for (timespec now = start; now.tv_sec == start.tv_sec;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    }
}

TEST_F(CoarseFileTimes, SameSizeRewriteWithinOneSecondIsReadAgain) {
    // Two writes and a check between them within one second leave the same times behind.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 5) << "the two writes never fell within one second";
        wait_for_next_second();
        write_data(data, 'a', FILE_SIZE);
        const std::optional<std::string> first = remembered_sha256(data);
        struct stat before {};
        ASSERT_EQ(::stat(data.c_str(), &before), 0);
        write_data(data, 'b', FILE_SIZE);
        struct stat after {};
        ASSERT_EQ(::stat(data.c_str(), &after), 0);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec) {
            continue;
        }
        ASSERT_EQ(after.st_ctim.tv_nsec, 0) << "file times finer than a second";
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

        ASSERT_TRUE(first);
        const std::optional<std::string> second = remembered_sha256(data);
        EXPECT_NE(second, first);
        EXPECT_EQ(second, engine::sha256_file_hex(data));
        return;
    }
}

TEST_F(CoarseFileTimes, FileSettledForTwoSecondsIsReadOnceUntilRewritten) {
    write_data(data, 'a', FILE_SIZE);
    wait_until_settled(data);
    const std::optional<std::string> digest = engine::sha256_file_hex(data);
    ASSERT_TRUE(digest);
    const std::uint64_t start = bytes_read();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(remembered_sha256(data), digest);
    }
    const std::uint64_t read = bytes_read() - start;
    EXPECT_GE(read, FILE_SIZE);
    EXPECT_LT(read, 2 * FILE_SIZE);

    write_data(data, 'b', FILE_SIZE);
    const std::optional<std::string> rewritten = remembered_sha256(data);
    EXPECT_NE(rewritten, digest);
    EXPECT_EQ(rewritten, engine::sha256_file_hex(data));
}

}  // namespace
}  // namespace vm::ui

// The Options page checks its folder on every frame: the data file is read once while it stays
// the same, read again after any change, and the answers are those of the full check.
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
#include <thread>

#include "engine/test_temp_dir.h"
#include "engine/translation_status.h"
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

void write_data(const fs::path& path, char fill) {
    // Rewritten in place: the same file, the same size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 20, fill);
    for (std::size_t done = 0; done < DATA_SIZE; done += chunk.size()) {
        ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    ::close(fd);
}

// A file changed within the current tick of the clock that stamps file times may change again
// unseen, so its digest is not kept; the test waits for that tick to pass.
void wait_until_settled(const fs::path& path) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > info.st_ctim.tv_sec ||
            (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class DigestMemo : public ::testing::Test {
  protected:
    test::TempDir dir;
    fs::path data = dir / "data.win";

    void SetUp() override {
        write_data(data, 'a');
        const std::string digest = *sha256_file_hex(data);
        test::write_file(dir / STATE_FILE_NAME,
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

    bool uncached() const { return is_translation_current(GameId::Vellmoor, dir.path(), {}); }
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

}  // namespace
}  // namespace vm::ui

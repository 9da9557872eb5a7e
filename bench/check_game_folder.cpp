// The Options page's folder check, which runs on every frame of the page, on a valid game folder
// whose data file is 1 GiB: the first check of an unchanged file against sha256_file_hex of the
// same file (it should cost one hashing, no more), then the median of 1,000 further checks (they
// must fit easily in a frame). The file stays in the page cache, so the figures compare the
// work, not the disk. One run prints both figures and the targets.
//
// VM_BENCH_CHECK_MIB sets the data file's size (default 1024).

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/translation_status.h"
#include "ui/views/options_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FIRST_CALL_ROUNDS = 5;
constexpr int FURTHER_CALLS = 1000;
constexpr double FIRST_CALL_TARGET = 1.1;
constexpr double FURTHER_CALL_TARGET_MS = 0.2;

std::size_t file_mib() {
    const char* value = std::getenv("VM_BENCH_CHECK_MIB");
    return value != nullptr && std::atoi(value) > 0 ? static_cast<std::size_t>(std::atoi(value))
                                                    : 1024;
}

void make_data_file(const fs::path& path, std::size_t mib) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < mib; ++i) {
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// A new status-change time, so that the check's remembered digest no longer holds; then waits
// 2 s past that change, as the check keeps no digest of a file changed more recently (file times
// may be that coarse).
void touch_and_settle(const fs::path& path) {
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    struct stat info {};
    ::stat(path.c_str(), &info);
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

template <typename F>
double milliseconds_of(F&& f) {
    const Clock::time_point start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

bool check_once(const vm::ui::OptionsPageState& model) {
    vm::ui::OptionsPageState page = model;
    vm::ui::check_game_folder(page);
    return page.folder_valid && page.translation_current;
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "vm-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path data = folder / "data.win";
    const std::size_t mib = file_mib();
    make_data_file(data, mib);
    const std::optional<std::string> digest =
        vm::engine::sha256_file_hex(data);  // also fills the cache
    {
        std::ofstream state(folder / vm::engine::STATE_FILE_NAME);
        state << "{\"project\": \"vm-fr\", \"version\": \"1.8.0\", \"sha256\": \"" << *digest
              << "\"}";
    }
    std::ofstream(folder / "data.win.bak") << "original";

    vm::ui::OptionsPageState model;
    model.game_folder = folder.string();
    model.selected_game = vm::engine::GameId::Vellmoor;
    model.install_method = vm::engine::InstallMethod::PatchExisting;

    bool answers_right = true;
    std::vector<double> hashing;
    std::vector<double> first_calls;
    for (int round = 0; round < FIRST_CALL_ROUNDS; ++round) {
        hashing.push_back(
            milliseconds_of([&] { answers_right &= vm::engine::sha256_file_hex(data) == digest; }));
        touch_and_settle(data);
        first_calls.push_back(milliseconds_of([&] { answers_right &= check_once(model); }));
    }
    std::vector<double> further_calls;
    further_calls.reserve(FURTHER_CALLS);
    for (int i = 0; i < FURTHER_CALLS; ++i) {
        further_calls.push_back(milliseconds_of([&] { answers_right &= check_once(model); }));
    }

    const double first_ratio = median(first_calls) / median(hashing);
    const double further_median = median(further_calls);
    std::printf("data file: %zu MiB\n", mib);
    std::printf("sha256_file_hex: median %.1f ms of %d\n", median(hashing), FIRST_CALL_ROUNDS);
    std::printf("check_game_folder, first call: median %.1f ms of %d\n", median(first_calls),
                FIRST_CALL_ROUNDS);
    std::printf("first call / sha256_file_hex: %.3fx (target <= %.1f) %s\n", first_ratio,
                FIRST_CALL_TARGET, first_ratio <= FIRST_CALL_TARGET ? "ok" : "MISSED");
    std::printf(
        "check_game_folder, further calls: median %.4f ms, max %.4f ms of %d "
        "(target median <= %.1f ms) %s\n",
        further_median, *std::max_element(further_calls.begin(), further_calls.end()),
        FURTHER_CALLS, FURTHER_CALL_TARGET_MS,
        further_median <= FURTHER_CALL_TARGET_MS ? "ok" : "MISSED");
    if (!answers_right) {
        std::printf("a check gave a wrong answer\n");
    }

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return answers_right ? 0 : 1;
}

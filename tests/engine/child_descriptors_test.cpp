// Children hold no descriptor of the installer beyond their standard streams, whatever other
// threads have open when they start: a dialog or a download started while a patch is applied
// must not keep the game's data file, the patch or the half-written output open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/process.h"
#include "engine/test_temp_dir.h"
#include "engine/xdelta.h"
#include "engine/xdelta_fixtures.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Descriptor number -> what it refers to, for a process of ours.
std::map<int, std::string> descriptors_of(pid_t pid) {
    std::map<int, std::string> out;
    std::error_code ec;
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(it->path(), link_ec);
        if (!link_ec) {
            out[std::stoi(it->path().filename().string())] = target.string();
        }
    }
    return out;
}

bool is_close_on_exec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// True once the process sits in its sleep call: before that, sleep's own start-up (the locale
// files) may hold descriptors of its own for a moment.
bool is_asleep(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    syscall >> number;
    constexpr long NANOSLEEP = 35;
    constexpr long CLOCK_NANOSLEEP = 230;
    return number == NANOSLEEP || number == CLOCK_NANOSLEEP;
}

// A child that waits to be killed; what it inherited is final once spawn_process returns, as the
// start waits for the program's exec.
class SleepingChild {
  public:
    explicit SleepingChild(const SpawnOptions& options)
        : child_(spawn_process("sleep", Args{"30"}, options)) {}
    // Its descriptors are then those it inherited, and only those.
    bool wait_until_asleep() const {
        for (int i = 0; i < 2000; ++i) {
            if (is_asleep(child_->pid())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    ~SleepingChild() {
        if (child_) {
            ::kill(child_->pid(), SIGKILL);
            (void)child_->wait();
        }
    }
    Result<Child>& get() { return child_; }

  private:
    Result<Child> child_;
};

TEST(ChildDescriptors, OnlyTheStandardStreamsReachAChild) {
    test::TempDir dir;
    test::write_file(dir / "open.txt", "x");
    // Opened the way a library might, without close-on-exec.
    const int leaky = ::open((dir / "open.txt").c_str(), O_RDONLY);
    ASSERT_GE(leaky, 0);

    struct Case {
        const char* name;
        SpawnOptions options;
        bool piped;
    };
    SpawnOptions piped;
    piped.stdin_mode = ChildStream::Null;
    piped.stdout_mode = ChildStream::Pipe;
    piped.stderr_mode = ChildStream::Pipe;
    SpawnOptions with_folder;
    with_folder.working_folder = dir.path();
    with_folder.environment = environment_without({"HOME"});
    for (const Case& c : {Case{"inherited streams", SpawnOptions{}, false},
                          Case{"null input and piped output", piped, true},
                          Case{"own folder and environment", with_folder, false}}) {
        SCOPED_TRACE(c.name);
        SleepingChild sleeping(c.options);
        ASSERT_TRUE(sleeping.get().ok()) << sleeping.get().error();
        ASSERT_TRUE(sleeping.wait_until_asleep());
        const std::map<int, std::string> fds = descriptors_of(sleeping.get()->pid());
        std::set<int> numbers;
        for (const auto& [fd, target] : fds) {
            numbers.insert(fd);
        }
        EXPECT_EQ(numbers, (std::set<int>{0, 1, 2}));
        if (c.piped) {
            EXPECT_EQ(fds.at(0), "/dev/null");
            EXPECT_EQ(fds.at(1).rfind("pipe:", 0), 0u) << fds.at(1);
            EXPECT_EQ(fds.at(2).rfind("pipe:", 0), 0u) << fds.at(2);
        }
    }
    ::close(leaky);
}

// The decoder driver's files, seen from the children started while it runs, and from ours.
TEST(ChildDescriptors, ChildStartedDuringAPatchHoldsNoneOfItsFiles) {
    testing::ScratchDir dir;
    const testing::Bytes source = testing::random_bytes(48 << 20, 1);
    const testing::Bytes target = testing::edited(source, 48 << 20, 2);
    testing::write_bytes(dir / "from", source);
    testing::write_bytes(dir / "to", target);
    ASSERT_TRUE(
        testing::make_patch(dir / "from", dir / "to", dir / "patch.xdelta", {"-S", "none"}));
    const fs::path root = fs::canonical(dir.path());
    const fs::path data = root / "data.win";
    const fs::path patch = root / "patch.xdelta";
    const fs::path output = root / "data.xdelta_tmp";
    const std::set<std::string> job_files = {data.string(), patch.string(), output.string()};

    int children_during_patch = 0;
    for (int round = 0; round < 5 && children_during_patch == 0; ++round) {
        fs::copy_file(root / "from", data, fs::copy_options::overwrite_existing);
        std::atomic<bool> done{false};
        Result<AppliedPatch> applied = AppliedPatch{};
        std::thread job([&] {
            applied = apply_xdelta(data, patch, data);
            done = true;
        });
        while (!done) {
            // A child counts when the driver held all three files before and after its start.
            auto open_job_files = [&] {
                std::set<std::string> open;
                for (const auto& [fd, target] : descriptors_of(::getpid())) {
                    if (job_files.contains(target)) {
                        open.insert(target);
                        EXPECT_TRUE(is_close_on_exec(fd)) << target;
                    }
                }
                return open.size();
            };
            const std::size_t before = open_job_files();
            SleepingChild sleeping(SpawnOptions{});
            ASSERT_TRUE(sleeping.get().ok()) << sleeping.get().error();
            const std::map<int, std::string> fds = descriptors_of(sleeping.get()->pid());
            if (before == job_files.size() && open_job_files() == job_files.size()) {
                ++children_during_patch;
            }
            for (const auto& [fd, target] : fds) {
                EXPECT_FALSE(job_files.contains(target)) << "descriptor " << fd << ": " << target;
            }
        }
        job.join();
        ASSERT_TRUE(applied.ok()) << applied.error();
    }
    EXPECT_GT(children_during_patch, 0) << "no child started while the patch was applied";
    EXPECT_EQ(testing::read_bytes(data), target);
}

}  // namespace
}  // namespace vm::engine

// The program itself, started as a user starts it: a clean environment, an empty HOME and an
// empty working folder of its own, standard error read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/process.h"
#include "engine/test_temp_dir.h"
#include "x_session.h"

namespace vm::test {

inline const std::string PATCHER = std::string(VM_BINARY_DIR) + "/src/vellmoor-patcher";

class PatcherProcess {
  public:
    // variables: NAME=value entries of the environment besides PATH and HOME.
    explicit PatcherProcess(const std::vector<std::string>& variables) {
        std::vector<std::string> args = {"-i", "-C", cwd_.path().string(),
                                         "PATH=" + std::string(::getenv("PATH")),
                                         "HOME=" + home_.path().string()};
        // The sanitizers' settings, when the suite runs under them; leaks inside the system's
        // libraries that SDL loads are theirs.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = ::getenv(name)) {
                args.push_back(std::string(name) + "=" + value);
            }
        }
        args.push_back("LSAN_OPTIONS=suppressions=" + std::string(VM_TEST_DATA_DIR) +
                       "/app/system_libraries.supp:print_suppressions=0");
        args.insert(args.end(), variables.begin(), variables.end());
        args.push_back(PATCHER);
        engine::SpawnOptions options;
        options.stdin_mode = engine::ChildStream::Null;
        options.stdout_mode = engine::ChildStream::Null;
        options.stderr_mode = engine::ChildStream::Pipe;
        engine::Result<engine::Child> started = engine::spawn_process("env", args, options);
        if (!started) {
            ADD_FAILURE() << "env: " << started.error();
            return;
        }
        child_.emplace(std::move(*started));
    }
    ~PatcherProcess() {
        if (child_ && !status_) {
            ::kill(child_->pid(), SIGKILL);
            (void)child_->wait();
        }
    }
    PatcherProcess(const PatcherProcess&) = delete;
    PatcherProcess& operator=(const PatcherProcess&) = delete;

    bool started() const { return child_.has_value(); }
    pid_t pid() const { return child_->pid(); }
    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& cwd() const { return cwd_.path(); }

    // The exit status once the program ended within the limit.
    std::optional<engine::ExitStatus> wait_for_exit(
        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        wait_until(
            [&] {
                drain_stderr();
                engine::Result<std::optional<engine::ExitStatus>> s = child_->try_wait();
                if (s && *s) {
                    status_ = **s;
                }
                return status_.has_value();
            },
            limit);
        drain_stderr();
        return status_;
    }

    // Everything the program wrote to standard error so far.
    const std::string& stderr_text() {
        drain_stderr();
        return stderr_;
    }

    // What the X server and the process look like, for a failure message.
    std::string describe(const XSession& x) {
        std::string text = "windows:\n" + x.tool({"xwininfo", "-root", "-tree"}).out;
        std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
        std::string line;
        std::getline(stat, line);
        return text + "process: " + line + "\nstandard error: " + stderr_text();
    }

    // The id of the program's window, once it is mapped.
    std::string window(const XSession& x) {
        std::string id;
        wait_until([&] {
            const engine::CapturedRun run = x.tool({"xdotool", "search", "--onlyvisible",
                                                    "--classname", "^vellmoor-halvane-patcher$"});
            id = run.out.substr(0, run.out.find('\n'));
            return !id.empty();
        });
        return id;
    }

  private:
    void drain_stderr() {
        if (!child_ || child_->stderr_fd() < 0) {
            return;
        }
        const int fd = child_->stderr_fd();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            stderr_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    TempDir home_;
    TempDir cwd_;
    std::optional<engine::Child> child_;
    std::optional<engine::ExitStatus> status_;
    std::string stderr_;
};

// The variables that preload a library into the program, also under the sanitizers, whose
// runtime must otherwise come first.
inline std::vector<std::string> preload_variables(const std::string& library) {
    const char* asan = ::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" + library,
            "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0"};
}

inline bool folder_is_empty(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

}  // namespace vm::test

// A private PATH of fake outside programs (dialogs, which, Windows launchers, a game's runner):
// shell scripts that log what they were started with and answer as a test tells them to.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"

namespace vm::test {

// Writes an executable shell script.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
    write_file(path, "#!/bin/sh\n" + std::string(body));
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

// The shell lines that log a started program under `log` (a path prefix): its working folder
// as the system knows it, its arguments one per line and its environment, then a mark that
// the log is complete.
inline std::string logging_lines(const std::filesystem::path& log) {
    const std::string p = log.string();
    return "pwd -P > '" + p + ".cwd'\n" + "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
           p + ".args'\n" + "/usr/bin/env > '" + p + ".env'\n" + ": > '" + p + ".done'\n";
}

// Waits for a started program's complete log; false after ten seconds.
inline bool wait_for_log(const std::filesystem::path& log) {
    const std::filesystem::path done = log.string() + ".done";
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(done)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FakeBin {
  public:
    // PATH holds only the fake programs: anything else is found nowhere.
    FakeBin() = default;

    const std::filesystem::path& folder() const { return bin_; }
    std::filesystem::path log(std::string_view name) const { return logs_ / name; }

    // A program that logs under log(name) and runs `then` afterwards.
    void add_logging(std::string_view name, std::string_view then = "exit 0\n") {
        write_script(bin_ / name, logging_lines(log(name)) + std::string(then));
    }
    void add(std::string_view name, std::string_view body) { write_script(bin_ / name, body); }

  private:
    TempDir root_;
    std::filesystem::path bin_ = root_ / "bin";
    std::filesystem::path logs_ = root_ / "logs";
    bool made_ =
        std::filesystem::create_directories(bin_) && std::filesystem::create_directories(logs_);
    ScopedEnv path_{"PATH", bin_.string()};
};

}  // namespace vm::test

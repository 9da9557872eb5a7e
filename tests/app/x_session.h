// An X server of the test's own (Xvfb on a display it picks itself, as ctest runs tests in
// parallel), optionally with the openbox window manager, and the X tools tests read it with.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/process.h"
#include "engine/test_temp_dir.h"

namespace vm::test {

inline std::string read_line_from(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

// Runs a program with a few variables added to the environment; both streams captured.
inline engine::CapturedRun run_with_env(const std::vector<std::string>& env,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> all = env;
    all.insert(all.end(), args.begin(), args.end());
    engine::Result<engine::CapturedRun> run = engine::run_and_capture("env", all);
    if (!run) {
        ADD_FAILURE() << args[0] << ": " << run.error();
        return {};
    }
    return *run;
}

template <class F>
bool wait_until(F&& ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

class XSession {
  public:
    XSession(int width, int height, bool window_manager) {
        // Without -noreset the server resets whenever its last client leaves, and closes a
        // client that connects at that moment: the program starting while a polling tool
        // disconnects would find no display.
        const std::vector<std::string> args = {
            "-displayfd",
            "1",
            "-noreset",
            "-nolisten",
            "tcp",
            "-screen",
            "0",
            std::to_string(width) + "x" + std::to_string(height) + "x24"};
        engine::SpawnOptions options;
        options.stdin_mode = engine::ChildStream::Null;
        options.stdout_mode = engine::ChildStream::Pipe;
        options.stderr_mode = engine::ChildStream::Null;
        engine::Result<engine::Child> server = engine::spawn_process("Xvfb", args, options);
        if (!server) {
            ADD_FAILURE() << "Xvfb: " << server.error();
            return;
        }
        server_.emplace(std::move(*server));
        const std::string number = read_line_from(server_->stdout_fd());
        if (number.empty()) {
            ADD_FAILURE() << "Xvfb gave no display number";
            return;
        }
        display_ = ":" + number;
        // Clients can connect once a first one has.
        if (!wait_until([&] {
                return tool({"xprop", "-root", "_XKB_RULES_NAMES"}).status.success();
            })) {
            ADD_FAILURE() << "no client can connect to Xvfb " << display_;
            ready_ = false;
            return;
        }
        if (window_manager) {
            start_openbox();
        }
    }
    ~XSession() {
        for (std::optional<engine::Child>* child : {&openbox_, &server_}) {
            if (*child) {
                ::kill((*child)->pid(), SIGTERM);
                (void)(*child)->wait();
            }
        }
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return !display_.empty() && ready_; }
    const std::string& display() const { return display_; }

    // An X tool run against this display.
    engine::CapturedRun tool(const std::vector<std::string>& args) const {
        return run_with_env({"DISPLAY=" + display_}, args);
    }

  private:
    // Openbox now and then fails to come up on a loaded machine (it exits at once, or never
    // manages windows); a test is about the program, so a window manager that does not come up
    // is started again, a few times, before the session counts as broken.
    void start_openbox() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (openbox_) {
                ::kill(openbox_->pid(), SIGKILL);
                (void)openbox_->wait();
                openbox_.reset();
            }
            if (try_openbox()) {
                ready_ = true;
                return;
            }
        }
        ready_ = false;
        ADD_FAILURE() << "openbox did not come up";
    }

    bool try_openbox() {
        const std::vector<std::string> args = {"HOME=" + openbox_home_.path().string(),
                                               "DISPLAY=" + display_, "openbox", "--sm-disable"};
        engine::SpawnOptions options;
        options.stdin_mode = engine::ChildStream::Null;
        options.stdout_mode = engine::ChildStream::Null;
        options.stderr_mode = engine::ChildStream::Null;
        engine::Result<engine::Child> wm = engine::spawn_process("env", args, options);
        if (!wm) {
            ADD_FAILURE() << "openbox: " << wm.error();
            return false;
        }
        openbox_.emplace(std::move(*wm));
        // Openbox announces itself before it manages windows: a window mapped in between
        // stays unmapped. Its client list comes once it manages them.
        bool exited = false;
        const bool managing = wait_until([&] {
            const engine::Result<std::optional<engine::ExitStatus>> status = openbox_->try_wait();
            exited = !status.ok() || status->has_value();
            return exited ||
                   tool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out.find("WINDOW") !=
                       std::string::npos;
        });
        if (exited) {
            openbox_.reset();
            return false;
        }
        return managing;
    }

    std::optional<engine::Child> server_;
    std::optional<engine::Child> openbox_;
    TempDir openbox_home_;
    std::string display_;
    bool ready_ = true;
};

// A picture read back from the X server: r, g, b bytes per pixel.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::uint32_t at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
    }
};

// The window's contents through ImageMagick's import.
inline std::optional<Capture> capture_window(const XSession& x, const std::string& window) {
    const engine::CapturedRun run = x.tool({"import", "-window", window, "-depth", "8", "ppm:-"});
    if (!run.status.success()) {
        return std::nullopt;
    }
    Capture c;
    std::size_t pos = 0;
    auto token = [&] {
        while (pos < run.out.size() && std::isspace(static_cast<unsigned char>(run.out[pos]))) {
            ++pos;
        }
        std::string t;
        while (pos < run.out.size() && !std::isspace(static_cast<unsigned char>(run.out[pos]))) {
            t.push_back(run.out[pos++]);
        }
        return t;
    };
    if (token() != "P6") {
        return std::nullopt;
    }
    c.width = std::stoi(token());
    c.height = std::stoi(token());
    token();
    ++pos;
    const std::size_t size = static_cast<std::size_t>(c.width) * c.height * 3;
    if (run.out.size() < pos + size) {
        return std::nullopt;
    }
    c.rgb.assign(run.out.begin() + static_cast<std::ptrdiff_t>(pos),
                 run.out.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return c;
}

}  // namespace vm::test

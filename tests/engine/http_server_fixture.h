// Our loopback HTTP server (http_server.py) for tests that drive the real curl: it serves the
// files of a folder at their relative path and the special routes listed in the script.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/process.h"
#include "engine/scoped_env.h"

namespace vm::test {

class HttpServer {
  public:
    explicit HttpServer(const std::filesystem::path& root) {
        const std::vector<std::string> args = {VM_TEST_DATA_DIR "/engine/http_server.py",
                                               root.string()};
        engine::SpawnOptions options;
        options.stdin_mode = engine::ChildStream::Null;
        options.stdout_mode = engine::ChildStream::Pipe;
        engine::Result<engine::Child> started = engine::spawn_process("python3", args, options);
        if (!started) {
            ADD_FAILURE() << "python3: " << started.error();
            return;
        }
        child_.emplace(std::move(*started));
        std::string line;
        char c = 0;
        while (::read(child_->stdout_fd(), &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        port_ = line.empty() ? 0 : std::stoi(line);
        if (port_ == 0) {
            ADD_FAILURE() << "the HTTP server did not report its port";
        }
    }
    ~HttpServer() {
        if (child_) {
            ::kill(child_->pid(), SIGTERM);
            (void)child_->wait();
        }
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // path begins with "/".
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

  private:
    // A proxy set in the environment of a build machine must not catch the loopback requests.
    ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
    std::optional<engine::Child> child_;
    int port_ = 0;
};

}  // namespace vm::test

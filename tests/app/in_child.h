// Runs a piece of a test in a child process of its own: SDL allows one event loop per process,
// and each test that runs the loop needs a fresh one.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace vm::test {

// Collects what went wrong in the child; the child's report is the text of its failures.
class ChildChecks {
  public:
    void check(bool ok, const std::string& what) {
        if (!ok) {
            failures_ += what + "\n";
        }
    }
    const std::string& failures() const { return failures_; }

  private:
    std::string failures_;
};

// body runs in a forked child with DISPLAY set to display and no Wayland, while the test goes
// on; finish collects the child's failures.
class InChild {
  public:
    InChild(const std::string& display, const std::function<void(ChildChecks&)>& body) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid_ == 0) {
            ::close(fds[0]);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
            ChildChecks checks;
            body(checks);
            const std::string& report = checks.failures();
            std::size_t written = 0;
            while (written < report.size()) {
                const ssize_t n = ::write(fds[1], report.data() + written, report.size() - written);
                if (n <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(n);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        report_fd_ = fds[0];
    }
    ~InChild() {
        if (report_fd_ >= 0) {
            (void)finish(std::chrono::seconds(1));
        }
    }
    InChild(const InChild&) = delete;
    InChild& operator=(const InChild&) = delete;

    pid_t pid() const { return pid_; }

    // The child's failures, or a line saying how it ended when it did not finish within timeout.
    std::string finish(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        if (report_fd_ < 0) {
            return "the child did not start";
        }
        std::string report;
        const auto end = std::chrono::steady_clock::now() + timeout;
        bool timed_out = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timed_out = true;
                break;
            }
            pollfd p{report_fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(report_fd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            report.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(report_fd_);
        report_fd_ = -1;
        if (timed_out) {
            ::kill(pid_, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        if (timed_out) {
            return report + "the child did not finish in time";
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return report + "the child ended with wait status " + std::to_string(status);
        }
        return report;
    }

  private:
    pid_t pid_ = -1;
    int report_fd_ = -1;
};

inline std::string run_in_child(const std::string& display,
                                const std::function<void(ChildChecks&)>& body,
                                std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return InChild(display, body).finish(timeout);
}

}  // namespace vm::test

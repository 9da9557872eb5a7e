// Child processes started from an argument vector (never through a shell), for curl, the dialog
// programs, xdg-open and the game launch.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"

namespace vm::engine {

enum class ChildStream : unsigned char {
    Inherit,  // the installer's own stream
    Null,     // /dev/null: reads see an empty input, writes vanish
    Pipe,     // output streams only: a pipe whose read end the Child holds
};

// Whatever the options, a child holds no descriptor of ours beyond its three standard streams:
// files and pipes that other threads have open at that moment stay out of it.
struct SpawnOptions {
    ChildStream stdin_mode = ChildStream::Inherit;
    ChildStream stdout_mode = ChildStream::Inherit;
    ChildStream stderr_mode = ChildStream::Inherit;
    // The child's working folder; the installer's own when empty.
    std::filesystem::path working_folder;
    // The child's whole environment as NAME=value entries; when absent, the installer's own
    // without the variables it keeps for itself (set_own_variable).
    std::optional<std::vector<std::string>> environment;
    // The kernel kills the child (SIGKILL) when the thread that started it ends, and so when
    // the installer ends in any way, a kill included: a download or a dialog never outlives it.
    // Off only for programs whose life is not the installer's (spawn_detached).
    bool ends_with_installer = true;
};

// Sets a variable for the installer alone: no child inherits it (the window library's settings,
// which it reads from the environment). Only while the installer has one thread: glibc lets no
// thread read the environment while another changes it.
void set_own_variable(std::string_view name, std::string_view value);

// A copy of the installer's environment without the named variables and without its own ones,
// to hand to one child. The installer's own environment is never edited for a child: other
// threads read it meanwhile.
std::vector<std::string> environment_without(std::initializer_list<std::string_view> names);

// A wait status as waitpid reports it.
struct ExitStatus {
    int raw = 0;

    bool success() const { return raw == 0; }
    // The exit code, absent when a signal ended the child.
    std::optional<int> code() const;
};

// A started child. Errors of its operations are the system's own description (strerror).
class Child {
  public:
    Child(pid_t pid, int stdout_fd, int stderr_fd);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child nobody waited for is handed to a detached thread that reaps it, so that no zombie
    // stays behind for the rest of the installer's life.
    ~Child();

    pid_t pid() const { return pid_; }
    // Read ends of piped streams, -1 when the stream was not piped. Owned by the Child.
    int stdout_fd() const { return stdout_fd_; }
    int stderr_fd() const { return stderr_fd_; }

    // Absent while the child still runs.
    Result<std::optional<ExitStatus>> try_wait();
    Result<ExitStatus> wait();

  private:
    void release();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
};

// Starts the program, looked up on PATH, with these arguments (argv[0] is the program name).
// The child starts with an empty signal mask and default signal actions.
Result<Child> spawn_process(std::string_view program, std::span<const std::string> args,
                            const SpawnOptions& options);

struct CapturedRun {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs the program with an empty standard input, collects both output streams and waits for it.
Result<CapturedRun> run_and_capture(std::string_view program, std::span<const std::string> args);

// Starts the program with the installer's streams and never waits for it; it lives on after the
// installer (ends_with_installer is off).
Result<void> spawn_detached(std::string_view program, std::span<const std::string> args);
Result<void> spawn_detached(std::string_view program, std::span<const std::string> args,
                            const SpawnOptions& options);

// Reads and throws away whatever is waiting in a non-blocking pipe, so that a child writing to
// a pipe nobody reads never stalls on a full buffer.
void discard_pending(int fd);

// Makes a descriptor non-blocking; false when the system refuses.
bool set_non_blocking(int fd);

}  // namespace vm::engine

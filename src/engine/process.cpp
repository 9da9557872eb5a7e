#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "text.h"

extern char** environ;

namespace vm {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Both ends carry close-on-exec, so a child started meanwhile by another thread does not keep
// our pipe open; the copy made into the child's 0, 1 or 2 loses the flag, as it should.
struct Pipe {
    int read_end = -1;
    int write_end = -1;

    ~Pipe() {
        close_fd(read_end);
        close_fd(write_end);
    }
};

// The file actions and attributes of one spawn, released on every path.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Standard input has no pipe: nothing here ever writes to a child.
int add_stream(SpawnSetup& setup, ChildStream mode, int target, Pipe* pipe) {
    switch (mode) {
        case ChildStream::Inherit:
            return 0;
        case ChildStream::Null:
            return posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null",
                                                    target == 0 ? O_RDONLY : O_WRONLY, 0);
        case ChildStream::Pipe: {
            if (pipe == nullptr) {
                return EINVAL;
            }
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                return errno;
            }
            pipe->read_end = ends[0];
            pipe->write_end = ends[1];
            return posix_spawn_file_actions_adddup2(setup.actions(), pipe->write_end, target);
        }
    }
    return EINVAL;
}

// Written only while the installer has one thread, read by every spawn afterwards.
std::vector<std::string>& own_variables() {
    static std::vector<std::string> names;
    return names;
}

// waitpid, repeated when a signal interrupts it.
int wait_for(pid_t pid, int* status, int flags) {
    for (;;) {
        const pid_t got = ::waitpid(pid, status, flags);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

}  // namespace

std::optional<int> ExitStatus::code() const {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return std::nullopt;
}

Child::Child(pid_t pid, int stdout_fd, int stderr_fd)
    : pid_(pid), stdout_fd_(stdout_fd), stderr_fd_(stderr_fd) {}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      reaped_(other.reaped_),
      stdout_fd_(other.stdout_fd_),
      stderr_fd_(other.stderr_fd_) {
    other.pid_ = -1;
    other.stdout_fd_ = -1;
    other.stderr_fd_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        stdout_fd_ = other.stdout_fd_;
        stderr_fd_ = other.stderr_fd_;
        other.pid_ = -1;
        other.stdout_fd_ = -1;
        other.stderr_fd_ = -1;
    }
    return *this;
}

Child::~Child() {
    release();
}

void Child::release() {
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
    if (pid_ > 0 && !reaped_) {
        const pid_t pid = pid_;
        std::thread([pid] {
            int status = 0;
            wait_for(pid, &status, 0);
        }).detach();
    }
    pid_ = -1;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
    if (reaped_) {
        return fail(system_error_text(ECHILD));
    }
    int status = 0;
    const pid_t got = wait_for(pid_, &status, WNOHANG);
    if (got < 0) {
        return fail(system_error_text(errno));
    }
    if (got == 0) {
        return std::optional<ExitStatus>();
    }
    reaped_ = true;
    return std::optional<ExitStatus>(ExitStatus{status});
}

Result<ExitStatus> Child::wait() {
    if (reaped_) {
        return fail(system_error_text(ECHILD));
    }
    int status = 0;
    if (wait_for(pid_, &status, 0) < 0) {
        return fail(system_error_text(errno));
    }
    reaped_ = true;
    return ExitStatus{status};
}

Result<Child> spawn_process(std::string_view program, std::span<const std::string> args,
                            const SpawnOptions& options) {
    SpawnSetup setup;
    Pipe out_pipe;
    Pipe err_pipe;
    int error = add_stream(setup, options.stdin_mode, 0, nullptr);
    if (error == 0) {
        error = add_stream(setup, options.stdout_mode, 1, &out_pipe);
    }
    if (error == 0) {
        error = add_stream(setup, options.stderr_mode, 2, &err_pipe);
    }
    if (error == 0 && !options.working_folder.empty()) {
        error =
            posix_spawn_file_actions_addchdir_np(setup.actions(), options.working_folder.c_str());
    }
    // The one place that keeps our descriptors out of every child. Close-on-exec on each open
    // cannot promise it alone: a library's or a future file's open may lack the flag. This comes
    // after the copies into 0, 1 and 2, so the pipes a child is meant to have survive it.
    if (error == 0) {
        error = posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
    }
    if (error != 0) {
        return fail(system_error_text(error));
    }

    // The installer's own signal state (a blocked or ignored signal) must not leak into the
    // programs it starts.
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setsigmask(setup.attributes(), &empty);
    posix_spawnattr_setsigdefault(setup.attributes(), &all);
    posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string name(program);
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    const std::vector<std::string> environment =
        options.environment ? *options.environment : environment_without({});
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    error = posix_spawnp(&pid, name.c_str(), setup.actions(), setup.attributes(), argv.data(),
                         envp.data());
    if (error != 0) {
        return fail(system_error_text(error));
    }
    Child child(pid, out_pipe.read_end, err_pipe.read_end);
    out_pipe.read_end = -1;
    err_pipe.read_end = -1;
    return child;
}

Result<CapturedRun> run_and_capture(std::string_view program, std::span<const std::string> args) {
    SpawnOptions options;
    options.stdin_mode = ChildStream::Null;
    options.stdout_mode = ChildStream::Pipe;
    options.stderr_mode = ChildStream::Pipe;
    Result<Child> started = spawn_process(program, args, options);
    if (!started) {
        return fail(started.error());
    }
    Child& child = *started;

    // Both streams are read together: a child that fills one pipe while we wait on the other
    // would otherwise never end.
    CapturedRun run;
    std::array<pollfd, 2> fds = {pollfd{child.stdout_fd(), POLLIN, 0},
                                 pollfd{child.stderr_fd(), POLLIN, 0}};
    std::array<std::string*, 2> sinks = {&run.out, &run.err};
    std::array<char, 8192> buffer;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // end of stream; the Child closes the descriptor
            }
        }
    }

    Result<ExitStatus> status = child.wait();
    if (!status) {
        return fail(status.error());
    }
    run.status = *status;
    return run;
}

Result<void> spawn_detached(std::string_view program, std::span<const std::string> args) {
    return spawn_detached(program, args, SpawnOptions{});
}

Result<void> spawn_detached(std::string_view program, std::span<const std::string> args,
                            const SpawnOptions& options) {
    Result<Child> started = spawn_process(program, args, options);
    if (!started) {
        return fail(started.error());
    }
    return success();
}

void set_own_variable(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
    own_variables().emplace_back(name);
}

std::vector<std::string> environment_without(std::initializer_list<std::string_view> names) {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool removed = false;
        for (const std::string_view unwanted : names) {
            removed = removed || name == unwanted;
        }
        for (const std::string& own : own_variables()) {
            removed = removed || name == own;
        }
        if (!removed) {
            kept.emplace_back(text);
        }
    }
    return kept;
}

void discard_pending(int fd) {
    std::array<char, 4096> sink;
    for (;;) {
        const ssize_t n = ::read(fd, sink.data(), sink.size());
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
}

bool set_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace vm

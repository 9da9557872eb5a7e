#include "engine/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/text.h"

extern char** environ;

namespace vm::engine {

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

// What the child does between fork and exec, all prepared by the parent: after a fork in a
// threaded program only async-signal-safe calls are allowed, so the child allocates nothing.
struct ChildPlan {
    std::array<int, 3> streams = {-1, -1, -1};  // copied into 0, 1, 2; -1 keeps ours
    const char* working_folder = nullptr;       // nullptr keeps ours
    std::vector<char*> candidates;              // paths to try in order, null-terminated
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    bool ends_with_installer = true;
    pid_t parent = -1;
    int report_fd = -1;  // receives the errno of a failed start; closed by a successful exec
    int open_max = 0;    // upper bound for the descriptor sweep when close_range is missing
};

// Stream source for one standard stream: /dev/null or the write end of a new pipe, both
// close-on-exec in the installer. Standard input has no pipe: nothing here writes to a child.
int open_stream(ChildStream mode, int target, Pipe* pipe, int& null_fd) {
    switch (mode) {
        case ChildStream::Inherit:
            return 0;
        case ChildStream::Null:
            null_fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            return null_fd >= 0 ? 0 : errno;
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
            return 0;
        }
    }
    return EINVAL;
}

// posix_spawnp's search: a name with a slash is used as it is, any other is tried in each
// folder of PATH (an empty entry meaning the working folder).
std::vector<std::string> exec_candidates(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return {name};
    }
    const char* path = std::getenv("PATH");
    const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string_view folder = folders.substr(start, end - start);
        out.push_back(folder.empty() ? name : std::string(folder) + "/" + name);
        if (end == folders.size()) {
            return out;
        }
        start = end + 1;
    }
}

[[noreturn]] void child_failed(const ChildPlan& plan, int error) {
    (void)!::write(plan.report_fd, &error, sizeof error);
    ::_exit(127);
}

// Closes every descriptor from 3 up except the report pipe, which exec closes itself.
void close_other_descriptors(const ChildPlan& plan) {
    const unsigned keep = static_cast<unsigned>(plan.report_fd);
    const bool closed = keep < 3 ? ::close_range(3, ~0U, 0) == 0
                                 : (keep == 3 || ::close_range(3, keep - 1, 0) == 0) &&
                                       ::close_range(keep + 1, ~0U, 0) == 0;
    if (closed) {
        return;
    }
    for (int fd = 3; fd < plan.open_max; ++fd) {
        if (fd != plan.report_fd) {
            ::close(fd);
        }
    }
}

[[noreturn]] void run_child(const ChildPlan& plan) {
    // The kernel ends the child when the thread that started it ends, so a killed installer
    // takes its downloads with it. The check covers an installer that died before the request.
    if (plan.ends_with_installer &&
        (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent)) {
        child_failed(plan, ESRCH);
    }
    for (int target = 0; target < 3; ++target) {
        const int fd = plan.streams[static_cast<std::size_t>(target)];
        if (fd < 0) {
            continue;
        }
        // dup2 onto itself would keep close-on-exec: the flag is then cleared by hand.
        const int done = fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
        if (done < 0) {
            child_failed(plan, errno);
        }
    }
    if (plan.working_folder != nullptr && ::chdir(plan.working_folder) != 0) {
        child_failed(plan, errno);
    }
    // The one place that keeps our descriptors out of every child. Close-on-exec on each open
    // cannot promise it alone: a library's or a future file's open may lack the flag. This comes
    // after the copies into 0, 1 and 2, so the pipes a child is meant to have survive it.
    close_other_descriptors(plan);

    // The installer's own signal state (a blocked or ignored signal) must not leak into the
    // programs it starts.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &default_action, nullptr);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);

    int error = ENOENT;
    bool denied = false;
    for (char* const* candidate = plan.candidates.data(); *candidate != nullptr; ++candidate) {
        ::execve(*candidate, plan.argv, plan.envp);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
                   error != ETIMEDOUT) {
            child_failed(plan, error);
        }
    }
    child_failed(plan, denied ? EACCES : error);
}

// Written only while the installer has one thread, read by every spawn afterwards. Never
// destroyed: the manifest thread is detached and may still start curl while the program's
// static objects are being destroyed at its end.
std::vector<std::string>& own_variables() {
    static auto* names = new std::vector<std::string>();
    return *names;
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
    Pipe out_pipe;
    Pipe err_pipe;
    std::array<int, 3> null_fds = {-1, -1, -1};
    struct NullFds {
        std::array<int, 3>& fds;
        ~NullFds() {
            for (int& fd : fds) {
                close_fd(fd);
            }
        }
    } close_null_fds{null_fds};
    int error = open_stream(options.stdin_mode, 0, nullptr, null_fds[0]);
    if (error == 0) {
        error = open_stream(options.stdout_mode, 1, &out_pipe, null_fds[1]);
    }
    if (error == 0) {
        error = open_stream(options.stderr_mode, 2, &err_pipe, null_fds[2]);
    }
    Pipe report;
    if (error == 0) {
        int ends[2];
        error = ::pipe2(ends, O_CLOEXEC) == 0 ? 0 : errno;
        report.read_end = ends[0];
        report.write_end = ends[1];
    }
    if (error != 0) {
        return fail(system_error_text(error));
    }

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

    std::vector<std::string> candidates = exec_candidates(name);
    ChildPlan plan;
    for (std::size_t i = 0; i < 3; ++i) {
        const Pipe* pipe = i == 1 ? &out_pipe : i == 2 ? &err_pipe : nullptr;
        plan.streams[i] = pipe != nullptr && pipe->write_end >= 0 ? pipe->write_end : null_fds[i];
    }
    if (!options.working_folder.empty()) {
        plan.working_folder = options.working_folder.c_str();
    }
    for (std::string& candidate : candidates) {
        plan.candidates.push_back(candidate.data());
    }
    plan.candidates.push_back(nullptr);
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.ends_with_installer = options.ends_with_installer;
    plan.parent = ::getpid();
    plan.report_fd = report.write_end;
    plan.open_max = static_cast<int>(std::min(::sysconf(_SC_OPEN_MAX), 65536L));

    // No handler of ours may run in the child before it has reset them all.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        run_child(plan);
    }
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        return fail(system_error_text(fork_error));
    }

    // The report pipe closes at the child's exec; an errno arrives instead when it failed.
    close_fd(report.write_end);
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report.read_end, &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        int status = 0;
        wait_for(pid, &status, 0);
        return fail(system_error_text(child_error));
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
    // The game and the file manager live on after the installer: they are not its work.
    SpawnOptions detached = options;
    detached.ends_with_installer = false;
    Result<Child> started = spawn_process(program, args, detached);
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

}  // namespace vm::engine

/*
 * Starts real shell commands and checks what the launching functions promise about output, exit
 * status, environment, working folder and lifetime. run_and_capture gathers both streams and the
 * status in one call, spawn_process hands back a Child to poll or wait on, and spawn_detached
 * reports only whether the start worked. A failed start is an error in the Result, while a bad
 * exit or a signal is a successful Result with the failure in its status. Tests that depend on
 * timing poll with a bound instead of trusting one sleep.
 */
#include "engine/process.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

using Args = std::vector<std::string>;

TEST(RunAndCapture, CollectsBothStreamsAndTheExitCode) {
    const Result<CapturedRun> run =
        run_and_capture("sh", Args{"-c", "printf dehors; printf erreur >&2; exit 3"});
    // The run counts as ok although the command exits with 3: the Result tells of the start, the
    // status tells of the end.
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "dehors");
    EXPECT_EQ(run->err, "erreur");
    EXPECT_EQ(run->status.code(), 3);
    EXPECT_FALSE(run->status.success());
}

TEST(RunAndCapture, ArgumentsReachTheProgramLiterally) {
    // printf reuses its format for each argument left, so the four after "%s|" give four fields,
    // the empty one a lone bar. A shell in between would run the substitution, expand the star and
    // lose the empty argument.
    const Args args = {"%s|", "$(echo non)", "a b", "*", ""};
    const Result<CapturedRun> run = run_and_capture("printf", args);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "$(echo non)|a b|*||");
    EXPECT_TRUE(run->status.success());
}

TEST(RunAndCapture, StandardInputIsEmpty) {
    // Without arguments cat copies its input until end of file, so it ends at once only if it gets
    // an empty input rather than the terminal of the test run.
    const Result<CapturedRun> run = run_and_capture("cat", Args{});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "");
    EXPECT_TRUE(run->status.success());
}

// A child that fills the error pipe before it writes its output must not hang the reader.
TEST(RunAndCapture, LargeOutputOnBothStreams) {
    // Both sizes exceed the 65536 bytes a Linux pipe holds by default, so the child blocks in its
    // first head until someone drains the error pipe.
    const Result<CapturedRun> run = run_and_capture(
        "sh", Args{"-c", "head -c 1000000 /dev/zero >&2; head -c 3000000 /dev/zero"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->err.size(), 1000000u);
    EXPECT_EQ(run->out.size(), 3000000u);
}

TEST(RunAndCapture, SignalLeavesNoExitCode) {
    // $$ is the shell's own pid, so the direct child dies by the signal and has no exit code to
    // report.
    const Result<CapturedRun> run = run_and_capture("sh", Args{"-c", "kill -9 $$"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_FALSE(run->status.code().has_value());
    EXPECT_FALSE(run->status.success());
}

TEST(SpawnProcess, MissingProgramGivesTheSystemText) {
    const Result<CapturedRun> run = run_and_capture("vm-no-such-program-here", Args{});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "No such file or directory");
    EXPECT_FALSE(spawn_detached("vm-no-such-program-here", Args{}).ok());
}

TEST(SpawnProcess, TryWaitDoesNotBlock) {
    Result<Child> child = spawn_process("sleep", Args{"0.3"}, SpawnOptions{});
    ASSERT_TRUE(child.ok()) << child.error();
    // This first poll comes well within the 0.3 seconds of the sleep; a blocking wait would return
    // a status here instead of an empty optional.
    Result<std::optional<ExitStatus>> first = child->try_wait();
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->has_value());
    std::optional<ExitStatus> done;
    for (int i = 0; i < 200 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Result<std::optional<ExitStatus>> polled = child->try_wait();
        ASSERT_TRUE(polled.ok()) << polled.error();
        done = *polled;
    }
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->success());
}

// Runs a child to its end with the given options and returns what it printed.
std::string output_of(const Args& args, SpawnOptions options) {
    options.stdout_mode = ChildStream::Pipe;
    Result<Child> child = spawn_process("sh", args, options);
    if (!child) {
        ADD_FAILURE() << child.error();
        return {};
    }
    std::string out;
    char buffer[4096];
    // A read of 0 means that every write end is closed, the normal way out. An interrupted read is
    // tried again; other errors end the loop with what was gathered.
    for (ssize_t n; (n = ::read(child->stdout_fd(), buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    // The wait comes after the pipe is drained: a child with more output than the pipe holds could
    // not end before that.
    EXPECT_TRUE(child->wait().ok());
    return out;
}

std::vector<std::string> own_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

TEST(SpawnProcess, WorkingFolderAndEnvironmentAreTheChildsAlone) {
    test::TempDir dir;
    test::ScopedEnv kept("VM_SPAWN_KEPT", "gardé");
    test::ScopedEnv removed("VM_SPAWN_REMOVED", "retiré");
    test::ScopedEnv longer("VM_SPAWN_REMOVED_TOO_LONG", "long");
    const std::filesystem::path cwd_before = std::filesystem::current_path();
    const std::vector<std::string> environment_before = own_environment();

    SpawnOptions options;
    options.working_folder = dir.path();
    // Names must match whole: VM_SPAWN_ is a prefix of all three variables and VM_SPAWN_REMOVED of
    // the longer one, yet only the exact match may go.
    options.environment = environment_without({"VM_SPAWN_REMOVED", "VM_SPAWN_"});
    // The form ${NAME-absent} gives "absent" only for an unset variable, so one passed on as empty
    // would show. pwd -P resolves symbolic links, hence the canonical path in the expected text.
    const std::string out = output_of(
        Args{"-c",
             "pwd -P; printf '%s|%s|%s' \"$VM_SPAWN_KEPT\" \"${VM_SPAWN_REMOVED-absent}\" "
             "\"$VM_SPAWN_REMOVED_TOO_LONG\""},
        options);
    EXPECT_EQ(out, std::filesystem::canonical(dir.path()).string() + "\ngardé|absent|long");

    EXPECT_EQ(std::filesystem::current_path(), cwd_before);
    EXPECT_EQ(own_environment(), environment_before);
}

TEST(SpawnProcess, EmptyEnvironmentIsPassedAsSuch) {
    test::ScopedEnv set("VM_SPAWN_SET", "1");
    SpawnOptions options;
    options.environment = std::vector<std::string>{"ONLY=this"};
    EXPECT_EQ(output_of(Args{"-c", "printf '%s|%s' \"$ONLY\" \"${VM_SPAWN_SET-absent}\""}, options),
              "this|absent");
}

// The installer's own variables (the window library's settings) stay out of every child,
// whichever way it is started; a variable the user gave the installer does not.
TEST(SpawnProcess, OwnVariablesReachNoChild) {
    set_own_variable("VM_SPAWN_OWN", "du programme seul");
    // Shows that the variable is set in this process; otherwise its absence in the children would
    // prove nothing.
    ASSERT_STREQ(::getenv("VM_SPAWN_OWN"), "du programme seul");
    test::ScopedEnv users("VM_SPAWN_USERS", "de l'utilisateur");
    const std::string script = "printf '%s|%s' \"${VM_SPAWN_OWN-absent}\" \"$VM_SPAWN_USERS\"";
    const std::string expected = "absent|de l'utilisateur";

    EXPECT_EQ(output_of(Args{"-c", script}, SpawnOptions{}), expected) << "inherited";
    SpawnOptions without;
    without.environment = environment_without({"VM_SPAWN_OTHER"});
    EXPECT_EQ(output_of(Args{"-c", script}, without), expected) << "environment_without";
    const Result<CapturedRun> captured = run_and_capture("sh", Args{"-c", script});
    ASSERT_TRUE(captured.ok()) << captured.error();
    EXPECT_EQ(captured->out, expected) << "run_and_capture";

    test::TempDir dir;
    const std::filesystem::path out = dir / "out";
    // The path given after the script becomes $0. The output goes to a .part file first and is
    // then renamed, so once the awaited name exists its content is complete.
    ASSERT_TRUE(spawn_detached("sh", Args{"-c", script + " > \"$0.part\" && mv \"$0.part\" \"$0\"",
                                          out.string()})
                    .ok());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(test::read_file(out), expected) << "spawn_detached";
}

TEST(SpawnProcess, MissingWorkingFolderStartsNothing) {
    test::TempDir dir;
    SpawnOptions options;
    options.working_folder = dir / "absent";
    const Result<Child> child = spawn_process("true", Args{}, options);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), "No such file or directory");
    EXPECT_FALSE(spawn_detached("true", Args{}, options).ok());
}

// Zombie children of this process, read from /proc.
int zombie_children() {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // Skips entries without a readable stat file, such as a process that ended since the
        // listing, and /proc/./stat, whose first line has no parenthesis.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // scan starts after the last one: "42 (a) b) Z 7" gives Z and 7.
        std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &parent);
        count += state == 'Z' && parent == ::getpid();
    }
    ::closedir(proc);
    return count;
}

// A child is killed when the thread that started it ends (and so when the installer ends),
// unless it is one whose life is not the installer's.
TEST(SpawnProcess, ChildEndsWithTheThreadThatStartedIt) {
    for (const bool ends_with_installer : {true, false}) {
        SCOPED_TRACE(ends_with_installer);
        pid_t pid = -1;
        // Held outside the thread, so that the end of the thread, not the destruction of the
        // Child, is what is tested.
        std::optional<Child> kept;
        std::thread([&] {
            SpawnOptions options;
            options.ends_with_installer = ends_with_installer;
            Result<Child> started = spawn_process("sleep", Args{"30"}, options);
            // A failed assertion here leaves only the lambda; pid then stays -1 and the check
            // after the join stops the test.
            ASSERT_TRUE(started.ok()) << started.error();
            pid = started->pid();
            kept.emplace(std::move(*started));
        }).join();
        ASSERT_GT(pid, 0);
        std::optional<ExitStatus> status;
        // Polls for about two seconds, far less than the 30 of the sleep, so an end seen here
        // cannot be the command finishing by itself.
        for (int i = 0; i < 100 && !status; ++i) {
            Result<std::optional<ExitStatus>> polled = kept->try_wait();
            ASSERT_TRUE(polled.ok());
            status = *polled;
            if (!status)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ends_with_installer) {
            ASSERT_TRUE(status.has_value()) << "the child outlived its thread";
            EXPECT_EQ(status->code(), std::nullopt);
            EXPECT_EQ(WTERMSIG(status->raw), SIGKILL);
        } else {
            EXPECT_FALSE(status.has_value());
            ::kill(pid, SIGKILL);
            (void)kept->wait();
        }
    }
}

TEST(SpawnProcess, ChildrenNobodyWaitsForAreReaped) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(spawn_detached("true", Args{}).ok());
        // The Child is a temporary, destroyed at the end of this statement without a wait.
        ASSERT_TRUE(spawn_process("true", Args{}, SpawnOptions{}).ok());
    }
    // Starts at -1, since 0 would skip the loop and pass without a count.
    int zombies = -1;
    for (int i = 0; i < 100 && zombies != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        zombies = zombie_children();
    }
    EXPECT_EQ(zombies, 0);
}

}  // namespace
}  // namespace vm::engine

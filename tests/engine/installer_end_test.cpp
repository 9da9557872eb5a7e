// However an installer ends (killed, or its window closed while a job runs), its downloads end
// with it, and the temporary folders it leaves are removed by a later job's start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "engine/install_job.h"
#include "engine/job_parts.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::write_file;

// The process's state letter and parent from /proc; nothing once it is gone.
std::optional<std::pair<char, pid_t>> process_stat(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // "pid (name) S ppid ...": the name may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size())
        return std::nullopt;
    const char state = line[close + 2];
    const pid_t parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
    return std::pair{state, parent};
}

bool has_ended(pid_t pid) {
    const auto stat = process_stat(pid);
    return !stat || stat->first == 'Z' || stat->first == 'X';
}

std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The curl that `parent` started, once it runs.
std::optional<pid_t> curl_child_of(pid_t parent) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const auto stat = process_stat(pid);
        if (stat && stat->second == parent && process_name(pid) == "curl")
            return pid;
    }
    return std::nullopt;
}

template <typename F>
bool eventually(F&& f, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!f()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class InstallerEnd : public test::JobSandbox {
  protected:
    fs::path game = root / "game";

    // A process that is gone: a child of ours that exited and was reaped.
    static pid_t dead_pid() {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return pid;
    }
};

TEST_F(InstallerEnd, DownloadEndsWithTheInstallerAndItsFolderIsSweptLater) {
    enum class End { Kill, MainReturnsDuringTheJob };
    write_file(game / "data.win", test::bytes_text(4096, 41));
    Manifest manifest;
    manifest["vmo-fr"].version = "0.5.0";
    // About a hundred seconds of download: only the installer's end can stop it in time.
    manifest["vmo-fr"].patch_url = server.url("/_trickle/10000000?chunk=1000&ms=10");
    const ReleaseSettings r = release();

    for (const End end : {End::Kill, End::MainReturnsDuringTheJob}) {
        SCOPED_TRACE(end == End::Kill ? "kill -9" : "main returns while the worker runs");
        const StateRef state = state_for(GameId::Ostra, game, [&](SharedState& s) {
            s.manifest = manifest;
            s.make_shortcut = false;
        });
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);  // nothing buffered may be written twice
        const pid_t installer = ::fork();
        if (installer == 0) {
            ::close(ready[1]);
            if (end == End::Kill) {
                run_install_job(state, r);
                ::_exit(0);
            }
            // As when the window closes: the job runs on a worker thread, main returns.
            std::thread(run_install_job, state, r).detach();
            char go = 0;
            (void)!::read(ready[0], &go, 1);
            std::exit(0);
        }
        ::close(ready[0]);
        ASSERT_GT(installer, 0);

        std::optional<pid_t> curl;
        ASSERT_TRUE(eventually([&] { return (curl = curl_child_of(installer)).has_value(); }))
            << "curl never started";
        // Its job number follows the jobs this test process ran before the fork.
        fs::path job_folder;
        for (const auto& entry : fs::directory_iterator(root / "tmp")) {
            if (entry.path().filename().string().starts_with(
                    "vm_patcher_" + std::to_string(installer) + "_"))
                job_folder = entry.path();
        }
        ASSERT_TRUE(fs::is_directory(job_folder));

        if (end == End::Kill)
            ::kill(installer, SIGKILL);
        else
            ASSERT_EQ(::write(ready[1], "x", 1), 1);
        ::close(ready[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(installer, &status, 0), installer);
        EXPECT_TRUE(eventually([&] { return has_ended(*curl); }, std::chrono::seconds(5)))
            << "curl outlived the installer";

        // The dead installer's folder stays until a job starts, whatever that job does.
        EXPECT_TRUE(fs::is_directory(job_folder));
        const SharedState s = run(state_for(GameId::Ostra, root / "absent", [](SharedState& st) {
            st.job_action = JobAction::Restore;
        }));
        EXPECT_EQ(s.error_text, "Dossier du jeu invalide ou introuvable.");
        EXPECT_FALSE(fs::exists(job_folder));
        expect_no_temp_dirs();
    }
}

// Only folders of ours are swept: our exact name, a process that no longer runs, a real folder
// owned by the user.
TEST_F(InstallerEnd, SweepTakesOnlyOurFoldersOfDeadProcesses) {
    const fs::path base = root / "tmp";
    const std::string dead = std::to_string(dead_pid());
    const std::string own = std::to_string(::getpid());
    const fs::path elsewhere = root / "elsewhere";
    write_file(elsewhere / "keep", "x");

    const std::vector<std::string> swept = {"vm_patcher_" + dead + "_0",
                                            "vm_patcher_" + dead + "_18446744073709551615"};
    std::vector<std::string> kept = {
        "vm_patcher_1_0",  // a running process
        "vm_patcher_" + own + "_999",  // a live job of this process
        "vm_patcher_" + dead,
        "vm_patcher_" + dead + "_",
        "vm_patcher_0" + dead + "_0",
        "vm_patcher_" + dead + "_01",
        "vm_patcher_" + dead + "_1x",
        "vm_patcher_" + dead + "_1_2",
        "vm_patcher_+" + dead + "_1",
        "vm_patcher_0_1",
        "VM_PATCHER_" + dead + "_0",
        "autre_" + dead + "_0",
    };
    for (const std::string& name : swept)
        write_file(base / name / "deep/file", "x");
    for (const std::string& name : kept)
        write_file(base / name / "file", "x");
    const std::string link = "vm_patcher_" + dead + "_3";
    fs::create_directory_symlink(elsewhere, base / link);
    const std::string plain_file = "vm_patcher_" + dead + "_4";
    write_file(base / plain_file, "x");
    kept.push_back(link);
    kept.push_back(plain_file);
    if (::geteuid() == 0) {
        const std::string foreign = "vm_patcher_" + dead + "_5";
        write_file(base / foreign / "file", "x");
        ASSERT_EQ(::chown((base / foreign).c_str(), 65534, 65534), 0);
        kept.push_back(foreign);
    }

    Result<TempDir> temp = create_temp_dir();
    ASSERT_TRUE(temp.ok()) << temp.error();
    for (const std::string& name : swept)
        EXPECT_FALSE(fs::exists(base / name)) << name;
    for (const std::string& name : kept)
        EXPECT_NE(fs::symlink_status(base / name).type(), fs::file_type::not_found) << name;
    EXPECT_TRUE(fs::is_symlink(base / link));
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
    release_temp_dir(std::move(*temp));
}

}  // namespace
}  // namespace vm::engine

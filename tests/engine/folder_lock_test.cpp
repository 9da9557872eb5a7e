// Two installers on one game folder: the second job stops at once with our message and leaves
// the folder exactly as it found it, while the first one finishes undisturbed.
#include "engine/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "engine/install_job.h"
#include "engine/text.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::write_file;

// Every file below a folder with its content, links as their target.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            out[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            out[name] = test::read_file(entry.path());
        else
            out[name] = "/";
    }
    return out;
}

class FolderLockJob : public test::JobSandbox {
  protected:
    fs::path game = root / "game";
    std::string original = test::bytes_text(64 * 1024, 31);
    std::string translated = original.substr(0, 20000) + "TRADUCTION" + test::bytes_text(700, 32);

    void SetUp() override {
        write_file(game / "data.win", original);
        // What a job start clears: the temporaries of a killed backup.
        write_file(game / "data.win.vm_part", "leftover");
        write_file(game / "data.win.bak.vm_part", "leftover");
        test::make_patch_file(original, translated, served / "slow/vmo-fr-v0.5.0.xdelta");
    }

    static SharedState snapshot(const StateRef& state) {
        return with_state(state, [](const SharedState& s) { return s; });
    }
};

TEST_F(FolderLockJob, SecondJobFailsAtOnceWhileTheFirstRuns) {
    // The first job's patch takes two seconds to arrive.
    Manifest manifest;
    manifest["vmo-fr"].version = "0.5.0";
    manifest["vmo-fr"].patch_url = server.url("/_late/2000/slow/vmo-fr-v0.5.0.xdelta");
    const StateRef first = state_for(GameId::Ostra, game, [&](SharedState& s) {
        s.manifest = manifest;
        s.make_shortcut = false;
    });
    std::thread first_job([&] { run_install_job(first, release()); });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (snapshot(first).status_text != "Téléchargement du patch différentiel..." &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first job's backup is copied beside its download, under the temporary name: the folder
    // is still only once that copy is whole.
    while (test::read_file(game / "data.win.bak.vm_part") != original && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::map<std::string, std::string> before = contents_of(game);

    // The same folder under another name: the lock belongs to the folder, not to its path.
    fs::create_directory_symlink(game, root / "lien");
    for (const fs::path& folder : {game, root / "lien/."}) {
        SCOPED_TRACE(folder.string());
        const Clock::time_point start = Clock::now();
        const SharedState second = run(state_for(GameId::Ostra, folder, [](SharedState& s) {
            s.force_reinstall = true;
        }));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(second.screen, Screen::Error);
        EXPECT_EQ(second.error_text, FOLDER_BUSY_MESSAGE);
        EXPECT_EQ(contents_of(game), before);
    }
    EXPECT_EQ(snapshot(first).screen, Screen::Installing);

    first_job.join();
    const SharedState done = snapshot(first);
    ASSERT_EQ(done.screen, Screen::Finished) << done.error_text;
    EXPECT_TRUE(test::holds(game / "data.win", translated));
    EXPECT_TRUE(test::holds(game / "data.win.bak", original));

    // Its lock ended with it: the next job runs.
    const SharedState next = run(state_for(GameId::Ostra, game, [](SharedState& s) {
        s.job_action = JobAction::Restore;
    }));
    EXPECT_EQ(next.screen, Screen::Finished) << next.error_text;
    expect_no_temp_dirs();
}

// Another process holds the folder (through flock(1), as a second installer would): every kind of job
// on it stops before it touches anything.
TEST_F(FolderLockJob, FolderHeldByAnotherProcess) {
    const fs::path target = root / "pack";
    fs::create_directories(target);
    test::make_zip(work / "repack.zip", {{"data.win", "pack data"}});
    write_file(game / "data.win.bak", original);
    struct Case {
        const char* label;
        fs::path folder;
        std::function<void(SharedState&)> setup;
    };
    const Case cases[] = {
        {"patch", game, [](SharedState& s) { s.force_reinstall = true; }},
        {"restore", game, [](SharedState& s) { s.job_action = JobAction::Restore; }},
        {"full pack", target,
         [&](SharedState& s) {
             s.install_method = InstallMethod::FullPack;
             s.install_folder = target.string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SpawnOptions options;
        options.stdin_mode = ChildStream::Null;
        // The shell's descriptor of the folder keeps the lock into sleep, whose end releases it.
        Result<Child> holder = spawn_process(
            "sh",
            std::vector<std::string>{"-c", "exec 9<\"$1\" && flock -x 9 && exec sleep 30", "sh",
                                     c.folder.string()},
            options);
        ASSERT_TRUE(holder.ok()) << holder.error();
        // flock(1) has the lock once a try of ours fails.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (lock_folder(c.folder).ok() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::map<std::string, std::string> game_before = contents_of(game);

        const SharedState s = run(state_for(GameId::Ostra, game, c.setup));
        EXPECT_EQ(s.screen, Screen::Error);
        EXPECT_EQ(s.error_text, FOLDER_BUSY_MESSAGE);
        EXPECT_EQ(contents_of(game), game_before);
        EXPECT_TRUE(fs::is_empty(target));
        expect_no_temp_dirs();

        ::kill(holder->pid(), SIGKILL);
        (void)holder->wait();
    }
    // A folder that cannot be opened is no reason to stop: the flow reports what is wrong.
    EXPECT_TRUE(lock_folder(root / "absent").ok());
}

}  // namespace
}  // namespace vm::engine

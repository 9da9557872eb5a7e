// A patch job killed at any moment must leave the game playable: the data file is the old or the
// new content, and a backup, once it exists under its name, is a whole copy of the original.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "engine/install_job.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class PatchKill : public test::JobSandbox {
  protected:
    fs::path game = root / "game";
    // Large enough for a kill to land inside the hashing, the backup copy or the decoding, small
    // enough for thirty runs under the sanitizers.
    std::string original = test::bytes_text(1 << 20, 11);
    std::string translated = original.substr(0, 300000) + "TRADUCTION" + original.substr(500000) +
                             test::bytes_text(200000, 12);
    std::string modified = test::bytes_text(original.size(), 13);

    void SetUp() override {
        test::make_patch_file(original, translated, work / "patches/vmo-fr-v0.5.0.xdelta");
    }

    // Runs the job in a child process, killed with SIGKILL after `delay` unless it ends first.
    // True when the job ran to its end.
    bool run_job_in_child(bool force_reinstall, std::chrono::microseconds delay) {
        StateRef state = state_for(GameId::Ostra, game, [&](SharedState& s) {
            s.force_reinstall = force_reinstall;
            s.make_shortcut = false;
        });
        const ReleaseSettings r = release();
        const pid_t pid = ::fork();
        if (pid == 0) {
            run_install_job(state, r);
            const bool finished = with_state(
                state, [](const SharedState& s) { return s.screen == Screen::Finished; });
            ::_exit(finished ? 0 : 1);
        }
        EXPECT_GT(pid, 0);
        const Clock::time_point deadline = Clock::now() + delay;
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_F(PatchKill, DataFileAndBackupSurviveAKillAtAnyMoment) {
    // Whole runs tell how long a job takes here; the kills fall within that span. The faster of
    // two is taken: the first one pays for cold caches, and a span that is too long would let
    // most of the later jobs finish before their kill.
    auto whole = std::chrono::microseconds::max();
    for (int warm_up = 0; warm_up < 2; ++warm_up) {
        test::write_file(game / "data.win", original);
        fs::remove(game / "data.win.bak");
        fs::remove(game / ".vellmoor_fr_state.json");
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(run_job_in_child(false, std::chrono::seconds(60)));
        whole = std::min(
            whole, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
        ASSERT_TRUE(test::holds(game / "data.win", translated));
    }

    const unsigned seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, whole.count());
    int killed = 0;
    for (int run = 0; run < 30; ++run) {
        const bool with_backup = run % 3 == 2;
        const auto delay = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) +
                     ", kill after " + std::to_string(delay.count()) + " us of " +
                     std::to_string(whole.count()));
        // Leftovers of an earlier killed run (temporary files) stay: the next job must cope.
        fs::remove(game / ".vellmoor_fr_state.json");
        if (with_backup) {
            // A player's own modified data file, the original kept as the backup; forced, the job
            // patches from the backup and must never touch it.
            test::write_file(game / "data.win", modified);
            test::write_file(game / "data.win.bak", original);
        } else {
            test::write_file(game / "data.win", original);
            fs::remove(game / "data.win.bak");
        }

        const bool finished = run_job_in_child(with_backup, delay);
        killed += finished ? 0 : 1;

        const std::string data = test::read_file(game / "data.win");
        if (with_backup) {
            EXPECT_TRUE(data == modified || data == translated) << data.size() << " bytes";
        } else {
            EXPECT_TRUE(data == original || data == translated) << data.size() << " bytes";
        }
        if (finished) {
            EXPECT_TRUE(data == translated);
        }
        if (with_backup || fs::exists(game / "data.win.bak")) {
            EXPECT_TRUE(test::holds(game / "data.win.bak", original));
        }
    }
    // Many moments fall inside the job: the kills really interrupted it.
    EXPECT_GE(killed, 10) << killed;

    // Whatever the kills left, one whole job later the game folder holds no temporary of ours,
    // even though this job makes no backup (one exists) and so never writes under its name.
    test::write_file(game / "data.win", modified);
    test::write_file(game / "data.win.bak", original);
    ASSERT_TRUE(run_job_in_child(true, std::chrono::seconds(60)));
    EXPECT_TRUE(test::holds(game / "data.win", translated));
    EXPECT_TRUE(test::holds(game / "data.win.bak", original));
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".vm_part") || name.ends_with(".xdelta_tmp")) << entry.path();
    }
}

// What a kill in the middle of a backup, a restore or a decoding leaves beside the data file, and
// the jobs that must clear it before their own work, the one that finds the translation current
// included. Planted here, since a kill lands there only by chance.
TEST_F(PatchKill, NextJobRemovesTheLeftoversOfAKilledOne) {
    struct Case {
        const char* label;
        bool backup_exists;
        bool restore;
        bool already_current;
    };
    const Case cases[] = {
        {"patch_making_the_backup", false, false, false},
        {"patch_from_an_existing_backup", true, false, false},
        {"restore", true, true, false},
        {"already_current", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        test::write_file(game / "data.win", c.backup_exists ? modified : original);
        if (c.backup_exists)
            test::write_file(game / "data.win.bak", original);
        if (c.already_current) {
            test::write_file(game / "data.win", translated);
            write_state_file(game, GameId::Ostra, latest_version(std::nullopt, GameId::Ostra),
                             game / "data.win");
        }
        test::write_file(game / "data.win.bak.vm_part", original.substr(0, 1000));
        test::write_file(game / "data.win.vm_part", original.substr(0, 2000));
        test::write_file(game / "data.xdelta_tmp", translated.substr(0, 3000));
        const SharedState s = run(state_for(GameId::Ostra, game, [&](SharedState& st) {
            st.force_reinstall = !c.already_current;
            st.make_shortcut = false;
            if (c.restore)
                st.job_action = JobAction::Restore;
        }));
        ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
        EXPECT_EQ(s.result_kind == ResultKind::AlreadyCurrent, c.already_current);
        EXPECT_TRUE(test::holds(game / "data.win", c.restore ? original : translated));
        EXPECT_TRUE(test::holds(game / "data.win.bak", original));
        EXPECT_FALSE(fs::exists(game / "data.win.bak.vm_part"));
        EXPECT_FALSE(fs::exists(game / "data.win.vm_part"));
        EXPECT_FALSE(fs::exists(game / "data.xdelta_tmp"));
    }
}

// Only our own leftovers go, by a plain unlink: a folder at one of the names is not ours to
// remove, and the job still ends as it would.
TEST_F(PatchKill, FoldersAtTheLeftoverNamesStay) {
    test::write_file(game / "data.win", translated);
    write_state_file(game, GameId::Ostra, latest_version(std::nullopt, GameId::Ostra),
                     game / "data.win");
    for (const char* name : {"data.xdelta_tmp", "data.win.vm_part", "data.win.bak.vm_part"})
        test::write_file(game / name / "dedans", "à garder");
    const SharedState s = run(state_for(GameId::Ostra, game));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(s.result_kind, ResultKind::AlreadyCurrent);
    for (const char* name : {"data.xdelta_tmp", "data.win.vm_part", "data.win.bak.vm_part"})
        EXPECT_EQ(test::read_file(game / name / "dedans"), "à garder") << name;
}

}  // namespace
}  // namespace vm::engine

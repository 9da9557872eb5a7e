/*
 * Calls launch_game on temporary game folders and checks what it started and what it left in the
 * shared state. Each test lays out a Linux or Windows build, fills a private PATH with fake
 * programs, launches, then judges the outcome from a fake's log or from the error screen. A
 * started program writes its log on its own time, so a log is read only after waiting for its
 * completion mark. The shared state begins on a finished screen with an old error text, which
 * makes both an untouched state and a reported failure visible. After each test the process's own
 * environment must be what it was before the launch.
 */
#include "ui/views/game_launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"
#include "ui/views/game_launch_fake_bin.h"

namespace vm::ui {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Walks environ up to its closing null pointer and copies each entry, so a later change to the
// live environment cannot alter the result. The order is kept and takes part in comparisons.
std::vector<std::string> own_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

// A last line without a newline is kept too: in "A=1\nB=2" the second find gives npos, substr
// stops at the end of the text, and start jumps to the size to end the loop. Equal lines collapse
// into one.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.insert(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A game folder, a PATH of fakes only, and the variables that launched programs must lose.
class GameLaunch : public ::testing::Test {
  protected:
    test::TempDir root;
    fs::path home = root / "home";
    fs::path folder = root / "Mon Jeu";
    // Run as an initialiser so that both folders exist before the members declared below and
    // before any test body.
    bool made = fs::create_directories(home) && fs::create_directories(folder);
    test::ScopedEnv home_env{"HOME", home.string()};
    test::ScopedEnv appimage{"APPIMAGE", "/tmp/x.AppImage"};
    test::ScopedEnv appdir{"APPDIR", "/tmp/.mount_x"};
    test::ScopedEnv owd{"OWD", "/home/ailleurs"};
    // A preload any program survives.
    test::ScopedEnv preload{"LD_PRELOAD", "libc.so.6"};
    test::ScopedEnv kept{"VM_LAUNCH_KEPT", "oui"};
    test::FakeBin bin;
    // Has to stay below the overrides and bin: members are initialised in declaration order, so
    // this copy already holds the changed HOME, PATH and the rest, and only what a test does
    // afterwards can make a difference.
    std::vector<std::string> environment_before = own_environment();
    engine::StateRef state = engine::make_shared_state([] {
        engine::SharedState s;
        s.screen = engine::Screen::Finished;
        s.busy = true;  // a failed launch leaves it as it is
        s.error_text = "ancien";
        return s;
    }());

    // Runs before the members are destroyed, so the overrides are in force on both sides of the
    // comparison. A launch has to drop variables for the child alone and never from this process.
    void TearDown() override { EXPECT_EQ(own_environment(), environment_before); }

    engine::SharedState snapshot() const {
        return engine::with_state(state, [](const engine::SharedState& s) { return s; });
    }

    // A `which` that finds what `fakes` holds, and a logging fake for each of `names`.
    static void windows_launchers(test::FakeBin& fakes, const std::vector<std::string>& names) {
        // Looks for the name in the fakes' folder and exits 1 when it is not executable there. It
        // relies on the shell's own [ and printf, since PATH offers no other programs.
        fakes.add("which", "[ -x '" + fakes.folder().string() +
                               "/'\"$1\" ] || exit 1\nprintf '%s\\n' \"$1\"\n");
        for (const std::string& name : names) {
            fakes.add_logging(name);
        }
    }
    void windows_launchers(const std::vector<std::string>& names) { windows_launchers(bin, names); }

    // `args` is the whole expected argument log, one argument per line, so "" means that the
    // program got none. The state must also be untouched, as a successful launch reports nothing.
    void expect_started(const fs::path& log, const std::string& args, bool keeps_preload) {
        ASSERT_TRUE(test::wait_for_log(log)) << log << " never ran";
        // The script logs its folder with pwd -P, which resolves symbolic links, so the expected
        // path is made canonical as well.
        EXPECT_EQ(read_file(log.string() + ".cwd"), fs::canonical(folder).string() + "\n");
        EXPECT_EQ(read_file(log.string() + ".args"), args);
        const std::set<std::string> env = lines_of(read_file(log.string() + ".env"));
        EXPECT_TRUE(env.contains("VM_LAUNCH_KEPT=oui"));
        EXPECT_EQ(env.contains("LD_PRELOAD=libc.so.6"), keeps_preload);
        // Compares by prefix, so a variable that was merely emptied or given another value also
        // counts as not removed.
        for (const std::string& name : env) {
            for (const char* removed : {"APPIMAGE=", "APPDIR=", "OWD="}) {
                EXPECT_FALSE(name.starts_with(removed)) << name;
            }
            if (!keeps_preload) {
                EXPECT_FALSE(name.starts_with("LD_PRELOAD=")) << name;
            }
        }
        const engine::SharedState s = snapshot();
        EXPECT_EQ(s.screen, engine::Screen::Finished);
        EXPECT_EQ(s.error_text, "ancien");
    }

    // Meant for use right after launch_game returns, without waiting: a failure is already in the
    // state by then. The message is compared whole.
    void expect_failure(const std::string& message) {
        const engine::SharedState s = snapshot();
        EXPECT_EQ(s.screen, engine::Screen::Error);
        EXPECT_EQ(s.error_text, message);
        EXPECT_TRUE(s.busy);
    }

    // The launcher cannot replace run.sh: its temporary file's name is taken by a folder.
    void block_run_sh() { fs::create_directories(folder / "run.sh.vm_part"); }
};

TEST_F(GameLaunch, LinuxBuildStartsRunShWithoutPreload) {
    test::write_script(folder / "runner", "exit 0\n");
    test::write_script(folder / "run.sh", test::logging_lines(bin.log("run.sh")));
    // Keeps the logging run.sh written above in place, so that its log shows the script was
    // started and not runner, which logs nothing here.
    block_run_sh();
    write_file(folder / "Jeu.exe", "MZ");  // a Linux build even so
    windows_launchers({"wine"});
    launch_game(state, engine::GameId::Vellmoor, folder);
    expect_started(bin.log("run.sh"), "", false);
    EXPECT_FALSE(fs::exists(bin.log("wine").string() + ".done"));
}

TEST_F(GameLaunch, RunnerItselfKeepsThePreloadWhenRunShCannotBeWritten) {
    test::write_script(folder / "runner", test::logging_lines(bin.log("runner")));
    block_run_sh();
    launch_game(state, engine::GameId::Ostra, folder);
    // With neither a script nor a way to write one, the launch falls back on runner directly, and
    // the preload that run.sh would lose is kept.
    EXPECT_FALSE(fs::exists(folder / "run.sh"));
    expect_started(bin.log("runner"), "", true);
}

// The real launcher script finds the runner beside itself: the folder it is started from must
// be the one it lives in, even when the folder was given relative to the working directory.
TEST_F(GameLaunch, RelativeFolderStartsTheRealRunSh) {
    test::write_script(folder / "runner", test::logging_lines(bin.log("runner")));
    // Makes "Mon Jeu" resolve to the fixture's folder.
    test::ScopedCwd cwd(root.path());
    launch_game(state, engine::GameId::QuarnOstra, "Mon Jeu");
    ASSERT_TRUE(fs::exists(folder / "run.sh"));
    ASSERT_TRUE(test::wait_for_log(bin.log("runner")));
    EXPECT_EQ(read_file(bin.log("runner").string() + ".cwd"),
              fs::canonical(folder).string() + "\n");
    EXPECT_EQ(snapshot().screen, engine::Screen::Finished);
}

TEST_F(GameLaunch, RunnerThatCannotStart) {
    // A folder named runner exists but cannot be executed, which the system reports as "Permission
    // denied"; with run.sh blocked, nothing else is left to start.
    fs::create_directories(folder / "runner");
    block_run_sh();
    launch_game(state, engine::GameId::Vellmoor, folder);
    expect_failure("Échec du lancement : Permission denied");
}

TEST_F(GameLaunch, WindowsBuildThroughTheFirstLauncherFound) {
    struct Case {
        std::vector<std::string> installed;
        std::string used;
    };
    // Each case drops the launcher preferred in the one before, which pins the order umu-run,
    // wine64, wine.
    const std::vector<Case> cases = {
        {{"umu-run", "wine64", "wine"}, "umu-run"},
        {{"wine64", "wine"}, "wine64"},
        {{"wine"}, "wine"},
    };
    // Both names could belong to this game; the spelling with the space must win, and must reach
    // the launcher as a single argument.
    write_file(folder / "Vellmoor Ostra.exe", "MZ");
    write_file(folder / "VellmoorOstra.exe", "MZ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        // Replaces the fixture's PATH for this round only, so launchers and logs of one case
        // cannot leak into the next.
        test::FakeBin fakes;
        windows_launchers(fakes, c.installed);
        launch_game(state, engine::GameId::Ostra, folder);
        expect_started(fakes.log(c.used), (folder / "Vellmoor Ostra.exe").string() + "\n", true);
        for (const std::string& other : c.installed) {
            if (other != c.used) {
                EXPECT_FALSE(fs::exists(fakes.log(other).string() + ".done")) << other;
            }
        }
    }
}

TEST_F(GameLaunch, RelativeWindowsFolderGivesTheLauncherAnAbsoluteExecutable) {
    // The uninstaller must be passed over in favour of the other file, whose upper-case extension
    // still counts.
    write_file(folder / "unins000.exe", "MZ");
    write_file(folder / "Setup.EXE", "MZ");
    windows_launchers({"wine64"});
    test::ScopedCwd cwd(root.path());
    launch_game(state, engine::GameId::QuarnOstra, "Mon Jeu");
    expect_started(bin.log("wine64"), (folder / "Setup.EXE").string() + "\n", true);
}

TEST_F(GameLaunch, NoLauncherOpensTheFolder) {
    struct Case {
        const char* name;
        bool which_present;
    };
    write_file(folder / "VELLMOOR.exe", "MZ");
    for (const Case& c : {Case{"which finds nothing", true}, Case{"no which at all", false}}) {
        SCOPED_TRACE(c.name);
        test::FakeBin fakes;
        if (c.which_present) {
            windows_launchers(fakes, {});
        }
        fakes.add_logging("xdg-open");
        // The previous case left the error screen behind; without this reset the second case would
        // find it there whatever the launch did.
        engine::with_state(state,
                           [](engine::SharedState& s) { s.screen = engine::Screen::Finished; });
        launch_game(state, engine::GameId::Vellmoor, folder);
        expect_failure(
            "Version Windows détectée : installez Wine ou ajoutez l'exécutable sur Steam (Proton) "
            "pour le lancer sous Linux.");
        // The error is set when launch_game returns, but xdg-open may still be writing its log.
        ASSERT_TRUE(test::wait_for_log(fakes.log("xdg-open")));
        EXPECT_EQ(read_file(fakes.log("xdg-open").string() + ".args"), folder.string() + "\n");
    }
}

TEST_F(GameLaunch, NoExecutableInTheFolder) {
    // Neither an uninstaller nor a crash reporter counts as the game, so no launcher runs and,
    // unlike when only a launcher is lacking, the folder is not opened.
    write_file(folder / "unins000.exe", "MZ");
    write_file(folder / "GameCrashReporter.EXE", "MZ");
    windows_launchers({"umu-run"});
    bin.add_logging("xdg-open");
    launch_game(state, engine::GameId::Vellmoor, folder);
    expect_failure("Aucun lanceur exécutable trouvé dans ce dossier.");
    EXPECT_FALSE(fs::exists(bin.log("umu-run").string() + ".done"));
    EXPECT_FALSE(fs::exists(bin.log("xdg-open").string() + ".done"));
}

TEST_F(GameLaunch, LauncherFoundButNotStarted) {
    write_file(folder / "VELLMOOR.exe", "MZ");
    // The exit status alone decides, as nothing is printed. The first launcher is then tried, and
    // its failed start is reported without going on to wine64.
    bin.add("which", "exit 0\n");  // claims every launcher; none is there
    launch_game(state, engine::GameId::Vellmoor, folder);
    expect_failure("Échec du lancement via umu-run : No such file or directory");
}

}  // namespace
}  // namespace vm::ui

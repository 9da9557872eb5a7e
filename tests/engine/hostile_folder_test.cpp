// Game folders and HOME are writable by more than the installer: a killed run leaves its temporary
// names behind, and anything that can write there can put a symbolic link or a FIFO at one of the
// names we use. Links at names we write must never carry our content outside; a FIFO or a device
// at a name we read must never make us wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_with_deadline.h"
#include "engine/file_replace.h"
#include "engine/launcher.h"
#include "engine/text.h"
#include "engine/xdelta.h"
#include "engine/zip_extract.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Long enough for a loaded machine, short enough that a call that blocks fails the test quickly.
constexpr std::chrono::seconds DEADLINE{10};

bool is_regular_file_itself(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

class HostileFolder : public test::JobSandbox {
  protected:
    fs::path game = root / "game";
    fs::path outside = root / "outside";
    std::string original = test::bytes_text(96 * 1024, 31);
    std::string translated = original.substr(0, 30000) + "TRADUCTION" + original.substr(40000);

    void SetUp() override { fs::create_directories(outside); }

    // A link at `name` to a file of its own outside the folder, holding "outside" with mode 0600.
    fs::path plant_link(const fs::path& name) {
        const fs::path target = outside / ("target" + std::to_string(planted_++));
        write_file(target, "outside");
        fs::permissions(target, static_cast<fs::perms>(0600));
        fs::create_directories(name.parent_path());
        fs::create_symlink(target, name);
        return target;
    }

    void expect_untouched(const fs::path& target) {
        EXPECT_TRUE(read_file(target) == "outside") << "written through the link: " << target;
        EXPECT_EQ(test::mode_of(target), 0600u) << target;
    }

    // What a job ended with, from a child that must end before the deadline.
    std::string job_outcome(const StateRef& state) {
        const std::optional<std::string> outcome = test::run_with_deadline(
            [&] {
                const SharedState s = run(state);
                return s.screen == Screen::Error ? "erreur : " + s.error_text : std::string("fini");
            },
            DEADLINE);
        return outcome.value_or("bloqué ou mort");
    }

  private:
    int planted_ = 0;
};

TEST_F(HostileFolder, LinksAtTheNamesWeWriteAreReplacedNotFollowed) {
    const fs::path patch = root / "patch.xdelta";
    test::make_patch_file(original, translated, patch);
    const fs::path archive = root / "assets.zip";
    test::make_zip(archive, {{"assets/mus.ogg", "musique"}});
    const fs::path applications = home / ".local/share/applications";

    struct Case {
        const char* label;
        fs::path link;
        fs::path written;  // the file that must exist afterwards, a file of its own
        std::function<void()> write;
        unsigned mode = 0;  // the mode `written` must have, when the writer sets one
    };
    const std::vector<Case> cases = {
        {"state file", game / STATE_FILE_NAME, game / STATE_FILE_NAME,
         [&] { write_state_file(game, GameId::Ostra, "0.5.0", game / "data.win"); }},
        {"state file's temporary name", game / ".vellmoor_fr_state.json.vm_part",
         game / STATE_FILE_NAME,
         [&] { write_state_file(game, GameId::Ostra, "0.5.0", game / "data.win"); }},
        {"decoder's output", game / "data.xdelta_tmp", game / "data.win",
         [&] { ASSERT_TRUE(apply_xdelta(game / "data.win", patch, game / "data.win")); }},
        {"backup's temporary name", game / "data.win.bak.vm_part", game / "data.win.bak",
         [&] { ASSERT_TRUE(copy_file_replacing(game / "data.win", game / "data.win.bak")); }},
        {"run.sh", game / "run.sh", game / "run.sh",
         [&] { setup_linux_launcher(GameId::Ostra, game); }, 0755},
        {"run.sh's temporary name", game / "run.sh.vm_part", game / "run.sh",
         [&] { setup_linux_launcher(GameId::Ostra, game); }, 0755},
        {"preload library's temporary name", game / "lib/libgm_wmclass.so.vm_part",
         game / "lib/libgm_wmclass.so", [&] { setup_linux_launcher(GameId::Ostra, game); }, 0755},
        {"icon", game / "lib/icon.argb", game / "lib/icon.argb",
         [&] { setup_linux_launcher(GameId::Ostra, game); }},
        {"icon's temporary name", game / "lib/icon.argb.vm_part", game / "lib/icon.argb",
         [&] { setup_linux_launcher(GameId::Ostra, game); }},
        {"menu entry", applications / "vmo-fr.desktop", applications / "vmo-fr.desktop",
         [&] { ASSERT_TRUE(create_desktop_entries(GameId::Ostra, game)); }},
        {"desktop copy's temporary name", home / "Desktop/vmo-fr.desktop.vm_part",
         home / "Desktop/vmo-fr.desktop",
         [&] { ASSERT_TRUE(create_desktop_entries(GameId::Ostra, game)); }, 0755},
        {"extracted entry", game / "assets/mus.ogg", game / "assets/mus.ogg",
         [&] { ASSERT_TRUE(extract_zip(archive, game)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        fs::remove_all(home);
        fs::create_directories(home / "Desktop");
        write_file(game / "data.win", original);
        write_file(game / "runner", "#!/bin/sh\n");
        const fs::path target = plant_link(c.link);

        c.write();

        expect_untouched(target);
        EXPECT_TRUE(is_regular_file_itself(c.written)) << c.written;
        EXPECT_TRUE(read_file(c.written) != "outside") << c.written;
        if (c.mode != 0) {
            EXPECT_EQ(test::mode_of(c.written), c.mode);
        }
        if (c.link != c.written) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.link))) << "left: " << c.link;
        }
    }
}

// The runner is the game's own file, made executable where it stands: a link there must not
// carry the mode onto a file elsewhere.
TEST_F(HostileFolder, RunnerLinkGivesNoModeToTheFileItPointsAt) {
    write_file(game / "data.win", original);
    const fs::path target = plant_link(game / "runner");

    setup_linux_launcher(GameId::Ostra, game);

    expect_untouched(target);
}

TEST_F(HostileFolder, WholeJobReadsALinkedDataFileAndFollowsNoLinkAtOurNames) {
    // A Linux build whose data file is a link to a copy kept elsewhere: it is read through the
    // link, as ever, and then replaced by a file of its own; the copy stays as it was.
    write_file(outside / "kept.unx", original);
    fs::create_directories(game);
    fs::create_symlink(outside / "kept.unx", game / "game.unx");
    write_file(game / "runner", "#!/bin/sh\n");
    test::make_patch_file(original, translated, work / "patches/vmo-fr-v0.5.0.xdelta");
    const std::vector<fs::path> targets = {
        plant_link(game / "game.xdelta_tmp"),
        plant_link(game / "game.unx.bak.vm_part"),
        plant_link(game / "run.sh.vm_part"),
        plant_link(game / "lib/icon.argb"),
        plant_link(game / STATE_FILE_NAME),
        plant_link(home / ".local/share/applications/vmo-fr.desktop.vm_part"),
    };

    EXPECT_EQ(job_outcome(state_for(GameId::Ostra, game)), "fini");

    for (const fs::path& target : targets)
        expect_untouched(target);
    EXPECT_TRUE(test::holds(outside / "kept.unx", original));
    ASSERT_TRUE(is_regular_file_itself(game / "game.unx"));
    EXPECT_TRUE(test::holds(game / "game.unx", translated));
    EXPECT_TRUE(is_regular_file_itself(game / "game.unx.bak"));
    EXPECT_TRUE(test::holds(game / "game.unx.bak", original));
    EXPECT_TRUE(is_regular_file_itself(game / STATE_FILE_NAME));
    EXPECT_NE(read_file(game / STATE_FILE_NAME).find(test::sha256_of(game / "game.unx")),
              std::string::npos);
    EXPECT_TRUE(is_regular_file_itself(game / "run.sh"));
    EXPECT_TRUE(is_regular_file_itself(home / ".local/share/applications/vmo-fr.desktop"));
}

TEST_F(HostileFolder, FifosAndDevicesAreUnreadableWithoutWaiting) {
    const fs::path fifo = root / "fifo";
    make_fifo(fifo);
    write_file(game / "data.win", original);
    const fs::path patch = root / "patch.xdelta";
    test::make_patch_file(original, translated, patch);
    // Game 0 needs its state file; game 1 reads the data file's digest first.
    const fs::path state_is_fifo = root / "state_is_fifo";
    write_file(state_is_fifo / "data.win", original);
    make_fifo(state_is_fifo / STATE_FILE_NAME);
    const fs::path data_is_fifo = root / "data_is_fifo";
    make_fifo(data_is_fifo / "data.win");

    const std::string not_a_file = path_text(fifo) + " n'est pas un fichier ordinaire";
    struct Case {
        const char* label;
        std::function<std::string()> call;
        std::string expected;
    };
    const auto shown = [](const auto& result) {
        return result ? std::string("réussi") : result.error();
    };
    const std::vector<Case> cases = {
        {"digest of a FIFO", [&] { return sha256_file_hex(fifo).value_or("aucun"); }, "aucun"},
        {"digest of a device that never ends",
         [&] { return sha256_file_hex("/dev/zero").value_or("aucun"); }, "aucun"},
        {"text of a FIFO", [&] { return read_utf8_file(fifo).value_or("aucun"); }, "aucun"},
        {"state file that is a FIFO",
         [&] {
             return std::to_string(
                 is_translation_current(GameId::Vellmoor, state_is_fifo, std::nullopt));
         },
         "0"},
        {"data file that is a FIFO",
         [&] {
             return std::to_string(
                 is_translation_current(GameId::Ostra, data_is_fifo, std::nullopt));
         },
         "0"},
        {"copy of a FIFO", [&] { return shown(copy_file_replacing(fifo, root / "copy")); },
         not_a_file},
        {"decoding from a FIFO",
         [&] { return shown(apply_xdelta(fifo, patch, game / "data.win")); },
         "Erreur de décodage xdelta3 : Impossible d'ouvrir le fichier source"},
        {"decoding a FIFO as the patch",
         [&] { return shown(apply_xdelta(game / "data.win", fifo, game / "data.win")); },
         "Erreur de décodage xdelta3 : Impossible d'ouvrir le fichier patch"},
        {"archive that is a FIFO", [&] { return shown(extract_zip(fifo, root / "unpacked")); },
         "Ouverture ZIP impossible : " + not_a_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test::run_with_deadline(c.call, DEADLINE).value_or("bloqué ou mort"), c.expected);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "copy")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "copy.vm_part")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "data.xdelta_tmp")));
    EXPECT_TRUE(test::holds(game / "data.win", original));
}

TEST_F(HostileFolder, JobsFacingFifosFailWithTheirMessageOrTreatTheStateFileAsAbsent) {
    test::make_patch_file(original, translated, work / "patches/vmo-fr-v0.5.0.xdelta");
    const std::string data_win = path_text(game / "data.win");
    struct Case {
        const char* label;
        std::vector<std::string> fifos;  // in the game folder; data.win is a file otherwise
        JobAction action;
        bool make_backup;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"backup of a FIFO",
         {"data.win"},
         JobAction::Install,
         true,
         "erreur : Sauvegarde .bak impossible : " + data_win + " n'est pas un fichier ordinaire"},
        {"patch of a FIFO",
         {"data.win"},
         JobAction::Install,
         false,
         "erreur : Erreur de décodage xdelta3 : Impossible d'ouvrir le fichier source"},
        {"restore from a FIFO",
         {"data.win.bak"},
         JobAction::Restore,
         true,
         "erreur : Échec de restauration : " + data_win + ".bak n'est pas un fichier ordinaire"},
        {"state file that is a FIFO",
         {std::string(STATE_FILE_NAME)},
         JobAction::Install,
         true,
         "fini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        if (std::find(c.fifos.begin(), c.fifos.end(), "data.win") == c.fifos.end())
            write_file(game / "data.win", original);
        for (const std::string& name : c.fifos)
            make_fifo(game / name);

        EXPECT_EQ(job_outcome(state_for(GameId::Ostra, game,
                                        [&](SharedState& st) {
                                            st.job_action = c.action;
                                            st.make_backup = c.make_backup;
                                            st.make_shortcut = false;
                                        })),
                  c.outcome);
    }
    // The FIFO at the state file's name counted as no state file: the job patched and wrote one.
    EXPECT_TRUE(test::holds(game / "data.win", translated));
    EXPECT_TRUE(is_regular_file_itself(game / STATE_FILE_NAME));
}

}  // namespace
}  // namespace vm::engine

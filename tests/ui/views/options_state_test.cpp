/*
 * Checks the Options page's round trip between the shared state and its own copy, and the folder
 * check that feeds it. A test reads a page from the state, edits it as a user would, and hands it
 * back; applying it stores the typed fields, then runs any requested dialog, then acts on at most
 * one of back, restore and install. Folder checks work on the page alone, against real files in
 * temporary folders. Dialogs are answered by a fake zenity on a private PATH, while jobs run for
 * real, so their outcome is read only after waiting for the job to end.
 */
#include "ui/views/options_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/child_with_deadline.h"
#include "engine/install_job.h"
#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"
#include "engine/translation_status.h"
#include "ui/job_wait.h"
#include "ui/views/game_launch_fake_bin.h"

namespace vm::ui {
namespace {

namespace fs = std::filesystem;
using testing::snapshot;
using testing::wait_for_job;
using test::TempDir;
using test::write_file;

// A state file that makes the folder's data file the current translation of game 0.
void mark_current(const fs::path& folder, std::string_view version = "1.8.0") {
    // The data file has to exist already, since its real digest goes into the state file. Writing
    // data.win after this call would make the recorded digest stale, and the folder would no
    // longer count as translated.
    const std::string digest = *engine::sha256_file_hex(folder / "data.win");
    write_file(folder / engine::STATE_FILE_NAME, "{\"project\": \"vm-fr\", \"version\": \"" +
                                                     std::string(version) + "\", \"sha256\": \"" +
                                                     digest + "\"}");
}

// Leaves the other fields at their defaults, which is enough where only the version is compared or
// shown.
engine::ProjectInfo version_only(std::string version) {
    engine::ProjectInfo project;
    project.version = std::move(version);
    return project;
}

// One folder layout, the text typed for it and the three answers expected from the check.
struct FolderCase {
    const char* name;
    // Created in list order. The entry "state" stands for a matching state file and must come
    // after "data.win", whose digest it records.
    std::vector<std::string> files;  // relative to the folder; "link:" makes a symbolic link
    // Builds the typed text from the real folder, whose temporary path is known only once the case
    // runs.
    std::function<std::string(const fs::path&)> text;
    engine::InstallMethod method;
    bool valid;
    bool current;
    bool backup;
};

std::string as_is(const fs::path& folder) {
    return folder.string();
}

TEST(CheckGameFolder, Cases) {
    // Puts text around the real path, to show that white space at either end is ignored: "  \t"
    // before and " \n" after still lead to the same folder.
    const auto framed = [](std::string before, std::string after) {
        return [=](const fs::path& folder) { return before + folder.string() + after; };
    };
    // Ignores the real folder, for texts that name no folder at all.
    const auto fixed = [](std::string text) { return [=](const fs::path&) { return text; }; };
    const engine::InstallMethod patch = engine::InstallMethod::PatchExisting;
    const engine::InstallMethod pack = engine::InstallMethod::FullPack;
    // The layouts come in near pairs that differ in one point. For instance,
    // assets/game.unx.backup counts as a backup but a top-level game.unx.backup does not, and
    // data.win.bak without a game file leaves the folder invalid.
    const std::vector<FolderCase> cases = {
        {"data file only", {"data.win"}, as_is, patch, true, false, false},
        {"runner only", {"runner"}, as_is, patch, true, false, false},
        {"nested Linux data file", {"assets/game.unx"}, as_is, patch, true, false, false},
        {"no game file", {"data.win.bak", "readme.txt"}, as_is, patch, false, false, false},
        {"surrounding spaces are not part of the folder",
         {"data.win", "data.win.bak"},
         framed("  \t", " \n"),
         patch,
         true,
         false,
         true},
        {"surrounding Unicode white space",
         {"data.win"},
         framed("\u3000\u00a0", "\u2028"),
         patch,
         true,
         false,
         false},
        {"current translation", {"data.win", "state"}, as_is, patch, true, true, false},
        {"full pack is never current",
         {"data.win", "state", "data.win.bak"},
         as_is,
         pack,
         true,
         false,
         true},
        {"empty text",
         {"data.win", "data.win.bak", "state"},
         fixed(""),
         patch,
         false,
         false,
         false},
        {"white space only",
         {"data.win", "data.win.bak", "state"},
         fixed(" \t\u3000 "),
         patch,
         false,
         false,
         false},
        {"data.win.bak", {"data.win", "data.win.bak"}, as_is, patch, true, false, true},
        {"data.win.backup", {"data.win", "data.win.backup"}, as_is, patch, true, false, true},
        {"assets/game.unx.bak", {"runner", "assets/game.unx.bak"}, as_is, patch, true, false, true},
        {"assets/game.unx.backup",
         {"runner", "assets/game.unx.backup"},
         as_is,
         patch,
         true,
         false,
         true},
        {"game.unx.bak", {"game.unx", "game.unx.bak"}, as_is, patch, true, false, true},
        {"top-level game.unx.backup is no backup",
         {"game.unx", "game.unx.backup"},
         as_is,
         patch,
         true,
         false,
         false},
        {"backup through a link",
         {"data.win", "elsewhere", "link:data.win.bak"},
         as_is,
         patch,
         true,
         false,
         true},
        {"dangling link is no backup",
         {"data.win", "link:data.win.bak"},
         as_is,
         patch,
         true,
         false,
         false},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the change of working directory below, so it is destroyed after it and
        // the process has left the folder by then.
        TempDir dir;
        const fs::path folder = dir / "jeu";
        fs::create_directories(folder);
        for (const std::string& file : c.files) {
            if (file == "state") {
                mark_current(folder);
            } else if (file.starts_with("link:")) {
                // Every link points at "elsewhere", so it resolves only in the case that also
                // lists that file and dangles in the other. substr(5) cuts off "link:", which
                // leaves "data.win.bak" as the link's name.
                fs::create_symlink(folder / "elsewhere", folder / file.substr(5));
            } else {
                // Names such as assets/game.unx count on write_file to create the parent folder,
                // as nothing else here does.
                write_file(folder / file, "contenu " + file);
            }
        }
        // An empty folder text must not fall back on the working directory's files.
        test::ScopedCwd cwd(folder);

        OptionsPageState page;
        page.game_folder = c.text(folder);
        page.install_method = c.method;
        check_game_folder(page);
        EXPECT_EQ(page.folder_valid, c.valid);
        EXPECT_EQ(page.translation_current, c.current);
        EXPECT_EQ(page.backup_present, c.backup);
    }
}

// The same files are checked twice and only the page's manifest changes between the checks, so the
// second answer must come from that copy. No shared state is involved.
TEST(CheckGameFolder, CurrentAgainstThePagesManifestCopy) {
    TempDir dir;
    write_file(dir / "data.win", "traduit");
    mark_current(dir.path(), "2.0.0");
    OptionsPageState page;
    page.game_folder = dir.path().string();
    check_game_folder(page);
    EXPECT_FALSE(page.translation_current);  // the built-in version is another one

    page.manifest_copy = engine::Manifest{{"vm-fr", version_only("2.0.0")}};
    check_game_folder(page);
    EXPECT_TRUE(page.translation_current);
}

// The check runs on the main thread in every frame: a FIFO typed into the folder must not freeze
// the window. Each check runs in a child that is killed when it blocks.
TEST(CheckGameFolder, FifosAtTheDataFileOrTheStateFileNeverBlock) {
    // Each case puts the FIFO at another path that the check looks at. Opening a FIFO for reading
    // normally waits for a writer, and none ever comes here.
    const struct {
        const char* name;
        engine::GameId game;
        const char* fifo;
    } cases[] = {
        {"data file", engine::GameId::Ostra, "data.win"},
        {"state file", engine::GameId::Vellmoor, ".vellmoor_fr_state.json"},
        {"backup", engine::GameId::Vellmoor, "data.win.bak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Gives the other cases an ordinary data file. In the "data.win" case it must be left out,
        // because mkfifo fails on a name that already exists.
        if (std::string_view(c.fifo) != "data.win") {
            write_file(dir / "data.win", "jeu");
        }
        ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0644), 0);
        // The child's answer comes back as text, so both flags are packed into one string. No
        // value means that the child gave no answer in time.
        const std::optional<std::string> checked = test::run_with_deadline(
            [&] {
                OptionsPageState page;
                page.selected_game = c.game;
                page.game_folder = dir.path().string();
                check_game_folder(page);
                return std::string(page.folder_valid ? "valide" : "invalide") +
                       (page.translation_current ? ", à jour" : ", pas à jour");
            },
            std::chrono::seconds(10));
        // A FIFO in place of data.win still makes the folder valid, but it can never count as the
        // current translation. An absent answer shows up as "bloqué" in the failure message.
        EXPECT_EQ(checked.value_or("bloqué"), "valide, pas à jour");
    }
}

TEST(ReadOptionsState, CopiesTheFieldsAndChecksTheFolder) {
    TempDir dir;
    write_file(dir / "data.win", "jeu");
    write_file(dir / "data.win.backup", "jeu");
    engine::SharedState initial;
    initial.selected_game = engine::GameId::Ostra;
    initial.install_method = engine::InstallMethod::PatchExisting;
    // The surrounding spaces serve two checks: the page must keep them exactly as typed, while the
    // folder test must look past them and still find data.win and its backup.
    initial.game_folder = " " + dir.path().string() + " ";
    initial.install_folder = "/ailleurs ";
    initial.local_archive = fs::path("/a/b.zip");
    initial.make_backup = false;
    initial.make_shortcut = false;
    initial.force_reinstall = true;
    // Entered under the project key of the selected game, so the version shown must be this one
    // and not the built-in one.
    initial.manifest = engine::Manifest{{"vmo-fr", version_only("0.9.1")}};
    const engine::StateRef state = engine::make_shared_state(initial);

    const OptionsPageState page = read_options_state(state);
    EXPECT_EQ(page.selected_game, engine::GameId::Ostra);
    EXPECT_EQ(page.install_method, engine::InstallMethod::PatchExisting);
    EXPECT_EQ(page.game_folder, initial.game_folder);
    EXPECT_EQ(page.install_folder, "/ailleurs ");
    EXPECT_EQ(page.local_archive, fs::path("/a/b.zip"));
    EXPECT_FALSE(page.make_backup);
    EXPECT_FALSE(page.make_shortcut);
    EXPECT_TRUE(page.force_reinstall);
    EXPECT_EQ(page.version_text, "0.9.1");
    EXPECT_EQ(page.manifest_copy, initial.manifest);
    EXPECT_TRUE(page.folder_valid);
    // There is a data file but no state file, so nothing says that it is translated.
    EXPECT_FALSE(page.translation_current);
    EXPECT_TRUE(page.backup_present);
    // The request flags are the page's own and start out false; one that began true would trigger
    // a dialog or a job without a click.
    for (bool request :
         {page.browse_game_requested, page.browse_install_requested, page.archive_requested,
          page.back_requested, page.restore_requested, page.install_requested}) {
        EXPECT_FALSE(request);
    }

    // Without a manifest the version text falls back on the one built in for the selected game.
    engine::with_state(state, [](engine::SharedState& s) { s.manifest.reset(); });
    EXPECT_EQ(read_options_state(state).version_text, "0.5.0");
}

TEST(ApplyOptionsState, WritesTheSixFieldsBackAsTyped) {
    const engine::StateRef state = engine::make_shared_state(engine::SharedState{});
    // Starts from a default state, so each value set below can reach the state only through
    // apply_options_state.
    OptionsPageState page = read_options_state(state);
    page.install_method = engine::InstallMethod::FullPack;
    page.game_folder = "  /jeux/Vellmoor ";
    page.install_folder = "\t~/Jeux ";
    page.make_backup = false;
    page.make_shortcut = false;
    page.force_reinstall = true;
    page.selected_game = engine::GameId::QuarnOstra;  // never written back
    page.local_archive = fs::path("/page/only.zip");
    // No request flag is set, so this call only stores fields: the screen stays on the library and
    // no job makes the state busy.
    apply_options_state(state, std::move(page));

    const engine::SharedState s = snapshot(state);
    EXPECT_EQ(s.install_method, engine::InstallMethod::FullPack);
    EXPECT_EQ(s.game_folder, "  /jeux/Vellmoor ");
    EXPECT_EQ(s.install_folder, "\t~/Jeux ");
    EXPECT_FALSE(s.make_backup);
    EXPECT_FALSE(s.make_shortcut);
    EXPECT_TRUE(s.force_reinstall);
    EXPECT_EQ(s.selected_game, engine::GameId::Vellmoor);
    // The archive path set on the page is dropped. The state's own value changes only through the
    // archive dialog.
    EXPECT_FALSE(s.local_archive.has_value());
    EXPECT_EQ(s.screen, engine::Screen::Library);
    EXPECT_FALSE(s.busy);
}

// The folder dialog answers through a fake zenity; the page's typed texts are written back
// before any dialog runs.
TEST(ApplyOptionsState, FolderPickersWriteTheirOwnField) {
    struct Case {
        const char* name;
        bool browse_game;
        bool browse_install;
        std::string zenity;  // the fake dialog's body
        std::string game_folder;
        std::string install_folder;
    };
    // Every row also checks the field that was not picked, which must keep its typed text. Output
    // counts only with exit status 0 and once trimmed: "  /choisi/install" loses its spaces, and "
    // " leaves the field alone. In the last row, octal 377 is a byte that is never valid in UTF-8
    // and becomes U+FFFD.
    const std::vector<Case> cases = {
        {"game folder chosen", true, false, "printf '/choisi/jeu\\n'", "/choisi/jeu", "tapé-i"},
        {"install folder chosen", false, true, "printf '  /choisi/install\\n'", "tapé-j",
         "/choisi/install"},
        {"cancelled", true, true, "exit 1", "tapé-j", "tapé-i"},
        {"answer kept but status says cancelled", true, false, "printf '/x\\n'; exit 1", "tapé-j",
         "tapé-i"},
        {"empty answer", true, false, "printf ' \\n'", "tapé-j", "tapé-i"},
        {"invalid UTF-8 replaced", true, false, "printf '/jeu\\377\\n'", "/jeu\uFFFD", "tapé-i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeBin bin;
        bin.add("zenity", c.zenity + "\n");  // no kdialog: a failed zenity gives no folder
        const engine::StateRef state = engine::make_shared_state(engine::SharedState{});
        OptionsPageState page = read_options_state(state);
        // Typed texts that differ from each other and from every dialog answer, so a value in the
        // wrong field shows at once.
        page.game_folder = "tapé-j";
        page.install_folder = "tapé-i";
        page.browse_game_requested = c.browse_game;
        page.browse_install_requested = c.browse_install;
        apply_options_state(state, std::move(page));
        const engine::SharedState s = snapshot(state);
        EXPECT_EQ(s.game_folder, c.game_folder);
        EXPECT_EQ(s.install_folder, c.install_folder);
    }
}

TEST(PickLocalArchive, AnswersAndFailures) {
    struct Case {
        const char* name;
        std::string zenity;  // empty: no zenity on PATH
        std::optional<fs::path> stored;
    };
    // An archive chosen earlier. A cancelled, empty or failed dialog must leave it in place
    // instead of clearing it.
    const fs::path before = "/avant.zip";
    // Only the outer white space is trimmed: "  /mes jeux/repack v2.zip" followed by a newline
    // keeps the two spaces inside the path.
    const std::vector<Case> cases = {
        {"spaces and a newline around the path", "printf '  /mes jeux/repack v2.zip\\n'",
         fs::path("/mes jeux/repack v2.zip")},
        {"cancelled", "printf '/x.zip\\n'; exit 1", before},
        {"empty answer", "printf '\\n\\n'", before},
        {"no zenity", "", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeBin bin;
        if (!c.zenity.empty()) {
            // The log is written before the answer, so it is complete once the dialog has ended
            // and can be read below without waiting.
            bin.add("zenity", test::logging_lines(bin.log("zenity")) + c.zenity + "\n");
        }
        engine::SharedState initial;
        initial.local_archive = before;
        const engine::StateRef state = engine::make_shared_state(initial);
        OptionsPageState page = read_options_state(state);
        page.archive_requested = true;
        apply_options_state(state, std::move(page));
        EXPECT_EQ(snapshot(state).local_archive, c.stored);
        if (!c.zenity.empty()) {
            // One argument per line, so the filter and the title, which contain spaces, are each
            // shown to arrive as a single argument.
            EXPECT_EQ(test::read_file(bin.log("zenity").string() + ".args"),
                      "--file-selection\n--file-filter=Archives ZIP | *.zip\n"
                      "--title=Sélectionnez l'archive ZIP du repack\n");
        }
    }
}

// Jobs started from the page run for real, in a private HOME, TMPDIR and working folder.
class OptionsJobs : public testing::PageJobSandbox {};

TEST_F(OptionsJobs, OneRequestInOrderOfPrecedence) {
    struct Case {
        const char* name;
        bool back;
        bool restore;
        bool install;
        engine::Screen screen;
        std::string status;
        float progress;
        std::string error;
    };
    // Each row but the last sets two requests at once, and the status text and error tell which
    // one was acted on: back comes first, then restore, then install. Going back starts nothing,
    // hence the empty status and zero progress.
    const std::vector<Case> cases = {
        {"back wins over install", true, false, true, engine::Screen::Library, "", 0.0f, ""},
        {"back wins over restore", true, true, false, engine::Screen::Library, "", 0.0f, ""},
        {"restore wins over install", false, true, true, engine::Screen::Error,
         "Restauration des fichiers originaux (.bak)...", 0.25f,
         "Dossier du jeu invalide ou introuvable."},
        {"install", false, false, true, engine::Screen::Error, "Préparation de l'installation...",
         0.05f, "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::SharedState initial;
        initial.screen = engine::Screen::Options;
        const engine::StateRef state = engine::make_shared_state(initial);
        OptionsPageState page = read_options_state(state);
        // A folder without a game makes both jobs fail early, each with its own message, so no row
        // changes any game files.
        page.game_folder = empty.string();
        page.make_shortcut = false;
        page.back_requested = c.back;
        page.restore_requested = c.restore;
        page.install_requested = c.install;
        apply_options_state(state, std::move(page));

        // The job in a folder without a game fails at once and leaves its status as started.
        const engine::SharedState started = snapshot(state);
        EXPECT_EQ(started.status_text, c.status);
        EXPECT_EQ(started.progress, c.progress);
        // Also called when going back has started no job; the state is then simply expected to
        // show the library.
        const engine::SharedState ended = wait_for_job(state);
        EXPECT_EQ(ended.screen, c.screen);
        EXPECT_EQ(ended.error_text, c.error);
        // Restore is expected only where it was really started. With back and restore both set,
        // the action stays Install, the value the state already had.
        EXPECT_EQ(ended.job_action,
                  c.restore && !c.back ? engine::JobAction::Restore : engine::JobAction::Install);
    }
}

TEST_F(OptionsJobs, BrowseThenInstallStartsAJobOnThePickedFolder) {
    const fs::path picked = root / "choisi";
    // Set up as an up-to-date translation, so the job can end with AlreadyCurrent and has nothing
    // to install.
    write_file(picked / "data.win", "déjà traduit");
    mark_current(picked);
    test::FakeBin bin;
    // The path stands between single quotes in the script, so it must not contain one itself.
    bin.add("zenity", "printf '%s\\n' '" + picked.string() + "'\n");

    const engine::StateRef state = engine::make_shared_state(engine::SharedState{});
    OptionsPageState page = read_options_state(state);
    // The typed folder holds no game. Had the job started from it instead of the picked one, it
    // would have ended on the error screen.
    page.game_folder = empty.string();
    page.make_shortcut = false;
    // Both requests are set in one page: the dialog's answer has to be stored before the job reads
    // its folder.
    page.browse_game_requested = true;
    page.install_requested = true;
    apply_options_state(state, std::move(page));

    const engine::SharedState ended = wait_for_job(state);
    EXPECT_EQ(ended.screen, engine::Screen::Finished);
    EXPECT_EQ(ended.result_kind, engine::ResultKind::AlreadyCurrent);
    EXPECT_EQ(ended.result_folder, picked);
    // The picked folder has replaced the typed one in the state as well, not just in the job.
    EXPECT_EQ(ended.game_folder, picked.string());
}

}  // namespace
}  // namespace vm::ui

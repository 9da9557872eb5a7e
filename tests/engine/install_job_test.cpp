/*
 * Exercises the job's temporary folder and whole install jobs, checking the final shared state and
 * the files left on disk. The job tests fill a SharedState through the sandbox's state_for and
 * hand it to run, which executes the job on the calling thread and returns a copy of the state.
 * The StartWorker test goes through a real worker thread instead, so it has to poll. HOME, TMPDIR
 * and the working directory belong to the whole process, so these tests must not run side by side
 * in one process.
 */
#include "engine/install_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/job_parts.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The part of a job folder's name that stays the same within this process. With pid 1234 it is
// "vm_patcher_1234_", and job 7 gets "vm_patcher_1234_7", so cutting off its length leaves the job
// number.
std::string job_dir_prefix() {
    return "vm_patcher_" + std::to_string(::getpid()) + "_";
}

// Unqualified TempDir is the engine's job folder; test::TempDir is the scratch folder around it.
TEST(TempDirTest, NamedAfterProcessAndSuccessiveJobNumbers) {
    test::TempDir base;
    test::ScopedEnv tmpdir("TMPDIR", base.path().string());
    Result<TempDir> first = create_temp_dir();
    Result<TempDir> second = create_temp_dir();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->path.parent_path(), base.path());
    const std::string a = first->path.filename().string();
    const std::string b = second->path.filename().string();
    ASSERT_TRUE(a.starts_with(job_dir_prefix())) << a;
    ASSERT_TRUE(b.starts_with(job_dir_prefix())) << b;
    // The counter is shared by all jobs of the process, so its start depends on which tests ran
    // before. The test reads the first number and expects the next one: after "..._7" must come
    // "..._8".
    const unsigned long n = std::stoul(a.substr(job_dir_prefix().size()));
    EXPECT_EQ(b, job_dir_prefix() + std::to_string(n + 1));
    EXPECT_TRUE(fs::is_directory(first->path));

    // A nested file makes the release delete a whole tree; removing just an empty folder would
    // leave the base non-empty.
    write_file(first->path / "deep/inside/file", "x");
    release_temp_dir(std::move(*first));
    release_temp_dir(std::move(*second));
    EXPECT_TRUE(fs::is_empty(base.path()));
}

TEST(TempDirTest, NameTakenBeforehandIsNeverUsedThroughALink) {
    // Job names are predictable: a link planted under the next one must not lead the job's
    // downloads into a folder someone else chose. A stale folder of our own is cleared and reused.
    test::TempDir base;
    test::TempDir elsewhere;
    test::ScopedEnv tmpdir("TMPDIR", base.path().string());
    Result<TempDir> first = create_temp_dir();
    ASSERT_TRUE(first.ok());
    const unsigned long n =
        std::stoul(first->path.filename().string().substr(job_dir_prefix().size()));
    // If the first job was number 7, the link sits under 8 and the stale folder under 9, the names
    // the next two calls will try.
    fs::create_directory_symlink(elsewhere.path(),
                                 base.path() / (job_dir_prefix() + std::to_string(n + 1)));
    write_file(base.path() / (job_dir_prefix() + std::to_string(n + 2)) / "stale", "x");

    // The refused call must still use up its number. Otherwise the next call would meet the same
    // link again and never reach the stale folder.
    Result<TempDir> linked = create_temp_dir();
    EXPECT_FALSE(linked.ok());
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    Result<TempDir> stale = create_temp_dir();
    ASSERT_TRUE(stale.ok()) << stale.error();
    EXPECT_TRUE(fs::is_empty(stale->path));
    // owner_all is mode 0700. A reused folder has to end up as private as a fresh one, whatever
    // mode it had when it was found.
    EXPECT_EQ(fs::status(stale->path).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(first->path).permissions(), fs::perms::owner_all);
    release_temp_dir(std::move(*first));
    release_temp_dir(std::move(*stale));
}

TEST(TempDirTest, EmptyTmpdirMeansTheWorkingDirectory) {
    test::TempDir work;
    test::ScopedCwd cwd(work.path());
    // Set but empty differs from unset: the job folder gets a relative path, which resolves
    // against the working directory switched just above.
    test::ScopedEnv tmpdir("TMPDIR", "");
    Result<TempDir> dir = create_temp_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_TRUE(dir->path.is_relative()) << dir->path;
    EXPECT_TRUE(fs::is_directory(work.path() / dir->path.filename()));
    release_temp_dir(std::move(*dir));
    EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST(TempDirTest, UnsetTmpdirMeansSlashTmp) {
    test::ScopedEnv tmpdir("TMPDIR", std::nullopt);
    Result<TempDir> dir = create_temp_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir->path.parent_path(), fs::path("/tmp"));
    EXPECT_TRUE(fs::is_directory(dir->path));
    // Copied before the move, since dir->path can't be relied on once the release has taken the
    // object.
    const fs::path where = dir->path;
    release_temp_dir(std::move(*dir));
    EXPECT_FALSE(fs::exists(where));
}

class InstallJob : public test::JobSandbox {
  protected:
    // Just a path: the folder comes into being when a test writes a file below it, so a test that
    // writes none runs against a missing game folder.
    fs::path game = root / "game";
};

TEST_F(InstallJob, UncreatableTemporaryFolderFailsTheJob) {
    write_file(root / "not-a-folder", "");
    // Nothing can be created below a regular file. The game folder is missing too, yet the
    // temporary folder's error is the one expected, so that step must come before the look at the
    // game.
    test::ScopedEnv tmpdir("TMPDIR", (root / "not-a-folder").string());
    const SharedState s = run(state_for(GameId::Ostra, game));
    EXPECT_EQ(s.screen, Screen::Error);
    EXPECT_TRUE(s.error_text.starts_with("Impossible de créer le dossier temporaire : "))
        << s.error_text;
    // Strictly longer than the prefix, so the reason for the failure must follow it.
    EXPECT_GT(s.error_text.size(),
              std::string("Impossible de créer le dossier temporaire : ").size());
}

TEST_F(InstallJob, StartWorkerShowsInstallingAtOnceAndTheWorkerEndsTheJob) {
    // An idle state that still carries an earlier result, so the test can tell what start_worker
    // sets from what it leaves alone.
    StateRef state = state_for(GameId::Ostra, root / "nothing-here", [](SharedState& s) {
        s.busy = false;
        s.screen = Screen::Options;
        s.result_message = "previous";
    });
    start_worker(state, JobAction::Install, "Préparation de l'installation...", 0.05f);
    // This snapshot races with the worker, which fails quickly on the missing folder. Either the
    // job is still busy and shows the starting values, or it has already reached the error screen;
    // both are correct.
    const SharedState at_start = with_state(state, [](const SharedState& s) { return s; });
    EXPECT_EQ(at_start.job_action, JobAction::Install);
    EXPECT_TRUE(at_start.busy || at_start.screen == Screen::Error);
    if (at_start.busy) {
        EXPECT_EQ(at_start.screen, Screen::Installing);
        EXPECT_EQ(at_start.status_text, "Préparation de l'installation...");
        EXPECT_FLOAT_EQ(at_start.progress, 0.05f);
    }

    // One deadline serves both waiting loops, so a stuck worker makes the test fail instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (with_state(state, [](const SharedState& s) { return s.busy; }) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const SharedState s = with_state(state, [](const SharedState& s) { return s; });
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.screen, Screen::Error);
    EXPECT_EQ(s.error_text, "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier.");
    // A failing job leaves the bar where start_worker put it and doesn't touch the earlier result
    // message.
    EXPECT_FLOAT_EQ(s.progress, 0.05f);
    EXPECT_EQ(s.result_message, "previous");
    // The worker lets its reference go once the job has ended.
    while (state.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The one reference left is the test's own. The worker clears busy before it drops its
    // reference, hence the second wait.
    EXPECT_EQ(state.use_count(), 1);
    expect_no_temp_dirs();
}

// --- Restore ---------------------------------------------------------------------------------

TEST_F(InstallJob, RestoreTwiceInARowKeepsTheBackup) {
    write_file(game / "assets/game.unx", "translated");
    write_file(game / "assets/game.unx.bak", "original");
    write_file(game / ".vellmoor_fr_state.json", "{}");
    Manifest manifest;
    manifest["qo-fr"].version = "2.2.0";
    // The second round starts with the original data file in place and the state file gone. It can
    // succeed only if the first round copied the backup rather than moving it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Surrounding white space of the typed folder is not part of it.
        const SharedState s = run(state_for(GameId::QuarnOstra, game, [&](SharedState& st) {
            st.game_folder = " \t" + game.string() + "\n";
            st.job_action = JobAction::Restore;
            st.manifest = manifest;
            st.status_text = "Restauration des fichiers originaux (.bak)...";
            st.progress = 0.25f;
        }));
        EXPECT_EQ(s.screen, Screen::Finished);
        EXPECT_EQ(s.result_kind, ResultKind::Restored);
        EXPECT_EQ(s.result_message, "Le jeu a été restauré dans sa version originale (anglaise).");
        // Restoring reports the manifest's version for the selected game.
        EXPECT_EQ(s.installed_version, "2.2.0");
        EXPECT_EQ(s.result_folder, game);
        EXPECT_FLOAT_EQ(s.progress, 1.0f);
        // The job keeps the status text it was started with; only the bar moves, from 0.25 to 1.
        EXPECT_EQ(s.status_text, "Restauration des fichiers originaux (.bak)...");
        EXPECT_EQ(read_file(game / "assets/game.unx"), "original");
        EXPECT_EQ(read_file(game / "assets/game.unx.bak"), "original");
        EXPECT_FALSE(fs::exists(game / ".vellmoor_fr_state.json"));
        EXPECT_FALSE(fs::exists(game / "run.sh"));
    }
    expect_no_temp_dirs();
}

TEST_F(InstallJob, RestoreFailures) {
    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    // A backup alone does not make a game folder, hence the first message. In the second case the
    // data file found is data.win, so its backup would have to be data.win.bak; game.unx.bak does
    // not stand in for it.
    const Case cases[] = {
        {{"data.win.bak"}, "Dossier du jeu invalide ou introuvable."},
        {{"data.win", "game.unx.bak"},
         "Aucune sauvegarde originale (.bak) trouvée dans ce dossier."},
        // A Linux build's data file is looked up first, so a Windows backup does not count.
        {{"game.unx", "data.win", "data.win.bak"},
         "Aucune sauvegarde originale (.bak) trouvée dans ce dossier."},
    };
    int index = 0;
    for (const Case& c : cases) {
        const fs::path folder = root / ("case" + std::to_string(index++));
        fs::create_directories(folder);
        for (const std::string& f : c.files)
            write_file(folder / f, "content of " + f);
        const SharedState s = run(state_for(
            GameId::Ostra, folder, [](SharedState& st) { st.job_action = JobAction::Restore; }));
        EXPECT_EQ(s.screen, Screen::Error);
        EXPECT_EQ(s.error_text, c.message);
        // Each file was filled with text naming itself, so a file overwritten from another one
        // would show up here.
        for (const std::string& f : c.files)
            EXPECT_EQ(read_file(folder / f), "content of " + f);
    }
    expect_no_temp_dirs();
}

TEST_F(InstallJob, FailedRestoreCopyLeavesTheDataFileWhole) {
    write_file(game / "data.win", "translated");
    fs::create_directories(game / "data.win.bak");  // a folder cannot be copied as a file
    const SharedState s = run(state_for(
        GameId::Ostra, game, [](SharedState& st) { st.job_action = JobAction::Restore; }));
    EXPECT_EQ(s.screen, Screen::Error);
    EXPECT_TRUE(s.error_text.starts_with("Échec de restauration : ")) << s.error_text;
    // The backup exists, so the job gets as far as the copy and fails there. The data file must
    // therefore not be removed or emptied before the copy has succeeded.
    EXPECT_EQ(read_file(game / "data.win"), "translated");
}

// --- Full pack -------------------------------------------------------------------------------

TEST_F(InstallJob, FullPackWithTheGameInASubFolder) {
    // The data file lies one level down, beside an unrelated top-level file. Everything is
    // unpacked into the target, but the result folder, state file and shortcut must use the
    // sub-folder.
    test::make_zip(root / "chosen.zip", {{"Vellmoor Ostra/data.win", "ostra data"},
                                         {"Vellmoor Ostra/Vellmoor Ostra.exe", "MZ"},
                                         {"Vellmoor Ostra/readme.txt", "hello"},
                                         {"notes.txt", "top"}});
    // data.win comes with an .exe, so the shortcut needs a Windows launcher; this fake one is
    // found through PATH.
    const fs::path wine = add_windows_launcher("wine");
    // A local archive in the working directory loses against the chosen one.
    test::make_zip(work / "repack.zip", {{"data.win", "wrong archive"}});
    const fs::path target = root / "target";
    const SharedState s = run(state_for(GameId::Ostra, "", [&](SharedState& st) {
        st.install_method = InstallMethod::FullPack;
        st.install_folder = target.string() + "  ";
        st.local_archive = root / "chosen.zip";
    }));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(s.result_kind, ResultKind::Installed);
    EXPECT_EQ(s.result_message, "Installation complète terminée avec succès !");
    // The test sets no manifest, so this version has to come from the engine's own defaults.
    EXPECT_EQ(s.installed_version, "0.5.0");
    EXPECT_EQ(s.result_folder, target / "Vellmoor Ostra");
    EXPECT_EQ(read_file(target / "Vellmoor Ostra/data.win"), "ostra data");
    EXPECT_EQ(read_file(target / "notes.txt"), "top");
    EXPECT_TRUE(fs::exists(target / "Vellmoor Ostra/.vellmoor_fr_state.json"));
    const std::string entry = read_file(home / ".local/share/applications/vmo-fr.desktop");
    EXPECT_NE(entry.find("Path=" + (target / "Vellmoor Ostra").string() + "\n"), std::string::npos);
    // Launcher and program are quoted separately because the game's path contains a space.
    EXPECT_NE(entry.find("Exec=\"" + wine.string() + "\" \"" +
                         (target / "Vellmoor Ostra/Vellmoor Ostra.exe").string() + "\"\n"),
              std::string::npos)
        << entry;
    expect_no_temp_dirs();
}

TEST_F(InstallJob, FullPackIgnoresAVanishedChoiceAndSearchesDownloads) {
    test::make_zip(work / "downloads/qo-repack.zip",
                   {{"game.unx", "qo data"}, {"runner", "#!/bin/sh\n"}});
    const fs::path target = root / "target";
    const SharedState s = run(state_for(GameId::QuarnOstra, "", [&](SharedState& st) {
        st.install_method = InstallMethod::FullPack;
        st.install_folder = target.string();
        // A chosen archive that no longer exists is not an error: the job goes on to search the
        // working directory's downloads folder.
        st.local_archive = root / "gone.zip";
        st.make_shortcut = false;
    }));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(s.result_folder, target);
    EXPECT_EQ(read_file(target / "game.unx"), "qo data");
    // Nothing in the test marks runner as executable, so the job must set the mode after
    // unpacking.
    EXPECT_EQ(test::mode_of(target / "runner"), 0755u);
    // run.sh is written even with make_shortcut off; that switch only drops the desktop entry.
    EXPECT_NE(read_file(target / "run.sh").find("vellmoor-qo-fr"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / ".local/share/applications"));
    expect_no_temp_dirs();
}

TEST_F(InstallJob, FullPackDownloadsFromTheManifestLinkElseTheBuiltInOne) {
    // The two archives differ in content, so the unpacked data file tells which link was followed.
    test::make_zip(served / "custom/pack.zip", {{"data.win", "from the manifest link"}});
    test::make_zip(serve("Vellmoor.Ostra.v1_1PatchFr.zip"), {{"data.win", "built in"}});
    struct Case {
        std::optional<std::string> repack_url;
        std::string expected;
    };
    const Case cases[] = {{server.url("/custom/pack.zip"), "from the manifest link"},
                          {std::nullopt, "built in"}};
    int index = 0;
    for (const Case& c : cases) {
        // A fresh target per case keeps the first case's data.win from passing for the second's.
        const fs::path target = root / ("target" + std::to_string(index++));
        Manifest manifest;
        manifest["vmo-fr"].version = "0.6.0";
        manifest["vmo-fr"].repack_url = c.repack_url;
        const SharedState s = run(state_for(GameId::Ostra, "", [&](SharedState& st) {
            st.install_method = InstallMethod::FullPack;
            st.install_folder = target.string();
            st.manifest = manifest;
        }));
        ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
        EXPECT_EQ(read_file(target / "data.win"), c.expected);
        EXPECT_EQ(s.installed_version, "0.6.0");
    }
    expect_no_temp_dirs();
}

TEST_F(InstallJob, FullPackFailures) {
    write_file(root / "a-file", "");
    write_file(root / "broken.zip", "this is not a zip archive");
    struct Case {
        const char* label;
        std::string install_folder;
        std::optional<fs::path> archive;
        std::string message_start;
    };
    // The cases fail at successive steps. A folder can't be created below a regular file; the
    // server has no such pack, and curl exits with 22 on an HTTP error; the last archive exists
    // but is no ZIP.
    const Case cases[] = {
        {"target", (root / "a-file/target").string(), std::nullopt,
         "Impossible de créer le dossier : "},
        {"download", (root / "t1").string(), std::nullopt,
         "Échec du téléchargement : Téléchargement échoué (curl code Some(22)) pour " +
             server.url("/downloads/Vellmoor.Quarn.and.Ostra.v2.1.4.FR.Linux.zip")},
        {"extract", (root / "t2").string(), root / "broken.zip", "Échec d'extraction : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SharedState s = run(state_for(GameId::QuarnOstra, "", [&](SharedState& st) {
            st.install_method = InstallMethod::FullPack;
            st.install_folder = c.install_folder;
            st.local_archive = c.archive;
        }));
        EXPECT_EQ(s.screen, Screen::Error);
        EXPECT_TRUE(s.error_text.starts_with(c.message_start)) << s.error_text;
    }
    expect_no_temp_dirs();
}

TEST_F(InstallJob, FullPackWithoutFolderGoesToTheDefaultOne) {
    test::make_zip(work / "vellmoor-ostra-repack.zip", {{"data.win", "ostra"}});
    const SharedState s = run(state_for(GameId::Ostra, "", [](SharedState& st) {
        st.install_method = InstallMethod::FullPack;
        // A blank trims to nothing, which selects the default folder under the sandbox's HOME.
        st.install_folder = " ";
    }));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(s.result_folder, home / "Games/Vellmoor Ostra FR");
    EXPECT_EQ(read_file(home / "Games/Vellmoor Ostra FR/data.win"), "ostra");
}

TEST_F(InstallJob, FullPackForTheBaseGameRunsThePatchFlow) {
    // Bait: had the full pack flow run, this archive would have been unpacked into ./ignored. The
    // error about missing game files shows that the patch flow looked at game_folder instead.
    test::make_zip(work / "repack.zip", {{"data.win", "never used"}});
    const SharedState s = run(state_for(GameId::Vellmoor, root / "empty", [](SharedState& st) {
        st.install_method = InstallMethod::FullPack;
        st.install_folder = "ignored";
    }));
    EXPECT_EQ(s.screen, Screen::Error);
    EXPECT_EQ(s.error_text, "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier.");
    EXPECT_FALSE(fs::exists(work / "ignored"));
}

}  // namespace
}  // namespace vm::engine

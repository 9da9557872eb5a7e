/*
 * Runs whole installation jobs on small game folders in a sandbox, then checks the final shared
 * state and the files left on disk. A test writes a data file, puts a patch in a local folder or
 * on the test server, adjusts the job's state through the callback of state_for and hands it to
 * run, which returns the final state. A file that is not served makes its download fail, which
 * several tests use to see which link was asked for or to prove that nothing was downloaded. The
 * tests cover the two edition games, the base game with its archives, backups and failures, and
 * finally the file search helper.
 */
#include "engine/patch_flow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/text.h"
#include "job_fixture.h"
#include "scoped_mount.h"
#include "zip_builder.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// An untranslated data file, its translation and the patch between them.
struct GameData {
    std::string original = test::bytes_text(96 * 1024, 1);
    // Keeps the first 40,000 bytes, puts a phrase in place of the next 10,000 and appends new
    // bytes. The long shared runs make the patch copy from its source, so applying it to another
    // file fails instead of giving the translation.
    std::string translated = original.substr(0, 40000) + "TRADUCTION FRANÇAISE" +
                             original.substr(50000) + test::bytes_text(3000, 2);
};

class PatchFlow : public test::JobSandbox {
  protected:
    fs::path game = root / "game";
    GameData data;

    // Writes the patch from the original to the translation at `where`.
    void lay_patch(const fs::path& where) {
        // The source is the untranslated data in each call, so a job succeeds with this patch only
        // if it reads those bytes, from the data file or from a backup.
        test::make_patch_file(data.original, data.translated, where);
    }

    // Builds a manifest with a single project under `id`, the key that the job looks up, such as
    // "vmo-fr".
    static Manifest manifest_with(std::string_view id, ProjectInfo info) {
        Manifest m;
        m[std::string(id)] = std::move(info);
        return m;
    }
    // Sets the version alone. The link and digest members keep their defaults, so a job given this
    // project uses its built-in links unless the test fills them in.
    static ProjectInfo project(std::string version) {
        ProjectInfo p;
        p.version = std::move(version);
        return p;
    }
};

TEST_F(PatchFlow, LocalPatchIsAppliedWithBackupStateFileAndShortcut) {
    write_file(game / "data.win", data.original);
    // The shortcut test below needs an executable to start; two bytes are enough, since the file
    // is named in the entry and not run.
    write_file(game / "VellmoorOstra.exe", "MZ");
    const fs::path wine64 = add_windows_launcher("wine64");
    lay_patch(work / "patches/vmo-fr-v0.5.0.xdelta");
    ProjectInfo info = project("0.5.0");
    info.patch_sha256 = std::string(64, 'f');  // a local patch is not checked
    const SharedState s = run(state_for(GameId::Ostra, game, [&](SharedState& st) {
        st.manifest = manifest_with("vmo-fr", info);
    }));
    // An assertion rather than an expectation: after a failed job the file checks below would only
    // repeat the failure, and the error text says why.
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(s.result_kind, ResultKind::Installed);
    EXPECT_EQ(s.result_message, "VELLMOOR OSTRA a été traduit en français avec succès !");
    EXPECT_EQ(s.installed_version, "0.5.0");
    EXPECT_EQ(s.result_folder, game);
    EXPECT_TRUE(test::holds(game / "data.win", data.translated));
    EXPECT_TRUE(test::holds(game / "data.win.bak", data.original));
    // The text is compared exactly, so a change of spacing or key order fails here. The digest is
    // that of the translated file, which a later job compares to recognise a current translation.
    EXPECT_EQ(read_file(game / ".vellmoor_fr_state.json"),
              "{\n  \"project\": \"vmo-fr\",\n  \"version\": \"0.5.0\",\n  \"sha256\": \"" +
                  test::sha256_of(game / "data.win") + "\"\n}\n");
    // A Windows build has no runner: its entry starts the game's executable through the launcher.
    EXPECT_NE(read_file(home / ".local/share/applications/vmo-fr.desktop")
                  .find("\nExec=\"" + wine64.string() + "\" \"" +
                        (game / "VellmoorOstra.exe").string() + "\"\n"),
              std::string::npos);
    // run.sh belongs to the Linux builds, so a folder with data.win must not get one.
    EXPECT_FALSE(fs::exists(game / "run.sh"));
    expect_no_temp_dirs();
}

// Three jobs on one folder: the first installs, the second finds the translation current, the
// third is forced. They share the files on disk, so their order matters.
TEST_F(PatchFlow, AlreadyCurrentDownloadsNothingAndForceReinstallPatchesFromTheBackup) {
    write_file(game / "assets/game.unx", data.original);
    // The runner and the music below are already there, so the first job can finish its extras
    // although nothing is served.
    write_file(game / "runner", "#!/bin/sh\n");
    write_file(game / "assets/mus_options_ostra.ogg", "music");
    lay_patch(root / "patches/qo-fr-vanilla-linux-v2.1.4.xdelta");  // ../patches
    ASSERT_EQ(run(state_for(GameId::QuarnOstra, game)).screen, Screen::Finished);
    fs::remove_all(root / "patches");
    // The shortcut and run.sh are removed so that the second job has to make them again; an
    // already current translation must not skip these steps.
    fs::remove(home / ".local/share/applications/qo-fr.desktop");
    fs::remove(game / "run.sh");

    // Nothing is laid out or served any more: only the already-current path can succeed.
    const SharedState again = run(state_for(GameId::QuarnOstra, game));
    ASSERT_EQ(again.screen, Screen::Finished) << again.error_text;
    EXPECT_EQ(again.result_kind, ResultKind::AlreadyCurrent);
    EXPECT_EQ(again.result_message,
              "Votre jeu VELLMOOR QUARN & OSTRA possède déjà la dernière traduction française "
              "(v2.1.4).");
    EXPECT_TRUE(fs::exists(game / "run.sh"));
    EXPECT_TRUE(fs::exists(home / ".local/share/applications/qo-fr.desktop"));

    // Forced: the served patch goes from the backup, so the translation is not patched twice.
    lay_patch(serve("qo-fr-vanilla-linux-v2.1.4.xdelta"));
    ProjectInfo info = project("2.1.4");
    info.patch_vanilla_linux_sha256 = test::sha256_of(serve("qo-fr-vanilla-linux-v2.1.4.xdelta"));
    // The digest is turned to capitals to show that the comparison with the manifest ignores
    // letter case.
    for (char& c : *info.patch_vanilla_linux_sha256)
        c = static_cast<char>(std::toupper(c));
    const SharedState forced = run(state_for(GameId::QuarnOstra, game, [&](SharedState& st) {
        // Without this flag the job would stop at the already-current result, as the second one
        // did.
        st.force_reinstall = true;
        st.manifest = manifest_with("qo-fr", info);
    }));
    ASSERT_EQ(forced.screen, Screen::Finished) << forced.error_text;
    EXPECT_EQ(forced.result_kind, ResultKind::Installed);
    EXPECT_TRUE(test::holds(game / "assets/game.unx", data.translated));
    // The data file was already translated when the forced job began; had the backup been taken
    // again, it would now hold the translation.
    EXPECT_TRUE(test::holds(game / "assets/game.unx.bak", data.original));
    expect_no_temp_dirs();
}

struct DigestCase {
    const char* label;
    // No value means that the manifest has no digest for the patch, which leaves the download
    // unchecked.
    std::optional<std::string> expected;  // "@" stands for the served patch's digest
    // The "{}" in the text is filled with the first 12 characters of the served patch's digest,
    // which is not known until the patch is made.
    std::string message;                  // empty: the install succeeds
};

void PrintTo(const DigestCase& c, std::ostream* os) {
    *os << c.label;
}

// Adds the parameter through WithParamInterface because PatchFlow already derives from the
// GoogleTest base class; TestWithParam would bring in that base a second time.
class PatchDigest : public PatchFlow, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(PatchDigest, DownloadedPatchIsCheckedAgainstTheManifest) {
    const DigestCase& c = GetParam();
    write_file(game / "data.win", data.original);
    // The patch has to be served: one found in a local folder is applied without a digest check,
    // and the rows would then all succeed.
    lay_patch(serve("vmo-fr-v0.5.0.xdelta"));
    const std::string actual = test::sha256_of(serve("vmo-fr-v0.5.0.xdelta"));
    ProjectInfo info = project("0.5.0");
    if (c.expected)
        info.patch_sha256 = *c.expected == "@" ? actual : *c.expected;
    const SharedState s = run(state_for(GameId::Ostra, game, [&](SharedState& st) {
        st.manifest = manifest_with("vmo-fr", info);
    }));
    // An empty message marks the rows where the patch must be accepted, either because the digest
    // matches or because there is none to compare.
    if (c.message.empty()) {
        ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
        EXPECT_TRUE(test::holds(game / "data.win", data.translated));
        return;
    }
    EXPECT_EQ(s.screen, Screen::Error);
    EXPECT_EQ(s.error_text, fill_template(c.message, {actual.substr(0, 12)}));
    EXPECT_TRUE(test::holds(game / "data.win", data.original));
    // The check comes before the backup takes its name, so a refused patch leaves the folder
    // without a .bak file.
    EXPECT_FALSE(fs::exists(game / "data.win.bak"));
    expect_no_temp_dirs();
}

// The manifest's digest is trimmed first: space, tab and no-break space alone leave nothing and
// count as no digest, and "mismatch" is reported without its outer space and newline. The message
// then shows 12 characters, not 12 bytes: the accented row keeps its 12 letters, which take 24
// bytes in UTF-8, and loses "-x". "abc" is shorter and is shown whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchDigest,
    ::testing::Values(
        DigestCase{"matching", "@", ""}, DigestCase{"absent", std::nullopt, ""},
        DigestCase{"white_space_only", " \t\u00a0", ""},
        DigestCase{"mismatch",
                   " 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n",
                   "Intégrité SHA-256 invalide (attendu 0123456789ab, reçu {}). Téléchargement "
                   "potentiellement corrompu."},
        DigestCase{"accented_and_short", "éèàùâêîôûçëï-x",
                   "Intégrité SHA-256 invalide (attendu éèàùâêîôûçëï, reçu {}). Téléchargement "
                   "potentiellement corrompu."},
        DigestCase{"shorter_than_twelve", "abc",
                   "Intégrité SHA-256 invalide (attendu abc, reçu {}). "
                   "Téléchargement potentiellement corrompu."}),
    [](const auto& info) { return std::string(info.param.label); });

// The choice table, read off the link that the job asks for: nothing is served, so the job fails
// with the download's message, which names the link.
struct ChoiceCase {
    const char* label;
    GameId game;
    // Relative to the game folder. The name game.unx or data.win tells the job whether this is a
    // Linux or a Windows build.
    const char* data_file;
    std::uintmax_t size;  // sparse zeros of this size; 0 for the small test data
    // Puts the file's own digest into the release settings, so the job takes the file for the
    // older translation whatever its content.
    bool data_is_old;     // the data file's digest is the game's old-translation digest
    bool data_is_untranslated;
    bool with_manifest;
    const char* link;  // "/downloads/..." is the built-in link; "/m/..." a manifest member
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.label;
}

class PatchChoiceTable : public PatchFlow, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PatchChoiceTable, PicksTheRowOfTheDataFile) {
    const ChoiceCase& c = GetParam();
    const fs::path data_file = game / c.data_file;
    if (c.size > 0) {
        write_file(data_file, "");
        // Growing the empty file gives 75 million zero bytes without writing them, so the rows at
        // the size limit stay cheap on disk.
        fs::resize_file(data_file, c.size);
    } else {
        write_file(data_file, data.original);
    }
    // A copy of the release settings, changed for this row and passed to run, so that the digests
    // can be set to those of the test file.
    ReleaseSettings r = release();
    // Taken once the file has its final size; a digest computed earlier would match nothing in the
    // job.
    const std::string digest = test::sha256_of(data_file);
    if (c.data_is_old)
        r.old_translation_digests[index_of(c.game)] = digest;
    // The digest stands second in the list, behind one that does not match, so a job that compared
    // the first entry alone would fail this row.
    if (c.data_is_untranslated)
        r.untranslated_data_digests = {std::string(64, '1'), digest};

    ProjectInfo info = project("1.0");
    for (auto member :
         {&ProjectInfo::patch_url, &ProjectInfo::patch_vanilla_url, &ProjectInfo::patch_linux_url,
          &ProjectInfo::patch_vanilla_linux_url, &ProjectInfo::patch_update_url}) {
        info.*member = server.url("/m/");
    }
    // Each link carries the name of its member, so the link in the error message tells which
    // member the job picked.
    info.patch_url = server.url("/m/patch_url");
    info.patch_vanilla_url = server.url("/m/patch_vanilla_url");
    info.patch_linux_url = server.url("/m/patch_linux_url");
    info.patch_vanilla_linux_url = server.url("/m/patch_vanilla_linux_url");
    info.patch_update_url = server.url("/m/patch_update_url");
    const SharedState s = run(state_for(c.game, game,
                                        [&](SharedState& st) {
                                            // Without a manifest the job has to use its built-in
                                            // links, whose names contain a version, such as
                                            // "/downloads/vmo-fr-v0.5.0.xdelta".
                                            if (c.with_manifest) {
                                                st.manifest =
                                                    manifest_with(project_id(c.game), info);
                                            }
                                        }),
                              r);
    EXPECT_EQ(s.screen, Screen::Error);
    // 22 is curl's code for an HTTP status of 400 or above, here the answer for a path that is not
    // served. Since the whole text is compared, a job that asked for another link fails the test.
    EXPECT_EQ(s.error_text,
              "Échec du téléchargement du patch :\nTéléchargement échoué (curl code "
              "Some(22)) pour " +
                  server.url(c.link));
    expect_no_temp_dirs();
}

// The size in bytes that divides the two kinds of data file: LIMIT - 1 still takes the vanilla
// patch, while LIMIT itself counts as large.
constexpr std::uintmax_t LIMIT = 75'000'000;

// For Quarn & Ostra the vanilla choice comes first: a small file takes it even when its digest is
// the old translation's, and an untranslated digest gives it at full size too. The old digest is
// considered after that, then the plain patch. For Ostra size plays no part, a Linux data file
// uses patch_url as well, and the old translation takes the built-in update link even with a
// manifest.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchChoiceTable,
    ::testing::Values(ChoiceCase{"q_unx_small_is_vanilla", GameId::QuarnOstra, "game.unx", 0, false,
                                 false, false, "/downloads/qo-fr-vanilla-linux-v2.1.4.xdelta"},
                      ChoiceCase{"q_unx_untranslated_digest", GameId::QuarnOstra, "assets/game.unx",
                                 LIMIT, false, true, true, "/m/patch_vanilla_linux_url"},
                      ChoiceCase{"q_unx_large", GameId::QuarnOstra, "game.unx", LIMIT, false, false,
                                 true, "/m/patch_linux_url"},
                      ChoiceCase{"q_win_just_below_limit", GameId::QuarnOstra, "data.win",
                                 LIMIT - 1, false, false, true, "/m/patch_vanilla_url"},
                      ChoiceCase{"q_win_small_and_old_is_vanilla", GameId::QuarnOstra, "data.win",
                                 0, true, false, true, "/m/patch_vanilla_url"},
                      ChoiceCase{"q_win_old", GameId::QuarnOstra, "data.win", LIMIT, true, false,
                                 true, "/m/patch_update_url"},
                      ChoiceCase{"q_win_old_built_in", GameId::QuarnOstra, "data.win", LIMIT, true,
                                 false, false, "/downloads/qo-fr-update-from-old-v2.1.4.xdelta"},
                      ChoiceCase{"q_win_large", GameId::QuarnOstra, "data.win", LIMIT, false, false,
                                 true, "/m/patch_url"},
                      ChoiceCase{"o_old_ignores_manifest", GameId::Ostra, "data.win", 0, true,
                                 false, true, "/downloads/vmo-fr-update-v0.5.1.xdelta"},
                      ChoiceCase{"o_unx", GameId::Ostra, "game.unx", 0, false, false, true,
                                 "/m/patch_url"},
                      ChoiceCase{"o_built_in", GameId::Ostra, "data.win", 0, false, false, false,
                                 "/downloads/vmo-fr-v0.5.0.xdelta"}),
    [](const auto& info) { return std::string(info.param.label); });

// Game 2, data file digest of game 2's old translation, no backup: the data file is the source
// and the update patch applies without a digest check.
TEST_F(PatchFlow, OldTranslationIsUpdatedFromItself) {
    write_file(game / "data.win", "");
    // The file needs the full LIMIT: if smaller, it would be taken as untranslated in spite of its
    // digest and get the vanilla patch.
    fs::resize_file(game / "data.win", LIMIT);
    const std::string old_content = read_file(game / "data.win");
    // Replaces 1,000 bytes with a short phrase. Matching this exact result shows that the patch
    // was applied to the old translation itself.
    const std::string updated =
        old_content.substr(0, 1000) + "mise à jour" + old_content.substr(2000);
    test::make_patch_file(old_content, updated, serve("qo-fr-update-from-old-v2.1.4.xdelta"));
    ReleaseSettings r = release();
    // Makes the job recognise the zero-filled file as the older translation and so choose the
    // update patch served above.
    r.old_translation_digests[index_of(GameId::QuarnOstra)] = test::sha256_of(game / "data.win");
    ProjectInfo info = project("2.1.4");
    info.patch_sha256 = std::string(64, 'e');  // belongs to another row
    const SharedState s = run(state_for(GameId::QuarnOstra, game,
                                        [&](SharedState& st) {
                                            st.manifest = manifest_with("qo-fr", info);
                                            st.make_backup = false;
                                            st.make_shortcut = false;
                                        }),
                              r);
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_TRUE(test::holds(game / "data.win", updated));
    EXPECT_FALSE(fs::exists(game / "data.win.bak"));
}

TEST_F(PatchFlow, QuarnOstraExtrasForALinuxBuild) {
    // Under assets/, so the extras of the archive must go there too, while the runner, run.sh and
    // lib/ belong in the game folder above.
    write_file(game / "assets/game.unx", data.original);
    // The patch is local, which leaves the asset archive and the runner as the downloads this test
    // is about.
    lay_patch(work / "patches/qo-fr-vanilla-linux-v2.1.4.xdelta");
    test::make_zip(serve("qo-assets.zip"),
                   {{"mus_options_ostra.ogg", "music"}, {"spr/a.png", "a"}});
    write_file(serve("runner"), "#!/bin/sh\necho runner\n");
    ReleaseSettings r = release();
    // The job installs a downloaded runner only if it has the digest from the release settings, so
    // that digest is set to the one of the script served here.
    r.runner_sha256 = test::sha256_of(serve("runner"));
    const SharedState s = run(state_for(GameId::QuarnOstra, game), r);
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(read_file(game / "assets/mus_options_ostra.ogg"), "music");
    // The archive's own folders are kept below the asset folder.
    EXPECT_EQ(read_file(game / "assets/spr/a.png"), "a");
    EXPECT_EQ(read_file(game / "runner"), "#!/bin/sh\necho runner\n");
    // The server delivers plain bytes without a mode, so the job itself must make the runner
    // executable.
    EXPECT_EQ(test::mode_of(game / "runner"), 0755u);
    EXPECT_TRUE(fs::exists(game / "run.sh"));
    EXPECT_TRUE(fs::exists(game / "lib/libgm_wmclass.so"));
    expect_no_temp_dirs();
}

TEST_F(PatchFlow, RunnerWithAnotherDigestIsNotInstalled) {
    // Directly in the game folder this time, although the build is a Linux one; the extras still
    // go to assets/.
    write_file(game / "game.unx", data.original);
    write_file(game / "mus_options_ostra.ogg", "already here");  // not in assets/: still fetched
    lay_patch(work / "patches/qo-fr-vanilla-linux-v2.1.4.xdelta");
    test::make_zip(serve("qo-assets.zip"), {{"mus_options_ostra.ogg", "fetched"}});
    // The release settings are left as they are, so this script's digest does not match the one
    // expected for the runner.
    write_file(serve("runner"), "#!/bin/sh\necho tampered\n");
    const SharedState s = run(state_for(GameId::QuarnOstra, game));
    // A refused runner does not undo the translation: the job still finishes, just without the
    // runner.
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(read_file(game / "assets/mus_options_ostra.ogg"), "fetched");
    EXPECT_FALSE(fs::exists(game / "runner"));
    // run.sh is there to start the runner, so it is not written when the runner is missing.
    EXPECT_FALSE(fs::exists(game / "run.sh"));
    expect_no_temp_dirs();
}

TEST_F(PatchFlow, QuarnOstraExtrasForAWindowsBuild) {
    write_file(game / "data.win", data.original);
    // Lies in the working directory itself and not in patches/, another place where the job looks
    // for local patches.
    lay_patch(work / "qo-fr-vanilla-v2.1.4.xdelta");
    test::make_zip(served / "m/assets.zip", {{"mus_options_ostra.ogg", "music"}});
    write_file(serve("runner"), "never fetched");
    ProjectInfo info = project("2.1.4");
    // Overrides the built-in asset link. Nothing is served at the built-in one, so the music can
    // come only from here.
    info.assets_url = server.url("/m/assets.zip");
    const SharedState s = run(state_for(GameId::QuarnOstra, game, [&](SharedState& st) {
        st.manifest = manifest_with("qo-fr", info);
    }));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    // For a Windows build the extras go next to data.win, with no assets/ folder in between.
    EXPECT_EQ(read_file(game / "mus_options_ostra.ogg"), "music");
    EXPECT_FALSE(fs::exists(game / "runner"));
}

// The asset archive has no digest and is extracted into the game folder (or its assets/): none of
// its entries may reach the data file, a backup, the runner and its launcher, lib/, the state file
// or the installer's temporaries, by any name, case or way round (a link back to a folder of the
// game). Its other entries, lib/ of the assets among them, are extracted.
TEST_F(PatchFlow, AssetArchiveReachesNoneOfTheInstallersFiles) {
    struct Case {
        const char* label;
        const char* data_file;  // relative to the game folder
        const char* patch_name;
        // Switched off for the Linux case, where a .bak file found afterwards could only have come
        // from the archive.
        bool make_backup;
        const char* way_back;  // a link in the asset folder, to the game folder
        // Entry names relative to the asset folder that must not be written, neither under their
        // own name nor through the link.
        std::vector<std::string> hostile;
        // Entries that must be extracted. Some resemble the protected names, such as
        // "librairie/a.png" and "runner.png", so a filter that matched mere prefixes would fail.
        std::vector<std::string> harmless;
    };
    // Written as seen from the game folder. The list mixes letter case, folder entries ending in
    // "/", temporary names and a path with "..", since each is another way to the same files.
    const std::vector<std::string> from_game_folder = {"data.win",
                                                       "DATA.WIN",
                                                       "game.unx",
                                                       "assets/game.unx",
                                                       "Assets/Game.UNX",
                                                       "data.win.bak",
                                                       "game.unx.bak",
                                                       "assets/game.unx.bak",
                                                       "runner",
                                                       "Runner",
                                                       "run.sh",
                                                       "lib/",
                                                       "lib/libgm_wmclass.so",
                                                       "lib/icon.argb",
                                                       "LIB/libopenal.so.1",
                                                       ".vellmoor_fr_state.json/",
                                                       ".vellmoor_fr_state.json/x",
                                                       "data.xdelta_tmp",
                                                       "assets/game.xdelta_tmp",
                                                       "data.win.vm_part",
                                                       "data.win.bak.vm_part",
                                                       "run.sh.vm_part",
                                                       "runner.vm_part",
                                                       ".vellmoor_fr_state.json.vm_part",
                                                       "sub/../runner"};
    // In the Windows case the asset folder is the game folder, so the names apply directly as well
    // as through the link.
    std::vector<std::string> windows = from_game_folder;
    // In the Linux case the asset folder is assets/, so only the data file and the names derived
    // from it are protected directly. An entry "lib/a.png" lands in assets/lib/ and is allowed;
    // the game folder's own lib/ is reached through "back/".
    std::vector<std::string> linux_build = {"game.unx", "GAME.unx", "game.unx.bak",
                                            "game.xdelta_tmp", "game.unx.vm_part"};
    for (const std::string& name : from_game_folder) {
        windows.push_back("back/" + name);
        linux_build.push_back("back/" + name);
    }
    const Case cases[] = {
        {"windows_build",
         "data.win",
         "qo-fr-vanilla-v2.1.4.xdelta",
         true,
         "back",
         windows,
         {"mus_options_ostra.ogg", "spr/a.png", "librairie/a.png"}},
        {"linux_build",
         "assets/game.unx",
         "qo-fr-vanilla-linux-v2.1.4.xdelta",
         false,
         "back",
         linux_build,
         {"mus_options_ostra.ogg", "spr/a.png", "lib/a.png", "runner.png"}},
    };
    write_file(serve("runner"), "#!/bin/sh\necho runner\n");
    ReleaseSettings r = release();
    // Lets the Linux case install the real runner, so that its content can be compared with the
    // served one at the end.
    r.runner_sha256 = test::sha256_of(serve("runner"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one game folder, and files extracted in the first would otherwise be
        // counted in the second.
        fs::remove_all(game);
        fs::remove_all(work / "patches");
        const fs::path data_file = game / c.data_file;
        const fs::path asset_folder = data_file.parent_path();
        write_file(data_file, data.original);
        // The link is relative: from assets/ it is "..", and in the Windows case, where both
        // folders are the same, it is ".".
        fs::create_symlink(fs::relative(game, asset_folder), asset_folder / c.way_back);
        lay_patch(work / "patches" / c.patch_name);
        // Built by hand: the zip program would tidy "sub/../runner" and cannot name a file
        // "back/runner" beside a link "back".
        std::vector<test::ZipEntrySpec> entries;
        // The protected names come first and the allowed ones after them, so an extraction that
        // gave up at the first refused entry would leave the allowed files missing.
        for (const std::vector<std::string>* names : {&c.hostile, &c.harmless}) {
            for (const std::string& name : *names) {
                // A zip entry is a folder when its name ends in "/"; the upper 16 bits of the
                // external attributes hold the Unix mode, here a directory with 0755.
                if (name.ends_with('/'))
                    entries.push_back({.name = name, .external = 040755u << 16});
                else
                    entries.push_back({.name = name, .data = "archive:" + name});
            }
        }
        write_file(serve("qo-assets.zip"), test::build_zip(entries));

        const SharedState s =
            run(state_for(GameId::QuarnOstra, game,
                          [&](SharedState& st) { st.make_backup = c.make_backup; }),
                r);
        ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
        // The exact text also shows that no line about missing extras was added: skipping an entry
        // is not reported as a failure.
        EXPECT_EQ(s.result_message,
                  "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !");

        std::vector<std::string> written;
        // By default this iterator does not descend into linked folders, so the link back to the
        // game folder cannot make it walk in circles.
        for (auto it = fs::recursive_directory_iterator(game);
             it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file() && !it->is_symlink() &&
                read_file(it->path()).starts_with("archive:"))
                written.push_back(fs::relative(it->path(), asset_folder).string());
        }
        // Directory order is not specified, so both lists are sorted before the comparison.
        std::sort(written.begin(), written.end());
        std::vector<std::string> harmless = c.harmless;
        std::sort(harmless.begin(), harmless.end());
        // Checks both directions at once: a protected file that was overwritten appears as an
        // extra name, and an allowed entry that was skipped is missing.
        EXPECT_EQ(written, harmless);
        EXPECT_TRUE(test::holds(data_file, data.translated));
        EXPECT_EQ(fs::exists(backup_path_of(data_file)), c.make_backup);
        // Asserted as a regular file first, because an archive entry of this name with "/" at the
        // end could have put a folder in its place.
        ASSERT_TRUE(fs::is_regular_file(game / ".vellmoor_fr_state.json"));
        EXPECT_NE(read_file(game / ".vellmoor_fr_state.json").find(test::sha256_of(data_file)),
                  std::string::npos);
        // A Windows build installs neither runner nor lib/, so finding one of them would mean that
        // it came from the archive.
        if (c.data_file == std::string_view("data.win")) {
            EXPECT_FALSE(fs::exists(game / "runner"));
            EXPECT_FALSE(fs::exists(game / "run.sh"));
            EXPECT_FALSE(fs::exists(game / "lib"));
        } else {
            EXPECT_EQ(read_file(game / "runner"), read_file(serve("runner")));
            EXPECT_NE(read_file(game / "run.sh").find("vellmoor-qo-fr"), std::string::npos);
        }
    }
}

// Music and sprites that could not be fetched are no reason to undo the translation, but the
// player is told on a line of its own, and the next job fetches them even though the
// translation is current.
TEST_F(PatchFlow, MissingExtrasAreReportedAndFetchedByTheNextJob) {
    struct Case {
        const char* label;
        std::optional<std::string> assets_url;  // none: the built-in link, nothing served there
        // The part of the message that differs between the causes: curl gives 22 for an HTTP error
        // status and 7 when it cannot connect.
        const char* code;
    };
    const Case cases[] = {
        {"server_error", std::nullopt, "Some(22)"},
        {"no_network", "http://127.0.0.1:1/qo-assets.zip", "Some(7)"},
    };
    // The messages are built from parts, because the same line about missing extras follows both
    // the "installed" and the "already current" text.
    const std::string installed = "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !";
    const std::string current =
        "Votre jeu VELLMOOR QUARN & OSTRA possède déjà la dernière traduction française (v2.1.4).";
    const std::string fetching = "Téléchargement des musiques & sprites Quarn & Ostra...";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        fs::remove(serve("qo-assets.zip"));
        write_file(game / "data.win", data.original);
        lay_patch(work / "patches/qo-fr-vanilla-v2.1.4.xdelta");
        ProjectInfo info = project("2.1.4");
        info.assets_url = c.assets_url;
        // The link that the message must name: the row's own, or the built-in one when the row has
        // none.
        const std::string link = c.assets_url.value_or(server.url("/downloads/qo-assets.zip"));
        const std::string missing =
            "\nLes musiques et sprites n'ont pas pu être téléchargés : "
            "Téléchargement échoué (curl code " +
            std::string(c.code) + ") pour " + link;
        // Captures by reference, so the change to info.assets_url further down applies to the jobs
        // started after it.
        const auto job = [&] {
            return run(state_for(GameId::QuarnOstra, game, [&](SharedState& st) {
                st.manifest = manifest_with("qo-fr", info);
            }));
        };

        const SharedState first = job();
        ASSERT_EQ(first.screen, Screen::Finished) << first.error_text;
        EXPECT_EQ(first.result_kind, ResultKind::Installed);
        EXPECT_EQ(first.result_message, installed + missing);
        EXPECT_TRUE(test::holds(game / "data.win", data.translated));
        // This file is the sign by which the next job knows that the extras are still missing.
        EXPECT_FALSE(fs::exists(game / "mus_options_ostra.ogg"));

        // Nothing has been repaired yet. The translation counts as current, yet the job must try
        // the extras again and report them again.
        const SharedState still_missing = job();
        EXPECT_EQ(still_missing.result_kind, ResultKind::AlreadyCurrent);
        EXPECT_EQ(still_missing.result_message, current + missing);

        // Goes back to the built-in link, where the archive is now served, so both rows recover in
        // the same way.
        info.assets_url = std::nullopt;
        test::make_zip(serve("qo-assets.zip"), {{"mus_options_ostra.ogg", "music"}});
        const SharedState fetched = job();
        EXPECT_EQ(fetched.result_kind, ResultKind::AlreadyCurrent);
        EXPECT_EQ(fetched.result_message, current);
        // The status text keeps the last step shown, so it tells that the already-current job did
        // start the download.
        EXPECT_EQ(fetched.status_text, fetching);
        EXPECT_EQ(fetched.progress, 1.0f);
        EXPECT_EQ(read_file(game / "mus_options_ostra.ogg"), "music");
        EXPECT_TRUE(test::holds(game / "data.win", data.translated));

        // With the archive gone, a further download attempt would fail and add its line to the
        // message compared below.
        fs::remove(serve("qo-assets.zip"));
        const SharedState complete = job();
        EXPECT_EQ(complete.result_message, current);
        EXPECT_EQ(complete.status_text, "");  // nothing to fetch: no step shown
    }
    expect_no_temp_dirs();
}

// An archive that arrives but cannot be unpacked leaves the extras missing just the same.
TEST_F(PatchFlow, AssetArchiveThatCannotBeUnpackedIsReported) {
    write_file(game / "data.win", data.original);
    lay_patch(work / "patches/qo-fr-vanilla-v2.1.4.xdelta");
    // The download succeeds here and unpacking fails, which gives the wording "installés" where
    // the failed download says "téléchargés".
    write_file(serve("qo-assets.zip"), "not a zip");
    const SharedState s = run(state_for(GameId::QuarnOstra, game));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(s.result_kind, ResultKind::Installed);
    // Compares the start alone, because the rest of the line is the unpacking error's own detail.
    EXPECT_TRUE(s.result_message.starts_with(
        "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !\nLes musiques et sprites "
        "n'ont pas pu être installés : Archive ZIP invalide : "))
        << s.result_message;
}

TEST_F(PatchFlow, PresentMusicMeansNoAssetDownload) {
    write_file(game / "data.win", data.original);
    // The presence of this file is enough for the job to leave the extras alone, whatever it
    // contains.
    write_file(game / "mus_options_ostra.ogg", "ours");
    lay_patch(work / "patches/qo-fr-vanilla-v2.1.4.xdelta");
    // The additional "marker" entry would reveal an extraction that merely kept the existing music
    // file.
    test::make_zip(serve("qo-assets.zip"), {{"mus_options_ostra.ogg", "theirs"}, {"marker", ""}});
    const SharedState s = run(state_for(GameId::QuarnOstra, game));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(read_file(game / "mus_options_ostra.ogg"), "ours");
    EXPECT_FALSE(fs::exists(game / "marker"));
}

// The job reads the data file once for its digest and its backup and hashes the decoder's output
// as it is written: every recorded digest, and every file, must be what a plain job would have
// left, that is, what the files on disk hold afterwards.
TEST_F(PatchFlow, DigestsStateFileAndBackupAreThoseOfTheFilesOnDisk) {
    struct Case {
        const char* label;
        GameId game;
        // The name selects the row of the choice table for which the local patch is found, so it
        // must fit the kind of data file in the case.
        const char* patch_name;
        const char* data_before;    // "original", "old" (an older translation) or "modded"
        const char* backup_before;  // nullptr: none; else "original" or a text of its own
        // With a backup already there, the job keeps that one and makes no other.
        bool make_backup;
        bool force_reinstall;
    };
    // The "modded" rows have a patch that fits the original alone, so they can succeed only by
    // reading the backup. "backup_present" is the opposite: the update patch applies to the data
    // file, and the unrelated text in the backup must not be used as its source.
    const Case cases[] = {
        {"no_backup_yet", GameId::Ostra, "vmo-fr-v0.5.0.xdelta", "original", nullptr, true, false},
        {"no_backup_wanted", GameId::Ostra, "vmo-fr-v0.5.0.xdelta", "original", nullptr, false,
         false},
        {"backup_present", GameId::Ostra, "vmo-fr-update-v0.5.1.xdelta", "old", "an older backup",
         true, false},
        {"patch_from_backup", GameId::Ostra, "vmo-fr-v0.5.0.xdelta", "modded", "original", true,
         false},
        {"forced_from_backup", GameId::Ostra, "vmo-fr-v0.5.0.xdelta", "modded", "original", true,
         true},
        {"base_game", GameId::Vellmoor, "vm-fr-win-v1.8.xdelta", "original", nullptr, true, false},
        {"base_game_forced", GameId::Vellmoor, "vm-fr-win-v1.8.xdelta", "original", nullptr, true,
         true},
        {"base_game_from_backup", GameId::Vellmoor, "vm-fr-win-v1.8.xdelta", "modded", "original",
         true, false},
    };
    const std::string old = data.original.substr(0, 70000) + "ANCIENNE TRADUCTION";
    // Half the original's size and made from another seed, so a job that patched this file, or
    // recorded its digest, would be noticed.
    const std::string modded = test::bytes_text(data.original.size() / 2, 11);
    ReleaseSettings r = release();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        fs::remove_all(work / "patches");
        const std::string_view before = c.data_before;
        // The three choices are existing strings, so the reference binds to one of them without a
        // copy.
        const std::string& data_bytes =
            before == "old" ? old : before == "modded" ? modded : data.original;
        write_file(game / "data.win", data_bytes);
        // An unusual mode, set so that the backup can be shown to take over the permissions along
        // with the content.
        fs::permissions(game / "data.win", fs::perms(0640));
        if (c.backup_before) {
            write_file(game / "data.win.bak", std::string_view(c.backup_before) == "original"
                                                  ? data.original
                                                  : std::string(c.backup_before));
        }
        // Read before the job starts, to compare with the same file afterwards.
        const std::string backup_before =
            c.backup_before ? read_file(game / "data.win.bak") : std::string();
        // The patch is made from the old translation or from the original, not from the modded
        // file; that one has to be bypassed through its backup.
        test::make_patch_file(before == "old" ? old : data.original, data.translated,
                              work / "patches" / c.patch_name);
        // `r` is shared by the rows, so the digest is set anew each time: to the data file's own
        // for "old", and to one that matches nothing for the others.
        r.old_translation_digests[index_of(GameId::Ostra)] = test::sha256_of(game / "data.win");
        if (before != "old")
            r.old_translation_digests[index_of(GameId::Ostra)] = std::string(64, '0');

        const SharedState s = run(state_for(c.game, game,
                                            [&](SharedState& st) {
                                                st.make_backup = c.make_backup;
                                                st.force_reinstall = c.force_reinstall;
                                            }),
                                  r);
        ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
        EXPECT_EQ(s.result_kind, ResultKind::Installed);
        EXPECT_TRUE(test::holds(game / "data.win", data.translated));
        const std::string state_text = read_file(game / ".vellmoor_fr_state.json");
        // The digest is computed here from the finished file, so one taken from the source, or
        // from incomplete output, would not be found in the state file.
        EXPECT_NE(state_text.find("\"sha256\": \"" + test::sha256_of(game / "data.win") + "\""),
                  std::string::npos)
            << state_text;
        if (c.backup_before) {
            // An existing backup stays byte for byte, even if it is not the original.
            EXPECT_EQ(read_file(game / "data.win.bak"), backup_before);
        } else if (c.make_backup) {
            // A new backup holds the data file as it was before the patch.
            EXPECT_TRUE(test::holds(game / "data.win.bak", data_bytes));
            EXPECT_EQ(test::mode_of(game / "data.win.bak"), 0640u);
        } else {
            EXPECT_FALSE(fs::exists(game / "data.win.bak"));
        }
        // The .vm_part and .xdelta_tmp names are used while a file is being written; a finished
        // job must have renamed or removed them.
        for (const auto& entry : fs::directory_iterator(game)) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.ends_with(".vm_part") || name.ends_with(".xdelta_tmp")) << name;
        }
    }
    expect_no_temp_dirs();
}

// The backup is copied from the start of the job but takes its name only at the backup step: a
// job that ends before it leaves neither a backup nor the copy's temporary file.
TEST_F(PatchFlow, JobEndingBeforeTheBackupStepLeavesNoCopy) {
    struct Case {
        const char* label;
        // Selects between the two early ends: a failed download, or a state file that already
        // describes the data file.
        bool already_current;
    };
    for (const Case c : {Case{"download_fails", false}, Case{"already_current", true}}) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        write_file(game / "data.win", data.original);
        ReleaseSettings r = release();  // nothing is served: the patch download fails
        // Project, version and digest agree with the data file, which is enough for the job to
        // call it current although it holds the untranslated bytes. Asking latest_version keeps
        // the row valid when the built-in version changes.
        if (c.already_current)
            write_file(game / ".vellmoor_fr_state.json",
                       "{\"project\": \"vmo-fr\", \"version\": \"" +
                           latest_version(std::nullopt, GameId::Ostra) + "\", \"sha256\": \"" +
                           test::sha256_of(game / "data.win") + "\"}");

        const SharedState s = run(state_for(GameId::Ostra, game), r);
        if (c.already_current) {
            EXPECT_EQ(s.result_kind, ResultKind::AlreadyCurrent) << s.error_text;
        } else {
            EXPECT_EQ(s.screen, Screen::Error);
            EXPECT_TRUE(s.error_text.starts_with("Échec du téléchargement du patch :"))
                << s.error_text;
        }
        EXPECT_TRUE(test::holds(game / "data.win", data.original));
        EXPECT_FALSE(fs::exists(game / "data.win.bak"));
        // The copy is written under this name from the start of the job, so an early end has to
        // remove it.
        EXPECT_FALSE(fs::exists(game / "data.win.bak.vm_part"));
    }
    expect_no_temp_dirs();
}

// A patch that fails on a modified data file leaves that file as it is. A backup made by the job
// would hold the modified file: it goes again, or the retry after the player's repair would patch
// from it and "Restaurer VO" would bring the modification back. A backup from before is kept.
TEST_F(PatchFlow, FailedPatchRemovesOnlyTheBackupItMade) {
    struct Case {
        const char* label;
        GameId game;
        const char* patch_name;
        const char* earlier_backup;  // nullptr: none before the job
    };
    const Case cases[] = {
        {"edition", GameId::Ostra, "vmo-fr-v0.5.0.xdelta", nullptr},
        {"edition_earlier_backup", GameId::Ostra, "vmo-fr-v0.5.0.xdelta", "an older backup"},
        {"base_game", GameId::Vellmoor, "vm-fr-win-v1.8.xdelta", nullptr},
        {"base_game_earlier_backup", GameId::Vellmoor, "vm-fr-win-v1.8.xdelta", "an older backup"},
    };
    // Has the original's length but other bytes, so it is the patch that fails, not a test of the
    // size.
    const std::string modified = test::bytes_text(data.original.size(), 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        fs::remove_all(work / "patches");
        write_file(game / "data.win", modified);
        if (c.earlier_backup)
            write_file(game / "data.win.bak", c.earlier_backup);
        lay_patch(work / "patches" / c.patch_name);

        const SharedState failed = run(state_for(c.game, game));
        EXPECT_EQ(failed.screen, Screen::Error);
        // The message must point to the modified source files, since repairing them is what the
        // second half of this test then does.
        EXPECT_NE(failed.error_text.find("Les fichiers sources du jeu ne correspondent pas"),
                  std::string::npos)
            << failed.error_text;
        EXPECT_TRUE(test::holds(game / "data.win", modified));
        // A state file here would make the next job take the modified file for the current
        // translation.
        EXPECT_FALSE(fs::exists(game / ".vellmoor_fr_state.json"));
        if (c.earlier_backup) {
            EXPECT_EQ(read_file(game / "data.win.bak"), c.earlier_backup);
            // No retry for these rows: a backup, where there is one, is the source of a full
            // patch, and this text is not the original, so the patch would fail again.
            continue;
        }
        EXPECT_FALSE(fs::exists(game / "data.win.bak"));

        // Repaired as the message advises: the retry patches it and keeps the right original.
        write_file(game / "data.win", data.original);
        // Would fail if the first job had left a backup of the modified file, because the patch
        // would then start from it instead of the repaired data file.
        const SharedState retried = run(state_for(c.game, game));
        ASSERT_EQ(retried.screen, Screen::Finished) << retried.error_text;
        EXPECT_TRUE(test::holds(game / "data.win", data.translated));
        EXPECT_TRUE(test::holds(game / "data.win.bak", data.original));
    }
    expect_no_temp_dirs();
}

// A header without a window decodes to nothing: the job must fail rather than empty the data file
// and record that empty file as the current translation. An empty target as xdelta3 writes it
// (one window of length 0) is still a patch.
TEST_F(PatchFlow, PatchWithoutAnyWindowLeavesTheDataFile) {
    struct Case {
        const char* label;
        // True for the patch that must be refused, false for the one with an empty but valid
        // result.
        bool windowless;
    };
    for (const Case c : {Case{"header_only", true}, Case{"empty_target", false}}) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        write_file(game / "data.win", data.original);
        const fs::path patch = work / "patches/vmo-fr-v0.5.0.xdelta";
        if (c.windowless) {
            // The length is given because the text contains zero bytes, at the first of which a
            // string built without it would end.
            write_file(patch, std::string("\xD6\xC3\xC4\x00\x00", 5));
        } else {
            test::make_patch_file(data.original, "", patch);
        }
        const SharedState s = run(state_for(GameId::Ostra, game));
        if (c.windowless) {
            EXPECT_EQ(s.screen, Screen::Error);
            EXPECT_EQ(s.error_text,
                      "Erreur de décodage xdelta3 : Patch xdelta3 vide : aucune fenêtre à décoder");
            EXPECT_TRUE(test::holds(game / "data.win", data.original));
            EXPECT_FALSE(fs::exists(game / ".vellmoor_fr_state.json"));
            // The job makes its backup before it decodes, so after the failure it has to take that
            // backup away again.
            EXPECT_FALSE(fs::exists(game / "data.win.bak"));
        } else {
            EXPECT_EQ(s.screen, Screen::Finished) << s.error_text;
            // An empty result is accepted when the patch describes one, so the job must tell the
            // cases apart by the presence of a window, not by the output size.
            EXPECT_TRUE(test::holds(game / "data.win", ""));
            EXPECT_TRUE(test::holds(game / "data.win.bak", data.original));
        }
        EXPECT_FALSE(fs::exists(game / "data.xdelta_tmp"));
    }
    expect_no_temp_dirs();
}

// Without its backup the player's only original would be gone: a backup asked for and not made
// stops the job before the patch, in both branches, whatever kept the copy from being written.
struct BackupBranch {
    const char* label;
    GameId game;
    const char* patch_name;
};
// The two games go through different branches of the job, an edition and the base game, and the
// rule about backups has to hold in both.
constexpr BackupBranch BACKUP_BRANCHES[] = {
    {"edition", GameId::Ostra, "vmo-fr-v0.5.0.xdelta"},
    {"base_game", GameId::Vellmoor, "vm-fr-win-v1.8.xdelta"},
};

class UnwritableBackup : public PatchFlow {
  protected:
    // Lays the patch and the data file, runs one job and checks that it stopped at the backup.
    // `folder` must already be set up so that a second copy of data.win cannot be written there.
    void expect_job_stops_before_patching(const BackupBranch& branch, const fs::path& folder) {
        fs::remove_all(work / "patches");
        lay_patch(work / "patches" / branch.patch_name);
        write_file(folder / "data.win", data.original);
        const SharedState s = run(state_for(branch.game, folder));
        EXPECT_EQ(s.screen, Screen::Error);
        // What follows the colon depends on what kept the copy from being written, so the start
        // alone is compared.
        EXPECT_TRUE(s.error_text.starts_with("Sauvegarde .bak impossible : ")) << s.error_text;
        EXPECT_TRUE(test::holds(folder / "data.win", data.original));
        EXPECT_FALSE(fs::exists(folder / "data.win.bak"));
        EXPECT_FALSE(fs::exists(folder / ".vellmoor_fr_state.json"));
        expect_no_temp_dirs();
    }
};

TEST_F(UnwritableBackup, NameTakenByAFolder) {
    for (const BackupBranch& branch : BACKUP_BRANCHES) {
        SCOPED_TRACE(branch.label);
        const fs::path folder = root / branch.label;
        // A folder takes the temporary name under which the copy is written, so that file cannot
        // be opened. data.win.bak itself stays free, which lets the helper check that no backup
        // appeared.
        fs::create_directories(folder / "data.win.bak.vm_part");
        expect_job_stops_before_patching(branch, folder);
    }
}

TEST_F(UnwritableBackup, FullDisk) {
    for (const BackupBranch& branch : BACKUP_BRANCHES) {
        SCOPED_TRACE(branch.label);
        const fs::path folder = root / branch.label;
        fs::create_directories(folder);
        // Room for the data file, not for a second copy of it.
        const test::ScopedMount disk =
            test::ScopedMount::tmpfs(folder, data.original.size() * 3 / 2);
        // Mounting may not be permitted where the tests run; the test is then skipped with the
        // reason, since on the ordinary disk the backup would succeed.
        if (!disk.mounted())
            GTEST_SKIP() << disk.why_not();
        expect_job_stops_before_patching(branch, folder);
    }
}

TEST_F(PatchFlow, NoDataFile) {
    // The folder exists but is empty, which separates the missing data file from a missing game
    // folder.
    fs::create_directories(game);
    const SharedState s = run(state_for(GameId::QuarnOstra, game));
    EXPECT_EQ(s.error_text, "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier.");
}

// --- Base game -------------------------------------------------------------------------------

TEST_F(PatchFlow, BaseGameLinkToAPatchIsAppliedDirectly) {
    write_file(game / "data.win", data.original);
    lay_patch(served / "m/vm.xdelta");
    ProjectInfo info = project("1.8.0");
    // The link names an .xdelta file and not a zip archive, so the download is applied as the
    // patch without being unpacked.
    info.patch_url = server.url("/m/vm.xdelta");
    const SharedState s = run(state_for(GameId::Vellmoor, game, [&](SharedState& st) {
        st.manifest = manifest_with("vm-fr", info);
    }));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_EQ(s.result_message, "Vellmoor a été traduit en français avec succès !");
    EXPECT_TRUE(test::holds(game / "data.win", data.translated));
    EXPECT_TRUE(test::holds(game / "data.win.bak", data.original));
    // The music comes from the archive, so a job that had only the bare patch must not produce it.
    EXPECT_FALSE(fs::exists(game / "mus_ohyes.ogg"));
    expect_no_temp_dirs();
}

TEST_F(PatchFlow, BaseGameArchiveInDownloadsWithMusic) {
    write_file(game / "assets/game.unx", data.original);
    write_file(game / "runner", "#!/bin/sh\n");
    // Kept outside the places searched for local patches and under a name of its own, so the job
    // can get it only from inside the archive.
    lay_patch(root / "p.xdelta");
    // Patch and music lie in nested folders and differ in letter case from the names the job looks
    // for, so the search has to go through the whole archive and ignore case.
    test::make_zip(work / "downloads/VM_FR_lin_V1.8.zip",
                   {{"VM FR/lisez-moi.txt", "bonjour"},
                    {"VM FR/linux/VM-FR-LINUX-V1.8.XDELTA", read_file(root / "p.xdelta")},
                    {"VM FR/extra/Mus_OhYes.ogg", "oh yes"}});
    const SharedState s = run(state_for(GameId::Vellmoor, game));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_TRUE(test::holds(game / "assets/game.unx", data.translated));
    // For a Linux build the music is put in two places, beside the data file in assets/ and in the
    // game folder.
    EXPECT_EQ(read_file(game / "assets/mus_ohyes.ogg"), "oh yes");
    EXPECT_EQ(read_file(game / "mus_ohyes.ogg"), "oh yes");
    EXPECT_NE(read_file(game / "run.sh").find("vellmoor-fr"), std::string::npos);
    expect_no_temp_dirs();
}

TEST_F(PatchFlow, BaseGameDownloadedArchiveWithTheGenericPatchName) {
    write_file(game / "data.win", data.original);
    lay_patch(root / "p.xdelta");
    // The patch has the plain name "patch.xdelta" instead of the versioned one, which the job must
    // accept as well. It is served here rather than laid in downloads/.
    test::make_zip(serve("VM_FR_win_V1.8.zip"),
                   {{"patch.xdelta", read_file(root / "p.xdelta")}, {"mus_ohyes.ogg", "oh yes"}});
    const SharedState s =
        run(state_for(GameId::Vellmoor, game, [](SharedState& st) { st.make_backup = false; }));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_TRUE(test::holds(game / "data.win", data.translated));
    EXPECT_FALSE(fs::exists(game / "data.win.bak"));
    EXPECT_EQ(read_file(game / "mus_ohyes.ogg"), "oh yes");
    // The second copy of the music belongs to the Linux layout; here no assets/ folder may be
    // created for it.
    EXPECT_FALSE(fs::exists(game / "assets"));
}

TEST_F(PatchFlow, BaseGameLocalPatchBeatsLocalArchive) {
    write_file(game / "data.win", data.original);
    lay_patch(work / "vm-fr-win-v1.8.xdelta");
    // This archive has no patch inside, so a job that preferred it would fail, and its music would
    // show that it had been unpacked.
    test::make_zip(work / "patches/VM_FR_win_V1.8.zip", {{"mus_ohyes.ogg", "oh yes"}});
    const SharedState s = run(state_for(GameId::Vellmoor, game));
    ASSERT_EQ(s.screen, Screen::Finished) << s.error_text;
    EXPECT_TRUE(test::holds(game / "data.win", data.translated));
    EXPECT_FALSE(fs::exists(game / "mus_ohyes.ogg"));
}

TEST_F(PatchFlow, BaseGameFailures) {
    // Made against another data file: its copies from the source fail the window checksums.
    const std::string another = test::bytes_text(data.original.size(), 5);
    test::make_patch_file(another,
                          another.substr(0, 20000) + "un autre jeu" + another.substr(30000),
                          root / "wrong.xdelta");
    struct Case {
        const char* label;
        // Pairs of entry name and content for the archive laid in downloads/.
        std::vector<std::pair<std::string, std::string>> archive;  // empty: no archive at all
        // Lays plain text under the archive's name, so the job finds it locally and then fails to
        // unpack it.
        bool not_a_zip;
        // The start of the expected message; the text after it comes from the step that failed.
        std::string message_start;
    };
    // In "download" there is neither a local archive nor a served one. In "no_patch_inside" the
    // archive does hold an .xdelta file, but under a name the job does not look for, so it must
    // not be tried.
    const Case cases[] = {
        {"download",
         {},
         false,
         "Échec du téléchargement : Téléchargement échoué (curl code Some(22)) pour " +
             server.url("/downloads/VM_FR_win_V1.8.zip")},
        {"not_a_zip", {}, true, "Échec d'extraction du patch : "},
        {"no_patch_inside",
         {{"readme.txt", "x"}, {"sub/other.xdelta", "x"}},
         false,
         "Aucun fichier .xdelta compatible trouvé dans l'archive Vellmoor FR."},
        {"patch_fails",
         {{"patch.xdelta", read_file(root / "wrong.xdelta")}},
         false,
         "Échec du patch xdelta3 Vellmoor FR :\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        // Removes the archive of the previous row, which the job would otherwise find and use.
        fs::remove_all(work / "downloads");
        write_file(game / "data.win", data.original);
        if (c.not_a_zip)
            write_file(work / "downloads/VM_FR_win_V1.8.zip", "not a zip");
        if (!c.archive.empty())
            test::make_zip(work / "downloads/VM_FR_win_V1.8.zip", c.archive);
        const SharedState s = run(state_for(GameId::Vellmoor, game));
        EXPECT_EQ(s.screen, Screen::Error);
        EXPECT_TRUE(s.error_text.starts_with(c.message_start)) << s.error_text;
        EXPECT_TRUE(test::holds(game / "data.win", data.original));
        // No failure may leave a backup, whether it came before the backup step or, as in
        // "patch_fails", after it.
        EXPECT_FALSE(fs::exists(game / "data.win.bak"));
    }
    expect_no_temp_dirs();
}

TEST_F(PatchFlow, BaseGamePatchFailureNamesTheCopyToCheck) {
    // Shorter than the source the patch was made from and different in content, so the patch
    // cannot apply.
    write_file(game / "data.win", "a modified copy");
    lay_patch(work / "patches/vm-fr-win-v1.8.xdelta");
    const SharedState s = run(state_for(GameId::Vellmoor, game));
    // The advice stands at the end of the message, after the decoder's own error, so the end is
    // compared.
    EXPECT_TRUE(s.error_text.ends_with(
        "\nAssurez-vous que votre copie Steam d'Vellmoor (v1.08) n'est pas déjà modifiée."))
        << s.error_text;
}

// --- find_files_named ------------------------------------------------------------------------

TEST(FindFilesNamed, DepthFirstIgnoringAsciiCase) {
    // Files of the wanted name at three depths, in different letter case, beside a longer name
    // that must not match.
    test::TempDir dir;
    write_file(dir / "a/Patch.XDELTA", "");
    write_file(dir / "a/b/patch.xdelta", "");
    write_file(dir / "patch.xdelta", "");
    write_file(dir / "patch.xdelta.bak", "");
    fs::create_directories(dir / "c/patch.xdelta");  // a folder of that name is walked, not listed
    write_file(dir / "c/patch.xdelta/PATCH.xdelta", "");
    // Starts with an entry to show that results are appended and that what the caller had
    // collected is kept.
    std::vector<fs::path> found = {dir / "already"};
    find_files_named(dir.path(), "patch.xdelta", found);
    // One entry from before and four matches; "patch.xdelta.bak" and the folder named
    // "patch.xdelta" are not counted.
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0], dir / "already");
    // Only this copy is sorted. `found` keeps the order of the search, which the check of
    // neighbours below depends on.
    std::vector<fs::path> rest(found.begin() + 1, found.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest,
              (std::vector<fs::path>{dir / "a/Patch.XDELTA", dir / "a/b/patch.xdelta",
                                     dir / "c/patch.xdelta/PATCH.xdelta", dir / "patch.xdelta"}));
    // Within a folder's place in the listing, its whole content comes before what follows it.
    const auto pos = [&](const fs::path& p) { return std::find(found.begin(), found.end(), p); };
    // The order within a folder is up to the file system, so either of the two may come first.
    // What must hold is that they are neighbours: with a/ walked to its end before its siblings,
    // no match from elsewhere can stand between them.
    EXPECT_EQ(pos(dir / "a/b/patch.xdelta") - pos(dir / "a/Patch.XDELTA") == 1 ||
                  pos(dir / "a/Patch.XDELTA") - pos(dir / "a/b/patch.xdelta") == 1,
              true);

    std::vector<fs::path> none;
    // A folder that does not exist gives no matches and no exception, so callers can search
    // without testing for it first.
    find_files_named(dir / "missing", "patch.xdelta", none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vm::engine

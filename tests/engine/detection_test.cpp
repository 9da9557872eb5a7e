/*
 * Builds throwaway folder trees, runs the detection functions on them and compares the paths that
 * come back. The fixture gives each test its own HOME and working directory, which must be in
 * place before detect_games() runs because it searches both. A test lays out its folders, then
 * calls found(), which runs a new detection each time, so folders added between two calls change
 * the answer. Many tests plant two candidates for one game to pin the search order: Steam folders,
 * then places under HOME, then the working directory. The tests after the fixture's own cover a
 * missing or unreadable HOME, the default install path and the choice of data file.
 */
#include "engine/detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// A game folder holding one data file (or runner) at `file`, relative to the folder.
fs::path make_game(const fs::path& folder, std::string_view file = "data.win") {
    // Callers pass folders that do not exist yet, so this relies on write_file creating the
    // missing parents. The content is the same for a data file and a runner: the tests vary only
    // the name and the place.
    write_file(folder / file, "data");
    return folder;
}

// A private home folder and working directory, with HOME and the working directory pointed at
// them for the length of the test.
class DetectionTest : public testing::Test {
  protected:
    // The order of these members matters. `root` must exist before the two folders are made in it,
    // and `work` before it is entered. They are destroyed in reverse, so `cwd` and `home_env` end
    // before the tree they point into.
    test::TempDir root;
    fs::path home = make_dir(root / "home");
    fs::path work = make_dir(root / "work");
    test::ScopedEnv home_env{"HOME", home.string()};
    test::ScopedCwd cwd{work};

    // Hands its argument back so that a folder can be created and named in one expression, as in
    // the member initialisers above. A folder that already exists is no error.
    static fs::path make_dir(const fs::path& path) {
        fs::create_directories(path);
        return path;
    }
    // Runs a whole detection and reduces the answer for one game to text. Absence becomes
    // "(absent)", so tests can compare both outcomes with one EXPECT_EQ and a failure prints the
    // wrong path.
    static std::string found(GameId game) {
        const DetectedGames detected = detect_games();
        // Refers into `detected`, so the text has to be copied out before the function returns.
        // native() keeps the raw bytes, which matters for names that are not UTF-8.
        const std::optional<fs::path>& path = detected[index_of(game)];
        return path ? path->native() : "(absent)";
    }
};

TEST_F(DetectionTest, NothingInstalledLeavesEveryGameAbsent) {
    const DetectedGames detected = detect_games();
    for (const GameId game : ALL_GAMES) {
        EXPECT_FALSE(detected[index_of(game)].has_value());
    }
}

TEST_F(DetectionTest, SteamLibrariesFromLibraryFoldersVdf) {
    const fs::path steam = make_dir(home / ".local/share/Steam/steamapps");
    const fs::path lib = root / "mnt/games/SteamLibrary";
    const fs::path odd = root / "odd\\lib";  // a real backslash in a folder name
    const fs::path labelled = root / "labelled";
    // The list holds two "path" values and one "label". The four backslashes in this literal are
    // two in the file, and the reader must turn them back into the single one that `odd` has on
    // disk.
    write_file(steam / "libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + lib.string() +
                   "\"\n\t\t\"label\"\t\t\"" + labelled.string() +
                   "\"\n\t\t\"contentid\"\t\t\"123\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                   root.path().string() + "/odd\\\\lib\"\n\t}\n}\n");
    make_game(lib / "steamapps/common/Vellmoor");
    make_game(odd / "steamapps/common/Vellmoor Ostra", "assets/game.unx");
    // A complete game in the folder that only "label" names. It must stay absent, which shows that
    // a value counts because of its key and not because it looks like a path.
    make_game(labelled / "steamapps/common/Vellmoor Quarn & Ostra");

    EXPECT_EQ(found(GameId::Vellmoor), (lib / "steamapps/common/Vellmoor").native());
    EXPECT_EQ(found(GameId::Ostra), (odd / "steamapps/common/Vellmoor Ostra").native());
    EXPECT_EQ(found(GameId::QuarnOstra), "(absent)");
}

TEST_F(DetectionTest, ConfigVdfWithCrLfAndUnreadableListsInOtherRoots) {
    const fs::path root_a = make_dir(home / ".steam/debian-installation");
    const fs::path lib = root / "lib-crlf";
    // Here the list sits in config/ instead of steamapps/, and "path" stands directly in the outer
    // block. The carriage return before each line feed must not end up in the path, or the library
    // would not be found.
    write_file(root_a / "config/libraryfolders.vdf",
               "\"libraryfolders\"\r\n{\r\n  \"path\"  \"" + lib.string() + "\"\r\n}\r\n");
    make_game(lib / "steamapps/common/VellmoorQuarnAndOstra", "runner");

    // A list that is not UTF-8 adds nothing, even a valid-looking line.
    const fs::path root_b = make_dir(home / "snap/steam/common/.local/share/Steam");
    const fs::path hidden = root / "hidden";
    // The byte 0xFF cannot occur in UTF-8. It stands alone on the first line, so the absent result
    // below shows that the whole list is dropped and not just the bad line.
    write_file(root_b / "steamapps/libraryfolders.vdf",
               "\xFF\n\"path\" \"" + hidden.string() + "\"\n");
    make_game(hidden / "steamapps/common/Vellmoor");

    EXPECT_EQ(found(GameId::QuarnOstra), (lib / "steamapps/common/VellmoorQuarnAndOstra").native());
    EXPECT_EQ(found(GameId::Vellmoor), "(absent)");
}

// Both folders have the same name and the same data file, so the order of the places alone
// decides.
TEST_F(DetectionTest, SteamRootCommonFolderComesBeforeHome) {
    make_game(home / ".steam/steam/steamapps/common/Vellmoor Ostra");
    make_game(home / "Games/Vellmoor Ostra");
    EXPECT_EQ(found(GameId::Ostra),
              (home / ".steam/steam/steamapps/common/Vellmoor Ostra").native());
}

TEST_F(DetectionTest, LibrariesOfAnEarlierRootComeBeforeALaterRootsOwnFolder) {
    // Roots in table order, each with its own common folder first and then its lists.
    const fs::path lib = root / "lib";
    write_file(home / ".steam/steam/config/libraryfolders.vdf",
               "\"path\" \"" + lib.string() + "\"\n");
    // Gives the first root a common folder without a match. The search must then go on to the
    // libraries listed by this root, before it looks at the next root's common folder.
    make_game(home / ".steam/steam/steamapps/common/unrelated");
    make_game(home / ".local/share/Steam/steamapps/common/Vellmoor");
    make_game(lib / "steamapps/common/Vellmoor");
    EXPECT_EQ(found(GameId::Vellmoor), (lib / "steamapps/common/Vellmoor").native());
}

TEST_F(DetectionTest, LibraryListedTwiceAndARootThatIsAFile) {
    // The same library named by both lists of one root, and a root that exists only as a file.
    const fs::path steam = make_dir(home / ".local/share/Steam");
    const fs::path lib = root / "lib";
    const std::string vdf = "\"path\" \"" + lib.string() + "\"\n";
    write_file(steam / "steamapps/libraryfolders.vdf", vdf);
    write_file(steam / "config/libraryfolders.vdf", vdf);
    // A regular file where a root folder could be. Looking below it fails because a parent is not
    // a folder, which is a different error from a missing path, and detection must carry on after
    // either.
    write_file(home / ".var/app/com.valvesoftware.Steam/.local/share/Steam", "not a folder");
    make_game(lib / "steamapps/common/Vellmoor FR");
    EXPECT_EQ(found(GameId::Vellmoor), (lib / "steamapps/common/Vellmoor FR").native());
}

// The place is settled before the name: HOME itself comes before HOME/Games, so "Vellmoor FR" in
// the first beats "Vellmoor" in the second.
TEST_F(DetectionTest, EarlierSearchFolderWinsOverEarlierName) {
    make_game(home / "Vellmoor FR");
    make_game(home / "Games/Vellmoor");
    EXPECT_EQ(found(GameId::Vellmoor), (home / "Vellmoor FR").native());
}

// On a case-sensitive file system these are two folders in one place, both with game files, so
// here the order of the names decides.
TEST_F(DetectionTest, EarlierNameWinsWithinOneFolder) {
    make_game(home / "Games/VELLMOOR");
    make_game(home / "Games/Vellmoor");
    EXPECT_EQ(found(GameId::Vellmoor), (home / "Games/Vellmoor").native());
}

// The named folder has no game files of its own, so the answer is the sub-folder that has them and
// not the folder whose name matched.
TEST_F(DetectionTest, GameInASubFolderOfTheNamedFolder) {
    make_game(home / "Games/Vellmoor Ostra/build");
    EXPECT_EQ(found(GameId::Ostra), (home / "Games/Vellmoor Ostra/build").native());
}

TEST_F(DetectionTest, NamedFolderWithItsOwnFilesWinsOverItsSubFolders) {
    const fs::path folder = make_game(home / "GOG Games/Vellmoor Quarn and Ostra", "game.unx");
    // This sub-folder would be accepted if its parent were empty. It is passed over because the
    // parent already has game.unx.
    make_game(folder / "backup");
    EXPECT_EQ(found(GameId::QuarnOstra), folder.native());
}

TEST_F(DetectionTest, FilesNamedLikeFoldersAreIgnored) {
    write_file(home / "Games/Vellmoor", "a file");
    write_file(home / "Downloads/vellmoor_fr", "a file");
    EXPECT_EQ(found(GameId::Vellmoor), "(absent)");
}

// `runner` is a folder here and there is no data file, yet the game is found: what counts is that
// the name exists, not that it is a regular file.
TEST_F(DetectionTest, RunnerFolderCountsAsGameFiles) {
    make_dir(home / "Desktop/Vellmoor/runner");
    EXPECT_EQ(found(GameId::Vellmoor), (home / "Desktop/Vellmoor").native());
}

TEST_F(DetectionTest, ExactNameWithoutGameFilesFallsThroughToLaterPlaces) {
    // The right name with nothing but an empty sub-folder must not end the search for this game,
    // or the copy in Downloads would be missed.
    make_dir(home / "Games/Vellmoor Ostra/empty");
    make_game(home / "Downloads/Vellmoor_Ostra");
    EXPECT_EQ(found(GameId::Ostra), (home / "Downloads/Vellmoor_Ostra").native());
}

TEST_F(DetectionTest, WorkingDirectoryIsSearchedLast) {
    make_game(work / "Vellmoor");
    // The expected path starts from current_path() and not from `work`, because the system reports
    // the working directory with symbolic links resolved and the two texts can differ.
    EXPECT_EQ(found(GameId::Vellmoor), (fs::current_path() / "Vellmoor").native());
    // The copy in the working directory is still there, so the changed answer proves that this
    // place under HOME is searched before it.
    make_game(home / "Téléchargements/Vellmoor");
    EXPECT_EQ(found(GameId::Vellmoor), (home / "Téléchargements/Vellmoor").native());
}

TEST_F(DetectionTest, LooseNamesPerGame) {
    struct Case {
        GameId game;
        std::string folder;  // under HOME/Downloads
        bool taken;
    };
    // Each row is tried alone in Downloads. For Ostra, "vmo" is enough by itself, or "ostra" and
    // "vellmoor" together in either order, so "Ostra" alone fails; a name with "quarn" in it is
    // refused even when the rest fits. For Vellmoor, case does not matter and a space or
    // underscore before "fr" is accepted, but a hyphen is not.
    const Case cases[] = {
        {GameId::Vellmoor, "VELLMOOR_FR", true},
        {GameId::Vellmoor, "vellmoor fr", true},
        {GameId::Vellmoor, "vellmoor-fr", false},
        {GameId::Vellmoor, "Vellmoor Ostra", false},
        {GameId::Vellmoor, "vellmoor 2", false},
        {GameId::Ostra, "My VMO copy", true},
        {GameId::Ostra, "ostra-vellmoor-1.2", true},
        {GameId::Ostra, "Ostra", false},
        {GameId::Ostra, "Vellmoor Quarn & Ostra", false},
        {GameId::Ostra, "quarn vmo", false},
        {GameId::QuarnOstra, "QUARN-OSTRA-linux", true},
        {GameId::QuarnOstra, "quarn", false},
        {GameId::QuarnOstra, "vellmoor ostra", false},
        {GameId::Ostra, "vmo\xFF", false},  // a name that is not UTF-8 is never matched loosely
    };
    for (const Case& c : cases) {
        const fs::path folder = home / "Downloads" / c.folder;
        make_game(folder);
        EXPECT_EQ(found(c.game), c.taken ? folder.native() : "(absent)") << c.folder;
        // Without this, a folder from one row would answer for the next: "VELLMOOR_FR" left in
        // place would be found in the "vellmoor-fr" row, which expects nothing.
        fs::remove_all(folder);
    }
}

TEST_F(DetectionTest, LooseMatchTakesAGameSubFolderAndSkipsMatchesWithout) {
    // Matches Ostra loosely but holds no game files, so it must be skipped and not reported as an
    // empty game.
    make_dir(home / "Bureau/vmo-empty");
    make_game(home / "Bureau/Quarn et Ostra/linux", "assets/game.unx");
    EXPECT_EQ(found(GameId::QuarnOstra), (home / "Bureau/Quarn et Ostra/linux").native());
    EXPECT_EQ(found(GameId::Ostra), "(absent)");
}

// HOME is searched before the working directory and "vmo" is a loose match there, but exact names
// are tried in all the places before any loose match is considered.
TEST_F(DetectionTest, ExactPassBeatsLooseMatchInAnEarlierFolder) {
    make_game(home / "vmo");
    make_game(work / "Vellmoor Ostra");
    EXPECT_EQ(found(GameId::Ostra), (fs::current_path() / "Vellmoor Ostra").native());
}

TEST_F(DetectionTest, BrokenSymbolicLinkIsNotAGameFile) {
    const fs::path folder = make_dir(home / "Games/Vellmoor");
    // The link's name is in the folder but its target is missing. The check must follow the link,
    // as a test of the name alone would report a game here.
    fs::create_symlink(root / "missing", folder / "data.win");
    EXPECT_FALSE(has_game_files(folder));
    EXPECT_EQ(found(GameId::Vellmoor), "(absent)");
    fs::create_symlink(root / "work", folder / "game.unx");  // a link to a folder still counts
    EXPECT_TRUE(has_game_files(folder));
}

// The parameter is the value of HOME, or nothing to unset it. The suite does not build on
// DetectionTest because that fixture sets a usable HOME.
class DetectionWithoutHome : public testing::TestWithParam<std::optional<std::string>> {};

TEST_P(DetectionWithoutHome, OnlyTheWorkingDirectoryIsSearched) {
    test::TempDir root;
    fs::create_directories(root / "work");
    // Beside the working directory and not in it, so it must not be found when there is no usable
    // HOME to start from.
    make_game(root / "Games/Vellmoor Ostra");
    make_game(root / "work/Vellmoor Quarn & Ostra FR");
    // Held in an optional because the value is chosen at run time, while the override must last
    // until the end of the test.
    std::optional<test::ScopedEnv> home;
    if (GetParam()) {
        home.emplace("HOME", *GetParam());
    } else {
        home.emplace("HOME", std::nullopt);
    }
    const test::ScopedCwd cwd(root / "work");

    const DetectedGames detected = detect_games();
    EXPECT_FALSE(detected[index_of(GameId::Ostra)].has_value());
    ASSERT_TRUE(detected[index_of(GameId::QuarnOstra)].has_value());
    EXPECT_EQ(detected[index_of(GameId::QuarnOstra)]->native(),
              (fs::current_path() / "Vellmoor Quarn & Ostra FR").native());

    // Without a usable HOME the install folder falls back to a path relative to the working
    // directory, and the Games level is left out.
    EXPECT_EQ(default_install_dir(GameId::Ostra).native(), "./Vellmoor Ostra FR");
    EXPECT_EQ(default_install_dir(GameId::QuarnOstra).native(), "./Vellmoor Quarn & Ostra FR");
}

INSTANTIATE_TEST_SUITE_P(UnsetOrNotUtf8, DetectionWithoutHome,
                         testing::Values(std::nullopt, std::optional<std::string>("/home/\xFF")));

TEST(DefaultInstallDir, UnderHomeGames) {
    // Nothing is created under this HOME: the path is computed from the variable alone.
    const test::ScopedEnv home("HOME", "/home/joueur");
    EXPECT_EQ(default_install_dir(GameId::Vellmoor).native(), "/home/joueur/Games/Vellmoor FR");
    EXPECT_EQ(default_install_dir(GameId::QuarnOstra).native(),
              "/home/joueur/Games/Vellmoor Quarn & Ostra FR");
}

TEST(FindGameFile, LinuxDataFileComesFirst) {
    struct Case {
        std::vector<std::string> files;
        std::string expected;  // relative path, or empty for none
        bool is_unx;
    };
    // The order of preference is assets/game.unx, game.unx, data.win, and is_unx is true for the
    // first two. The first row has all three, and the second drops the winner to show the next.
    const Case cases[] = {
        {{"data.win", "game.unx", "assets/game.unx"}, "assets/game.unx", true},
        {{"data.win", "game.unx"}, "game.unx", true},
        {{"data.win"}, "data.win", false},
        {{"runner"}, "", false},
        {{}, "", false},
    };
    for (const Case& c : cases) {
        test::TempDir folder;
        for (const std::string& file : c.files) {
            write_file(folder / file, "x");
        }
        const std::optional<GameFile> game_file = find_game_file(folder.path());
        if (c.expected.empty()) {
            EXPECT_FALSE(game_file.has_value());
            // A lone runner makes the folder count as a game although there is no data file to
            // return, while an empty folder gives neither. Comparing with the file list works
            // because the only row with files and no expected path is the runner one.
            EXPECT_EQ(has_game_files(folder.path()), !c.files.empty());
        } else {
            ASSERT_TRUE(game_file.has_value());
            EXPECT_EQ(game_file->path, folder / c.expected);
            EXPECT_EQ(game_file->is_unx, c.is_unx);
            EXPECT_TRUE(has_game_files(folder.path()));
        }
    }
}

}  // namespace
}  // namespace vm::engine

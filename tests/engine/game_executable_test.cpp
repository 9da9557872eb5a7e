/*
 * Checks two lookups with tables of cases: the game's executable inside one folder, and the
 * Windows launcher along PATH. Each row describes its files as short strings, which the loop turns
 * into real entries in a temporary folder before it calls the lookup and compares the result with
 * an optional name. A row with nullopt expects nothing to be found. The launcher rows also set
 * PATH and the working folder before the call, since the result depends on both.
 */
#include "engine/game_executable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::write_file;

TEST(FindGameExecutable, Cases) {
    struct Case {
        const char* name;
        GameId game;
        // A leading "link:" makes a symbolic link instead, and anything else becomes a small file.
        std::vector<std::string> entries;  // a trailing "/" makes a folder
        std::optional<std::string> found;
    };
    // Where no expected name is present and the scan must decide, at most one entry qualifies,
    // because the order in which a folder lists its entries is not defined.
    const std::vector<Case> cases = {
        {"first name of game 2 wins",
         GameId::QuarnOstra,
         {"VELLMOOR.exe", "Vellmoor Quarn and Ostra.exe"},
         "Vellmoor Quarn and Ostra.exe"},
        {"later name of game 2", GameId::QuarnOstra, {"other.exe", "vellmoor.exe"}, "vellmoor.exe"},
        {"second name of game 1", GameId::Ostra, {"VellmoorOstra.exe"}, "VellmoorOstra.exe"},
        {"only uninstaller and crash reporter",
         GameId::Vellmoor,
         {"unins000.exe", "GameCrashReporter.EXE", "readme.txt"},
         std::nullopt},
        {"any other exe qualifies",
         GameId::Vellmoor,
         {"unins000.exe", "GameCrashReporter.EXE", "Setup.EXE"},
         "Setup.EXE"},
        {"names are tested as written, the scan takes the other case",
         GameId::Vellmoor,
         {"Vellmoor.Exe"},
         "Vellmoor.Exe"},
        {"patchers are left out",
         GameId::Vellmoor,
         {"FR-Patcher.exe", "patcher2.exe"},
         std::nullopt},
        {"a name that is only an extension has none",
         GameId::Vellmoor,
         {".exe", ".EXE"},
         std::nullopt},
        {"the extension is the last one",
         GameId::Vellmoor,
         {"game.exe.txt", "jeu.txt.exe"},
         "jeu.txt.exe"},
        {"entries are not tested for being files",
         GameId::Ostra,
         {"Launcher.exe/"},
         "Launcher.exe"},
        {"a named executable may be a link",
         GameId::Vellmoor,
         {"link:VELLMOOR.exe"},
         "VELLMOOR.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so an executable from an earlier row cannot be found.
        test::TempDir dir;
        const fs::path folder = dir / "jeu";
        fs::create_directories(folder);
        // The link's target lies beside the searched folder, not in it, so it is never a candidate
        // itself.
        write_file(dir / "target", "MZ");
        for (const std::string& entry : c.entries) {
            if (entry.ends_with('/')) {
                fs::create_directories(folder / entry);
            } else if (entry.starts_with("link:")) {
                fs::create_symlink(dir / "target", folder / entry.substr(5));
            } else {
                write_file(folder / entry, "MZ");
            }
        }
        const std::optional<fs::path> exe = find_game_executable(c.game, folder);
        if (c.found) {
            // Comparing the optional itself also fails cleanly when nothing was found, and the
            // spelling must match the entry on disk.
            EXPECT_EQ(exe, folder / *c.found);
        } else {
            EXPECT_EQ(exe, std::nullopt);
        }
    }
    EXPECT_EQ(find_game_executable(GameId::Vellmoor, "/vm-no-such-folder"), std::nullopt);
}

// The launcher a desktop entry names: the first of umu-run, wine64, wine in any folder of PATH
// (names before folders), executable regular files only, always as an absolute path.
TEST(FindWindowsLauncherPath, Cases) {
    struct Case {
        const char* name;
        // Paths are relative to the test's folder, and a trailing "/" makes a folder.
        std::vector<std::string> files;  // "folder/name", "x" marking the executable ones
        std::string path;                // PATH, "@" standing for the test's folder
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {"names before folders", {"a/wine:x", "b/umu-run:x"}, "@/a:@/b", "@/b/umu-run"},
        {"wine64 before wine", {"a/wine:x", "a/wine64:x"}, "@/a", "@/a/wine64"},
        {"first folder of a name", {"a/wine:x", "b/wine:x"}, "@/b:@/a", "@/b/wine"},
        {"not executable", {"a/umu-run", "b/wine:x"}, "@/a:@/b", "@/b/wine"},
        {"a folder is no program", {"a/wine64/", "a/wine:x"}, "@/a", "@/a/wine"},
        {"none installed", {"a/wine.exe:x"}, "@/a", std::nullopt},
        {"relative entry made absolute", {"a/wine:x"}, "@/nothing:a", "@/a/wine"},
        {"empty entry is the working folder", {"wine:x"}, ":@/nothing", "@/wine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const std::string& file : c.files) {
            // "a/wine:x" gives "a/wine"; without a colon, find returns npos and the whole string
            // is kept.
            const std::string name = file.substr(0, file.find(':'));
            if (name.ends_with('/')) {
                fs::create_directories(dir / name);
                continue;
            }
            write_file(dir / name, "#!/bin/sh\n");
            // This replaces the whole mode, so an unmarked file has no execute bit for anyone,
            // whatever the umask.
            fs::permissions(dir / name, file.ends_with(":x") ? fs::perms::owner_all
                                                             : fs::perms::owner_read);
        }
        // Puts the test's folder in place of each "@": "@/a:@/b" takes two passes, and text
        // without "@" comes back unchanged.
        const auto expand = [&](std::string text) {
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
                text.replace(at, 1, dir.path().string());
            return text;
        };
        test::ScopedEnv path("PATH", expand(c.path));
        // The relative entry "a" and the empty entry are resolved from here. Declared after dir,
        // so it is destroyed before the folder is.
        test::ScopedCwd cwd(dir.path());
        const std::optional<fs::path> found = find_windows_launcher_path();
        if (c.found) {
            EXPECT_EQ(found, fs::path(expand(*c.found)));
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
    // A missing PATH is a separate case from one whose folders hold no launcher.
    test::ScopedEnv no_path("PATH", std::nullopt);
    EXPECT_EQ(find_windows_launcher_path(), std::nullopt);
}

}  // namespace
}  // namespace vm::engine

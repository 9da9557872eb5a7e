/*
 * Runs the launcher setup, the copying of runtime libraries and the creation of desktop entries on
 * game folders in a sandbox, then checks the files they leave behind. Launcher prepares a folder
 * with a runner, and the derived fixtures add Steam folders, icon cases or Windows builds. Tests
 * that expect an entry to start run.sh call setup_linux_launcher first, since without that script
 * the entry names the runner. Besides comparing text, the tests hand the results to outside
 * programs such as shellcheck, readelf, desktop-file-validate and xprop, which must be installed.
 */
#include "engine/launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/process.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The whole script expected for QuarnOstra, compared byte for byte. An inherited LD_PRELOAD is
// cleared before the script sets its own. The bare library name works because LD_LIBRARY_PATH
// already starts with the game's lib folder. The ${LD_LIBRARY_PATH:+...} form adds the colon and
// the old value only when there is one, since an empty element would mean the current folder. The
// tests at run time for lib and its files let the script work without them.
constexpr std::string_view RUN_SH_GAME_2 =
    "#!/bin/sh\n"
    "DIR=\"$(cd \"$(dirname \"$0\")\" && pwd)\"\n"
    "cd \"$DIR\" || exit 1\n"
    "chmod +x \"$DIR/runner\" 2>/dev/null\n"
    "unset APPIMAGE APPDIR OWD LD_PRELOAD\n"
    "\n"
    "if [ -d \"$DIR/lib\" ]; then\n"
    "    export LD_LIBRARY_PATH=\"$DIR/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\"\n"
    "fi\n"
    "if [ -f \"lib/libgm_wmclass.so\" ]; then\n"
    "    export GM_WM_CLASS=\"vellmoor-qo-fr\"\n"
    "    [ -f \"lib/icon.argb\" ] && export GM_WM_ICON=\"lib/icon.argb\"\n"
    "    export LD_PRELOAD=\"libgm_wmclass.so\"\n"
    "fi\n"
    "exec \"$DIR/runner\" \"$@\"\n";

// Reads a 32-bit word in the machine's own byte order. Copying the bytes avoids an unaligned read.
// The caller must make sure that offset + 4 lies within the string, as nothing checks it here.
std::uint32_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Gives each test a game folder with data and a runner, but no run.sh and no lib folder, so a test
// that needs them must create them or call the setup itself.
class Launcher : public test::JobSandbox {
  protected:
    fs::path game = root / "game";
    void SetUp() override {
        write_file(game / "game.unx", "data");
        write_file(game / "runner", "#!/bin/sh\n");
        // The runner starts without its execute bits, so finding mode 0755 later proves that the
        // setup added them.
        fs::permissions(game / "runner", fs::perms::owner_read | fs::perms::owner_write);
    }
};

TEST_F(Launcher, WritesRunShPreloadLibraryAndIcon) {
    setup_linux_launcher(GameId::QuarnOstra, game);

    EXPECT_EQ(read_file(game / "run.sh"), RUN_SH_GAME_2);
    EXPECT_EQ(test::mode_of(game / "run.sh"), 0755u);
    EXPECT_EQ(test::mode_of(game / "runner"), 0755u);
    EXPECT_EQ(test::mode_of(game / "lib/libgm_wmclass.so"), 0755u);

    // A shell checker reads the generated script, so a quoting mistake is found even if the
    // expected text above was changed along with it.
    const CapturedRun check = test::run_tool({"shellcheck", (game / "run.sh").string()});
    EXPECT_TRUE(check.status.success()) << check.out << check.err;

    const std::string elf = read_file(game / "lib/libgm_wmclass.so");
    // The fixed offsets below reach up to byte 18, so a short or missing file must end the test
    // first.
    ASSERT_GT(elf.size(), 20u);
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7f escape. The type and machine fields are two bytes wide in little-endian order, so
    // looking at their low bytes at 16 and 18 is enough.
    EXPECT_EQ(elf.substr(0, 4),
              "\x7f"
              "ELF");
    EXPECT_EQ(elf[4], 1) << "ELFCLASS32";
    EXPECT_EQ(elf[16], 3) << "ET_DYN";
    EXPECT_EQ(elf[18], 3) << "EM_386";
    const CapturedRun dynamic =
        test::run_tool({"readelf", "-d", (game / "lib/libgm_wmclass.so").string()});
    // The soname has to agree with the bare name that run.sh puts into LD_PRELOAD.
    EXPECT_NE(dynamic.out.find("Library soname: [libgm_wmclass.so]"), std::string::npos)
        << dynamic.out;
    const CapturedRun symbols =
        test::run_tool({"readelf", "--dyn-syms", "-W", (game / "lib/libgm_wmclass.so").string()});
    // Exactly the two map calls are defined (exported); the rest of Xlib stays the game's.
    std::vector<std::string> defined;
    std::size_t start = 0;
    while (start < symbols.out.size()) {
        std::size_t end = symbols.out.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes one past
        // the size and the loop ends.
        if (end == std::string::npos)
            end = symbols.out.size();
        const std::string line = symbols.out.substr(start, end - start);
        start = end + 1;
        // Undefined symbols are those the library merely uses, so UND lines are left out. In the
        // wide format the name is the last column, hence the cut at the last blank.
        if (line.find(" FUNC ") != std::string::npos &&
            line.find(" GLOBAL ") != std::string::npos && line.find(" UND ") == std::string::npos) {
            defined.push_back(line.substr(line.rfind(' ') + 1));
        }
    }
    std::sort(defined.begin(), defined.end());
    EXPECT_EQ(defined, (std::vector<std::string>{"XMapRaised", "XMapWindow"})) << symbols.out;
}

TEST_F(Launcher, EachGameGetsItsOwnIconAndClass) {
    std::vector<std::string> icons;
    for (GameId id : ALL_GAMES) {
        // The games share one folder, so each round must replace the script and the icon that the
        // previous round left there.
        setup_linux_launcher(id, game);
        const std::string icon = read_file(game / "lib/icon.argb");
        // Two size words and 64 by 64 pixels of four bytes make 8 + 16384 = 16392 bytes.
        ASSERT_EQ(icon.size(), 16392u);
        EXPECT_EQ(word_at(icon, 0), 64u);
        EXPECT_EQ(word_at(icon, 4), 64u);
        icons.push_back(icon);
        const std::string expected_class =
            "export GM_WM_CLASS=\"" + std::string(WM_CLASS_NAMES[index_of(id)]) + "\"\n";
        EXPECT_NE(read_file(game / "run.sh").find(expected_class), std::string::npos);
    }
    // Compares the icons in pairs, which needs at least three ids in ALL_GAMES.
    EXPECT_NE(icons[0], icons[1]);
    EXPECT_NE(icons[1], icons[2]);
    EXPECT_NE(icons[0], icons[2]);
}

TEST_F(Launcher, WithoutRunnerOnlyRemovesAnOldRunSh) {
    fs::remove(game / "runner");
    write_file(game / "run.sh", "old");
    setup_linux_launcher(GameId::Ostra, game);
    // An old script would start a runner that is gone. The absent lib folder shows that nothing
    // else was installed either.
    EXPECT_FALSE(fs::exists(game / "run.sh"));
    EXPECT_FALSE(fs::exists(game / "lib"));
}

TEST_F(Launcher, UncreatableLibFolderStillWritesRunSh) {
    // A regular file with the folder's name makes creating the folder fail. The script is still
    // useful then, as it skips the library steps when lib is not a folder, and the file in the way
    // must keep its content.
    write_file(game / "lib", "a file where the folder should be");
    setup_linux_launcher(GameId::Ostra, game);
    EXPECT_NE(read_file(game / "run.sh").find("vellmoor-ostra-fr"), std::string::npos);
    EXPECT_EQ(read_file(game / "lib"), "a file where the folder should be");
}

// Steam runtime folders of the first and the third root.
class SteamRuntime : public Launcher {
  protected:
    fs::path first = home /
                     ".steam/debian-installation/steamapps/common/SteamLinuxRuntime/"
                     "steam-runtime";
    fs::path third = home / ".local/share/Steam/steamapps/common/SteamLinuxRuntime/steam-runtime";
};

TEST_F(SteamRuntime, CopiesMissingLibrariesFromTheFirstFolderThatHasThem) {
    // The same library lies in both subfolders with different text, so the result tells that lib
    // is searched before usr/lib. libssl exists in usr/lib alone and libopenal under the third
    // root alone, so the search has to go on for each library separately instead of settling on
    // one folder.
    write_file(first / "lib/i386-linux-gnu/libGLU.so.1", "glu from lib");
    write_file(first / "usr/lib/i386-linux-gnu/libGLU.so.1", "glu from usr/lib");
    write_file(first / "usr/lib/i386-linux-gnu/libssl.so.1.0.0", "ssl");
    write_file(third / "lib/i386-linux-gnu/libopenal.so.1", "openal");
    // An unusual mode, so that finding 0751 on the copy proves it was taken from the source and
    // not set to a fixed value.
    fs::permissions(third / "lib/i386-linux-gnu/libopenal.so.1", static_cast<fs::perms>(0751));
    write_file(game / "lib/libcrypto.so.1.0.0", "already there");

    copy_steam_runtime_libs(game);

    EXPECT_EQ(read_file(game / "lib/libGLU.so.1"), "glu from lib");
    EXPECT_EQ(read_file(game / "lib/libssl.so.1.0.0"), "ssl");
    EXPECT_EQ(read_file(game / "lib/libopenal.so.1"), "openal");
    EXPECT_EQ(test::mode_of(game / "lib/libopenal.so.1"), 0751u);
    EXPECT_EQ(read_file(game / "lib/libcrypto.so.1.0.0"), "already there");
}

TEST_F(SteamRuntime, CompleteLibFolderIsLeftAlone) {
    for (const char* name :
         {"libcrypto.so.1.0.0", "libssl.so.1.0.0", "libGLU.so.1", "libopenal.so.1"}) {
        // The game's and Steam's copies differ in content, so a library that was overwritten would
        // read "steam".
        write_file(game / "lib" / name, "ours");
        write_file(first / "lib/i386-linux-gnu" / name, "steam");
    }
    copy_steam_runtime_libs(game);
    EXPECT_EQ(read_file(game / "lib/libGLU.so.1"), "ours");
}

TEST_F(SteamRuntime, WithoutRuntimeOrHomeNothingIsCreated) {
    copy_steam_runtime_libs(game);
    EXPECT_FALSE(fs::exists(game / "lib"));
    // The first call found no runtime at all. Now one exists, so the second call, made after HOME
    // is removed, can only stay without effect because the roots are not looked up.
    write_file(first / "lib/i386-linux-gnu/libGLU.so.1", "glu");
    ::unsetenv("HOME");
    copy_steam_runtime_libs(game);
    EXPECT_FALSE(fs::exists(game / "lib"));
}

TEST_F(SteamRuntime, OpenalFromTheRuntimeNeedsNoArchive) {
    write_file(first / "lib/i386-linux-gnu/libopenal.so.1", "openal");
    // The archive carries a marker instead of the library. If it were unpacked although Steam
    // already supplied libopenal, the marker would appear in the game folder.
    test::make_zip(work / "patches/qo-linux-libs.zip", {{"lib/marker", "from the archive"}});
    ensure_linux_libs(root / "tmp", game, test::JobSandbox::state_for(GameId::QuarnOstra, game),
                      release());
    EXPECT_EQ(read_file(game / "lib/libopenal.so.1"), "openal");
    EXPECT_FALSE(fs::exists(game / "lib/marker"));
}

TEST_F(Launcher, LocalRuntimeArchiveIsUnpackedAtTheGameFolder) {
    // Both archives hold the same path with different text, so the content of the unpacked file
    // names its source: the local archive is preferred to the served one.
    test::make_zip(work / "downloads/qo-linux-libs.zip", {{"lib/libopenal.so.1", "local"}});
    test::make_zip(serve("qo-linux-libs.zip"), {{"lib/libopenal.so.1", "served"}});
    ensure_linux_libs(root.path(), game, state_for(GameId::QuarnOstra, game), release());
    EXPECT_EQ(read_file(game / "lib/libopenal.so.1"), "local");
}

// The downloaded archive brings code that the game loads: only the pinned archive is unpacked.
TEST_F(Launcher, DownloadedRuntimeArchiveMustMatchThePinnedDigest) {
    test::make_zip(serve("qo-linux-libs.zip"), {{"lib/libopenal.so.1", "served"}});
    const fs::path temp = root / "job";
    fs::create_directories(temp);
    StateRef state = state_for(GameId::QuarnOstra, game);

    ReleaseSettings wrong = release();
    wrong.linux_libs_sha256 = std::string(64, '0');
    // A refused archive must neither reach the game folder nor stay in the temporary folder.
    ensure_linux_libs(temp, game, state, wrong);
    EXPECT_FALSE(fs::exists(game / "lib/libopenal.so.1"));
    EXPECT_FALSE(fs::exists(temp / "qo-linux-libs.zip"));

    ReleaseSettings pinned = release();
    // The digest is computed from the served file itself, so the test does not depend on the exact
    // bytes that make_zip produces. The same folder and state are used again, which shows that the
    // earlier refusal does not block a later attempt.
    pinned.linux_libs_sha256 = test::sha256_of(serve("qo-linux-libs.zip"));
    ensure_linux_libs(temp, game, state, pinned);
    EXPECT_EQ(read_file(game / "lib/libopenal.so.1"), "served");
    EXPECT_FLOAT_EQ(with_state(state, [](const SharedState& s) { return s.progress; }), 0.99f);
}

TEST_F(Launcher, RuntimeLibrariesNeedARunner) {
    fs::remove(game / "runner");
    // An archive is at hand, so the missing runner is what keeps the lib folder from being
    // created.
    test::make_zip(work / "qo-linux-libs.zip", {{"lib/libopenal.so.1", "local"}});
    ensure_linux_libs(root.path(), game, state_for(GameId::QuarnOstra, game), release());
    EXPECT_FALSE(fs::exists(game / "lib"));
}

// --- Desktop entries -------------------------------------------------------------------------

std::map<std::string, std::string> desktop_keys(const std::string& text) {
    // Splits an entry into keys and raw values, which keep their escapes until unescape_value is
    // applied. Lines without an equals sign, such as the group header, are skipped.
    std::map<std::string, std::string> keys;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line without a newline end is npos, and the huge count that results is cut by
        // substr to what is left.
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            // The map would hide a repeated key, so it is reported here. The cut is made at the
            // first equals sign, which leaves later ones in the value.
            EXPECT_EQ(keys.count(line.substr(0, eq)), 0u) << "key twice: " << line;
            keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return keys;
}

// The reader's side of the string escapes (\s \n \t \r \\).
std::string unescape_value(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end starts no pair and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Taking both characters of a pair at once matters for an escaped backslash followed by n:
        // it gives a backslash and the letter, not a newline. Characters without a meaning of
        // their own, the backslash among them, stand for themselves.
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The reader's side of one quoted Exec argument (after the string escapes).
std::string unquote_exec(const std::string& exec) {
    EXPECT_GE(exec.size(), 2u);
    EXPECT_EQ(exec.front(), '"');
    EXPECT_EQ(exec.back(), '"');
    std::string out;
    // Walks between the outer quotes. For example, "a\$b 100%%" gives a$b 100%. A percent sign has
    // to be doubled, because a single one would begin a field code.
    for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
        if (exec[i] == '\\') {
            out += exec[++i];
        } else if (exec[i] == '%') {
            EXPECT_EQ(exec[i + 1], '%');
            out += exec[++i];
        } else {
            // Inside a quoted argument these three characters must have a backslash before them,
            // so meeting one bare is a failure.
            EXPECT_TRUE(exec[i] != '"' && exec[i] != '`' && exec[i] != '$') << exec;
            out += exec[i];
        }
    }
    return out;
}

// The reader's side of an Exec value of quoted arguments (after the string escapes).
std::vector<std::string> exec_arguments(const std::string& exec) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < exec.size()) {
        EXPECT_EQ(exec[i], '"') << exec;
        std::string argument;
        // An escaped quote does not end the argument, since the body steps over the backslash and
        // takes the quote as text. The loop stops on the closing quote.
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' || (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%'))
                ++i;
            argument += exec[i];
        }
        out.push_back(argument);
        // In "a" "b" the first argument ends at index 2, and adding two lands on the opening quote
        // at index 4. Arguments must therefore be separated by exactly one blank.
        i += 2;  // the closing quote and the blank
    }
    return out;
}

void expect_valid_desktop_file(const fs::path& path) {
    const CapturedRun run = test::run_tool({"desktop-file-validate", path.string()});
    EXPECT_TRUE(run.status.success()) << run.out << run.err;
    // Looks at the printed text besides the exit status, so a reported error fails the test even
    // if the program ends with success.
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
}

TEST_F(Launcher, DesktopEntryForAPlainFolderFollowsTheTemplate) {
    // Has to come before the entries are created: it writes run.sh, which the expected Exec line
    // names.
    setup_linux_launcher(GameId::QuarnOstra, game);
    // Both files are possible icons, and the expected text settles that the one in assets is
    // preferred.
    write_file(game / "assets/icon.png", "png");
    write_file(game / "icon.png", "png");
    // Only the English desktop folder exists here. It receives an executable copy of the entry,
    // and the French one must not be created.
    fs::create_directories(home / "Desktop");
    ASSERT_TRUE(create_desktop_entries(GameId::QuarnOstra, game).ok());

    const fs::path entry = home / ".local/share/applications/qo-fr.desktop";
    EXPECT_EQ(read_file(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vellmoor Quarn & Ostra FR\n"
              "Comment=La fusion d'Vellmoor avec Veyra & Tamsel, traduite intégralement en "
              "français.\n"
              "Exec=\"" +
                  (game / "run.sh").string() +
                  "\"\n"
                  "Path=" +
                  game.string() +
                  "\n"
                  "Icon=" +
                  (game / "assets/icon.png").string() +
                  "\n"
                  "StartupWMClass=vellmoor-qo-fr\n"
                  "Categories=Game;\n"
                  "Terminal=false\n");
    expect_valid_desktop_file(entry);
    EXPECT_EQ(read_file(home / "Desktop/qo-fr.desktop"), read_file(entry));
    EXPECT_EQ(test::mode_of(home / "Desktop/qo-fr.desktop"), 0755u);
    EXPECT_FALSE(fs::exists(home / "Bureau"));
}

// One set of icon files and the Icon value it must lead to; an empty optional means that the key
// is left out altogether. The label becomes part of the test's name.
struct IconCase {
    const char* label;
    GameId game;
    std::vector<std::string> files;   // relative to the game folder, or "~/" for HOME
    std::optional<std::string> icon;  // expected Icon value, "@" standing for the game folder
};

// GoogleTest finds this function through the argument's namespace and prints the label in place of
// the raw bytes of the struct.
void PrintTo(const IconCase& c, std::ostream* os) {
    *os << c.label;
}

class DesktopIcon : public Launcher, public ::testing::WithParamInterface<IconCase> {};

TEST_P(DesktopIcon, FirstCandidateOrSteamFallback) {
    const IconCase& c = GetParam();
    for (const std::string& file : c.files) {
        // Cutting both characters of "~/" leaves a relative path. With a leading slash it would be
        // absolute and would replace home when joined to it.
        write_file(file.starts_with("~/") ? home / file.substr(2) : game / file, "icon");
    }
    ASSERT_TRUE(create_desktop_entries(c.game, game).ok());
    const auto keys =
        desktop_keys(read_file(home / ".local/share/applications" /
                               (std::string(PROJECT_IDS[index_of(c.game)]) + ".desktop")));
    if (!c.icon) {
        EXPECT_EQ(keys.count("Icon"), 0u);
        return;
    }
    std::string expected = *c.icon;
    // The game folder lies in the sandbox and is not known when the cases are listed, so "@" is
    // replaced here: "@/icon.ico" becomes the folder's path followed by /icon.ico.
    if (expected.starts_with("@"))
        expected = game.string() + expected.substr(1);
    ASSERT_EQ(keys.count("Icon"), 1u);
    EXPECT_EQ(keys.at("Icon"), expected);
    // Without run.sh the entry starts the runner itself.
    EXPECT_EQ(keys.at("Exec"), "\"" + (game / "runner").string() + "\"");
}

// The Steam icon serves the base game alone and is written as a theme name without folder or
// extension, whichever of the listed sizes is present. In the last case icon.ico is listed first
// but assets/game.png wins, so the order of creation does not matter. Labels become test names and
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopIcon,
    ::testing::Values(IconCase{"none", GameId::Ostra, {}, std::nullopt},
                      IconCase{"steam_icon_is_base_game_only",
                               GameId::Ostra,
                               {"~/.local/share/icons/hicolor/64x64/apps/steam_icon_804217.png"},
                               std::nullopt},
                      IconCase{"steam_fallback",
                               GameId::Vellmoor,
                               {"~/.local/share/icons/hicolor/32x32/apps/steam_icon_804217.png"},
                               "steam_icon_804217"},
                      IconCase{"candidate_wins_over_steam",
                               GameId::Vellmoor,
                               {"icon.ico",
                                "~/.local/share/icons/hicolor/256x256/apps/steam_icon_804217.png"},
                               "@/icon.ico"},
                      IconCase{"candidate_order",
                               GameId::Ostra,
                               {"icon.ico", "assets/game.png"},
                               "@/assets/game.png"}),
    [](const auto& info) { return std::string(info.param.label); });

// A folder name is outside input: it must not be able to add keys or Exec arguments.
TEST_F(Launcher, HostileFolderNameStaysOneValue) {
    // A single folder name with line breaks, text shaped like a key, quotes, shell characters, a
    // percent sign, a backslash and a tab. Written without escapes it would split into several
    // lines, one of which would read as a second Exec key.
    const fs::path evil = root / "Jeu\nExec=rm -rf ~\n $HOME `id` \"q\" 100% back\\slash\ttab";
    write_file(evil / "game.unx", "data");
    write_file(evil / "runner", "");
    write_file(evil / "icon.png", "png");
    setup_linux_launcher(GameId::Ostra, evil);
    fs::create_directories(home / "Bureau");
    ASSERT_TRUE(create_desktop_entries(GameId::Ostra, evil).ok());

    const fs::path entry = home / ".local/share/applications/vmo-fr.desktop";
    const std::string text = read_file(entry);
    expect_valid_desktop_file(entry);
    const auto keys = desktop_keys(text);
    // Listed alphabetically because the map yields its keys in that order. An injected line with a
    // new key would lengthen the list, and a repeated key is caught in desktop_keys.
    const std::vector<std::string> expected_keys = {"Categories",     "Comment",  "Exec",
                                                    "Icon",           "Name",     "Path",
                                                    "StartupWMClass", "Terminal", "Type"};
    std::vector<std::string> found;
    for (const auto& [key, value] : keys)
        found.push_back(key);
    EXPECT_EQ(found, expected_keys) << text;
    EXPECT_EQ(unescape_value(keys.at("Path")), evil.string());
    EXPECT_EQ(unescape_value(keys.at("Icon")), (evil / "icon.png").string());
    // Exec carries two layers. The string escapes are undone first and the argument quoting
    // second, the reverse of how the value is built; Path and Icon have the first layer alone.
    EXPECT_EQ(unquote_exec(unescape_value(keys.at("Exec"))), (evil / "run.sh").string());
    EXPECT_EQ(read_file(home / "Bureau/vmo-fr.desktop"), text);
}

// A Windows build: the entry starts what "LANCER LE JEU" would start, or there is no entry.
struct WindowsEntryCase {
    const char* label;
    std::vector<std::string> files;      // in the game folder
    std::vector<std::string> launchers;  // fake launchers on PATH, alone there
    std::optional<std::string> launcher;  // the one the entry uses; none: no entry
    std::string exe;                      // the executable it starts
};

void PrintTo(const WindowsEntryCase& c, std::ostream* os) {
    *os << c.label;
}

class WindowsDesktopEntry : public Launcher,
                            public ::testing::WithParamInterface<WindowsEntryCase> {
  protected:
    // The blank in the name makes the quoting of the executable's path matter.
    fs::path folder = root / "Jeu Windows";
};

TEST_P(WindowsDesktopEntry, StartsTheLaunchedExecutableThroughTheLauncher) {
    const WindowsEntryCase& c = GetParam();
    write_file(folder / "data.win", "data");
    for (const std::string& file : c.files)
        write_file(folder / file, "MZ");
    // Limits PATH to the sandbox's launchers, so a wine installed on the machine cannot change
    // which one is chosen.
    put_bin_on_path(true);
    for (const std::string& name : c.launchers)
        add_windows_launcher(name);
    fs::create_directories(home / "Desktop");
    ASSERT_TRUE(create_desktop_entries(GameId::QuarnOstra, folder).ok());
    path_env.reset();  // the checks below run the machine's programs

    const fs::path entry = home / ".local/share/applications/qo-fr.desktop";
    // Without a launcher or a startable executable the call still succeeds, but it writes neither
    // the menu entry nor the desktop copy.
    if (!c.launcher) {
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_FALSE(fs::exists(home / "Desktop/qo-fr.desktop"));
        return;
    }
    const auto keys = desktop_keys(read_file(entry));
    // Launcher and executable are two separately quoted arguments, both with full paths.
    EXPECT_EQ(keys.at("Exec"), "\"" + (root / "bin" / *c.launcher).string() + "\" \"" +
                                   (folder / c.exe).string() + "\"");
    EXPECT_EQ(keys.at("Path"), folder.string());
    expect_valid_desktop_file(entry);
    EXPECT_EQ(read_file(home / "Desktop/qo-fr.desktop"), read_file(entry));
}

// The launchers are listed with the preferred one last, so creation order cannot explain the
// choice. The scanned case passes over the uninstaller and takes Setup.EXE, whose extension is in
// capitals. In the last case the uninstaller and the crash reporter are the only programs, and
// neither counts as the game.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsDesktopEntry,
    ::testing::Values(
        WindowsEntryCase{"umu_run_first",
                         {"Vellmoor Quarn and Ostra.exe", "VELLMOOR.exe"},
                         {"wine", "wine64", "umu-run"},
                         "umu-run",
                         "Vellmoor Quarn and Ostra.exe"},
        WindowsEntryCase{"wine64_before_wine", {"vellmoor.exe"}, {"wine", "wine64"}, "wine64",
                         "vellmoor.exe"},
        WindowsEntryCase{"scanned_executable", {"unins000.exe", "Setup.EXE"}, {"wine"}, "wine",
                         "Setup.EXE"},
        WindowsEntryCase{"no_launcher", {"VELLMOOR.exe"}, {}, std::nullopt, ""},
        WindowsEntryCase{"no_executable",
                         {"unins000.exe", "GameCrashReporter.EXE"},
                         {"wine"},
                         std::nullopt,
                         ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The entry of a Windows build in a hostile folder, given relative to the working directory, is
// one valid Exec that a desktop starts with exactly the launcher and the executable's path.
TEST_F(Launcher, WindowsEntryStartsTheGameFromAnyFolderName) {
    const std::string name = "Jeu \"Windows\" $HOME `id` 100% back\\slash";
    const fs::path folder = work / name;
    write_file(folder / "data.win", "data");
    write_file(folder / "VellmoorOstra.exe", "MZ");
    const fs::path wine = add_windows_launcher("wine");
    // The folder is passed by its relative name, while the checks expect absolute paths: a desktop
    // starts the entry from a working directory of its own.
    ASSERT_TRUE(create_desktop_entries(GameId::Ostra, name).ok());

    const fs::path entry = home / ".local/share/applications/vmo-fr.desktop";
    expect_valid_desktop_file(entry);
    const auto keys = desktop_keys(read_file(entry));
    EXPECT_EQ(exec_arguments(unescape_value(keys.at("Exec"))),
              (std::vector<std::string>{wine.string(), (folder / "VellmoorOstra.exe").string()}));

    // Starts the entry the way a desktop does, so real unquoting is tested and not just the reader
    // written above.
    const CapturedRun run = test::run_tool({"gio", "launch", entry.string()});
    ASSERT_TRUE(run.status.success()) << run.err;
    const fs::path args = wine.string() + ".args";
    // The launch command can return before the started program has run, so the test waits for the
    // file of recorded arguments, for 1000 steps of 10 ms or about ten seconds at most.
    for (int i = 0; i < 1000 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One line with the full path shows that the name stayed one argument and that $HOME and the
    // backquotes were not expanded.
    EXPECT_EQ(read_file(args), (folder / "VellmoorOstra.exe").string() + "\n");
}

TEST_F(Launcher, DesktopEntriesNeedHome) {
    ::unsetenv("HOME");
    Result<void> result = create_desktop_entries(GameId::Ostra, game);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "HOME introuvable");
    EXPECT_FALSE(fs::exists(home / ".local"));

    ::setenv("HOME", "/nonexistent/\xff", 1);
    // HOME is set this time, but to a path that does not exist and contains the byte 0xFF, which
    // is not valid UTF-8. The call must fail as well; the message is left open.
    EXPECT_FALSE(create_desktop_entries(GameId::Ostra, game).ok());
}

// --- The preload library in a real 32-bit X11 client ------------------------------------------

// Xvfb on a display number of its own choice, for one test.
class Xvfb {
  public:
    Xvfb() {
        // -noreset: a reset when the last client leaves closes a client connecting then.
        const std::vector<std::string> args = {"-displayfd", "1",       "-noreset", "-nolisten",
                                               "tcp",        "-screen", "0",        "320x240x24"};
        SpawnOptions options;
        options.stdin_mode = ChildStream::Null;
        // With -displayfd 1 the server writes its chosen display number to standard output, so
        // this stream has to be a pipe.
        options.stdout_mode = ChildStream::Pipe;
        options.stderr_mode = ChildStream::Null;
        Result<Child> started = spawn_process("Xvfb", args, options);
        if (!started) {
            // A constructor cannot use the ASSERT macros, so the failure is recorded and display_
            // stays empty for the test to check.
            ADD_FAILURE() << "Xvfb: " << started.error();
            return;
        }
        child_.emplace(std::move(*started));
        // Blocks until the server has written its number, which it does once it accepts clients.
        // If it exits before that, the line is empty and the display is just ":".
        display_ = ":" + read_line(child_->stdout_fd());
    }
    ~Xvfb() {
        // The server is asked to end and then waited for, so that no process outlives the test.
        if (child_) {
            ::kill(child_->pid(), SIGTERM);
            (void)child_->wait();
        }
    }
    const std::string& display() const { return display_; }

    // Reads one byte at a time so that nothing after the newline is taken from the pipe. End of
    // file and read errors end the line too, so an empty result can mean that the process wrote
    // nothing.
    static std::string read_line(int fd) {
        std::string line;
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }

  private:
    std::optional<Child> child_;
    std::string display_;
};

struct MappedWindow {
    std::string wm_class;
    std::string icon;  // xprop's list of the icon's words, or its "not found" line
};

// Maps a window in the 32-bit client with the library preloaded, and reads it back with xprop.
MappedWindow map_with_preload(const Xvfb& x, const fs::path& library, const std::string& wm_class,
                              const std::string& icon, const char* how) {
    // The -E options set the variables for the emulated program alone. Set on the emulator itself,
    // LD_PRELOAD would ask a host process to load a 32-bit library.
    const std::vector<std::string> args = {"-L",          "/",
                                           "-E",          "LD_PRELOAD=" + library.string(),
                                           "-E",          "GM_WM_CLASS=" + wm_class,
                                           "-E",          "GM_WM_ICON=" + icon,
                                           "-E",          "DISPLAY=" + x.display(),
                                           VM_X11_CLIENT, how};
    SpawnOptions options;
    options.stdin_mode = ChildStream::Null;
    options.stdout_mode = ChildStream::Pipe;
    Result<Child> client = spawn_process("qemu-i386", args, options);
    if (!client) {
        ADD_FAILURE() << client.error();
        return {};
    }
    // Waits for the client to print its window id. The client must then stay alive while xprop
    // runs, because its window disappears when its connection closes; it is killed only after both
    // properties are read.
    const std::string window = Xvfb::read_line(client->stdout_fd());
    MappedWindow mapped;
    if (window.empty()) {
        // No early return here, so the client is still killed and waited for below.
        ADD_FAILURE() << "the client printed no window";
    } else {
        mapped.wm_class =
            test::run_tool({"xprop", "-display", x.display(), "-id", window, "WM_CLASS"}).out;
        // The format prints the property's values as unsigned decimal numbers separated by commas,
        // the form that xprop_words builds for the comparison.
        mapped.icon = test::run_tool({"xprop", "-display", x.display(), "-id", window, "-f",
                                      "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON"})
                          .out;
    }
    ::kill(client->pid(), SIGKILL);
    (void)client->wait();
    return mapped;
}

// Builds a file of two size words followed by pixels. The pixel count is a separate argument so
// that a file can hold fewer pixels than its header promises.
std::string icon_file(std::uint32_t width, std::uint32_t height, std::size_t pixels) {
    std::string bytes(8 + pixels * 4, '\0');
    std::memcpy(bytes.data(), &width, 4);
    std::memcpy(bytes.data() + 4, &height, 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Opaque pixels with scattered colours, so that shifted or swapped ones would be noticed.
        // Pixel 0 is 0xFF000000 and pixel 1 is 0xFF9E3779.
        const std::uint32_t pixel = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
        std::memcpy(bytes.data() + 8 + i * 4, &pixel, 4);
    }
    return bytes;
}

// Renders an icon file as xprop is expected to print it, width and height included: the text for a
// 64 by 64 icon begins with 64, 64 after the equals sign.
std::string xprop_words(const std::string& icon) {
    std::string words = "_NET_WM_ICON(CARDINAL) = ";
    for (std::size_t i = 0; i * 4 < icon.size(); ++i) {
        if (i > 0)
            words += ", ";
        words += std::to_string(word_at(icon, i * 4));
    }
    return words + "\n";
}

TEST_F(Launcher, PreloadSetsClassAndIconOfMappedWindows) {
    setup_linux_launcher(GameId::QuarnOstra, game);
    const fs::path library = game / "lib/libgm_wmclass.so";
    const std::string stored_icon = read_file(game / "lib/icon.argb");
    // 129 is one more than the largest accepted width. The pixel count agrees with the header and
    // the file is smaller than the largest accepted one, so the width alone is the reason for
    // refusal.
    write_file(root / "wide.argb", icon_file(129, 64, 129 * 64));
    // A 4 by 4 icon needs 16 pixels and this file has 15, so reading it in full must fail.
    write_file(root / "short.argb", icon_file(4, 4, 15));
    write_file(root / "largest.argb", icon_file(128, 128, 128 * 128));
    Xvfb x;
    // Stops if the server did not start (empty) or gave no number (":"), since the clients would
    // have nothing to connect to.
    ASSERT_FALSE(x.display().empty() || x.display() == ":");

    struct Case {
        const char* how;
        fs::path icon;
        std::optional<std::string> expected_icon;
    };
    // The two words choose the client's map call, so both exported functions are covered. An empty
    // optional means that the window must have no icon property.
    const Case cases[] = {
        {"window", game / "lib/icon.argb", stored_icon},
        {"raised", game / "lib/icon.argb", stored_icon},
        {"window", root / "largest.argb", read_file(root / "largest.argb")},
        {"window", root / "wide.argb", std::nullopt},
        {"raised", root / "short.argb", std::nullopt},
        {"window", root / "missing.argb", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon.filename().string() + " " + c.how);
        const MappedWindow w =
            map_with_preload(x, library, "vellmoor-qo-fr", c.icon.string(), c.how);
        // The class is checked in every case, including those with a refused or missing icon: a
        // bad icon must not keep the class from being set. The same name stands for both instance
        // and class.
        EXPECT_EQ(w.wm_class, "WM_CLASS(STRING) = \"vellmoor-qo-fr\", \"vellmoor-qo-fr\"\n");
        if (c.expected_icon) {
            EXPECT_EQ(w.icon, xprop_words(*c.expected_icon));
        } else {
            EXPECT_EQ(w.icon, "_NET_WM_ICON:  not found.\n");
        }
    }
}

}  // namespace
}  // namespace vm::engine

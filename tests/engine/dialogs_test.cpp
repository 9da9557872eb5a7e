/*
 * Checks the folder picker and the two openers by making a private folder of fake shell scripts
 * the whole PATH, then reading back the arguments each fake logged. The fixture owns that folder;
 * a test installs its fakes first, makes the call, then looks at the logs. pick_game_folder()
 * needs the program's answer, so its logs are complete when it returns. xdg-open runs on by
 * itself, so those tests poll its log for a limited time.
 */
#include "engine/dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A stand-in for a desktop program: logs its arguments, one per line, prints a text and exits
// with a status. It uses only shell built-ins, so PATH can hold nothing but the fakes.
struct FakeProgram {
    const char* name;
    std::string output;
    // Exit status of the script; the picker cases use 1 for a dialog that was cancelled.
    int status;
};

class Desktop : public ::testing::Test {
  protected:
    // Declared before `path`, which takes its value from this folder.
    test::TempDir bin;
    test::ScopedEnv path{"PATH", bin.path().string()};

    // Writes the script and its canned output into `bin`. The lines in `extra` run after the
    // arguments are logged and before anything is printed, so a test can hold the program at that
    // point.
    void install(const FakeProgram& fake, const std::string& extra = "") {
        const fs::path script = bin / fake.name;
        // The output goes to a file of its own, so quotes, tabs and invalid bytes need no shell
        // escaping.
        write_file(bin / (std::string(fake.name) + ".out"), fake.output);
        // An empty IFS keeps leading and trailing blanks, which the trimming cases depend on. The
        // `[ -n "$l" ]` part handles a last line without a line feed, where `read` fails although
        // it did fill the variable.
        write_file(script,
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log\"\n" +
                       extra +
                       "while IFS= read -r l || [ -n \"$l\" ]; do printf '%s' \"$l\"; done < "
                       "\"$0.out\"\n" +
                       "exit " + std::to_string(fake.status) + "\n");
        fs::permissions(script, fs::perms(0755));
    }

    // Nothing means the program was not run. A run without arguments still creates the log, which
    // is then an empty string.
    std::optional<std::string> log_of(const char* name) const {
        const fs::path log = bin / (std::string(name) + ".log");
        if (!fs::exists(log)) {
            return std::nullopt;
        }
        return read_file(log);
    }
};

struct PickCase {
    const char* label;
    std::optional<FakeProgram> zenity;
    std::optional<FakeProgram> kdialog;
    std::optional<std::string> chosen;
    // False covers two situations: zenity already gave a usable answer, or kdialog is not
    // installed.
    bool kdialog_asked;
};

// Found by GoogleTest when it prints a parameter, so failures show the label and not the bytes of
// the struct.
void PrintTo(const PickCase& c, std::ostream* out) {
    *out << c.label;
}

class PickGameFolder : public Desktop, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickGameFolder, AsksZenityThenKdialog) {
    const PickCase& c = GetParam();
    if (c.zenity) {
        install(*c.zenity);
    }
    if (c.kdialog) {
        install(*c.kdialog);
    }

    EXPECT_EQ(pick_game_folder(), c.chosen);

    if (c.zenity) {
        EXPECT_EQ(log_of("zenity"),
                  "--file-selection\n--directory\n--title=Sélectionnez le dossier du jeu\n");
    }
    // Checks that no second dialog opens once the first has answered, which the returned path
    // alone would not show.
    EXPECT_EQ(log_of("kdialog").has_value(), c.kdialog_asked);
    if (c.kdialog_asked) {
        EXPECT_EQ(log_of("kdialog"), "--getexistingdirectory\n");
    }
}

// The fake prints its output without the final line feed that `read` strips; the cases that
// care about white space put it inside the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickGameFolder,
    ::testing::Values(
        PickCase{"zenity_trimmed", FakeProgram{"zenity", "  /jeux/Vellmoor Ostra \t", 0},
                 FakeProgram{"kdialog", "/k", 0}, "/jeux/Vellmoor Ostra", false},
        PickCase{"zenity_blank", FakeProgram{"zenity", " ", 0}, FakeProgram{"kdialog", "/k", 0},
                 "/k", true},
        PickCase{"zenity_cancelled", FakeProgram{"zenity", "/ignoré", 1},
                 FakeProgram{"kdialog", " /k ", 0}, "/k", true},
        PickCase{"only_kdialog", std::nullopt, FakeProgram{"kdialog", "/k", 0}, "/k", true},
        PickCase{"both_cancelled", FakeProgram{"zenity", "", 1}, FakeProgram{"kdialog", "", 1},
                 std::nullopt, true},
        PickCase{"kdialog_blank", std::nullopt, FakeProgram{"kdialog", "", 0}, std::nullopt, true},
        PickCase{"none_installed", std::nullopt, std::nullopt, std::nullopt, false},
        PickCase{"invalid_utf8", FakeProgram{"zenity", "/jeu\xff", 0}, std::nullopt,
                 "/jeu\xef\xbf\xbd", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Desktop, ZenityLineFeedAloneLeadsToKdialog) {
    // Written by hand because the script from install() drops line feeds. The program succeeds,
    // but its answer is empty once trimmed and so counts as no choice.
    write_file(bin / "zenity", "#!/bin/sh\necho\n");
    fs::permissions(bin / "zenity", fs::perms(0755));
    install({"kdialog", "/k", 0});
    EXPECT_EQ(pick_game_folder(), "/k");
}

// The fake blocks on a pipe until the test releases it: the call must come back first.
TEST_F(Desktop, OpenFolderDoesNotWaitForXdgOpen) {
    const fs::path gate = bin / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // The fake logs its arguments, then blocks on the gate. Nobody opens the gate until
    // open_folder() has returned, so a call that waited for the program would hang here.
    install({"xdg-open", "", 0}, "read -r x < \"" + gate.string() + "\"\n");
    const fs::path folder = "/jeux/Dossier avec espaces";

    ASSERT_TRUE(open_folder(folder).ok());

    // Opening the pipe for writing waits in turn until the fake has opened it for reading, then
    // the line lets it finish.
    std::ofstream(gate) << "go\n";
    // Waits at most 500 times 10 ms, about 5 seconds. A missing log compares unequal to the text,
    // so the loop also covers the time before it exists.
    for (int i = 0; i < 500 && log_of("xdg-open") != folder.string() + "\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log_of("xdg-open"), folder.string() + "\n");
}

TEST_F(Desktop, OpenUrlHandsTheAddressOver) {
    // The status 3 shows that the address is handed over even to a program that then fails. The
    // address has an `&`, so the log also shows that it arrives as one argument, unsplit by a
    // shell.
    install({"xdg-open", "", 3});
    open_url("https://example.org/a?b=c&d");
    // The shell creates the log before it writes to it: wait for the whole line.
    for (int i = 0; i < 500 && log_of("xdg-open") != "https://example.org/a?b=c&d\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log_of("xdg-open"), "https://example.org/a?b=c&d\n");
}

TEST_F(Desktop, WithoutXdgOpen) {
    // `bin` is empty, so the launch itself fails and the system's error text follows the French
    // prefix.
    const Result<void> result = open_folder("/jeux");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Impossible d'ouvrir le dossier : No such file or directory");
    open_url("https://example.org");  // ignored
}

}  // namespace
}  // namespace vm::engine

// The pages drawn headless, checked where their figures put things: edges of tiles and frames,
// fills, the lit step, and the state each action leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "engine/detection.h"
#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"
#include "engine/text.h"
#include "settings.h"
#include "ui/palette.h"
#include "ui/views/game_launch_fake_bin.h"
#include "ui/views/library_screen.h"
#include "ui/views/success_screen.h"
#include "job_wait.h"
#include "ui_harness.h"

namespace vm::ui::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t PANEL_BACKGROUND = 0x09090D;
constexpr std::uint32_t BORDER_DIM_RGB = 0x2A2A36;
constexpr std::uint32_t BORDER_BRIGHT_RGB = 0xEEEEF5;
constexpr std::uint32_t GOLD_RGB = 0xF4C84B;
constexpr std::uint32_t CARD_FILL_RGB = 0x08080C;
// Below the header, its separator and spaces: 36 (title bar) + 16 + 20 + 4 + 8 + 1 + 4 + 12.
constexpr float PAGE_TOP = 101;
constexpr float PAGE_LEFT = 28;
// The window's height less the two bars, the central frame's margins and the header.
constexpr float CHROME_HEIGHT = 36 + 38 + 32 + (PAGE_TOP - 52);

::testing::AssertionResult near(std::uint32_t actual, std::uint32_t expected, int tolerance = 3) {
    if (colour_distance(actual, expected) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    char text[64];
    std::snprintf(text, sizeof text, "#%06X instead of #%06X", actual, expected);
    return ::testing::AssertionFailure() << text;
}

engine::SharedState on(engine::Screen screen, engine::GameId game = engine::GameId::QuarnOstra) {
    engine::SharedState s;
    s.screen = screen;
    s.selected_game = game;
    return s;
}

TEST(LibraryPage, TilesSitWhereThePadAndTopFormulasPutThem) {
    struct Case {
        float width;   // available to the page
        float height;  // available to the page
        float pad;
        float top;
    };
    for (const Case c : {Case{1124, 585, 124, 46}, Case{876, 585, 0, 46}, Case{1076, 430, 100, 8},
                         Case{1076, 450, 100, 18}, Case{1076, 506, 100, 46}}) {
        UiHarness ui({}, false, ImVec2(c.width + 2 * PAGE_LEFT, c.height + CHROME_HEIGHT));
        ui.frame();
        const float left = PAGE_LEFT + c.pad;
        const float top = PAGE_TOP + c.top;
        const std::string where = std::to_string(c.width) + " x " + std::to_string(c.height);
        // The idle border, 1 point outside the tile.
        EXPECT_TRUE(near(ui.rgb_at({left - 1, top + 200}), BORDER_DIM_RGB)) << where;
        EXPECT_TRUE(near(ui.rgb_at({left + 130, top - 1}), BORDER_DIM_RGB)) << where;
        EXPECT_FALSE(near(ui.rgb_at({left - 1, top - 3}), BORDER_DIM_RGB)) << where;
        // The third tile after two gaps of 48 and the toolkit's spacing of 8 after each tile.
        EXPECT_TRUE(near(ui.rgb_at({left + 2 * (260 + 8 + 48) - 1, top + 200}), BORDER_DIM_RGB))
            << where;
    }
}

TEST(LibraryPage, HoverLiftsOneTileWithoutMovingItsHitAreaOrNeighbours) {
    UiHarness ui({}, false);
    ui.move({600, 535});  // inside tile 1, 2 points above its bottom
    ui.frame();
    // Tile 1 (x 468..728, y 147..537) drawn 3 higher with a 2-point bright border.
    EXPECT_TRUE(near(ui.rgb_at({600, 147 - 3 - 1}), BORDER_BRIGHT_RGB));
    EXPECT_TRUE(near(ui.rgb_at({600, 147 - 3 - 2}), BORDER_BRIGHT_RGB));
    EXPECT_TRUE(near(ui.rgb_at({600, 537 - 3}), BORDER_BRIGHT_RGB));
    EXPECT_TRUE(near(ui.rgb_at({280, 146}), BORDER_DIM_RGB));
    EXPECT_TRUE(near(ui.rgb_at({900, 146}), BORDER_DIM_RGB));
    EXPECT_EQ(ui.gui.last_output().platform.cursor, ImGuiMouseCursor_Hand);

    // The lifted drawing leaves the bottom 3 points uncovered, yet they still belong to the tile.
    ui.press();
    ui.release();
    EXPECT_EQ(engine::with_state(ui.state, [](engine::SharedState& s) { return s.screen; }),
              engine::Screen::Options);
    EXPECT_EQ(engine::with_state(ui.state, [](engine::SharedState& s) { return s.selected_game; }),
              engine::GameId::Ostra);
}

TEST(LibraryPage, SelectionPreparesTheGameInOneStep) {
    test::TempDir home;
    const std::filesystem::path detected = home / "Jeux" / "Quarn";
    struct Case {
        engine::GameId game;
        bool found;
        engine::InstallMethod method;
    };
    for (const Case c :
         {Case{engine::GameId::Vellmoor, false, engine::InstallMethod::PatchExisting},
          Case{engine::GameId::Ostra, false, engine::InstallMethod::FullPack},
          Case{engine::GameId::QuarnOstra, false, engine::InstallMethod::FullPack},
          Case{engine::GameId::QuarnOstra, true, engine::InstallMethod::PatchExisting}}) {
        engine::SharedState s;
        s.detected_games[engine::index_of(c.game)] =
            c.found ? std::optional(detected) : std::nullopt;
        s.install_folder = "/ailleurs";
        s.game_folder = "/ancien";
        s.force_reinstall = true;
        s.local_archive = "/tmp/pack.zip";
        s.make_backup = false;
        const engine::StateRef state = engine::make_shared_state(s);
        select_game(state, c.game);
        const engine::SharedState after =
            engine::with_state(state, [](engine::SharedState& x) { return x; });
        EXPECT_EQ(after.selected_game, c.game);
        EXPECT_EQ(after.install_method, c.method);
        EXPECT_EQ(after.game_folder, c.found ? engine::path_text(detected) : "");
        EXPECT_EQ(after.install_folder, engine::path_text(engine::default_install_dir(c.game)));
        EXPECT_FALSE(after.force_reinstall);
        EXPECT_EQ(after.screen, engine::Screen::Options);
        EXPECT_EQ(after.local_archive, std::optional<std::filesystem::path>("/tmp/pack.zip"));
        EXPECT_FALSE(after.make_backup);
    }
}

TEST(Header, TitleColourAndLitStep) {
    // The x range of gold in the step slot (792..1152, 52..72).
    auto gold_span = [](UiHarness& ui) {
        float first = 2000;
        float last = 0;
        for (float y = 52; y < 72; ++y) {
            for (float x = 792; x < 1152; ++x) {
                if (near(ui.rgb_at({x, y}), GOLD_RGB, 40)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        return std::pair(first, last);
    };
    std::vector<std::pair<float, float>> spans;
    for (const engine::Screen screen :
         {engine::Screen::Library, engine::Screen::Options, engine::Screen::Installing,
          engine::Screen::Finished, engine::Screen::Error}) {
        UiHarness ui(on(screen), false);
        ui.frame();
        spans.push_back(gold_span(ui));
        ASSERT_LT(spans.back().first, spans.back().second);
        // The title's first letter, at the left of the header row.
        bool red = false;
        bool bright = false;
        for (float y = 52; y < 72; ++y) {
            for (float x = 28; x < 40; ++x) {
                red = red || near(ui.rgb_at({x, y}), 0xEB5555, 30);
                bright = bright || near(ui.rgb_at({x, y}), 0xF5F5FA, 30);
            }
        }
        EXPECT_EQ(red, screen == engine::Screen::Error);
        EXPECT_EQ(bright, screen != engine::Screen::Error);
    }
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_GT(spans[i].first, spans[i - 1].second) << i;
    }
    EXPECT_EQ(spans[3], spans[4]);  // Finished and Error both light step 4
}

// The right frame's last column of stroke, and the first column past it.
float right_frame_end(UiHarness& ui, float y) {
    for (float x = static_cast<float>(ui.gui.last_frame().width) - 1; x > 600; --x) {
        if (near(ui.rgb_at({x, y}), BORDER_DIM_RGB, 6)) {
            return x + 1;
        }
    }
    return 0;
}

TEST(OptionsPage, FramesKeepTheFormulaNumbersAndEndInsideThePage) {
    struct Case {
        float width;
        float height;
        float left_edge;  // 28 + row pad
        float right_end;
        float top_edge;  // page top + top space
    };
    // At 1124 the formula's R = 810 and pad 31 would end the right frame at 28 + 1165; R is
    // lowered to 769 so that it ends at the page's edge.
    for (const Case c : {Case{1124, 585, 59, 1152, 121}, Case{1300, 585, 147, 1281, 121},
                         Case{1124, 520, 59, 1152, 113}}) {
        UiHarness ui(on(engine::Screen::Options, engine::GameId::Ostra), false,
                     ImVec2(c.width + 2 * PAGE_LEFT, c.height + CHROME_HEIGHT));
        ui.frame();
        const std::string where = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_FLOAT_EQ(right_frame_end(ui, c.top_edge + 50), c.right_end) << where;
        // The right frame, the taller without pictures, starts at the top space; the left one
        // is centred beside it, so it is crossed 150 below.
        EXPECT_TRUE(near(ui.rgb_at({c.left_edge, c.top_edge + 150}), BORDER_DIM_RGB, 6)) << where;
        EXPECT_TRUE(near(ui.rgb_at({c.left_edge - 1, c.top_edge + 150}), PANEL_BACKGROUND))
            << where;
        EXPECT_TRUE(near(ui.rgb_at({c.right_end - 100, c.top_edge}), BORDER_DIM_RGB, 6)) << where;
        EXPECT_TRUE(near(ui.rgb_at({c.right_end - 100, c.top_edge - 1}), PANEL_BACKGROUND))
            << where;
    }
}

// The rows of a frame's fill down a column of its margin: from the first to the last row
// inside its strokes.
std::pair<float, float> fill_rows(UiHarness& ui, float x) {
    float first = 0;
    float last = 0;
    for (float y = 110; y < 640; ++y) {
        if (ui.rgb_at({x, y}) == 0x0E0E13) {
            first = first == 0 ? y : first;
            last = y;
        }
    }
    return {first, last};
}

TEST(OptionsPage, FramesAreCentredOnTheRowsCentreLine) {
    struct Case {
        const char* name;
        bool pictures;
        engine::GameId game;
        engine::InstallMethod method;
    };
    for (const Case& c :
         {Case{"taller right frame", true, engine::GameId::QuarnOstra,
               engine::InstallMethod::PatchExisting},
          Case{"with the archive box", true, engine::GameId::Ostra,
               engine::InstallMethod::FullPack},
          // One method card: the right frame is the shorter one.
          Case{"one method card", true, engine::GameId::Vellmoor,
               engine::InstallMethod::PatchExisting},
          Case{"no pictures", false, engine::GameId::Ostra, engine::InstallMethod::FullPack},
          Case{"no pictures, one card", false, engine::GameId::Vellmoor,
               engine::InstallMethod::PatchExisting}}) {
        engine::SharedState s = on(engine::Screen::Options, c.game);
        s.install_method = c.method;
        UiHarness ui(s, c.pictures);
        ui.frame();
        // Inside the margins of the left frame (59..311) and of the right one (..1152).
        const auto [left_top, left_bottom] = fill_rows(ui, 65);
        const auto [right_top, right_bottom] = fill_rows(ui, 1146);
        ASSERT_GT(left_top, 0) << c.name;
        ASSERT_GT(right_top, 0) << c.name;
        EXPECT_NEAR(left_top + left_bottom, right_top + right_bottom, 1.5f) << c.name;
        // The taller frame starts at the page's top space of 20, inside its 1.2-point stroke.
        EXPECT_NEAR(std::min(left_top, right_top), PAGE_TOP + 20 + 1.5f, 0.5f) << c.name;
    }
}

TEST(OptionsPage, MethodClickRearrangesTheSameFrame) {
    engine::SharedState s = on(engine::Screen::Options, engine::GameId::Ostra);
    s.install_method = engine::InstallMethod::PatchExisting;
    UiHarness ui(s);
    ui.frame();
    // Card 1 at y 260..310, then card 2, selected, at 320..370 without the archive box.
    EXPECT_TRUE(near(ui.rgb_at({700, 320}), BORDER_BRIGHT_RGB, 4));
    ui.move({700, 285});
    ui.press();
    ui.release();  // the click's frame
    // The archive box now fills 318..352 and card 2 starts at 362.
    EXPECT_TRUE(near(ui.rgb_at({700, 335}), 0x0A0A0F, 2));
    EXPECT_TRUE(near(ui.rgb_at({700, 362}), BORDER_DIM_RGB, 4));
    EXPECT_EQ(engine::with_state(ui.state, [](engine::SharedState& x) { return x.install_method; }),
              engine::InstallMethod::FullPack);
}

TEST(OptionsPage, RestoreAndPrimaryButtonFollowTheFolder) {
    test::TempDir dir;
    test::write_file(dir / "data.win", "data");
    test::write_file(dir / "data.win.bak", "original");
    test::TempDir empty;
    // Restaurer VO at x 509..633 of the navigation row, the primary button at its right end.
    struct Case {
        std::string folder;
        engine::InstallMethod method;
        engine::GameId game;
        bool restore;
        std::uint32_t primary_border;
    };
    const std::uint32_t enabled = 0xE1E1EE;
    const std::uint32_t disabled = 0x2C2C36;
    for (const Case& c :
         {Case{engine::path_text(dir.path()), engine::InstallMethod::PatchExisting,
               engine::GameId::Vellmoor, true, enabled},
          Case{engine::path_text(empty.path()), engine::InstallMethod::PatchExisting,
               engine::GameId::Vellmoor, false, disabled},
          Case{"", engine::InstallMethod::PatchExisting, engine::GameId::Vellmoor, false,
               disabled}}) {
        engine::SharedState s = on(engine::Screen::Options, c.game);
        s.game_folder = c.folder;
        s.install_method = c.method;
        UiHarness ui(s, false);
        ui.frame();
        float nav_top = 0;
        for (float y = 300; y < 600 && nav_top == 0; ++y) {
            if (near(ui.rgb_at({400, y}), BORDER_DIM_RGB, 4) &&
                near(ui.rgb_at({400, y + 20}), 0x101017, 3)) {
                nav_top = y;
            }
        }
        ASSERT_GT(nav_top, 0) << c.folder;
        EXPECT_EQ(near(ui.rgb_at({560, nav_top}), BORDER_DIM_RGB, 4), c.restore) << c.folder;
        EXPECT_TRUE(near(ui.rgb_at({1000, nav_top}), c.primary_border, 4)) << c.folder;
    }
}

TEST(InstallingPage, FillWidthFollowsProgress) {
    struct Case {
        float progress;
        float fill;  // points of gold from the track's left + 3
    };
    for (const Case c : {Case{-0.3f, 0}, Case{0, 0}, Case{0.005f, 0}, Case{0.006f, 4},
                         Case{0.5f, 247}, Case{1.0f, 494}, Case{1.7f, 494}}) {
        engine::SharedState s = on(engine::Screen::Installing);
        s.progress = c.progress;
        UiHarness ui(s, false);
        ui.frame();
        // The track: 500 × 20, centred in the card's column, at x 340..840.
        float row = 0;
        for (float y = 380; y < 430 && row == 0; ++y) {
            if (near(ui.rgb_at({341, y}), BORDER_BRIGHT_RGB, 30) &&
                near(ui.rgb_at({345, y}), BORDER_BRIGHT_RGB, 30)) {
                row = y;  // the track's top border
            }
        }
        ASSERT_GT(row, 0);
        const float y = row + 10;
        float gold = 0;
        for (float x = 343; x < 840; ++x) {
            if (near(ui.rgb_at({x, y}), GOLD_RGB, 8)) {
                gold += 1;
            }
        }
        EXPECT_FLOAT_EQ(gold, c.fill) << c.progress;
        if (c.fill == 0) {
            EXPECT_TRUE(near(ui.rgb_at({344, y}), CARD_FILL_RGB, 2)) << c.progress;
        }
    }
}

TEST(InstallingPage, AsksForTheNextFrameEvenWhenIdle) {
    for (const bool busy : {false, true}) {
        for (const engine::Screen screen : {engine::Screen::Library, engine::Screen::Installing}) {
            engine::SharedState s = on(screen);
            s.busy = busy;
            UiHarness ui(s, false);
            std::vector<double> delays;
            ui.gui.context().set_repaint_callback(
                [&](std::uint64_t, std::uint64_t, double delay) { delays.push_back(delay); });
            ui.frame();
            const bool asked = std::count(delays.begin(), delays.end(), 0.05) > 0;
            EXPECT_EQ(asked, busy || screen == engine::Screen::Installing)
                << busy << " " << static_cast<int>(screen);
        }
    }
}

TEST(ErrorPage, LongTextScrollsFromTheFirstFrame) {
    engine::SharedState s = on(engine::Screen::Error);
    for (int i = 0; i < 30; ++i) {
        s.error_text += "Ligne " + std::to_string(i) + " du rapport.\n";
    }
    UiHarness ui(s, false);
    ui.frame();
    // The text area's right edge: the scroll bar's grab, lighter than the panel.
    bool grab = false;
    for (float y = 300; y < 460; ++y) {
        const std::uint32_t c = ui.rgb_at({853, y});
        grab = grab || ((c >> 16) & 0xFF) > 0x30;
    }
    EXPECT_TRUE(grab);
}

// An error text drawn with an empty line after it keeps every row of its last line; drawn alone,
// its last line must look the same down to the bottom row of g, j, p, q and y.
TEST(ErrorPage, LastLineKeepsItsDescenders) {
    for (const std::string& text :
         {std::string("Échec de la sauvegarde : plus de place ; copie jugée inutilisable"),
          std::string("Échec du téléchargement : Couldn't connect to server\n"
                      "Vérifiez la connexion puis réessayez.\n"
                      "Sauvegarde gardée : copie jugée propre, aucun équipage requis")}) {
        const float lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
        auto draw = [](const std::string& error) {
            engine::SharedState s = on(engine::Screen::Error);
            s.error_text = error;
            auto ui = std::make_unique<UiHarness>(s, false);
            ui->frame();
            return ui;
        };
        const auto alone = draw(text);
        const auto padded = draw(text + "\n\n");
        // The frame's top stroke, below the page's title (no walk sprite here).
        float frame_top = 0;
        for (float y = 264; y < 330 && frame_top == 0; ++y) {
            if (alone->rgb_at({590, y}) != CARD_FILL_RGB) {
                frame_top = y;
            }
        }
        ASSERT_GT(frame_top, 0);
        // The frame's top margin, the line boxes and all but the last row of its bottom margin.
        const float bottom = frame_top + 14 + std::ceil(lines * 12.5f) + 13;
        int differing = 0;
        int lit = 0;
        for (float y = frame_top + 1; y < bottom; ++y) {
            for (float x = 308; x < 872; ++x) {
                differing += alone->rgb_at({x, y}) != padded->rgb_at({x, y});
                lit += alone->rgb_at({x, y}) != alone->rgb_at({308, frame_top + 2});
            }
        }
        EXPECT_EQ(differing, 0) << text;
        EXPECT_GT(lit, 200) << text;
    }
}

struct ActionCase {
    engine::Screen screen;
    engine::ResultKind kind;
    float x;
    float y;
    engine::Screen next;
    bool force_after;
};

TEST(ResultPages, ActionsAfterDrawing) {
    // Finished, two buttons: "Ouvrir le dossier" 436..584, "Bibliothèque" 604..752 at y 542..578.
    // Three: 356..504, "Réinstaller / Réparer" 524..672, 692..840. Error: "Options" 528..668,
    // "Bibliothèque" 686..826 at y 383..419.
    for (const ActionCase c :
         {ActionCase{engine::Screen::Finished, engine::ResultKind::Installed, 678, 560,
                     engine::Screen::Library, false},
          ActionCase{engine::Screen::Finished, engine::ResultKind::AlreadyCurrent, 766, 560,
                     engine::Screen::Library, false},
          ActionCase{engine::Screen::Finished, engine::ResultKind::AlreadyCurrent, 598, 560,
                     engine::Screen::Options, true},
          // Without a recorded folder, opening it and launching do nothing.
          ActionCase{engine::Screen::Finished, engine::ResultKind::Installed, 510, 560,
                     engine::Screen::Finished, true},
          ActionCase{engine::Screen::Finished, engine::ResultKind::Installed, 590, 505,
                     engine::Screen::Finished, true},
          ActionCase{engine::Screen::Error, engine::ResultKind::Installed, 756, 401,
                     engine::Screen::Library, true},
          ActionCase{engine::Screen::Error, engine::ResultKind::Installed, 598, 401,
                     engine::Screen::Options, true}}) {
        engine::SharedState s = on(c.screen);
        s.result_kind = c.kind;
        s.force_reinstall = true;
        s.installed_version = "2.1.4";
        s.result_message = "Message";
        UiHarness ui(s);
        ui.click({c.x, c.y});
        const auto [screen, force] = engine::with_state(ui.state, [](engine::SharedState& x) {
            return std::pair(x.screen, x.force_reinstall);
        });
        EXPECT_EQ(screen, c.next) << c.x;
        EXPECT_EQ(force, c.force_after) << c.x;
    }
}

// Jobs started from the pages run for real, in a private HOME, TMPDIR and working folder, with
// nothing but stand-ins on the PATH.
class PageJobs : public PageJobSandbox {
  protected:
    test::FakeBin bin;


};

// Whatever failed, "RÉESSAYER" starts an install job. In a folder without a game it fails at
// once with the install job's own message and leaves its first status as it was started.
TEST_F(PageJobs, RetryStartsAnInstallWhateverFailed) {
    struct Case {
        const char* name;
        engine::JobAction failed_job;
        bool failed_launch;
    };
    for (const Case& c : {Case{"failed install", engine::JobAction::Install, false},
                          Case{"failed restore", engine::JobAction::Restore, false},
                          Case{"failed launch", engine::JobAction::Install, true}}) {
        SCOPED_TRACE(c.name);
        engine::SharedState s =
            on(c.failed_launch ? engine::Screen::Finished : engine::Screen::Error);
        s.job_action = c.failed_job;
        s.install_method = engine::InstallMethod::PatchExisting;
        s.game_folder = engine::path_text(empty);
        s.result_folder = empty;
        s.make_shortcut = false;
        s.result_message = "Message";
        s.error_text = "Échec de la restauration : sauvegarde absente";
        UiHarness ui(s);
        if (c.failed_launch) {
            ui.click({590, 505});  // "LANCER LE JEU MAINTENANT"
            const engine::SharedState failed = snapshot(ui.state);
            ASSERT_EQ(failed.screen, engine::Screen::Error);
            EXPECT_EQ(failed.error_text, "Aucun lanceur exécutable trouvé dans ce dossier.");
            ui.frame();
        }
        ui.click({437, 401});  // "RÉESSAYER"
        const engine::SharedState started = snapshot(ui.state);
        EXPECT_EQ(started.job_action, engine::JobAction::Install);
        EXPECT_EQ(started.status_text, "Nouvelle tentative...");
        EXPECT_EQ(started.progress, 0.05f);
        const engine::SharedState ended = wait_for_job(ui.state);
        EXPECT_EQ(ended.screen, engine::Screen::Error);
        EXPECT_EQ(ended.error_text,
                  "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier.");
    }
}

// Each click opens one address, its own: the stand-in for xdg-open appends what it was given.
TEST_F(PageJobs, EachFooterLinkOpensItsOwnAddress) {
    const fs::path log = root / "ouvertures";
    bin.add("xdg-open", "printf '%s\\n' \"$*\" >> '" + log.string() + "'\n");
    // What was opened once count addresses have come, and a second address from the same click
    // has had time to follow.
    const auto opened = [&](std::size_t count) {
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text = fs::exists(log) ? test::read_file(log) : "";
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return test::read_file(log);
    };
    const std::string site(settings::WEB_SITE_URL);
    const std::string chat(settings::CHAT_INVITE_URL);
    UiHarness ui({}, false);
    ui.click({965, 721});  // "Site officiel"
    EXPECT_EQ(opened(1), site + "\n");
    ui.click({1097, 721});  // "Aide & Discord"
    EXPECT_EQ(opened(2), site + "\n" + chat + "\n");
}

TEST(OptionsPage, FolderFieldEditsTheFolderOfTheMethod) {
    struct Case {
        engine::InstallMethod method;
        float field_y;  // below the archive box in FullPack
    };
    for (const Case c : {Case{engine::InstallMethod::PatchExisting, 434},
                         Case{engine::InstallMethod::FullPack, 476}}) {
        engine::SharedState s = on(engine::Screen::Options, engine::GameId::Ostra);
        s.install_method = c.method;
        s.game_folder = "/jeu";
        s.install_folder = "/installation";
        UiHarness ui(s);
        ui.frame();
        ui.click({900, c.field_y});
        ui.frame({toolkit::event::Text{"é2"}});
        ui.frame();
        const auto [game, install] = engine::with_state(ui.state, [](engine::SharedState& x) {
            return std::pair(x.game_folder, x.install_folder);
        });
        const bool patch = c.method == engine::InstallMethod::PatchExisting;
        EXPECT_EQ(game, patch ? "/jeué2" : "/jeu");
        EXPECT_EQ(install, patch ? "/installation" : "/installationé2");
    }
}

TEST(FinishedPage, FolderLineShowsTheWholePathOnHover) {
    engine::SharedState s = on(engine::Screen::Finished);
    s.result_folder = "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR/un/chemin/très/long/à/couper";
    s.installed_version = "2.1.4";
    s.result_message = "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !";
    UiHarness ui(s);
    ui.frame();
    ui.move({450, 424});  // on the shortened line
    const std::vector<std::uint32_t> before = ui.gui.last_frame().pixels;
    ui.frame();
    // The tool tip opens below and right of the pointer, over the card's frame.
    int changed = 0;
    for (float y = 432; y < 462; ++y) {
        for (float x = 450; x < 900; ++x) {
            const auto i = static_cast<std::size_t>(y) * 1180 + static_cast<std::size_t>(x);
            changed += (before[i] & 0xFFFFFF) != ui.rgb_at({x, y});
        }
    }
    EXPECT_GT(changed, 500);
    ui.save("finished_tooltip");
}

// The message of an install whose music and sprites could not be fetched ends in the download's
// error and link: it must wrap inside the card, not run past its sides, and the card must keep
// the actions inside (seen in ui_screenshots/finished_missing_extras.png).
TEST(FinishedPage, LongResultMessageStaysInsideTheCard) {
    const auto frame_with = [](const std::string& message) {
        engine::SharedState s = on(engine::Screen::Finished);
        s.installed_version = "2.1.4";
        s.result_message = message;
        UiHarness ui(s);
        ui.frame();
        return ui.gui.last_frame().pixels;
    };
    const std::string first_line = "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !";
    const std::vector<std::uint32_t> short_message = frame_with(first_line);
    const std::vector<std::uint32_t> long_message = frame_with(
        first_line +
        "\nLes musiques et sprites n'ont pas pu être téléchargés : Téléchargement échoué (curl "
        "code Some(22)) pour https://vellmoor-fr.example.org/downloads/qo-assets.zip");
    // The card and its shadow span x 233..947; the page beside them is the same in both frames.
    int differing_beside = 0;
    int differing_inside = 0;
    for (std::size_t y = 0; y < 740; ++y) {
        for (std::size_t x = 0; x < 1180; ++x) {
            const bool differs = short_message[y * 1180 + x] != long_message[y * 1180 + x];
            if (x < 230 || x > 950)
                differing_beside += differs;
            else
                differing_inside += differs;
        }
    }
    EXPECT_EQ(differing_beside, 0);
    EXPECT_GT(differing_inside, 0);
}

// The details (6 + the title row's 16 + 4 + 6 + 12.2 + 4 + 8 + 11.5 = 67.7 high) are centred on
// the 102-point cover: the heart, 1 inside its 16-point slot, starts 17.15 + 6 + 1 below the
// cover's top.
TEST(FinishedPage, DetailsAreCentredBesideTheCover) {
    engine::SharedState s = on(engine::Screen::Finished);
    s.installed_version = "2.1.4";
    s.result_message = "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !";
    UiHarness ui(s);
    ui.frame();
    float details = 0;
    ui.gui.frame([&] { details = result_details_height(ImGui::GetStyle().ItemSpacing.y); });
    EXPECT_NEAR(details, 67.7f, 1e-4f);
    ui.frame();
    // Down the cover's middle: the card, the frame's stroke and fill, the cover's border.
    float cover_top = 0;
    for (float y = 300; y < 400 && cover_top == 0; ++y) {
        const std::uint32_t c = ui.rgb_at({319, y});
        if (c != CARD_FILL_RGB && c != 0x0E0E13 && c != BORDER_DIM_RGB) {
            cover_top = y;
        }
    }
    float heart_top = 0;
    for (float y = cover_top; y < cover_top + 102 && heart_top == 0; ++y) {
        for (float x = 370; x < 400; ++x) {
            if (near(ui.rgb_at({x, y}), 0xEB5C5C, 10)) {
                heart_top = y;
            }
        }
    }
    ASSERT_GT(cover_top, 0);
    EXPECT_FLOAT_EQ(heart_top - cover_top, std::round((102 - 67.7f) / 2 + 6 + 1));
}

}  // namespace
}  // namespace vm::ui::testing

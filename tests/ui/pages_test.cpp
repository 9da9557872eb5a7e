// The pages drawn headless, checked where their figures put things: edges of tiles and frames,
// fills, the lit step, and the state each action leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/detection.h"
#include "engine/test_temp_dir.h"
#include "engine/text.h"
#include "ui/palette.h"
#include "ui/views/library_screen.h"
#include "ui_harness.h"

namespace vm::ui::testing {
namespace {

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

SharedState on(Screen screen, GameId game = GameId::QuarnOstra) {
    SharedState s;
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
    EXPECT_EQ(with_state(ui.state, [](SharedState& s) { return s.screen; }), Screen::Options);
    EXPECT_EQ(with_state(ui.state, [](SharedState& s) { return s.selected_game; }), GameId::Ostra);
}

TEST(LibraryPage, SelectionPreparesTheGameInOneStep) {
    test::TempDir home;
    const std::filesystem::path detected = home / "Jeux" / "Quarn";
    struct Case {
        GameId game;
        bool found;
        InstallMethod method;
    };
    for (const Case c : {Case{GameId::Vellmoor, false, InstallMethod::PatchExisting},
                         Case{GameId::Ostra, false, InstallMethod::FullPack},
                         Case{GameId::QuarnOstra, false, InstallMethod::FullPack},
                         Case{GameId::QuarnOstra, true, InstallMethod::PatchExisting}}) {
        SharedState s;
        s.detected_games[index_of(c.game)] = c.found ? std::optional(detected) : std::nullopt;
        s.install_folder = "/ailleurs";
        s.game_folder = "/ancien";
        s.force_reinstall = true;
        s.local_archive = "/tmp/pack.zip";
        s.make_backup = false;
        const StateRef state = make_shared_state(s);
        select_game(state, c.game);
        const SharedState after = with_state(state, [](SharedState& x) { return x; });
        EXPECT_EQ(after.selected_game, c.game);
        EXPECT_EQ(after.install_method, c.method);
        EXPECT_EQ(after.game_folder, c.found ? path_text(detected) : "");
        EXPECT_EQ(after.install_folder, path_text(default_install_dir(c.game)));
        EXPECT_FALSE(after.force_reinstall);
        EXPECT_EQ(after.screen, Screen::Options);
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
    for (const Screen screen :
         {Screen::Library, Screen::Options, Screen::Installing, Screen::Finished, Screen::Error}) {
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
        EXPECT_EQ(red, screen == Screen::Error);
        EXPECT_EQ(bright, screen != Screen::Error);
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
        UiHarness ui(on(Screen::Options, GameId::Ostra), false,
                     ImVec2(c.width + 2 * PAGE_LEFT, c.height + CHROME_HEIGHT));
        ui.frame();
        const std::string where = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_FLOAT_EQ(right_frame_end(ui, c.top_edge + 50), c.right_end) << where;
        EXPECT_TRUE(near(ui.rgb_at({c.left_edge, c.top_edge + 50}), BORDER_DIM_RGB, 6)) << where;
        EXPECT_TRUE(near(ui.rgb_at({c.left_edge - 1, c.top_edge + 50}), PANEL_BACKGROUND)) << where;
        EXPECT_TRUE(near(ui.rgb_at({c.left_edge + 100, c.top_edge}), BORDER_DIM_RGB, 6)) << where;
        EXPECT_TRUE(near(ui.rgb_at({c.left_edge + 100, c.top_edge - 1}), PANEL_BACKGROUND))
            << where;
    }
}

TEST(OptionsPage, MethodClickRearrangesTheSameFrame) {
    SharedState s = on(Screen::Options, GameId::Ostra);
    s.install_method = InstallMethod::PatchExisting;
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
    EXPECT_EQ(with_state(ui.state, [](SharedState& x) { return x.install_method; }),
              InstallMethod::FullPack);
}

TEST(OptionsPage, RestoreAndPrimaryButtonFollowTheFolder) {
    test::TempDir dir;
    test::write_file(dir / "data.win", "data");
    test::write_file(dir / "data.win.bak", "original");
    test::TempDir empty;
    // Restaurer VO at x 509..633 of the navigation row, the primary button at its right end.
    struct Case {
        std::string folder;
        InstallMethod method;
        GameId game;
        bool restore;
        std::uint32_t primary_border;
    };
    const std::uint32_t enabled = 0xE1E1EE;
    const std::uint32_t disabled = 0x2C2C36;
    for (const Case& c :
         {Case{path_text(dir.path()), InstallMethod::PatchExisting, GameId::Vellmoor, true,
               enabled},
          Case{path_text(empty.path()), InstallMethod::PatchExisting, GameId::Vellmoor, false,
               disabled},
          Case{"", InstallMethod::PatchExisting, GameId::Vellmoor, false, disabled}}) {
        SharedState s = on(Screen::Options, c.game);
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
        SharedState s = on(Screen::Installing);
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
        for (const Screen screen : {Screen::Library, Screen::Installing}) {
            SharedState s = on(screen);
            s.busy = busy;
            UiHarness ui(s, false);
            std::vector<double> delays;
            ui.gui.context().set_repaint_callback(
                [&](std::uint64_t, std::uint64_t, double delay) { delays.push_back(delay); });
            ui.frame();
            const bool asked = std::count(delays.begin(), delays.end(), 0.05) > 0;
            EXPECT_EQ(asked, busy || screen == Screen::Installing)
                << busy << " " << static_cast<int>(screen);
        }
    }
}

TEST(ErrorPage, LongTextScrollsFromTheFirstFrame) {
    SharedState s = on(Screen::Error);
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

struct ActionCase {
    Screen screen;
    ResultKind kind;
    float x;
    float y;
    Screen next;
    bool force_after;
};

TEST(ResultPages, ActionsAfterDrawing) {
    // Finished, two buttons: "Ouvrir le dossier" 436..584, "Bibliothèque" 604..752 at y 542..578.
    // Three: 356..504, "Réinstaller / Réparer" 524..672, 692..840. Error: "Options" 528..668,
    // "Bibliothèque" 686..826 at y 383..419.
    for (const ActionCase c :
         {ActionCase{Screen::Finished, ResultKind::Installed, 678, 560, Screen::Library, false},
          ActionCase{Screen::Finished, ResultKind::AlreadyCurrent, 766, 560, Screen::Library,
                     false},
          ActionCase{Screen::Finished, ResultKind::AlreadyCurrent, 598, 560, Screen::Options, true},
          // Without a recorded folder, opening it and launching do nothing.
          ActionCase{Screen::Finished, ResultKind::Installed, 510, 560, Screen::Finished, true},
          ActionCase{Screen::Finished, ResultKind::Installed, 590, 505, Screen::Finished, true},
          ActionCase{Screen::Error, ResultKind::Installed, 756, 401, Screen::Library, true},
          ActionCase{Screen::Error, ResultKind::Installed, 598, 401, Screen::Options, true}}) {
        SharedState s = on(c.screen);
        s.result_kind = c.kind;
        s.force_reinstall = true;
        s.installed_version = "2.1.4";
        s.result_message = "Message";
        UiHarness ui(s);
        ui.click({c.x, c.y});
        const auto [screen, force] = with_state(
            ui.state, [](SharedState& x) { return std::pair(x.screen, x.force_reinstall); });
        EXPECT_EQ(screen, c.next) << c.x;
        EXPECT_EQ(force, c.force_after) << c.x;
    }
}

TEST(OptionsPage, FolderFieldEditsTheFolderOfTheMethod) {
    struct Case {
        InstallMethod method;
        float field_y;  // below the archive box in FullPack
    };
    for (const Case c :
         {Case{InstallMethod::PatchExisting, 434}, Case{InstallMethod::FullPack, 476}}) {
        SharedState s = on(Screen::Options, GameId::Ostra);
        s.install_method = c.method;
        s.game_folder = "/jeu";
        s.install_folder = "/installation";
        UiHarness ui(s);
        ui.frame();
        ui.click({900, c.field_y});
        ui.frame({toolkit::event::Text{"é2"}});
        ui.frame();
        const auto [game, install] = with_state(
            ui.state, [](SharedState& x) { return std::pair(x.game_folder, x.install_folder); });
        const bool patch = c.method == InstallMethod::PatchExisting;
        EXPECT_EQ(game, patch ? "/jeué2" : "/jeu");
        EXPECT_EQ(install, patch ? "/installation" : "/installationé2");
    }
}

TEST(FinishedPage, FolderLineShowsTheWholePathOnHover) {
    SharedState s = on(Screen::Finished);
    s.result_folder = "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR/un/chemin/très/long/à/couper";
    s.installed_version = "2.1.4";
    s.result_message = "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !";
    UiHarness ui(s);
    ui.frame();
    ui.move({450, 407});  // on the shortened line
    const std::vector<std::uint32_t> before = ui.gui.last_frame().pixels;
    ui.frame();
    // The tool tip opens below and right of the pointer, over the card's frame.
    int changed = 0;
    for (float y = 415; y < 445; ++y) {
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
        SharedState s = on(Screen::Finished);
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

}  // namespace
}  // namespace vm::ui::testing

// The words each page shows for each state, found in the drawn frame pixel for pixel: a page
// that shows another state's title, badge or button text fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/test_temp_dir.h"
#include "engine/text.h"
#include "engine/translation_status.h"
#include "ui_harness.h"

namespace vm::ui::testing {
namespace {

namespace fs = std::filesystem;
using toolkit::FontFamily;

// Colours are 0xRRGGBB. Each text search below names both the ink and the fill behind it, so a
// changed palette or panel colour must be changed here too.
constexpr std::uint32_t TEXT_BRIGHT_RGB = 0xF5F5FA;
constexpr std::uint32_t GOLD_RGB = 0xF4C84B;
constexpr std::uint32_t CARD_FILL_RGB = 0x08080C;
constexpr std::uint32_t RIGHT_FRAME_FILL = 0x0E0E13;

// The centred card of the last three pages, and the Options page's right frame.
const ImRect CARD_AREA({230, 170}, {950, 620});
// The left frame ends at x 311 and the right one at 1152 in the default window, so 330..1160 takes
// in the right frame without the left one's words.
const ImRect RIGHT_FRAME({330, 110}, {1160, 600});

// Other fields keep their defaults; each test then sets just what its page depends on.
engine::SharedState on(engine::Screen screen, engine::GameId game = engine::GameId::QuarnOstra) {
    engine::SharedState s;
    s.screen = screen;
    s.selected_game = game;
    return s;
}

// Which of the texts the frame shows.
std::vector<std::string> shown(const UiHarness& ui, const ImRect& region,
                               const std::vector<std::string>& texts, const TextLook& look) {
    // Matches keep the order of texts. Comparing the result with a one-element vector therefore
    // checks two things at once: the expected text is there, and no other candidate is.
    std::vector<std::string> found;
    for (const std::string& text : texts) {
        if (shows_text(ui, region, text, look)) {
            found.push_back(text);
        }
    }
    return found;
}

// A restore shows the same title under both install methods, while an install's title depends on
// the method. The two Restore rows would fail if the page looked at the method first.
TEST(InstallingPage, TitleFollowsTheJobAndTheMethod) {
    struct Case {
        engine::JobAction action;
        engine::InstallMethod method;
        std::string title;
    };
    // These are both the expected values and the candidates searched for, so each case also proves
    // the other two titles absent.
    const std::vector<std::string> titles = {"RESTAURATION DE LA VERSION ORIGINALE",
                                             "APPLICATION DE LA TRADUCTION FRANÇAISE",
                                             "INSTALLATION DU PACK COMPLET EN COURS"};
    for (const Case& c :
         {Case{engine::JobAction::Restore, engine::InstallMethod::PatchExisting, titles[0]},
          Case{engine::JobAction::Restore, engine::InstallMethod::FullPack, titles[0]},
          Case{engine::JobAction::Install, engine::InstallMethod::PatchExisting, titles[1]},
          Case{engine::JobAction::Install, engine::InstallMethod::FullPack, titles[2]}}) {
        engine::SharedState s = on(engine::Screen::Installing);
        s.job_action = c.action;
        s.install_method = c.method;
        // An arbitrary status: the page has to show the state's own text, whatever title the job
        // gets.
        s.status_text = "Téléchargement du patch...";
        UiHarness ui(s, false);
        ui.frame();
        EXPECT_EQ(shown(ui, CARD_AREA, titles,
                        {FontFamily::Proportional, 17.0f, TEXT_BRIGHT_RGB, CARD_FILL_RGB}),
                  std::vector{c.title});
        EXPECT_TRUE(shows_text(ui, CARD_AREA, s.status_text,
                               {FontFamily::Proportional, 13.0f, 0xA8A8B8, CARD_FILL_RGB}));
    }
}

// The status line and the title are searched separately because they differ in size and ink: 11
// points in gold against 19 points in bright white.
TEST(FinishedPage, TitleAndStatusLineFollowTheResultKind) {
    struct Case {
        engine::ResultKind kind;
        std::string status;
        std::string title;
    };
    const std::vector<Case> cases = {
        {engine::ResultKind::Installed, "SAUVEGARDE PRÊTE", "TRADUCTION INSTALLÉE AVEC SUCCÈS"},
        {engine::ResultKind::AlreadyCurrent, "STATUT : À JOUR", "VOTRE JEU EST PRÊT"},
        {engine::ResultKind::Restored, "STATUT : RESTAURÉ", "VERSION ORIGINALE RÉTABLIE"}};
    // Gathered from all the cases first, so that each page is also searched for the words of the
    // other two kinds.
    std::vector<std::string> statuses;
    std::vector<std::string> titles;
    for (const Case& c : cases) {
        statuses.push_back(c.status);
        titles.push_back(c.title);
    }
    for (const Case& c : cases) {
        engine::SharedState s = on(engine::Screen::Finished);
        s.result_kind = c.kind;
        s.installed_version = "2.1.4";
        UiHarness ui(s, false);
        ui.frame();
        EXPECT_EQ(shown(ui, CARD_AREA, statuses,
                        {FontFamily::Proportional, 11.0f, GOLD_RGB, CARD_FILL_RGB}),
                  std::vector{c.status});
        EXPECT_EQ(shown(ui, CARD_AREA, titles,
                        {FontFamily::Proportional, 19.0f, TEXT_BRIGHT_RGB, CARD_FILL_RGB}),
                  std::vector{c.title});
    }
}

// A state file that makes the folder's data file the current translation of game 0.
void mark_current(const fs::path& folder) {
    // The digest ties the state file to the present bytes of data.win, so that file must be
    // written before this call and left alone afterwards.
    const std::string digest = *engine::sha256_file_hex(folder / "data.win");
    test::write_file(
        folder / engine::STATE_FILE_NAME,
        "{\"project\": \"vm-fr\", \"version\": \"1.8.0\", \"sha256\": \"" + digest + "\"}");
}

// Uses real folders, since the page judges what is on disk: one translated, one with a data file
// but no state file, and one path that is never created.
TEST(OptionsPage, BadgeCheckboxesAndPrimaryButtonFollowTheFolder) {
    test::TempDir root;
    const fs::path current = root / "a_jour";
    test::write_file(current / "data.win", "données traduites");
    mark_current(current);
    const fs::path plain = root / "non_traduit";
    test::write_file(plain / "data.win", "données d'origine");

    const std::vector<std::string> badges = {"Traduction à jour", "Dossier valide",
                                             "Data introuvable"};
    const std::vector<std::string> words = {"VÉRIFIER L'INSTALLATION", "APPLIQUER LE PATCH",
                                            "INSTALLER LE JEU"};
    const std::string current_text = engine::path_text(current);
    const std::string plain_text = engine::path_text(plain);
    const std::string absent_text = engine::path_text(root / "absent");
    const engine::InstallMethod patch = engine::InstallMethod::PatchExisting;
    const engine::InstallMethod pack = engine::InstallMethod::FullPack;
    // badge: an index into badges, or -1; primary: an index into words.
    struct Case {
        const char* name;
        engine::GameId game;
        engine::InstallMethod method;
        std::string folder;
        bool force;
        int badge;
        // Ignored when badge is -1.
        std::uint32_t badge_ink;
        // Whether "Forcer la réinstallation" is shown at all. In these cases that happens just for
        // the current folder with the patch method.
        bool third_checkbox;
        int primary;
        bool enabled;
    };
    // Forcing turns the current folder's button from checking (0) to patching (1) but keeps its
    // badge. A folder of three spaces counts as none: no badge, button disabled. The full pack
    // ignores the game folder, so even an empty one leaves its button enabled, and force brings no
    // checkbox.
    const std::vector<Case> cases = {
        {"current", engine::GameId::Vellmoor, patch, current_text, false, 0, GOLD_RGB, true, 0,
         true},
        {"current, forced", engine::GameId::Vellmoor, patch, current_text, true, 0, GOLD_RGB, true,
         1, true},
        {"valid", engine::GameId::Vellmoor, patch, plain_text, false, 1, 0xA8A8B8, false, 1, true},
        {"nothing there", engine::GameId::Vellmoor, patch, absent_text, false, 2, 0xEB5555, false,
         1, false},
        {"blank", engine::GameId::Vellmoor, patch, "   ", false, -1, 0, false, 1, false},
        {"full pack", engine::GameId::Ostra, pack, plain_text, false, -1, 0, false, 2, true},
        {"full pack, no folder", engine::GameId::QuarnOstra, pack, "", true, -1, 0, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::SharedState s = on(engine::Screen::Options, c.game);
        s.install_method = c.method;
        s.game_folder = c.folder;
        s.force_reinstall = c.force;
        UiHarness ui(s, false);
        ui.frame();
        // Every badge is searched in every ink, so the right words in the wrong colour fail too.
        // For "valid", the gold and red passes must find nothing and the 0xA8A8B8 pass just
        // "Dossier valide"; with badge -1 all three passes must come back empty.
        for (const std::uint32_t ink : {GOLD_RGB, 0xA8A8B8u, 0xEB5555u}) {
            std::vector<std::string> expected;
            if (c.badge >= 0 && ink == c.badge_ink) {
                expected.push_back(badges[static_cast<std::size_t>(c.badge)]);
            }
            EXPECT_EQ(shown(ui, RIGHT_FRAME, badges,
                            {FontFamily::Proportional, 11.0f, ink, RIGHT_FRAME_FILL}),
                      expected)
                << std::hex << ink;
        }
        // Checked, it is bright; unchecked, muted.
        EXPECT_EQ(shows_text(ui, RIGHT_FRAME, "Forcer la réinstallation",
                             {FontFamily::Proportional, 12.0f, c.force ? TEXT_BRIGHT_RGB : 0xA8A8B8,
                              RIGHT_FRAME_FILL}),
                  c.third_checkbox);
        // The button has its own fill, not the frame's, and both its ink and its fill change with
        // its state.
        const TextLook enabled{FontFamily::Proportional, 13.5f, 0xFFFFFF, 0x0E0E15};
        const TextLook disabled{FontFamily::Proportional, 13.5f, 0x5A5A68, 0x0D0D11};
        EXPECT_EQ(shown(ui, RIGHT_FRAME, words, c.enabled ? enabled : disabled),
                  std::vector{words[static_cast<std::size_t>(c.primary)]});
        // No button word may appear in the opposite look, which catches a button drawn in the
        // wrong state.
        EXPECT_EQ(shown(ui, RIGHT_FRAME, words, c.enabled ? disabled : enabled),
                  std::vector<std::string>{});
    }
}

// Reinstalling from the Finished page opens the Options page with the reinstall forced: the
// folder is current, yet the button offers the patch again.
TEST(OptionsPage, ReinstallFromTheFinishedPageOffersThePatch) {
    test::TempDir folder;
    test::write_file(folder / "data.win", "données traduites");
    // Without this the test would prove nothing: an untranslated folder offers the patch even when
    // nothing is forced.
    mark_current(folder.path());
    engine::SharedState s = on(engine::Screen::Finished, engine::GameId::Vellmoor);
    // This kind has three buttons, with the reinstall one in the middle at x 524..672. With the
    // two buttons of Installed, x 598 would fall in the gap between them.
    s.result_kind = engine::ResultKind::AlreadyCurrent;
    s.result_message = "Message";
    s.game_folder = engine::path_text(folder.path());
    s.install_method = engine::InstallMethod::PatchExisting;
    UiHarness ui(s);
    ui.click({598, 560});  // "Réinstaller / Réparer"
    // Draws the Options page from the state the click left.
    ui.frame();
    const TextLook button{FontFamily::Proportional, 13.5f, 0xFFFFFF, 0x0E0E15};
    EXPECT_TRUE(shows_text(ui, RIGHT_FRAME, "APPLIQUER LE PATCH", button));
    EXPECT_FALSE(shows_text(ui, RIGHT_FRAME, "VÉRIFIER L'INSTALLATION", button));
    // The checkbox appears for a current folder, and its bright ink means checked. This shows that
    // the patch is offered because of the forced reinstall, not because the folder stopped being
    // recognised.
    EXPECT_TRUE(shows_text(ui, RIGHT_FRAME, "Forcer la réinstallation",
                           {FontFamily::Proportional, 12.0f, TEXT_BRIGHT_RGB, RIGHT_FRAME_FILL}));
}

}  // namespace
}  // namespace vm::ui::testing

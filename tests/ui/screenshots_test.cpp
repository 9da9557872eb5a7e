// Every page and the three previews drawn headless and saved for a look.
#include <gtest/gtest.h>

#include "app/start_up.h"
#include "ui_harness.h"

namespace vm::ui::testing {
namespace {

// Base state shared by the cases below: the page to show and one selected game. A case changes its
// own copy afterwards, so a field it leaves alone keeps the default of SharedState or the value
// set here.
engine::SharedState page_state(engine::Screen screen) {
    engine::SharedState s;
    s.screen = screen;
    s.selected_game = engine::GameId::QuarnOstra;
    return s;
}

// There are no assertions: the test passes when every state can be drawn and saved, and judging
// the pictures is left to a person.
TEST(Screenshots, EveryPage) {
    // The name becomes the PNG's file name, so it must be different in each case.
    struct Case {
        const char* name;
        engine::SharedState state;
    };
    std::vector<Case> cases;
    cases.push_back({"library", page_state(engine::Screen::Library)});
    {
        engine::SharedState s = page_state(engine::Screen::Options);
        s.selected_game = engine::GameId::Ostra;
        s.install_method = engine::InstallMethod::FullPack;
        cases.push_back({"options_full_pack", s});
    }
    {
        engine::SharedState s = page_state(engine::Screen::Options);
        s.selected_game = engine::GameId::Vellmoor;
        s.game_folder = "/nowhere/at/all";
        cases.push_back({"options_game0", s});
    }
    {
        engine::SharedState s = page_state(engine::Screen::Installing);
        s.busy = true;
        s.progress = 0.4f;
        s.status_text = "Application du patch...";
        cases.push_back({"installing", s});
    }
    {
        engine::SharedState s = page_state(engine::Screen::Finished);
        s.result_kind = engine::ResultKind::AlreadyCurrent;
        s.installed_version = "2.1.4";
        // Long, with spaces, an ampersand and accented letters, so the picture shows how the page
        // copes with a path too wide for its line.
        s.result_folder =
            "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR/un/chemin/très/long/à/couper";
        s.result_message = "Vellmoor Quarn & Ostra a été traduit en français avec succès !";
        cases.push_back({"finished", s});
    }
    {
        // The longest result: the music and sprites of an install could not be fetched.
        engine::SharedState s = page_state(engine::Screen::Finished);
        s.result_kind = engine::ResultKind::Installed;
        s.installed_version = "2.1.4";
        s.result_folder = "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR";
        s.result_message =
            "VELLMOOR QUARN & OSTRA a été traduit en français avec succès !\nLes musiques et "
            "sprites n'ont pas pu être téléchargés : Téléchargement échoué (curl code Some(22)) "
            "pour https://vellmoor-fr.example.org/downloads/qo-assets.zip";
        cases.push_back({"finished_missing_extras", s});
    }
    {
        engine::SharedState s = page_state(engine::Screen::Error);
        s.error_text = "Échec du téléchargement : Couldn't connect to server";
        cases.push_back({"error", s});
    }
    {
        // Descenders on the last line: the bottom row of g, j, p, q, y shows whether it is cut.
        engine::SharedState s = page_state(engine::Screen::Error);
        s.error_text = "Échec de la sauvegarde : plus de place ; copie jugée inutilisable";
        cases.push_back({"error_one_line", s});
        // push_back stored a copy of s, so changing the text here leaves the one-line case above
        // as it was.
        s.error_text =
            "Échec du téléchargement : Couldn't connect to server\n"
            "Vérifiez la connexion puis réessayez.\n"
            "Sauvegarde gardée : copie jugée propre, aucun équipage requis";
        cases.push_back({"error_three_lines", s});
    }
    // A new harness for each case keeps pointer and interface state from carrying over. Dear ImGui
    // can lay out from sizes measured in the previous frame, so the second pass is the one saved.
    for (Case& c : cases) {
        UiHarness ui(c.state);
        ui.frame();
        ui.frame();
        ui.save(c.name);
    }
}

// The previews as start-up presets them, over the state start-up makes when nothing is found.
TEST(Screenshots, ThePreviews) {
    for (const char* value : {"options_qo", "options_auto", "success"}) {
        UiHarness ui;
        // Applied before the first pass, so the only frame drawn already shows the preview.
        app::apply_preview(ui.state, value);
        ui.frame();
        // The std::string is needed because two character pointers cannot be added; "success" is
        // saved as preview_success.png.
        ui.save(std::string("preview_") + value);
    }
}

}  // namespace
}  // namespace vm::ui::testing

#include "golden/wizard_scenes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/render_state.h"
#include "app/toolkit/headless.h"
#include "engine/test_temp_dir.h"
#include "ui/root_view.h"

namespace vm::golden {

namespace {

namespace fs = std::filesystem;

// Relative to the working folder of the capture, which holds it with a data file and its backup.
constexpr const char* GAME_FOLDER = "Jeux/Vellmoor Quarn & Ostra";

// The program window's size in points.
const ImVec2 SCREEN{1180.0f, 740.0f};

// The capture's working folder, for the time of one capture.
class PrivateWorkingFolder {
  public:
    PrivateWorkingFolder() : previous_(fs::current_path()) {
        test::write_file(folder_ / GAME_FOLDER / "data.win", "données du jeu");
        test::write_file(folder_ / GAME_FOLDER / "data.win.bak", "données d'origine");
        fs::current_path(folder_.path());
    }
    ~PrivateWorkingFolder() { fs::current_path(previous_); }
    PrivateWorkingFolder(const PrivateWorkingFolder&) = delete;
    PrivateWorkingFolder& operator=(const PrivateWorkingFolder&) = delete;

  private:
    test::TempDir folder_;
    fs::path previous_;
};

// The pointer, if any, arrives with the first pass and stays; later passes let hover and layout
// settle.
CapturedScene capture_wizard(const engine::SharedState& state, std::optional<ImVec2> pointer) {
    const PrivateWorkingFolder working_folder;
    toolkit::HeadlessGui gui(vm::app::program_fonts(), SCREEN);
    const app::UiApp app =
        app::load_ui_app(gui.context(), app::program_pictures(), engine::make_shared_state(state));
    CapturedScene scene;
    toolkit::PassOutput out;
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<toolkit::InputEvent> events;
        if (pass == 0 && pointer) {
            events.push_back(toolkit::event::PointerMoved{*pointer});
        }
        out = gui.pass([&app] { ui::show_root_ui(app); }, std::move(events));
        // The renderer of each frame gets the uploads at once, with the first frame: a texture
        // freed on the way is left out.
        for (const render::TextureId& freed : out.textures.frees) {
            std::erase_if(scene.uploads,
                          [&](const render::TextureUpdate& u) { return u.id == freed; });
        }
        for (render::TextureUpdate& upload : out.textures.uploads) {
            scene.uploads.push_back(std::move(upload));
        }
    }
    scene.width = static_cast<std::uint64_t>(std::lround(SCREEN.x * out.pixels_per_point));
    scene.height = static_cast<std::uint64_t>(std::lround(SCREEN.y * out.pixels_per_point));
    scene.pixels_per_point = out.pixels_per_point;
    scene.primitives = std::move(out.primitives);
    scene.shifted = shifted_right(scene.primitives);
    return scene;
}

GoldenScene wizard_scene(std::string name, engine::SharedState state,
                         std::optional<ImVec2> pointer = std::nullopt) {
    return GoldenScene{std::move(name), [=] { return capture_wizard(state, pointer); }};
}

engine::SharedState on(engine::Screen screen) {
    engine::SharedState s;
    s.screen = screen;
    s.selected_game = engine::GameId::QuarnOstra;
    return s;
}

}  // namespace

std::vector<GoldenScene> wizard_scenes() {
    engine::SharedState options = on(engine::Screen::Options);
    options.install_method = engine::InstallMethod::PatchExisting;
    options.game_folder = GAME_FOLDER;

    engine::SharedState installing = on(engine::Screen::Installing);
    installing.busy = true;
    installing.progress = 0.42f;
    installing.status_text = "Application du patch xdelta3...";

    engine::SharedState finished = on(engine::Screen::Finished);
    finished.result_kind = engine::ResultKind::Installed;
    finished.installed_version = "2.1.4";
    finished.result_folder = "/home/joueur/Jeux/Vellmoor Quarn & Ostra FR";
    finished.result_message = "Vellmoor Quarn & Ostra a été traduit en français avec succès !";

    engine::SharedState error = on(engine::Screen::Error);
    error.error_text = "Échec du téléchargement : Could not resolve host";

    return {
        wizard_scene("wizard-library", on(engine::Screen::Library)),
        // Inside the middle tile: lifted, with its bright border, over its idle neighbours.
        wizard_scene("wizard-library+hover", on(engine::Screen::Library), ImVec2{600, 400}),
        wizard_scene("wizard-options", options),
        wizard_scene("wizard-installing", installing),
        wizard_scene("wizard-finished", finished),
        wizard_scene("wizard-error", error),
    };
}

}  // namespace vm::golden

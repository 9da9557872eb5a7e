/*
 * Takes the process from launch to exit status. The detected folders decide the selected game, and
 * that choice fills the shared state; the preview may then overwrite parts of it. From there the
 * state is held by two sides, the manifest thread and the runner, which goes through its lock to
 * change it from start-up code. The order in run_program matters: video starts while there is one
 * thread, and the state is filled before the second thread can see it.
 */
#include "app/start_up.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/display_environment.h"
#include "app/embedded_assets.h"
#include "app/event_loop.h"
#include "app/first_frame.h"
#include "app/prebaked_assets.h"
#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/runner.h"
#include "engine/game_records.h"
#include "engine/manifest_fetch.h"
#include "engine/text.h"

namespace vm::app {

// Ostra is tested first, so it wins when both folders were found. Vellmoor is also the answer when
// nothing was found, so the result does not prove that the game has a folder.
engine::GameId choose_selected_game(const engine::DetectedGames& detected) {
    if (detected[engine::index_of(engine::GameId::Ostra)]) {
        return engine::GameId::Ostra;
    }
    if (detected[engine::index_of(engine::GameId::QuarnOstra)]) {
        return engine::GameId::QuarnOstra;
    }
    return engine::GameId::Vellmoor;
}

engine::SharedState initial_shared_state(const engine::DetectedGames& detected) {
    engine::SharedState s;
    // Chosen first, because both folders and the install method below are derived from it.
    s.selected_game = choose_selected_game(detected);
    const auto& folder = detected[engine::index_of(s.selected_game)];
    // An empty string stands for a game that was not found; the install method below tests for it.
    s.game_folder = folder ? engine::path_text(*folder) : std::string();
    s.install_folder = engine::path_text(engine::default_install_dir(s.selected_game));
    s.detected_games = detected;
    // The full pack needs both conditions: no folder found and a pack in the game's record. With
    // no folder and no pack the method is still PatchExisting, with game_folder left empty.
    s.install_method = s.game_folder.empty() && engine::game_record(s.selected_game).full_pack
                           ? engine::InstallMethod::FullPack
                           : engine::InstallMethod::PatchExisting;
    return s;
}

void apply_preview(const engine::StateRef& state, const char* value) {
    // An unset variable arrives as null, so this test must come before the text is read.
    if (value == nullptr || !engine::is_valid_utf8(value)) {
        return;
    }
    const std::string_view preview = value;
    engine::with_state(state, [&](engine::SharedState& s) {
        if (preview == "options_qo") {
            s.selected_game = engine::GameId::QuarnOstra;
            s.install_method = engine::InstallMethod::PatchExisting;
            s.game_folder = PREVIEW_GAME_FOLDER;
            s.screen = engine::Screen::Options;
        } else if (preview == "options_auto") {
            // Unlike options_qo, this leaves game_folder as detection filled it, so the page can
            // show a real folder beside the full pack method.
            s.selected_game = engine::GameId::Ostra;
            s.install_method = engine::InstallMethod::FullPack;
            s.screen = engine::Screen::Options;
        } else if (preview == "success") {
            s.selected_game = engine::GameId::QuarnOstra;
            s.result_kind = engine::ResultKind::Installed;
            s.installed_version = "2.1.4";
            s.result_folder = std::filesystem::path(PREVIEW_RESULT_FOLDER);
            s.result_message = "Vellmoor Quarn & Ostra a été traduit en français avec succès !";
            s.screen = engine::Screen::Finished;
        }
    });
}

std::shared_ptr<const IconImage> window_icon() {
    // Decoded by the build (prebaked_assets.h): the same bytes, without the decoder's work at
    // every start.
    if (!PREBAKED_WINDOW_ICON) {
        return nullptr;
    }
    const PictureTexels& icon = *PREBAKED_WINDOW_ICON;
    // The icon takes its own copy as plain bytes, so the length is size_bytes() and not the number
    // of elements.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon.pixels.data());
    return std::make_shared<const IconImage>(
        IconImage{std::vector<std::uint8_t>(bytes, bytes + icon.pixels.size_bytes()), icon.width,
                  icon.height});
}

RunOptions build_run_options(std::shared_ptr<const IconImage> icon) {
    RunOptions options;
    WindowSettings& w = options.window_settings;
    w.title = WINDOW_TITLE;
    w.app_id = APP_ID;
    w.icon = std::move(icon);
    // The three sizes are equal, which holds the window at 1180 by 740; a new size has to go into
    // all of them.
    w.inner_size = ImVec2(1180.0f, 740.0f);
    w.min_inner_size = ImVec2(1180.0f, 740.0f);
    w.max_inner_size = ImVec2(1180.0f, 740.0f);
    w.resizable = false;
    w.decorations = false;
    options.renderer_settings = RendererSettings{true, true, true};
    return options;
}

int run_program(RootView root_view) {
    prepare_display_environment(APP_ID);
    // While this is the only thread: the video start changes the locale. Its error, if any,
    // comes back from run_gui, which makes the event loop.
    EventLoop::start_video();
    const engine::DetectedGames detected = engine::detect_games();
    engine::StateRef shared = engine::make_shared_state(initial_shared_state(detected));
    // Applied over the detected values and before the thread below exists, so the preview has the
    // last word on the fields it sets.
    apply_preview(shared, std::getenv(PREVIEW_VARIABLE));
    // Detached, never joined. A thread that cannot start throws, which ends the process.
    // Marked running before it starts, so that a job started before the thread runs waits too.
    // curl starts once the window shows its first frame (first_frame.h).
    engine::with_state(shared, [](engine::SharedState& s) { s.manifest_fetch_running = true; });
    // The thread captures its own reference, because this function's one is moved into run_gui
    // below.
    std::thread([shared] {
        wait_for_first_frame(MANIFEST_FETCH_DELAY_LIMIT);
        engine::fetch_manifest(shared);
    }).detach();
    RunOptions options = build_run_options(window_icon());
    std::optional<RunnerError> error =
        run_gui(std::move(options), std::move(shared), std::move(root_view), program_fonts(),
                program_pictures());
    // An empty result means that the runner ended normally, and the exit status is then 0.
    if (error) {
        const std::string line = FATAL_PREFIX + debug_form(*error) + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        return 1;
    }
    return 0;
}

}  // namespace vm::app

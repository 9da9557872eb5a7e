/*
 * Checks what is settled before the window opens: the state built from the detected games, the
 * preview value laid over it, and the window's options. The detected folders choose the game,
 * which fills in the folders and method; apply_preview then changes that state under its mutex, or
 * leaves it alone. The rest follows WindowSettings into WindowAttributes, with the arithmetic for
 * centring and for the icon's pixels. No window is opened, so the values are compared directly.
 */
#include "app/start_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/main_window.h"
#include "app/window.h"
#include "engine/scoped_env.h"
#include "engine/text.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;

// The position is the game: the first folder belongs to Vellmoor, the second to Ostra, the third
// to QuarnOstra.
engine::DetectedGames games(std::optional<fs::path> g0, std::optional<fs::path> g1,
                            std::optional<fs::path> g2) {
    return {std::move(g0), std::move(g1), std::move(g2)};
}

TEST(StartUp, SelectedGameIsOneThenTwoThenTheBaseGame) {
    struct Case {
        engine::DetectedGames detected;
        engine::GameId expected;
    };
    // Ostra wins whenever it is found, even beside the other two; QuarnOstra comes next. Vellmoor
    // is the answer both when it alone is found and when nothing is.
    const Case cases[] = {
        {games("/g/0", "/g/1", "/g/2"), engine::GameId::Ostra},
        {games(std::nullopt, "/g/1", "/g/2"), engine::GameId::Ostra},
        {games("/g/0", std::nullopt, "/g/2"), engine::GameId::QuarnOstra},
        {games("/g/0", std::nullopt, std::nullopt), engine::GameId::Vellmoor},
        {games(std::nullopt, std::nullopt, std::nullopt), engine::GameId::Vellmoor},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_selected_game(c.detected), c.expected);
    }
}

TEST(StartUp, InitialStateFillsFolderMethodAndDefaults) {
    // HOME is held at one value for the whole test, so the state and the default_install_dir call
    // it is compared with work from the same home.
    const test::ScopedEnv home("HOME", "/home/joueur");
    const engine::SharedState found =
        initial_shared_state(games(std::nullopt, "/g/Ostra\xff", std::nullopt));
    EXPECT_EQ(found.selected_game, engine::GameId::Ostra);
    EXPECT_EQ(found.game_folder, "/g/Ostra\xEF\xBF\xBD") << "invalid bytes become U+FFFD";
    EXPECT_EQ(found.install_folder,
              engine::path_text(engine::default_install_dir(engine::GameId::Ostra)));
    EXPECT_EQ(found.install_method, engine::InstallMethod::PatchExisting);
    EXPECT_TRUE(found.make_backup);
    EXPECT_TRUE(found.make_shortcut);
    EXPECT_FALSE(found.busy);
    EXPECT_EQ(found.screen, engine::Screen::Library);
    EXPECT_FALSE(found.manifest.has_value());

    const engine::SharedState none =
        initial_shared_state(games(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(none.selected_game, engine::GameId::Vellmoor);
    EXPECT_EQ(none.game_folder, "");
    EXPECT_EQ(none.install_method, engine::InstallMethod::PatchExisting)
        << "the base game has no full pack";
}

TEST(Preview, EachRowSetsOnlyItsFields) {
    // Starts from a state with Ostra found, not an empty one, so a row that wrongly resets the
    // game or its folder shows up.
    const engine::SharedState start =
        initial_shared_state(games(std::nullopt, "/g/1", std::nullopt));
    struct Case {
        const char* value;
        engine::GameId game;
        engine::InstallMethod method;
        std::string game_folder;
        engine::Screen screen;
    };
    // options_auto changes the method and the screen but keeps the detected folder, while
    // options_qo replaces the folder too. Success with a capital is no known value, as case
    // counts, and like the empty and the unset value it changes nothing.
    const Case cases[] = {
        {"options_qo", engine::GameId::QuarnOstra, engine::InstallMethod::PatchExisting,
         PREVIEW_GAME_FOLDER, engine::Screen::Options},
        {"options_auto", engine::GameId::Ostra, engine::InstallMethod::FullPack, "/g/1",
         engine::Screen::Options},
        {"Success", engine::GameId::Ostra, engine::InstallMethod::PatchExisting, "/g/1",
         engine::Screen::Library},
        {"", engine::GameId::Ostra, engine::InstallMethod::PatchExisting, "/g/1",
         engine::Screen::Library},
        {nullptr, engine::GameId::Ostra, engine::InstallMethod::PatchExisting, "/g/1",
         engine::Screen::Library},
    };
    for (const Case& c : cases) {
        const engine::StateRef state = engine::make_shared_state(start);
        apply_preview(state, c.value);
        const engine::SharedState s =
            engine::with_state(state, [](engine::SharedState& d) { return d; });
        // A std::string must not be built from a null pointer, so the unset row gets a label of
        // its own.
        const std::string label = c.value != nullptr ? c.value : "(unset)";
        EXPECT_EQ(s.selected_game, c.game) << label;
        EXPECT_EQ(s.install_method, c.method) << label;
        EXPECT_EQ(s.game_folder, c.game_folder) << label;
        EXPECT_EQ(s.screen, c.screen) << label;
        EXPECT_EQ(s.install_folder, start.install_folder) << label;
        EXPECT_FALSE(s.result_folder.has_value()) << label;
    }
}

TEST(Preview, SuccessShowsTheFinishedPageOfGameTwo) {
    const engine::StateRef state = engine::make_shared_state(initial_shared_state({}));
    apply_preview(state, "success");
    const engine::SharedState s =
        engine::with_state(state, [](engine::SharedState& d) { return d; });
    EXPECT_EQ(s.screen, engine::Screen::Finished);
    EXPECT_EQ(s.selected_game, engine::GameId::QuarnOstra);
    EXPECT_EQ(s.result_kind, engine::ResultKind::Installed);
    EXPECT_EQ(s.installed_version, "2.1.4");
    EXPECT_EQ(s.result_folder, fs::path(PREVIEW_RESULT_FOLDER));
    EXPECT_EQ(s.result_message, "Vellmoor Quarn & Ostra a été traduit en français avec succès !");
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.progress, 0.0f);
}

TEST(Preview, UnreadableValueDoesNotTakeTheLock) {
    const engine::StateRef state = engine::make_shared_state(initial_shared_state({}));
    // The test holds the state's mutex while apply_preview runs in another thread, so the call can
    // finish only if it never asks for the lock. The byte C3 opens a two-byte UTF-8 sequence that
    // the bracket cannot complete, which makes the value invalid text.
    std::unique_lock<std::mutex> held(state->mutex);
    auto applied = std::async(std::launch::async, [&] { apply_preview(state, "options\xC3("); });
    EXPECT_EQ(applied.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Released before the final wait: if apply_preview did block on the mutex, it can now finish,
    // and the test fails instead of hanging.
    held.unlock();
    applied.wait();
    EXPECT_EQ(state->data.screen, engine::Screen::Library);
}

TEST(RunOptionsOfStartUp, FixedBorderlessWindowWithTitleIdAndIcon) {
    const RunOptions o = build_run_options(window_icon());
    const WindowSettings& w = o.window_settings;
    EXPECT_EQ(w.title, "Vellmoor Halvane Patcher — Équipe Vellmoor FR");
    EXPECT_EQ(w.app_id, "vellmoor-halvane-patcher");
    ASSERT_NE(w.icon, nullptr);
    EXPECT_EQ(w.icon->width, 128u);
    EXPECT_EQ(w.icon->rgba.size(), 128u * 128u * 4u);
    // Equal smallest, initial and largest sizes fix the window at 1180 by 740.
    for (const auto& size : {w.inner_size, w.min_inner_size, w.max_inner_size}) {
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->x, 1180.0f);
        EXPECT_EQ(size->y, 740.0f);
    }
    EXPECT_EQ(w.resizable, false);
    EXPECT_EQ(w.decorations, false);
    EXPECT_FALSE(w.fullscreen.has_value());
    EXPECT_FALSE(w.visible.has_value());
    EXPECT_TRUE(o.renderer_settings.use_mesh_cache && o.renderer_settings.use_rect_fast_path &&
                o.renderer_settings.use_triangle_shortcuts);
}

TEST(WindowCentring, OffsetsStartAtTheMonitorsOrigin) {
    struct Case {
        int origin, monitor, window, expected;
    };
    // The offset is the origin plus half the spare room: (1920 - 1180) / 2 = 370, or 2290 on a
    // monitor that starts at 1920. One spare pixel halves to 0. A window wider than its monitor
    // starts at the origin, not before it: 1024 - 1180 is negative and gives 0.
    const Case cases[] = {
        {0, 1920, 1180, 370},    {0, 1080, 740, 170},      {0, 1024, 1180, 0},
        {0, 1181, 1180, 0},      {1920, 1920, 1180, 2290}, {-1280, 1280, 1180, -1230},
        {1920, 800, 1180, 1920},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centred_offset(c.origin, c.monitor, c.window), c.expected)
            << c.origin << " " << c.monitor << " " << c.window;
    }
}

TEST(WindowAttributesOfSettings, UnsetFieldsTakeTheLibraryDefaults) {
    const WindowAttributes none = window_attributes(WindowSettings{}, 1.0f);
    EXPECT_EQ(none.title, "Vellmoor Halvane Patcher");
    EXPECT_TRUE(none.resizable);
    EXPECT_TRUE(none.decorations);
    EXPECT_TRUE(none.visible);
    EXPECT_FALSE(none.fullscreen);

    WindowSettings s = build_run_options(nullptr).window_settings;
    // The scale of 2 doubles the logical width: 1180 becomes 2360 pixels.
    const WindowAttributes a = window_attributes(s, 2.0f);
    EXPECT_EQ(a.title, "Vellmoor Halvane Patcher — Équipe Vellmoor FR");
    EXPECT_FALSE(a.resizable);
    EXPECT_FALSE(a.decorations);
    EXPECT_EQ(a.inner_size->x, 2360.0f);
}

// The window system reads icon pixels with straight alpha.
TEST(WindowIcon, PremultipliedColoursAreDividedBackOut) {
    // Each colour is multiplied by 255, divided by alpha and rounded to the nearest: 64 at alpha
    // 128 is 127.5 and gives 128, 43 at alpha 45 gives 244. A pixel with alpha 0 stays all zero,
    // with no division, and an opaque one is unchanged.
    const std::vector<std::uint8_t> premultiplied = {128, 64, 0,   128, 42,  42,  43, 45, 0,  0,
                                                     0,   0,  157, 157, 157, 200, 9,  9,  13, 255};
    const std::vector<std::uint8_t> expected = {255, 128, 0,   128, 238, 238, 244, 45, 0,  0,
                                                0,   0,   200, 200, 200, 200, 9,   9,  13, 255};
    EXPECT_EQ(straight_alpha(premultiplied), expected);
}

}  // namespace
}  // namespace vm::app

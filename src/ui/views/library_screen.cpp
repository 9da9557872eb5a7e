/*
 * Draws the row of game tiles and turns a click into the wizard's next page. show_library_screen
 * centres the row from the available size and has show_game_tiles draw it; the picked index comes
 * back through a reference. The shared state is changed only afterwards, by select_game, so the
 * whole row is drawn before the screen switches.
 */
#include "ui/views/library_screen.h"

#include <algorithm>
#include <string>

#include "engine/detection.h"
#include "engine/text.h"
#include "ui/palette.h"

namespace vm::ui {

using toolkit::Area;
using toolkit::Response;
using toolkit::Sense;
using toolkit::StrokeSide;

namespace {

// One tile per game, a gap between two.
constexpr float ROW_WIDTH = engine::GAME_COUNT * TILE_WIDTH + (engine::GAME_COUNT - 1) * TILE_GAP;

// Shifts the rectangle down by dy, up if negative, and widens it by grow on all four sides: a tile
// of 260 by 390 grown by 3 becomes 266 by 396.
ImRect moved(const ImRect& r, float dy, float grow) {
    return ImRect({r.Min.x - grow, r.Min.y + dy - grow}, {r.Max.x + grow, r.Max.y + dy + grow});
}

}  // namespace

// Three tiles and two gaps make 3 * 260 + 2 * 48 = 876, so a width of 1000 gives a pad of 62. A
// narrower width gives 0 and the row starts at the left edge.
float library_pad(float width) {
    return std::max(0.0f, (width - ROW_WIDTH) / 2);
}

// Centres the tile height plus 24, between limits of 8 and 46: a height of 450 gives 18, 600 would
// give 93 and is held to 46, and 400 would be negative and becomes 8.
float library_top(float height) {
    return std::min(46.0f, std::max(8.0f, (height - (TILE_HEIGHT + 24)) / 2));
}

void show_library_screen(Area& ui, const app::UiApp& app) {
    const float pad = library_pad(ui.available_width());
    ui.space(library_top(ui.available_height()));
    Area row = ui.row(TILE_HEIGHT);
    // NO_PICK lies outside the game indices, so it can share the variable with them.
    std::uint8_t picked = NO_PICK;
    show_game_tiles(row, pad, TILE_GAP, {TILE_WIDTH, TILE_HEIGHT}, picked, app);
    ui.take(row.used());
    if (picked != NO_PICK) {
        select_game(app.shared, static_cast<engine::GameId>(picked));
    }
}

void show_game_tiles(Area& row, float pad, float gap, ImVec2 tile_size, std::uint8_t& picked,
                     const app::UiApp& app) {
    row.space(pad);
    for (const engine::GameId id : engine::ALL_GAMES) {
        const auto game = static_cast<std::uint8_t>(id);
        if (id != engine::ALL_GAMES.front()) {
            row.space(gap);
        }
        // The index in the name gives each tile an identity of its own for hover and click.
        const Response tile =
            row.allocate(tile_size, Sense::Click, "game_tile_" + std::to_string(game));
        if (tile.hovered) {
            toolkit::set_pointing_hand_cursor();
        }
        if (tile.clicked) {
            picked = game;
        }
        const toolkit::Painter painter = row.painter();
        // Only the drawing rises by 3 on hover. The clickable rectangle stays put; if it moved
        // too, a pointer at the lower edge would lose the tile and make it flicker.
        const ImRect visual = tile.hovered ? moved(tile.rect, -3, 0) : tile.rect;
        // The shadow is drawn first so that the cover hides its middle. It follows the raised tile
        // but falls further, 14 instead of 8, and is denser, which makes the tile seem lifted.
        painter.fill_rect(moved(visual, tile.hovered ? 14.0f : 8.0f, 3),
                          faded(SHADOW, tile.hovered ? 175 : 125), 7.0f);
        // A game without a cover texture still gets its shadow, border and click area.
        if (const auto& cover = app.covers[game]) {
            painter.image(cover->id(), visual);
        }
        painter.stroke_rect(visual, 5.0f, tile.hovered ? 2.0f : 1.0f,
                            tile.hovered ? BORDER_BRIGHT : BORDER_DIM, StrokeSide::Outside);
    }
}

void select_game(const engine::StateRef& state, engine::GameId game) {
    engine::with_state(state, [game](engine::SharedState& s) {
        s.selected_game = game;
        // Set on each selection, so a folder typed earlier is replaced by the game's default.
        s.install_folder = engine::path_text(engine::default_install_dir(game));
        const auto& detected = s.detected_games[engine::index_of(game)];
        if (detected) {
            s.game_folder = engine::path_text(*detected);
            s.install_method = engine::InstallMethod::PatchExisting;
        } else {
            // Clearing keeps the previous game's folder from being used for this one. The full
            // pack is preselected only where the game's record offers it; otherwise patching is
            // the sole method.
            s.game_folder.clear();
            s.install_method = engine::game_record(game).full_pack
                                   ? engine::InstallMethod::FullPack
                                   : engine::InstallMethod::PatchExisting;
        }
        // A forced reinstall chosen for another game must not carry over.
        s.force_reinstall = false;
        s.screen = engine::Screen::Options;
    });
}

}  // namespace vm::ui

/*
 * Draws one frame of the running job from a snapshot of the shared state and asks for the next
 * frame itself. The snapshot is taken under one lock, so title, status and bar agree with each
 * other; drawing happens after the lock is released. The bar and the percentage each clamp the
 * same progress value on their own.
 */
#include "ui/views/progress_screen.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/toolkit/repaint.h"
#include "ui/palette.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace vm::ui {

using toolkit::Area;
using toolkit::Flow;
using toolkit::FontFamily;
using toolkit::StrokeSide;

namespace {

constexpr std::string_view RESTORE_TITLE = "RESTAURATION DE LA VERSION ORIGINALE";
constexpr std::string_view PATCH_TITLE = "APPLICATION DE LA TRADUCTION FRANÇAISE";
constexpr std::string_view FULL_PACK_TITLE = "INSTALLATION DU PACK COMPLET EN COURS";
constexpr std::string_view WARNING =
    "Ne fermez pas cette fenêtre pendant le traitement des fichiers.";

// The argument order matters for NaN: std::max returns its first argument when the comparison is
// false, so NaN becomes 0.
float clamp_unit(float p) {
    return std::min(1.0f, std::max(0.0f, p));
}

void draw_progress_bar(Area& column, float p) {
    const ImRect track = column.allocate({PROGRESS_BAR_WIDTH, PROGRESS_BAR_HEIGHT});
    const toolkit::Painter painter = column.painter();
    painter.fill_rect(track, CARD_FILL, 2.0f);
    painter.stroke_rect(track, 2.0f, 1.5f, BORDER_BRIGHT, StrokeSide::Inside);
    // The 6 subtracted in progress_fill_width is this 3 pixel inset on both sides: at p = 1 the
    // fill is 494 wide and ends 3 before the track's right edge.
    const float fill = progress_fill_width(p, track.GetWidth());
    if (fill > 0) {
        painter.fill_rect(
            ImRect({track.Min.x + 3, track.Min.y + 3}, {track.Min.x + 3 + fill, track.Max.y - 3}),
            ACCENT_GOLD, 1.0f);
    }
}

}  // namespace

float progress_fill_width(float p, float track_width) {
    const float unit = clamp_unit(p);
    if (!(unit > 0.005f)) {
        return 0.0f;
    }
    // Small progress stays visible: on a 500 track, 0.006 gives 2.96 and is raised to 4, while 0.4
    // gives 197.6.
    return std::max((track_width - 6) * unit, 4.0f);
}

std::string progress_percent_text(float p) {
    // nearbyint rounds in the default mode, to nearest with ties to even.
    const float percent = std::nearbyint(clamp_unit(p) * 100.0f);
    return std::to_string(static_cast<int>(percent)) + " %";
}

void show_progress_screen(Area& ui, const app::UiApp& app) {
    // The worker's progress comes without user input, so the page has to request its own redraw,
    // here after 0.05 s.
    toolkit::request_repaint_after(0.05);
    struct Copies {
        engine::GameId game;
        float progress;
        std::string status;
        std::string_view title;
    };
    const Copies copy = engine::with_state(app.shared, [](engine::SharedState& s) {
        std::string_view title = RESTORE_TITLE;
        // Restore is tested first because install_method still holds a choice during a restore and
        // would pick the wrong title.
        if (s.job_action != engine::JobAction::Restore) {
            title = s.install_method == engine::InstallMethod::PatchExisting ? PATCH_TITLE
                                                                             : FULL_PACK_TITLE;
        }
        return Copies{s.selected_game, std::max(0.0f, s.progress), s.status_text, title};
    });

    Area card = draw_screen_card(ui, {600, 260}, BORDER_BRIGHT);
    card.space(6);
    game_chip(card, copy.game, 13.0f, TEXT_MUTED);
    card.space(10);
    card.label(copy.title, FontFamily::Proportional, 17.0f, TEXT_BRIGHT);
    card.space(14);
    card.label(copy.status, FontFamily::Proportional, 13.0f, TEXT_MUTED);
    card.space(18);
    draw_progress_bar(card, copy.progress);
    card.space(10);
    card.label(progress_percent_text(copy.progress), FontFamily::Monospace, 13.0f, ACCENT_GOLD);
    card.space(8);
    card.label(WARNING, FontFamily::Proportional, 11.5f, TEXT_DIM);
}

}  // namespace vm::ui

/*
 * Draws the Error page from a copy of the shared state and then carries out at most one of its
 * three actions. The text box is measured before it is drawn, because its height and the need for
 * a scroll bar depend on how the text wraps. The buttons only set flags in ErrorRequests;
 * show_error_screen acts on them once the whole page is laid out.
 */
#include "ui/views/error_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/install_job.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace vm::ui {

using toolkit::Area;
using toolkit::Flow;
using toolkit::FontFamily;

namespace {

// Measuring and drawing share this size; if they differed, the computed heights would not fit the
// drawn text.
constexpr float TEXT_SIZE = 12.5f;

}  // namespace

// Measures first at full width, and again at a narrower one only if the text overflows, since the
// scroll bar then takes room and may cause more line breaks. With a bar of 14, a text 150 high at
// 540 is wrapped again at 526; the view stays at 120 while the content height is the new, possibly
// larger, value. A text 45.5 high gets a view of 46 and no second measurement.
ErrorScrollSize error_scroll_size(std::string_view text, float scrollbar_width) {
    float wrap = ERROR_TEXT_WIDTH;
    float height = toolkit::wrapped_text_height(FontFamily::Proportional, TEXT_SIZE, text, wrap);
    if (height > ERROR_VIEW_MAX_HEIGHT) {
        wrap -= scrollbar_width;
        height = toolkit::wrapped_text_height(FontFamily::Proportional, TEXT_SIZE, text, wrap);
    }
    // The toolkit cuts a scroll area down to whole points: a text of 12.5-point lines would lose
    // the bottom row of its last line's descenders.
    return {std::ceil(std::min(height, ERROR_VIEW_MAX_HEIGHT)), height, wrap};
}

// The 450 covers the three buttons and their gaps, 145 + 10 + 140 + 10 + 140 = 445, with a little
// over. A width of 592 gives a pad of 71; below 450 the buttons start at the left edge.
float error_actions_pad(float width) {
    return std::max(0.0f, (width - 450) / 2);
}

void show_error_scroll(Area& column, std::string_view text) {
    const ErrorScrollSize size = error_scroll_size(text, ImGui::GetStyle().ScrollbarSize);
    // A child window of height 0 would fill the rest of its parent.
    if (size.view_height <= 0) {
        // An item without height still claims the full text width, so the column is as wide as it
        // would be with a text.
        column.allocate({ERROR_TEXT_WIDTH, 0});
        return;
    }
    toolkit::ScrollArea scroll(column, "error_text", {ERROR_TEXT_WIDTH, size.view_height},
                               size.content_height);
    scroll.content().wrapped_label(text, FontFamily::Proportional, TEXT_SIZE, TEXT_BRIGHT);
}

void show_error_actions(Area& row, engine::GameId game, ErrorRequests& requests) {
    row.space(error_actions_pad(row.available_width()));
    if (accent_button(row, "RÉESSAYER", accent_of(game), true, {145, 36}).clicked) {
        requests.retry = true;
    }
    row.space(10);
    if (icon_button(row, "Options", ButtonIcon::Back, {140, 36}).clicked) {
        requests.options = true;
    }
    row.space(10);
    if (icon_button(row, "Bibliothèque", ButtonIcon::Grid, {140, 36}).clicked) {
        requests.library = true;
    }
}

void show_error_screen(Area& ui, const app::UiApp& app) {
    // The text is copied so that drawing happens outside the lock and does not depend on a string
    // that another thread may replace.
    struct Copies {
        engine::GameId game;
        std::string error;
    };
    const Copies copy = engine::with_state(app.shared, [](engine::SharedState& s) {
        return Copies{s.selected_game, s.error_text};
    });
    ErrorRequests requests;

    Area card = draw_screen_card(ui, {640, 350}, ERROR_ACCENT);
    if (app.walk_sprite) {
        card.painter().image(app.walk_sprite->id(), card.allocate({40, 34}));
        card.space(6);
    }
    card.label("UNE ERREUR EST SURVENUE", FontFamily::Proportional, 18.0f, ERROR_ACCENT);
    card.space(10);
    {
        // The enclosing block ends the frame's lifetime before the card is laid out further; the
        // button row must come after it.
        toolkit::Frame frame(card, {PANEL_FILL, 1.0f, BORDER_DIM, 3.0f, 14, 14, 14, 14},
                             ERROR_TEXT_WIDTH, Flow::TopDown, false);
        show_error_scroll(frame.content(), copy.error);
    }
    card.space(18);
    Area actions = card.row(36);
    show_error_actions(actions, copy.game, requests);
    card.take(actions.used());

    // The flags are tested in a fixed order, so one pass leads to one action even if more than one
    // were set.
    if (requests.retry) {
        engine::start_worker(app.shared, engine::JobAction::Install, "Nouvelle tentative...",
                             0.05f);
    } else if (requests.options) {
        // Both ways back change the screen alone, so the selected game, the folders and the method
        // are still there on the next page.
        engine::with_state(app.shared,
                           [](engine::SharedState& s) { s.screen = engine::Screen::Options; });
    } else if (requests.library) {
        engine::with_state(app.shared,
                           [](engine::SharedState& s) { s.screen = engine::Screen::Library; });
    }
}

}  // namespace vm::ui

/*
 * Draws the bars and the central panel around the wizard's pages and chooses the page body from
 * the current screen. Functions lay out their items in the Area they receive; where they open a
 * nested Area for the remaining or right-aligned space, they hand its rectangle back to the parent
 * with take. Control runs from show_central_panel to show_screen, which draws the header with its
 * step indicator and then one page. Nothing is kept between passes: the screen comes in as an
 * argument, and clicks become window commands or opened links at once.
 */
#include "ui/shell.h"

#include <algorithm>
#include <cmath>

#include "app/toolkit/window_commands.h"
#include "engine/dialogs.h"
#include "settings.h"
#include "ui/palette.h"
#include "ui/texts.h"
#include "ui/views/error_screen.h"
#include "ui/views/library_screen.h"
#include "ui/views/options_screen.h"
#include "ui/views/progress_screen.h"
#include "ui/views/success_screen.h"

namespace vm::ui {

using toolkit::Flow;
using toolkit::FontFamily;
using toolkit::Painter;
using toolkit::Response;
using toolkit::Sense;
using toolkit::StrokeSide;

namespace {

// The text is placed by its top-left corner, so half of its measured size is taken off the centre.
// A glyph of 8 by 12 in a 28 by 22 button starts 10 right of and 5 below the button's corner.
void centred_glyph(const Painter& painter, const ImRect& rect, std::string_view glyph, float size) {
    const ImVec2 extent = toolkit::text_size(FontFamily::Monospace, size, glyph);
    const ImVec2 centre = rect.GetCenter();
    painter.text({centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f}, FontFamily::Monospace,
                 size, WHITE, glyph);
}

// text_x leaves room at the left for an icon that the caller draws afterwards into the returned
// rectangle: 26 for the chat icon, 22 for the globe.
Response footer_link(Area& row, std::string_view text, ImVec2 size, float text_x) {
    const Response response = row.allocate(size, Sense::Click, text);
    if (response.hovered) {
        toolkit::set_pointing_hand_cursor();
    }
    const ImRect& r = response.rect;
    // Half of the 12-point text size stands for half the line height, so the text is centred
    // without measuring it.
    row.painter().text({r.Min.x + text_x, r.GetCenter().y - 6.0f}, FontFamily::Proportional, 12.0f,
                       response.hovered ? TEXT_BRIGHT : TEXT_MUTED, text);
    return response;
}

void draw_globe(const Painter& painter, const ImRect& link, ImU32 ink) {
    // The centre is rounded once and every stroke is placed relative to it, which keeps the
    // circle, the axes and the inner outline aligned. The globe spans 2 to 14 points from the
    // link's left edge, clear of the text at 22.
    const ImVec2 c = toolkit::round_point(ImVec2{link.Min.x + 8, link.GetCenter().y});
    painter.circle(c, 6.0f, 1.1f, ink);
    painter.line({c.x - 6, c.y}, {c.x + 6, c.y}, 1.1f, ink);
    painter.line({c.x, c.y - 6}, {c.x, c.y + 6}, 1.1f, ink);
    // A rectangle of 5.5 by 11 with corners rounded by about half its width passes for the globe's
    // meridian.
    painter.stroke_rect(ImRect({c.x - 2.75f, c.y - 5.5f}, {c.x + 2.75f, c.y + 5.5f}), 3.0f, 0.9f,
                        ink, StrokeSide::Inside);
}

}  // namespace

int active_step(engine::Screen screen) {
    switch (screen) {
        case engine::Screen::Library:
            return 0;
        case engine::Screen::Options:
            return 1;
        case engine::Screen::Installing:
            return 2;
        // Success and failure both end the run, so an error lights the fourth step just as a
        // finished installation does.
        case engine::Screen::Finished:
        case engine::Screen::Error:
            return 3;
    }
    // Reached only by a value that no case names; such a screen lights the first step.
    return 0;
}

void show_title_bar(Area& row, const app::OptionalTexture& app_logo) {
    if (app_logo) {
        row.painter().image(app_logo->id(), row.allocate({20, 20}));
        row.space(8);
    }
    row.label("VELLMOOR HALVANE PATCHER", FontFamily::Proportional, 13.5f, TEXT_BRIGHT);
    row.space(6);
    row.label("• TRADUCTION FR", FontFamily::Proportional, 11.0f, TEXT_DIM);
    // The strip fills the row up to the window buttons: 80 points stay free for two buttons of 28,
    // the gap of 4 and the row's spacing. With 500 available it is 420 wide, and the lower limit
    // of 10 keeps it from turning empty or negative in a narrow window.
    const float width = std::max(row.available_width() - 80.0f, 10.0f);
    const Response strip = row.allocate({width, 22}, Sense::Click, "drag_strip");
    // Every pass: the window answers a press from the latest pass's strip.
    toolkit::send_window_command(toolkit::command::DragStrip{strip.rect.Min, strip.rect.Max});
    if (strip.dragged) {
        toolkit::send_window_command(toolkit::command::StartDrag{});
    }
    Area buttons = row.rest(Flow::RightToLeft, true);
    show_window_buttons(buttons);
    row.take(buttons.used());
}

// Expects a right-to-left row: the close button is allocated first and so stands at the right
// edge, with minimise to its left.
void show_window_buttons(Area& row) {
    const Painter painter = row.painter();
    const Response close = row.allocate({28, 22}, Sense::Click, "close_window");
    ImU32 fill = WINDOW_BUTTON_FILL;
    // Pressed is tested before hovered because a button under a held pointer is usually both, and
    // the hover colour would otherwise hide the pressed one.
    if (close.pressed) {
        fill = CLOSE_BUTTON_PRESSED_FILL;
    } else if (close.hovered) {
        fill = CLOSE_BUTTON_HOVERED_FILL;
    }
    painter.fill_rect(close.rect, fill, 3.0f);
    centred_glyph(painter, close.rect, "X", 12.0f);
    if (close.hovered) {
        toolkit::set_pointing_hand_cursor();
    }
    // The command takes effect after the pass, so the rest of the window is still drawn normally.
    if (close.clicked) {
        toolkit::send_window_command(toolkit::command::Close{});
    }

    row.space(4);

    const Response minimise = row.allocate({28, 22}, Sense::Click, "minimise_window");
    painter.fill_rect(minimise.rect,
                      minimise.hovered ? MINIMISE_BUTTON_HOVERED_FILL : WINDOW_BUTTON_FILL, 3.0f);
    centred_glyph(painter, minimise.rect, "-", 14.0f);
    if (minimise.hovered) {
        toolkit::set_pointing_hand_cursor();
    }
    if (minimise.clicked) {
        toolkit::send_window_command(toolkit::command::Minimized{true});
    }
}

void show_footer(Area& row, const app::OptionalTexture& chat_icon) {
    // VM_VERSION is joined to its neighbours as adjacent string literals, so the macro must expand
    // to a quoted literal.
    row.label("Vellmoor Halvane Patcher v" VM_VERSION " • Équipe Vellmoor FR",
              FontFamily::Proportional, 12.0f, TEXT_DIM);
    Area links = row.rest(Flow::RightToLeft, true);
    show_footer_links(links, chat_icon);
    row.take(links.used());
}

// Like the window buttons, the links run from the right: the chat link is outermost and the site
// link follows to its left.
void show_footer_links(Area& row, const app::OptionalTexture& chat_icon) {
    const Response chat = footer_link(row, "Aide & Discord", {118, 20}, 26.0f);
    if (chat_icon) {
        // The 16-point icon sits 2 points from the top of the 20-point link and ends at 20,
        // leaving 6 before the text. Without an icon the text keeps its place.
        const ImVec2 at{chat.rect.Min.x + 4, chat.rect.Min.y + 2};
        row.painter().image(chat_icon->id(), ImRect(at, {at.x + 16, at.y + 16}));
    }
    if (chat.clicked) {
        engine::open_url(settings::CHAT_INVITE_URL);
    }

    row.space(14);

    const Response site = footer_link(row, "Site officiel", {102, 20}, 22.0f);
    // Uses the same hover rule as footer_link, so the globe and its text change colour together.
    draw_globe(row.painter(), site.rect, site.hovered ? TEXT_BRIGHT : TEXT_MUTED);
    if (site.clicked) {
        engine::open_url(settings::WEB_SITE_URL);
    }
}

void show_central_panel(const ImRect& rect, ImDrawList* list, const app::UiApp& app,
                        engine::Screen screen) {
    const Painter painter(list);
    // The plain fill goes first: it shows when there is no background image and lies under the
    // image otherwise.
    painter.fill_rect(rect, CENTRAL_PANEL_FILL);
    if (app.background) {
        painter.image(app.background->id(), rect);
    }
    // The page is inset by 28 at the sides and 16 above and below: a panel of 1000 by 700 leaves
    // 944 by 668.
    Area frame(ImRect({rect.Min.x + 28, rect.Min.y + 16}, {rect.Max.x - 28, rect.Max.y - 16}),
               Flow::TopDown, false, list);
    show_screen(frame, screen, app);
}

// Header and body use the same screen argument, so they agree within a pass even if the shared
// state moves to another screen meanwhile.
void show_screen(Area& area, engine::Screen screen, const app::UiApp& app) {
    Area header = area.row(HEADER_ROW_HEIGHT);
    show_screen_header(header, screen);
    area.take(header.used());
    area.space(8);
    area.separator();
    area.space(12);

    // The body gets whatever height is left, so this must come after the header, the separator and
    // the gaps have been laid out.
    Area page = area.rest(Flow::TopDown, false);
    switch (screen) {
        case engine::Screen::Library:
            show_library_screen(page, app);
            break;
        case engine::Screen::Options:
            show_options_screen(page, app);
            break;
        case engine::Screen::Installing:
            show_progress_screen(page, app);
            break;
        case engine::Screen::Finished:
            show_success_screen(page, app);
            break;
        case engine::Screen::Error:
            show_error_screen(page, app);
            break;
    }
}

void show_screen_header(Area& row, engine::Screen screen) {
    row.label(text_of(SCREEN_TITLES, screen), FontFamily::Proportional, 15.0f,
              screen == engine::Screen::Error ? ERROR_ACCENT : TEXT_BRIGHT);
    Area tail = row.rest(Flow::RightToLeft, true);
    // The indicator has a fixed width of 360 at the right edge. The whole slot is taken below, not
    // just its labels, so the reserved space does not depend on the text widths.
    Area slot = tail.slot({360, 20}, Flow::RightToLeft, true);
    show_step_indicator(slot, screen);
    tail.take(slot.rect());
    row.take(tail.used());
}

void show_step_indicator(Area& slot, engine::Screen screen) {
    // The slot runs right to left, but the steps read left to right, so a second Area with the
    // other direction is laid over the same rectangle.
    Area steps(slot.rect(), Flow::LeftToRight, true, slot.draw_list());
    const int active = active_step(screen);
    for (int step = 0; step < 4; ++step) {
        // Only the current step is lit; steps already passed are as dim as those to come. Four
        // labels get three separators between them.
        steps.label(STEP_LABELS[step], FontFamily::Proportional, 11.5f,
                    step == active ? ACCENT_GOLD : TEXT_DIM);
        if (step < 3) {
            steps.label(STEP_SEPARATOR, FontFamily::Proportional, 11.0f, STEP_SEPARATOR_INK);
        }
    }
}

}  // namespace vm::ui

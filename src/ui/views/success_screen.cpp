/*
 * Shows the outcome of a finished job and offers what to do next. One locked copy of the result
 * feeds the whole frame. Several heights are computed before anything is drawn, because the card
 * and the row inside it need their size up front; the height sums must therefore follow the
 * drawing code. Buttons only set flags in a SuccessRequests, and the single action is carried out
 * at the end, once the layout is complete and without the lock taken for the copy.
 */
#include "ui/views/success_screen.h"

#include <algorithm>

#include "engine/dialogs.h"
#include "engine/text.h"
#include "ui/palette.h"
#include "ui/texts.h"
#include "ui/views/game_launch.h"
#include "ui/widgets.h"

namespace vm::ui {

using toolkit::Area;
using toolkit::Flow;
using toolkit::FontFamily;
using toolkit::Sense;
using toolkit::StrokeSide;

namespace {

// Counted in bytes, not characters. A shortened line is at most 3 + 51 = 54 bytes, so it always
// comes out below this limit.
constexpr std::size_t SHORTEN_FROM = 55;
constexpr std::size_t TAIL_BYTES = 51;
constexpr float ACTION_WIDTH = 148;
constexpr float ACTION_GAP = 12;
constexpr float CARD_WIDTH = 710;
constexpr float CARD_HEIGHT = 420;
constexpr float MESSAGE_SIZE = 12.5f;
const ImVec2 COVER_SLOT{68, 102};
constexpr float DETAILS_SIZE = 12.2f;
constexpr float FOLDER_LINE_SIZE = 11.5f;

bool is_continuation_byte(char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 matches, the lead byte 0xC3 does not.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string shortened_folder_line(std::string_view full) {
    if (full.size() < SHORTEN_FROM) {
        return std::string(full);
    }
    // Cannot wrap below zero, as the size is at least 55 here. The loop then moves the cut forward
    // to a character start: for 60 bytes it begins at 9, and if byte 9 is the second half of an
    // accented letter it moves to 10 and keeps 50 bytes.
    std::size_t start = full.size() - TAIL_BYTES;
    while (start < full.size() && is_continuation_byte(full[start])) {
        ++start;
    }
    return "..." + std::string(full.substr(start));
}

std::string folder_line_text(const std::optional<std::filesystem::path>& folder) {
    return folder ? engine::path_text(*folder) : std::string("Dossier inconnu");
}

float success_actions_pad(float width, int buttons) {
    const float n = static_cast<float>(buttons);
    // There is one gap fewer than buttons. With a width of 600, two buttons take 308 and leave a
    // pad of 146, three take 468 and leave 66; a row too narrow gets 0 instead of a negative pad.
    return std::max(0.0f, (width - (ACTION_WIDTH * n + ACTION_GAP * (n - 1))) / 2);
}

// The version and folder lines are one line each: the height of an empty label.
float result_details_height(float spacing) {
    // Mirrors show_result_details term by term: space, chip, space, version line, space, folder
    // line, with the item spacing after the chip and after the version line. A change to either
    // function needs the same change in the other, or the details are no longer centred against
    // the cover.
    return 6 + GAME_CHIP_HEIGHT + spacing + 6 +
           toolkit::text_size(FontFamily::Proportional, DETAILS_SIZE, "").y + spacing + 8 +
           toolkit::text_size(FontFamily::Monospace, FOLDER_LINE_SIZE, "").y;
}

void show_result_details(Area& column, engine::GameId game, std::string_view version,
                         const std::optional<std::filesystem::path>& folder) {
    column.space(6);
    game_chip(column, game, 15.0f, TEXT_BRIGHT);
    column.space(6);
    column.label(engine::fill_template("Version installée : v{}  ·  {}",
                                       {version, text_of(GAME_CREDITS, game)}),
                 FontFamily::Proportional, DETAILS_SIZE, TEXT_MUTED);
    column.space(8);
    // Kept whole next to the shortened label, since the tooltip shows the full path.
    const std::string full = folder_line_text(folder);
    const ImRect line = column.label(shortened_folder_line(full), FontFamily::Monospace,
                                     FOLDER_LINE_SIZE, TEXT_DIM);
    if (toolkit::sense_rect(line, Sense::Hover, "folder_line").hovered) {
        ImGui::BeginTooltip();
        ImGui::PushFont(toolkit::font(FontFamily::Monospace, FOLDER_LINE_SIZE));
        // Drawn unformatted, so a percent sign in a folder name is not read as a format specifier.
        ImGui::TextUnformatted(full.data(), full.data() + full.size());
        ImGui::PopFont();
        ImGui::EndTooltip();
    }
}

void show_result_card(Area& column, const app::UiApp& app, engine::GameId game,
                      std::string_view version,
                      const std::optional<std::filesystem::path>& folder) {
    // May be empty; the row is then as high as the details alone, and neither the slot nor the gap
    // after it is laid out.
    const auto& cover = app.covers[engine::index_of(game)];
    const float details_height = result_details_height(ImGui::GetStyle().ItemSpacing.y);
    // The cover and the details are centred on the row's centre line.
    Area row = column.row(std::max(cover ? COVER_SLOT.y : 0.0f, details_height));
    if (cover) {
        const ImRect slot = row.allocate(COVER_SLOT);
        row.painter().image(cover->id(), slot);
        row.painter().stroke_rect(slot, 3.0f, 1.0f, BORDER_DIM, StrokeSide::Outside);
        row.space(18);
    }
    Area details = row.slot({row.available_width(), details_height}, Flow::TopDown, false);
    show_result_details(details, game, version, folder);
    // Inner areas report first: row.used() is read for the column only after the row has taken
    // what the details used.
    row.take(details.used());
    column.take(row.used());
}

void show_success_actions(Area& row, engine::ResultKind kind, SuccessRequests& requests) {
    // Must equal the number of buttons drawn below, because the centring pad is computed from it
    // before the first one is placed.
    const int buttons = kind == engine::ResultKind::AlreadyCurrent ? 3 : 2;
    row.space(success_actions_pad(row.available_width(), buttons));
    if (icon_button(row, "Ouvrir le dossier", ButtonIcon::Folder, {ACTION_WIDTH, 36}).clicked) {
        requests.open_folder = true;
    }
    if (kind == engine::ResultKind::AlreadyCurrent) {
        row.space(ACTION_GAP);
        if (icon_button(row, "Réinstaller / Réparer", ButtonIcon::None, {ACTION_WIDTH, 36})
                .clicked) {
            requests.reinstall = true;
        }
    }
    row.space(ACTION_GAP);
    if (icon_button(row, "Bibliothèque", ButtonIcon::Grid, {ACTION_WIDTH, 36}).clicked) {
        requests.library = true;
    }
}

void show_success_screen(Area& ui, const app::UiApp& app) {
    struct Copies {
        engine::GameId game;
        engine::ResultKind kind;
        std::string version;
        std::optional<std::filesystem::path> folder;
        std::string message;
    };
    const Copies copy = engine::with_state(app.shared, [](engine::SharedState& s) {
        return Copies{s.selected_game, s.result_kind, s.installed_version, s.result_folder,
                      s.result_message};
    });
    SuccessRequests requests;

    // A message may carry a second line (extras that could not be fetched, with the download's
    // error and its link): each line is wrapped at the card and centred, never cut off, and the
    // card grows by the lines after the first so that the actions stay inside it.
    const float message_height = toolkit::wrapped_text_height(
        FontFamily::Proportional, MESSAGE_SIZE, copy.message, CARD_WIDTH - 2 * CARD_MARGIN);
    // A measured height of 25 adds 12.5 and makes the card 432.5 high; a height of 12.5 or less
    // leaves it at 420.
    const float extra_lines = std::max(0.0f, message_height - MESSAGE_SIZE);
    Area card = draw_screen_card(ui, {CARD_WIDTH, CARD_HEIGHT + extra_lines}, BORDER_BRIGHT);
    draw_star_icon(card);
    card.space(6);
    card.label(text_of(RESULT_STATUS_LINES, copy.kind), FontFamily::Proportional, 11.0f,
               ACCENT_GOLD);
    card.space(3);
    card.label(text_of(RESULT_TITLES, copy.kind), FontFamily::Proportional, 19.0f, TEXT_BRIGHT);
    card.space(5);
    card.wrapped_label(copy.message, FontFamily::Proportional, MESSAGE_SIZE, TEXT_MUTED);
    card.space(16);
    {
        // The enclosing block ends the frame's lifetime before the card goes on with the space and
        // the launch button.
        toolkit::Frame frame(card, {PANEL_FILL, 1.0f, BORDER_DIM, 4.0f, 18, 18, 14, 14}, 610,
                             Flow::TopDown, false);
        show_result_card(frame.content(), app, copy.game, copy.version, copy.folder);
    }
    card.space(20);
    if (accent_button(card, "LANCER LE JEU MAINTENANT", accent_of(copy.game), true, {320, 42})
            .clicked) {
        requests.launch = true;
    }
    card.space(12);
    Area actions = card.row(36);
    show_success_actions(actions, copy.kind, requests);
    card.take(actions.used());

    // The first request set wins. Launching or opening without a known folder does nothing and
    // does not fall through to the later branches.
    if (requests.launch) {
        if (copy.folder) {
            launch_game(app.shared, copy.game, *copy.folder);
        }
    } else if (requests.open_folder) {
        if (copy.folder) {
            (void)engine::open_folder(*copy.folder);
        }
    } else if (requests.reinstall) {
        // The flag and the screen change in one locked step, so the Options page copies
        // force_reinstall as true on its first frame.
        engine::with_state(app.shared, [](engine::SharedState& s) {
            s.force_reinstall = true;
            s.screen = engine::Screen::Options;
        });
    } else if (requests.library) {
        engine::with_state(app.shared, [](engine::SharedState& s) {
            // Cleared on the way out, so a forced reinstall chosen for this job does not carry
            // over to the next visit of the Options page.
            s.force_reinstall = false;
            s.screen = engine::Screen::Library;
        });
    }
}

}  // namespace vm::ui

/*
 * Turns a label, a size and the caller's state into a rectangle of an Area, a pointer response and
 * the shapes painted there. The clickable controls share one order: allocate the rectangle, choose
 * colours from the response, then paint the fill, the border and the content on top. Nothing is
 * remembered between passes: selection and enabling come in as arguments, clicks go out in the
 * Response, and checkbox writes the caller's flag itself. The heart and the star are text bitmaps
 * drawn by draw_bitmap, while the button icons are lines and rectangles placed around a centre by
 * draw_icon.
 */
#include "ui/widgets.h"

#include <array>

#include "ui/palette.h"
#include "ui/texts.h"

namespace vm::ui {

using toolkit::FontFamily;
using toolkit::Sense;
using toolkit::StrokeSide;

namespace {

// Seven rows of seven cells, an odd number both ways, so the point of the heart has a column of
// its own in the middle.
constexpr std::array<std::string_view, 7> HEART_ICON = {".XX.XX.", "XXXXXXX", "XXXXXXX", "XXXXXXX",
                                                        ".XXXXX.", "..XXX..", "...X..."};

constexpr std::array<std::string_view, 9> STAR_ICON = {"....X....", "....X....", "..X.X.X..",
                                                       "...XXX...", "XXXXXXXXX", "...XXX...",
                                                       "..X.X.X..", "....X....", "....X...."};

// Paints one square of side cell for each 'X' and leaves other characters unpainted, so what lies
// behind shows through. With cell 2, the 'X' at row 0, column 1 covers x from 2 to 4 and y from 0
// to 2, measured from origin. Callers pass a rounded origin and a whole cell size, which keeps the
// edges on whole points.
template <std::size_t N>
void draw_bitmap(const Painter& painter, const std::array<std::string_view, N>& rows, ImVec2 origin,
                 float cell, ImU32 fill) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c] != 'X') {
                continue;
            }
            const ImVec2 min{origin.x + cell * static_cast<float>(c),
                             origin.y + cell * static_cast<float>(r)};
            painter.fill_rect(ImRect(min, {min.x + cell, min.y + cell}), fill);
        }
    }
}

ImRect offset(const ImRect& rect, ImVec2 o) {
    return ImRect({rect.Min.x + o.x, rect.Min.y + o.y}, {rect.Max.x + o.x, rect.Max.y + o.y});
}

// Both corners are given relative to origin, so an icon can be described around (0, 0) and placed
// anywhere.
ImRect rect_of(ImVec2 origin, ImVec2 from, ImVec2 to) {
    return ImRect({origin.x + from.x, origin.y + from.y}, {origin.x + to.x, origin.y + to.y});
}

// The point o is the icon's centre, and the shapes keep within 6 points of it on each axis;
// icon_button's slot for the icon relies on that.
void draw_icon(const Painter& painter, ButtonIcon icon, ImVec2 o, ImU32 ink) {
    switch (icon) {
        case ButtonIcon::None:
            return;
        case ButtonIcon::Back: {
            const ImVec2 tip{o.x - 5, o.y};
            painter.line(tip, {o.x + 5, o.y}, 1.5f, ink);
            painter.line(tip, {o.x - 1, o.y - 4}, 1.5f, ink);
            painter.line(tip, {o.x - 1, o.y + 4}, 1.5f, ink);
            return;
        }
        case ButtonIcon::Grid:
            // Four squares of side 4, starting at -5 and at 1: they cover -5 to -1 and 1 to 5,
            // which leaves a gap of 2 around the centre.
            for (const ImVec2 corner :
                 {ImVec2{-5, -5}, ImVec2{1, -5}, ImVec2{-5, 1}, ImVec2{1, 1}}) {
                painter.stroke_rect(rect_of(o, corner, {corner.x + 4, corner.y + 4}), 1.0f, 1.2f,
                                    ink, StrokeSide::Inside);
            }
            return;
        case ButtonIcon::Folder:
            painter.stroke_rect(rect_of(o, {-6, -3}, {6, 5}), 1.0f, 1.2f, ink, StrokeSide::Inside);
            // The tab ends at -2.5, half a point below the body's top edge at -3, so the two
            // shapes join without a seam.
            painter.fill_rect(rect_of(o, {-6, -5}, {0, -2.5f}), ink, 1.0f);
            return;
        case ButtonIcon::Archive:
            painter.stroke_rect(rect_of(o, {-5, -6}, {5, 6}), 1.0f, 1.2f, ink, StrokeSide::Inside);
            // Bars 1.5 high at steps of 3, so each gap is also 1.5: the first runs from -3.75 to
            // -2.25 and the next starts at -0.75.
            for (const float d : {-3.0f, 0.0f, 3.0f}) {
                painter.fill_rect(rect_of(o, {-1.5f, d - 0.75f}, {1.5f, d + 0.75f}), ink);
            }
            return;
    }
}

}  // namespace

void draw_pixel_heart(const Painter& painter, ImU32 fill, float centre_x, float centre_y) {
    // Seven cells of 2 make 14, so the origin is 7 back from the centre. It is rounded after the
    // subtraction: a centre at 22.4 gives 15.4, drawn from 15.
    draw_bitmap(painter, HEART_ICON, toolkit::round_point(ImVec2{centre_x - 7, centre_y - 7}), 2.0f,
                fill);
}

void draw_star_icon(Area& area) {
    const ImVec2 centre = area.allocate({32, 32}).GetCenter();
    draw_bitmap(area.painter(), STAR_ICON,
                toolkit::round_point(ImVec2{centre.x - 13.5f, centre.y - 13.5f}), 3.0f,
                ACCENT_GOLD);
}

// Reports the click but does not change the selection; the caller passes the new value of selected
// in a later call.
Response option_card(Area& area, std::string_view title, std::string_view subtitle, float width,
                     bool selected, ImU32 accent) {
    const Response response = area.allocate({width, OPTION_CARD_HEIGHT}, Sense::Click, title);
    if (response.hovered) {
        toolkit::set_pointing_hand_cursor();
    }
    const Painter painter = area.painter();
    const ImRect& r = response.rect;
    ImU32 fill = OPTION_CARD_FILL;
    float border = 1.0f;
    ImU32 stroke = BORDER_DIM;
    // Selection is tested first, so a selected card under the pointer keeps its selected colours
    // and only the cursor changes.
    if (selected) {
        fill = OPTION_CARD_SELECTED_FILL;
        border = 1.8f;
        stroke = BORDER_BRIGHT;
    } else if (response.hovered) {
        fill = OPTION_CARD_HOVERED_FILL;
        stroke = OPTION_CARD_HOVERED_STROKE;
    }
    painter.fill_rect(r, fill, 3.0f);
    painter.stroke_rect(r, 3.0f, border, stroke, StrokeSide::Inside);
    const float centre_y = r.GetCenter().y;
    // The heart and the ring share the centre 22 points in, and the text starts at 42 in both
    // states, so selecting a card moves nothing.
    if (selected) {
        draw_pixel_heart(painter, accent, r.Min.x + 22, centre_y);
    } else {
        painter.circle({r.Min.x + 22, centre_y}, 5.0f, 1.2f,
                       response.hovered ? TEXT_MUTED : TEXT_DIM);
    }
    painter.text({r.Min.x + 42, r.Min.y + 8}, FontFamily::Proportional, 13.2f,
                 selected ? TEXT_BRIGHT : OPTION_CARD_TITLE_INK, title);
    painter.text({r.Min.x + 42, r.Min.y + 27}, FontFamily::Proportional, 11.4f, TEXT_MUTED,
                 subtitle);
    return response;
}

void checkbox(Area& area, bool& flag, std::string_view label, bool enabled) {
    // The label is measured first because the clickable rectangle covers it too: 14 for the box, 8
    // of gap, the label and 4 to spare make label_width + 26.
    const float label_width = toolkit::text_size(FontFamily::Proportional, 12.0f, label).x;
    const Response response =
        area.allocate({label_width + 26, 22}, enabled ? Sense::Click : Sense::None, label);
    const bool hovered = enabled && response.hovered;
    if (hovered) {
        toolkit::set_pointing_hand_cursor();
    }
    // Has to stay above the painting, which reads flag for the border, the mark and the ink.
    if (enabled && response.clicked) {
        flag = !flag;
    }
    const Painter painter = area.painter();
    const ImRect& r = response.rect;
    const float centre_y = r.GetCenter().y;
    const ImRect box({r.Min.x, centre_y - 7}, {r.Min.x + 14, centre_y + 7});
    ImU32 fill = CHECKBOX_DISABLED_FILL;
    ImU32 stroke = CHECKBOX_DISABLED_STROKE;
    if (enabled) {
        fill = hovered ? CONTROL_HOVERED_FILL : INSET_FILL;
        stroke = flag ? ACCENT_GOLD : hovered ? BORDER_BRIGHT : BORDER_DIM;
    }
    painter.fill_rect(box, fill, 2.0f);
    painter.stroke_rect(box, 2.0f, 1.2f, stroke, StrokeSide::Inside);
    if (flag) {
        // In the 14-point box the mark runs from (3, 7) down to (5.8, 11) and up to (11.2, 3.2).
        const ImVec2 mark[] = {{box.Min.x + 3, box.GetCenter().y},
                               {box.Min.x + 5.8f, box.Max.y - 3},
                               {box.Max.x - 2.8f, box.Min.y + 3.2f}};
        painter.polyline(mark, 3, 1.8f, enabled ? ACCENT_GOLD : TEXT_DIM);
    }
    ImU32 ink = TEXT_DIM;
    if (enabled) {
        ink = flag || hovered ? TEXT_BRIGHT : TEXT_MUTED;
    }
    painter.text({box.Max.x + 8, centre_y - 6.0f}, FontFamily::Proportional, 12.0f, ink, label);
}

// A disabled button still takes its space but asks for no clicks, and hovered and pressed are
// masked as well, so it keeps one look. An empty accent means no heart and no room kept for it.
Response accent_button(Area& area, std::string_view text, std::optional<ImU32> accent, bool enabled,
                       ImVec2 size) {
    const Response response = area.allocate(size, enabled ? Sense::Click : Sense::None, text);
    const bool hovered = enabled && response.hovered;
    const bool pressed = enabled && response.pressed;
    if (hovered) {
        toolkit::set_pointing_hand_cursor();
    }
    ImU32 fill = BUTTON_DISABLED_FILL;
    float border = 1.6f;
    ImU32 stroke = BUTTON_DISABLED_STROKE;
    ImU32 ink = BUTTON_DISABLED_INK;
    if (enabled) {
        fill = hovered ? BUTTON_HOVERED_FILL : BUTTON_FILL;
        border = hovered ? 2.0f : 1.6f;
        stroke = hovered ? ACCENT_GOLD : BUTTON_STROKE;
        ink = hovered ? ACCENT_GOLD : WHITE;
        // Matters when pressed is set without hovered; under the pointer the fill is already this
        // one.
        if (pressed) {
            fill = BUTTON_HOVERED_FILL;
        }
    }
    // Only the painting drops by a point; the allocated rectangle and the returned response stay
    // where they were.
    const ImRect r = pressed ? offset(response.rect, {0, 1}) : response.rect;
    const Painter painter = area.painter();
    painter.fill_rect(r, fill, 3.0f);
    painter.stroke_rect(r, 3.0f, border, stroke, StrokeSide::Inside);
    const float text_size = size.y < 40 ? 12.5f : 13.5f;
    const float text_width = toolkit::text_size(FontFamily::Proportional, text_size, text).x;
    const float heart_slot = accent ? 22.0f : 0.0f;
    const ImVec2 centre = r.GetCenter();
    // Heart and text are centred as one group. With text 80 wide the group is 102, so it starts 51
    // left of the centre; the heart takes the first 14 points, then come 8 of gap and the text.
    const float start_x = centre.x - (text_width + heart_slot) * 0.5f;
    if (accent) {
        draw_pixel_heart(painter, enabled ? *accent : BUTTON_DISABLED_HEART, start_x + 7, centre.y);
    }
    painter.text({start_x + heart_slot, centre.y - text_size * 0.5f}, FontFamily::Proportional,
                 text_size, ink, text);
    return response;
}

Response icon_button(Area& area, std::string_view text, ButtonIcon icon, ImVec2 size) {
    const Response response = area.allocate(size, Sense::Click, text);
    if (response.hovered) {
        toolkit::set_pointing_hand_cursor();
    }
    const ImRect r = response.pressed ? offset(response.rect, {0, 1}) : response.rect;
    const Painter painter = area.painter();
    painter.fill_rect(r, response.hovered ? CONTROL_HOVERED_FILL : ICON_BUTTON_FILL, 3.0f);
    painter.stroke_rect(r, 3.0f, response.hovered ? 1.4f : 1.0f,
                        response.hovered ? BORDER_BRIGHT : BORDER_DIM, StrokeSide::Inside);
    const ImU32 ink = response.hovered ? TEXT_BRIGHT : TEXT_MUTED;
    constexpr float TEXT_SIZE = 12.2f;
    const float text_width = toolkit::text_size(FontFamily::Proportional, TEXT_SIZE, text).x;
    // The icon is centred 6 points into its slot and reaches at most 6 to each side, which leaves
    // 7 of the 19 before the text.
    const float icon_slot = icon == ButtonIcon::None ? 0.0f : 19.0f;
    const ImVec2 centre = r.GetCenter();
    const float start_x = centre.x - (text_width + icon_slot) * 0.5f;
    draw_icon(painter, icon, toolkit::round_point(ImVec2{start_x + 6, centre.y}), ink);
    painter.text({start_x + icon_slot, centre.y - TEXT_SIZE * 0.5f}, FontFamily::Proportional,
                 TEXT_SIZE, ink, text);
    return response;
}

void game_chip(Area& column, engine::GameId game, float text_size, ImU32 ink) {
    Area row = column.row(GAME_CHIP_HEIGHT, toolkit::Flow::LeftToRight, true);
    const ImRect slot = row.allocate({16, 16});
    draw_pixel_heart(row.painter(), accent_of(game), slot.GetCenter().x, slot.GetCenter().y);
    row.space(6);
    row.label(text_of(GAME_TITLES, game), FontFamily::Proportional, text_size, ink);
    // Comes last, since row.used() covers the heart, the gap and the title only once they are
    // placed.
    column.take(row.used());
}

// The size is the card's outer size, so the returned column is 52 smaller each way: 600 by 400
// leaves 548 by 348.
Area draw_screen_card(Area& area, ImVec2 size, ImU32 stroke) {
    const ImVec2 centre = area.rest(toolkit::Flow::TopDown, true).rect().GetCenter();
    const ImRect card({centre.x - size.x * 0.5f, centre.y - size.y * 0.5f},
                      {centre.x + size.x * 0.5f, centre.y + size.y * 0.5f});
    const Painter painter = area.painter();
    // Painted before the card, which hides its middle: the shadow shows 2 points at each side and
    // 8 below, and nothing above.
    painter.fill_rect(ImRect({card.Min.x - 2, card.Min.y + 4}, {card.Max.x + 2, card.Max.y + 8}),
                      faded(SHADOW, 120), 4.0f);
    painter.fill_rect(card, CARD_FILL, 3.0f);
    painter.stroke_rect(card, 3.0f, 2.0f, stroke, StrokeSide::Inside);
    // Shares the area's draw list, so content put in the column lands on top of the card just
    // painted.
    return Area(ImRect({card.Min.x + CARD_MARGIN, card.Min.y + CARD_MARGIN},
                       {card.Max.x - CARD_MARGIN, card.Max.y - CARD_MARGIN}),
                toolkit::Flow::TopDown, true, area.draw_list());
}

}  // namespace vm::ui

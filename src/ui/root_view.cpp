/*
 * Lays out one frame of the window: a top bar, a bottom bar and the central panel in the space
 * between. It reads the shared state once, then paints each bar before the row that sits on it,
 * since later drawing in the same list covers earlier drawing.
 */
#include "ui/root_view.h"

#include <utility>

#include "app/toolkit/layout.h"
#include "app/toolkit/repaint.h"
#include "ui/palette.h"
#include "ui/shell.h"

namespace vm::ui {

using toolkit::Area;
using toolkit::Flow;
using toolkit::Painter;
using toolkit::StrokeSide;

namespace {

// A bar's fill and stroke, and the separator on the edge that faces the central panel.
void paint_bar(const Painter& painter, const ImRect& bar, bool separator_at_bottom) {
    painter.fill_rect(bar, BAR_FILL);
    painter.stroke_rect(bar, 0.0f, 1.0f, BAR_STROKE, StrokeSide::Inside);
    // The line takes the bar's own last or first pixel row, so it does not reach into the central
    // panel.
    const float y = separator_at_bottom ? bar.Max.y - 1.0f : bar.Min.y;
    painter.fill_rect(ImRect({bar.Min.x, y}, {bar.Max.x, y + 1.0f}),
                      ImGui::GetColorU32(ImGuiCol_Separator));
}

}  // namespace

void show_root_ui(const app::UiApp& app) {
    // Both values are copied out in one call, so the frame works from one pair and keeps no
    // reference into the shared state.
    const auto [busy, screen] = engine::with_state(
        app.shared, [](engine::SharedState& s) { return std::pair(s.busy, s.screen); });
    if (busy) {
        toolkit::request_repaint_after(0.05);
    }

    toolkit::RootWindow root;
    const ImRect window = root.rect();
    ImDrawList* list = root.draw_list();
    const Painter painter(list);

    // The two 7s return as the insets of title_row, which is left with exactly TITLE_ROW_HEIGHT.
    const ImRect top(window.Min, {window.Max.x, window.Min.y + 7 + TITLE_ROW_HEIGHT + 7});
    const ImRect bottom({window.Min.x, window.Max.y - (9 + FOOTER_ROW_HEIGHT + 9)}, window.Max);
    const ImRect central({window.Min.x, top.Max.y}, {window.Max.x, bottom.Min.y});

    paint_bar(painter, top, true);
    Area title_row(ImRect({top.Min.x + 16, top.Min.y + 7}, {top.Max.x - 16, top.Max.y - 7}),
                   Flow::LeftToRight, true, list);
    show_title_bar(title_row, app.app_logo);

    paint_bar(painter, bottom, false);
    Area footer_row(
        ImRect({bottom.Min.x + 24, bottom.Min.y + 9}, {bottom.Max.x - 24, bottom.Max.y - 9}),
        Flow::LeftToRight, true, list);
    show_footer(footer_row, app.chat_icon);

    show_central_panel(central, list, app, screen);
}

}  // namespace vm::ui

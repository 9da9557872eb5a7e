// The widgets and the title bar's controls, drawn headless at known places and driven pass by
// pass as a pointer would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/toolkit/layout.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "ui_harness.h"

namespace vm::ui::testing {
namespace {

using toolkit::event::PointerButton;
using toolkit::event::PointerMoved;

constexpr std::uint32_t GOLD_RGB = 0xF4C84B;

bool near(std::uint32_t actual, std::uint32_t expected, int tolerance = 3) {
    return colour_distance(actual, expected) <= tolerance;
}

// A pass whose root is one top-down area from (100, 100).
class WidgetBench {
  public:
    // The first pass makes the root window, so that the next one can find it under the pointer.
    explicit WidgetBench(std::function<void(toolkit::Area&)> body) : body_(std::move(body)) {
        frame();
    }

    void frame(std::vector<toolkit::InputEvent> events = {}) {
        ui_.gui.frame(
            [this] {
                toolkit::RootWindow root;
                toolkit::Area area(ImRect({100, 100}, {1000, 700}), toolkit::Flow::TopDown, false,
                                   root.draw_list());
                body_(area);
            },
            std::move(events));
    }
    void move(Point p) { frame({PointerMoved{{p.x, p.y}}}); }
    void press() { frame({PointerButton{0, true}}); }
    void release() { frame({PointerButton{0, false}}); }
    std::uint32_t rgb_at(Point p) const { return ui_.rgb_at(p); }
    ImGuiMouseCursor cursor() const { return ui_.gui.last_output().platform.cursor; }

  private:
    UiHarness ui_{{}, false};
    std::function<void(toolkit::Area&)> body_;
};

TEST(Checkbox, ClickDrawsTheNewStateInTheSameFrame) {
    bool flag = false;
    int flips_seen = 0;
    WidgetBench bench([&](toolkit::Area& area) {
        const bool before = flag;
        checkbox(area, flag, "Raccourci Bureau", true);
        flips_seen += before != flag;
    });
    // Box 14 × 14 at (100, 104); its 1.2-point border covers column 100 fully.
    bench.move({107, 111});
    EXPECT_TRUE(near(bench.rgb_at({100, 111}), 0xEEEEF5));  // hovered border
    EXPECT_TRUE(near(bench.rgb_at({106, 106}), 0x1A1A24));  // hovered fill
    EXPECT_EQ(bench.cursor(), ImGuiMouseCursor_Hand);
    bench.press();
    EXPECT_FALSE(flag);
    bench.release();
    EXPECT_TRUE(flag);
    EXPECT_EQ(flips_seen, 1);
    EXPECT_TRUE(near(bench.rgb_at({100, 111}), GOLD_RGB));
}

TEST(Checkbox, DisabledNeitherReactsNorShowsHover) {
    bool flag = true;
    WidgetBench bench(
        [&](toolkit::Area& area) { checkbox(area, flag, "Sauvegarder (.bak)", false); });
    bench.move({107, 111});
    EXPECT_TRUE(near(bench.rgb_at({100, 111}), 0x23232D));
    EXPECT_TRUE(near(bench.rgb_at({104, 106}), 0x0C0C10));
    EXPECT_NE(bench.cursor(), ImGuiMouseCursor_Hand);
    bench.press();
    bench.release();
    EXPECT_TRUE(flag);
}

TEST(Buttons, PressedDrawsOneLowerAndReleaseOutsideIsNoClick) {
    int clicks = 0;
    WidgetBench bench([&](toolkit::Area& area) {
        clicks += accent_button(area, "RÉESSAYER", WHITE, true, {145, 36}).clicked;
        clicks += icon_button(area, "Options", ButtonIcon::Back, {140, 36}).clicked;
    });
    // Accent button 100..136 high, icon button below it from 140.
    bench.move({170, 118});
    EXPECT_TRUE(near(bench.rgb_at({170, 100}), GOLD_RGB));  // hovered 2-point border
    bench.press();
    EXPECT_FALSE(near(bench.rgb_at({170, 100}), GOLD_RGB));
    EXPECT_TRUE(near(bench.rgb_at({170, 101}), GOLD_RGB));
    bench.move({500, 500});
    bench.release();
    EXPECT_EQ(clicks, 0);

    bench.move({170, 158});
    EXPECT_TRUE(near(bench.rgb_at({170, 140}), 0xEEEEF5));  // hovered icon button, 1.4 border
    bench.press();
    EXPECT_TRUE(near(bench.rgb_at({170, 141}), 0xEEEEF5));
    bench.release();
    EXPECT_EQ(clicks, 1);
}

TEST(Buttons, DisabledAccentButtonKeepsItsGreyHeartAndSensesNothing) {
    int clicks = 0;
    WidgetBench bench([&](toolkit::Area& area) {
        clicks +=
            accent_button(area, "APPLIQUER LE PATCH", colour(0xE83E4E), false, {244, 40}).clicked;
    });
    bench.move({222, 120});
    bench.press();
    bench.release();
    EXPECT_EQ(clicks, 0);
    EXPECT_NE(bench.cursor(), ImGuiMouseCursor_Hand);
    EXPECT_TRUE(near(bench.rgb_at({222, 100}), 0x2C2C36));
    // The heart's squares sit left of the centred text: some in #50505C, none in the accent.
    int grey = 0;
    int red = 0;
    for (float y = 110; y < 130; ++y) {
        for (float x = 120; x < 220; ++x) {
            grey += near(bench.rgb_at({x, y}), 0x50505C, 1);
            red += near(bench.rgb_at({x, y}), 0xE83E4E, 20);
        }
    }
    EXPECT_GT(grey, 40);
    EXPECT_EQ(red, 0);
}

TEST(PixelArt, HeartAndStarAreWholePointSquares) {
    WidgetBench bench([&](toolkit::Area& area) {
        // Centre (50.5, 50.5): the origin 43.5 rounds away from zero to 44.
        draw_pixel_heart(area.painter(), colour(0xE83E4E), 50.5f, 50.5f);
        draw_star_icon(area);
    });
    bench.frame();
    // Heart row 0 ".XX.XX.": cells of 2 points from x = 44.
    EXPECT_TRUE(near(bench.rgb_at({44, 44}), 0x000000, 12));
    EXPECT_TRUE(near(bench.rgb_at({46, 44}), 0xE83E4E, 0));
    EXPECT_TRUE(near(bench.rgb_at({49, 45}), 0xE83E4E, 0));
    EXPECT_TRUE(near(bench.rgb_at({50, 44}), 0x000000, 12));
    EXPECT_TRUE(near(bench.rgb_at({50, 56}), 0xE83E4E, 0));  // row 6 "...X..."
    EXPECT_TRUE(near(bench.rgb_at({49, 56}), 0x000000, 12));
    // Star in the 32 × 32 allocation at (100, 100): origin round(116 − 13.5) = 103 (102.5 away
    // from zero), cells of 3; row 4 is full.
    EXPECT_TRUE(near(bench.rgb_at({103, 115}), GOLD_RGB, 0));
    EXPECT_TRUE(near(bench.rgb_at({129, 117}), GOLD_RGB, 0));
    EXPECT_TRUE(near(bench.rgb_at({130, 115}), 0x000000, 12));
    EXPECT_TRUE(near(bench.rgb_at({115, 103}), GOLD_RGB, 0));  // row 0, column 4
    EXPECT_TRUE(near(bench.rgb_at({112, 103}), 0x000000, 12));
}

TEST(OptionCard, SelectionWinsOverHover) {
    bool selected = true;
    WidgetBench bench([&](toolkit::Area& area) {
        option_card(area, "Pack Complet Autonome FR", "Sous-titre", 400, selected, WHITE);
    });
    bench.move({300, 120});
    EXPECT_TRUE(near(bench.rgb_at({300, 100}), 0xEEEEF5));
    EXPECT_TRUE(near(bench.rgb_at({300, 103}), 0x14141D));
    selected = false;
    bench.frame();
    EXPECT_TRUE(near(bench.rgb_at({300, 100}), 0x9494AA));
    EXPECT_TRUE(near(bench.rgb_at({300, 103}), 0x121219));
}

// The title bar: close 1136..1164 and minimise 1096..1124, both y 7..29; the drag strip ends 12
// points before the minimise button.
TEST(TitleBar, WindowButtonColoursAndCommands) {
    UiHarness ui({}, false);
    // The buttons' commands; the strip's rectangle comes with every frame.
    auto commands_of = [&](std::vector<toolkit::InputEvent> events) {
        std::vector<toolkit::WindowCommand> commands = ui.frame_with_commands(std::move(events));
        std::erase_if(commands, [](const toolkit::WindowCommand& c) {
            return std::holds_alternative<toolkit::command::DragStrip>(c);
        });
        return commands;
    };
    ui.frame();
    EXPECT_TRUE(near(ui.rgb_at({1140, 10}), 0x121218));
    commands_of({PointerMoved{{1140, 10}}});
    EXPECT_TRUE(near(ui.rgb_at({1140, 10}), 0xCD2830));
    commands_of({PointerButton{0, true}});
    EXPECT_TRUE(near(ui.rgb_at({1140, 10}), 0x9B1923));
    const auto on_release = commands_of({PointerButton{0, false}});
    ASSERT_EQ(on_release.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<toolkit::command::Close>(on_release[0]));

    commands_of({PointerMoved{{1100, 10}}});
    EXPECT_TRUE(near(ui.rgb_at({1100, 10}), 0x262630));
    commands_of({PointerButton{0, true}});
    EXPECT_TRUE(near(ui.rgb_at({1100, 10}), 0x262630));  // no pressed colour
    const auto minimise = commands_of({PointerButton{0, false}});
    ASSERT_EQ(minimise.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<toolkit::command::Minimized>(minimise[0]));
    EXPECT_TRUE(std::get<toolkit::command::Minimized>(minimise[0]).on);
}

TEST(TitleBar, DragStripStartsADragOnlyWhileDragging) {
    UiHarness ui({}, false);
    auto drags_in = [&](std::vector<toolkit::InputEvent> events) {
        int drags = 0;
        for (const auto& c : ui.frame_with_commands(std::move(events))) {
            drags += std::holds_alternative<toolkit::command::StartDrag>(c);
        }
        return drags;
    };
    // A plain click sends nothing.
    EXPECT_EQ(drags_in({PointerMoved{{600, 18}}}), 0);
    EXPECT_EQ(drags_in({PointerButton{0, true}}), 0);
    EXPECT_EQ(drags_in({PointerButton{0, false}}), 0);
    // Pressed and moved past the threshold: every frame of the drag sends one.
    EXPECT_EQ(drags_in({PointerButton{0, true}}), 0);
    EXPECT_EQ(drags_in({PointerMoved{{640, 20}}}), 1);
    EXPECT_EQ(drags_in({PointerMoved{{700, 22}}}), 1);
    EXPECT_EQ(drags_in({PointerButton{0, false}}), 0);
    // Next to the window buttons the strip has ended.
    EXPECT_EQ(drags_in({PointerMoved{{1090, 18}}}), 0);
    EXPECT_EQ(drags_in({PointerButton{0, true}}), 0);
    EXPECT_EQ(drags_in({PointerMoved{{1060, 18}}}), 0);
    EXPECT_EQ(drags_in({PointerButton{0, false}}), 0);
}

// In a real window a press inside the strip never reaches the pass: the buttons must lie outside.
TEST(TitleBar, EveryFrameSendsTheStripLeftOfTheWindowButtons) {
    UiHarness ui({}, false);
    for (const std::vector<toolkit::InputEvent>& events : {std::vector<toolkit::InputEvent>{},
                                                           {PointerMoved{{1100, 10}}},
                                                           {PointerButton{0, true}},
                                                           {PointerButton{0, false}}}) {
        const auto commands = ui.frame_with_commands(events);
        const auto strip = std::find_if(commands.begin(), commands.end(), [](const auto& c) {
            return std::holds_alternative<toolkit::command::DragStrip>(c);
        });
        ASSERT_NE(strip, commands.end());
        const auto& rect = std::get<toolkit::command::DragStrip>(*strip);
        EXPECT_LT(rect.max.x, 1096.0f);  // the minimise button's left edge
        EXPECT_LE(rect.min.y, 7.0f);
        EXPECT_GE(rect.max.y, 29.0f);
    }
}

}  // namespace
}  // namespace vm::ui::testing

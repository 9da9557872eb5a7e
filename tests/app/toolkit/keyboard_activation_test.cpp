// Widgets that sense clicks, driven from the keyboard alone: the arrows move the focus, and the
// activation keys give the focused widget the click a pointer would.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL_scancode.h>

#include <array>
#include <string>

#include "app/program_fonts.h"
#include "app/toolkit/headless.h"
#include "app/toolkit/key_map.h"
#include "app/toolkit/layout.h"

namespace vm::toolkit {
namespace {

// Two buttons side by side, as a row of the pages lays them out.
struct TwoButtons {
    std::array<int, 2> clicks{};
    void operator()() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int i = 0; i < 2; ++i) {
            const float x = 20.0f + 120.0f * static_cast<float>(i);
            const ImRect rect({x, 20}, {x + 100, 50});
            if (sense_rect(rect, Sense::Click, "button_" + std::to_string(i)).clicked) {
                ++clicks[static_cast<std::size_t>(i)];
            }
        }
        ImGui::End();
    }
};

void tap(HeadlessGui& gui, TwoButtons& root, int key) {
    gui.pass(std::ref(root), {event::Key{key, true, {}}});
    gui.pass(std::ref(root), {event::Key{key, false, {}}});
}

TEST(KeyboardActivation, TheFocusedButtonIsClickedByEachActivationKey) {
    for (const int key : {SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}) {
        SCOPED_TRACE(key);
        HeadlessGui gui{vm::app::program_fonts()};
        TwoButtons root;
        gui.pass(std::ref(root));
        tap(gui, root, SDL_SCANCODE_RIGHT);
        tap(gui, root, SDL_SCANCODE_RIGHT);
        EXPECT_EQ(root.clicks, (std::array<int, 2>{0, 0})) << "moving the focus clicked";
        tap(gui, root, key);
        gui.pass(std::ref(root));
        EXPECT_EQ(root.clicks, (std::array<int, 2>{0, 1}));
    }
}

// A key tapped within one batch still activates, as a click does.
TEST(KeyboardActivation, ActivationTappedWithinOneBatchClicksOnce) {
    HeadlessGui gui{vm::app::program_fonts()};
    TwoButtons root;
    gui.pass(std::ref(root));
    tap(gui, root, SDL_SCANCODE_RIGHT);
    const int space = key_index(ImGuiKey_Space);
    gui.pass(std::ref(root), {event::Key{space, true, {}}, event::Key{space, false, {}}});
    gui.pass(std::ref(root));
    gui.pass(std::ref(root));
    EXPECT_EQ(root.clicks[0] + root.clicks[1], 1);
}

// Pointer users see no focus: after a click no widget is drawn as focused.
TEST(KeyboardActivation, PointerClickShowsNoFocus) {
    HeadlessGui gui{vm::app::program_fonts()};
    TwoButtons root;
    gui.frame(std::ref(root));
    gui.frame(std::ref(root), {event::PointerMoved{{40, 30}}, event::PointerButton{0, true},
                               event::PointerButton{0, false}});
    gui.frame(std::ref(root));
    EXPECT_EQ(root.clicks, (std::array<int, 2>{1, 0}));
    EXPECT_TRUE(gui.context().imgui()->NavDisableHighlight);
}

}  // namespace
}  // namespace vm::toolkit

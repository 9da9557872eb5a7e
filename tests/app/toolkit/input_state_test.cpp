/*
 * Feeds hand-made SDL events to an InputState and checks the pass input it builds from them.
 * on_event tells whether an event was of use and queues its translation; take_input then hands
 * over the queue with the screen size and time, and leaves the queue empty for the next pass. No
 * real window is needed, as the tests pass a null one and give the size in pixels themselves.
 */
#include "app/toolkit/input_state.h"

#include <gtest/gtest.h>

namespace vm::toolkit {
namespace {

SDL_Event key(SDL_Scancode scancode, SDL_Keycode sym, bool down, std::uint16_t mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

TEST(InputState, TranslatesWindowEventsIntoPassEvents) {
    InputState input(nullptr, ROOT_VIEWPORT_ID, 1.0f);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 12;
    button.button.y = 34;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = 1.0f;
    // A flipped wheel reports the opposite sign, so this +1 has to come out as -1.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_MOVED;

    EXPECT_TRUE(input.on_event(button));
    EXPECT_TRUE(input.on_event(wheel));
    // On an AZERTY keyboard the key labelled A sits where QWERTY has Q: shortcuts follow the label.
    EXPECT_TRUE(input.on_event(key(SDL_SCANCODE_Q, SDLK_a, true, KMOD_LCTRL)));
    EXPECT_FALSE(input.on_event(key(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, true)));
    EXPECT_TRUE(input.on_event(leave));
    EXPECT_FALSE(input.on_event(moved));

    const PassInput pass = input.take_input(1180, 740, 1.0f);
    // Four events were accepted but five come out: the button press first yields a pointer move to
    // its own position, (12, 34), so that the click lands there.
    ASSERT_EQ(pass.events.size(), 5u);
    EXPECT_EQ(std::get<event::PointerMoved>(pass.events[0]).position.y, 34.0f);
    EXPECT_EQ(std::get<event::PointerButton>(pass.events[1]).button, 1);
    EXPECT_TRUE(std::get<event::PointerButton>(pass.events[1]).pressed);
    EXPECT_EQ(std::get<event::Wheel>(pass.events[2]).delta.y, -1.0f);
    const auto& a = std::get<event::Key>(pass.events[3]);
    // The physical key was Q; the result is the scancode of A, taken from the key symbol.
    EXPECT_EQ(a.key, SDL_SCANCODE_A);
    EXPECT_TRUE(a.modifiers.ctrl);
    EXPECT_TRUE(std::holds_alternative<event::PointerGone>(pass.events[4]));
    ASSERT_TRUE(pass.screen_size.has_value());
    EXPECT_EQ(pass.screen_size->x, 1180.0f);

    const PassInput next = input.take_input(0, 740, 1.0f);
    EXPECT_TRUE(next.events.empty()) << "events go to one pass only";
    EXPECT_FALSE(next.screen_size.has_value()) << "a window without area has no screen";
    // Equal times are allowed, since the two calls may read the same clock value.
    EXPECT_GE(next.time, pass.time);
}

TEST(InputState, ScreenIsInPoints) {
    InputState input(nullptr, ROOT_VIEWPORT_ID, 2.0f);
    const PassInput pass = input.take_input(2360, 1480, 2.0f);
    EXPECT_EQ(pass.native_pixels_per_point, 2.0f);
    // 2360 pixels at two pixels per point are 1180 points.
    EXPECT_EQ(pass.screen_size->x, 1180.0f);
    EXPECT_EQ(pass.screen_size->y, 740.0f);
}

}  // namespace
}  // namespace vm::toolkit

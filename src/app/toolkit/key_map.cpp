/*
 * Builds one table from ImGui keys to SDL scancodes at compile time and serves it both to single
 * lookups and to ImGui's own KeyMap, so that the two agree.
 */
#include "app/toolkit/key_map.h"

#include <SDL_scancode.h>

#include <array>

namespace vm::toolkit {

namespace {

constexpr std::array<int, ImGuiKey_COUNT> KEY_MAP = [] {
    // Keys not set below stay 0, which is SDL_SCANCODE_UNKNOWN; InputState queues no key event for
    // that code.
    std::array<int, ImGuiKey_COUNT> map{};
    map[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    map[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    map[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    map[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    map[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    map[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    map[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    map[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    map[ImGuiKey_End] = SDL_SCANCODE_END;
    map[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    map[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    map[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    map[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    map[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    map[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    map[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    // The letters of ImGui's text shortcuts. InputState reports letters under these same codes by
    // label, so the match holds on other layouts.
    map[ImGuiKey_A] = SDL_SCANCODE_A;
    map[ImGuiKey_C] = SDL_SCANCODE_C;
    map[ImGuiKey_V] = SDL_SCANCODE_V;
    map[ImGuiKey_X] = SDL_SCANCODE_X;
    map[ImGuiKey_Y] = SDL_SCANCODE_Y;
    map[ImGuiKey_Z] = SDL_SCANCODE_Z;
    return map;
}();

}  // namespace

// The key must lie below ImGuiKey_COUNT, since it indexes the table directly.
int key_index(ImGuiKey key) {
    return KEY_MAP[static_cast<std::size_t>(key)];
}

void install_key_map(ImGuiIO& io) {
    for (int k = 0; k < ImGuiKey_COUNT; ++k) {
        io.KeyMap[k] = KEY_MAP[static_cast<std::size_t>(k)];
    }
}

}  // namespace vm::toolkit

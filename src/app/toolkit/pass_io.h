// What one pass of the GUI context takes in and gives back.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/frame_input.h"
#include "render/texture_store.h"

namespace vm::toolkit {

// The program has one viewport, the window's.
inline constexpr std::uint64_t ROOT_VIEWPORT_ID = 0;

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

namespace event {
// Positions are in points.
struct PointerMoved {
    ImVec2 position;
};
// 0 primary, 1 secondary, 2 middle, 3 and 4 the extra buttons.
struct PointerButton {
    int button = 0;
    bool pressed = false;
};
struct PointerGone {};
// In notches of the wheel: +y scrolls up, +x scrolls left.
struct Wheel {
    ImVec2 delta;
};
// key: an index of ImGuiIO::KeysDown, an SDL scancode (see key_index in input_state.h).
struct Key {
    int key = 0;
    bool pressed = false;
    KeyModifiers modifiers;
};
struct Text {
    std::string text;
};
struct Focus {
    bool focused = false;
};
// Act on the focused text field as its keyboard shortcuts would.
struct Copy {};
struct Cut {};
struct Paste {
    std::string text;
};
}  // namespace event

using InputEvent =
    std::variant<event::PointerMoved, event::PointerButton, event::PointerGone, event::Wheel,
                 event::Key, event::Text, event::Focus, event::Copy, event::Cut, event::Paste>;

struct PassInput {
    // Seconds since an origin of the caller's choosing; each pass must come later than the last.
    double time = 0.0;
    // The drawing area in points, from (0, 0); absent while the window has no area.
    std::optional<ImVec2> screen_size;
    std::uint64_t viewport_id = ROOT_VIEWPORT_ID;
    // Pixels per point of the window (its scale factor).
    float native_pixels_per_point = 1.0f;
    std::vector<InputEvent> events;
    // What the text field's paste shortcut inserts: the input state's own clipboard text.
    std::string clipboard_text;
};

// The area of the focused text field's cursor, in points.
struct ImeArea {
    ImVec2 min;
    ImVec2 max;
    friend bool operator==(const ImeArea& a, const ImeArea& b) {
        return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
    }
};

struct PlatformOutput {
    // Texts copied during the pass, in order; the last one is the clipboard's new text.
    std::vector<std::string> copied_texts;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    // Present while a text field wants text input.
    std::optional<ImeArea> ime;
};

struct TextureChanges {
    // Applied before the frees.
    std::vector<render::TextureUpdate> uploads;
    std::vector<render::TextureId> frees;
};

struct PassOutput {
    PlatformOutput platform;
    // In paint order, in points.
    std::vector<render::ClippedPrimitive> primitives;
    TextureChanges textures;
    float pixels_per_point = 1.0f;
    // Whether the pass had input: events, or a release held back from the pass before.
    bool had_input = false;
};

}  // namespace vm::toolkit

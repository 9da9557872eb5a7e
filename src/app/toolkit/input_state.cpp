/*
 * Queues SDL window events as toolkit input and carries a pass's cursor, copied text and
 * text-input wishes back to SDL. Between passes on_event appends to events_; take_input moves that
 * queue into a PassInput together with the time, the screen size and the clipboard text. After the
 * pass, handle_platform_output stores the last copied text, which the next take_input hands out
 * for pasting. Both directions share pointer_inside_ and applied_cursor_: a leave event forgets
 * the applied cursor, so that the first pass after the pointer returns sets it again.
 */
#include "app/toolkit/input_state.h"

#include <cmath>

namespace vm::toolkit {

namespace {

// SDL's masks join the left and right key, so either Ctrl sets the first flag. The flags go in by
// position: Ctrl, Shift, Alt, GUI.
KeyModifiers modifiers_of(std::uint16_t mod) {
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0,
            (mod & KMOD_GUI) != 0};
}

// Letters by their label, so that the shortcuts follow the keyboard layout; every other key by
// its place.
int key_of(const SDL_Keysym& key) {
    // Letter keycodes and letter scancodes both run from A to Z without gaps, so the offset
    // carries over: 'c' is 2 past 'a' and gives SDL_SCANCODE_C. On an AZERTY keyboard the key
    // labelled A lies at Q's place, yet yields SDL_SCANCODE_A.
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
        return SDL_SCANCODE_A + (key.sym - SDLK_a);
    }
    // Letters outside a to z, as on a Cyrillic layout, also end here, so the key at C's place
    // still counts as C.
    return key.scancode;
}

// ImGui numbers right 1 and middle 2, while SDL puts middle before right, so subtracting one would
// swap them. An unknown button gives nullopt, and on_event then queues nothing.
std::optional<int> button_of(std::uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        case SDL_BUTTON_X2:
            return 4;
        default:
            return std::nullopt;
    }
}

SDL_SystemCursor system_cursor_of(ImGuiMouseCursor cursor) {
    switch (cursor) {
        case ImGuiMouseCursor_TextInput:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case ImGuiMouseCursor_ResizeAll:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case ImGuiMouseCursor_ResizeNS:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case ImGuiMouseCursor_ResizeEW:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case ImGuiMouseCursor_ResizeNESW:
            return SDL_SYSTEM_CURSOR_SIZENESW;
        case ImGuiMouseCursor_ResizeNWSE:
            return SDL_SYSTEM_CURSOR_SIZENWSE;
        case ImGuiMouseCursor_Hand:
            return SDL_SYSTEM_CURSOR_HAND;
        case ImGuiMouseCursor_NotAllowed:
            return SDL_SYSTEM_CURSOR_NO;
        default:
            return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace

// SDL reports an enter event only when the pointer crosses the edge, so a pointer already over the
// window has to be asked for here. start_ is the zero of the pass times.
InputState::InputState(SDL_Window* window, std::uint64_t viewport_id, float native_pixels_per_point)
    : viewport_id_(viewport_id),
      native_pixels_per_point_(native_pixels_per_point),
      start_(std::chrono::steady_clock::now()),
      pointer_inside_(SDL_GetMouseFocus() == window) {}

// The cursors are owned here; shapes that no pass asked for are still null.
InputState::~InputState() {
    for (SDL_Cursor* cursor : cursors_) {
        if (cursor != nullptr) {
            SDL_FreeCursor(cursor);
        }
    }
}

// SDL's window coordinates are the toolkit's points (the zoom is 1).
bool InputState::on_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEMOTION:
            // Motion proves that the pointer is inside, even when no enter event came first.
            pointer_inside_ = true;
            events_.push_back(event::PointerMoved{
                {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const std::optional<int> button = button_of(e.button.button);
            if (!button) {
                return false;
            }
            // The position goes before the button, so that the press lands where the click
            // happened even when no motion event preceded it.
            events_.push_back(event::PointerMoved{
                {static_cast<float>(e.button.x), static_cast<float>(e.button.y)}});
            events_.push_back(event::PointerButton{*button, e.type == SDL_MOUSEBUTTONDOWN});
            return true;
        }
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports its amounts with the opposite sign: 0.5 becomes -0.5, which
            // leaves the toolkit a single convention.
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            events_.push_back(event::Wheel{{e.wheel.preciseX * flip, e.wheel.preciseY * flip}});
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A key without a place is dropped even when its label is a letter.
            if (e.key.keysym.scancode == SDL_SCANCODE_UNKNOWN) {
                return false;
            }
            events_.push_back(event::Key{key_of(e.key.keysym), e.type == SDL_KEYDOWN,
                                         modifiers_of(e.key.keysym.mod)});
            return true;
        case SDL_TEXTINPUT:
            events_.push_back(event::Text{e.text.text});
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_ENTER:
                    pointer_inside_ = true;
                    return true;
                case SDL_WINDOWEVENT_LEAVE:
                    pointer_inside_ = false;
                    // Outside, the cursor belongs to others. Without this reset, a return with the
                    // same shape wanted would look unchanged and would not be applied.
                    applied_cursor_.reset();
                    events_.push_back(event::PointerGone{});
                    return true;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    events_.push_back(event::Focus{e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED});
                    return true;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    // Nothing is queued: the new size reaches the pass through the arguments of
                    // take_input, and true just asks for the repaint.
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

PassInput InputState::take_input(int inner_width_pixels, int inner_height_pixels,
                                 float pixels_per_point) {
    PassInput input;
    input.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // For example, 2360 × 1480 pixels at 2 pixels per point give 1180 × 740 points.
    if (inner_width_pixels > 0 && inner_height_pixels > 0) {
        input.screen_size = ImVec2(static_cast<float>(inner_width_pixels) / pixels_per_point,
                                   static_cast<float>(inner_height_pixels) / pixels_per_point);
    }
    input.viewport_id = viewport_id_;
    input.native_pixels_per_point = native_pixels_per_point_;
    input.events = std::move(events_);
    // A moved-from vector has unspecified contents; clearing it makes sure that no event is
    // delivered twice.
    events_.clear();
    input.clipboard_text = clipboard_text_;
    return input;
}

void InputState::handle_platform_output(const PlatformOutput& output, bool pass_had_input,
                                        float pixels_per_point) {
    // The last of several copies wins; a pass without a copy keeps the earlier text.
    if (!output.copied_texts.empty()) {
        clipboard_text_ = output.copied_texts.back();
    }
    // While the pointer is outside, the wish is not recorded either, so it still counts as a
    // change on return.
    if (pointer_inside_ && applied_cursor_ != output.cursor) {
        applied_cursor_ = output.cursor;
        apply_cursor(output.cursor);
    }
    // SDL is told just on a change, not in each pass.
    const bool allowed = output.ime.has_value();
    if (allowed != text_input_allowed_) {
        text_input_allowed_ = allowed;
        if (allowed) {
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    }
    if (!output.ime) {
        // Forgetting the area makes the next one count as moved, even at the same place.
        ime_area_.reset();
        return;
    }
    if (ime_area_ != output.ime || pass_had_input) {
        ime_area_ = output.ime;
        SDL_Rect rect{static_cast<int>(std::lround(output.ime->min.x * pixels_per_point)),
                      static_cast<int>(std::lround(output.ime->min.y * pixels_per_point)),
                      static_cast<int>(
                          std::lround((output.ime->max.x - output.ime->min.x) * pixels_per_point)),
                      static_cast<int>(
                          std::lround((output.ime->max.y - output.ime->min.y) * pixels_per_point))};
        SDL_SetTextInputRect(&rect);
    }
}

void InputState::apply_cursor(ImGuiMouseCursor cursor) {
    // ImGuiMouseCursor_None is -1, which would turn into a huge index below, so it must leave
    // first.
    if (cursor == ImGuiMouseCursor_None) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    const auto index = static_cast<std::size_t>(cursor);
    // Each shape is created on first use and then kept. If SDL fails, the slot stays null: the
    // previous shape remains, and the next request tries again.
    if (index < cursors_.size() && cursors_[index] == nullptr) {
        cursors_[index] = SDL_CreateSystemCursor(system_cursor_of(cursor));
    }
    if (index < cursors_.size() && cursors_[index] != nullptr) {
        SDL_SetCursor(cursors_[index]);
    }
    // Undoes an earlier hiding by ImGuiMouseCursor_None.
    SDL_ShowCursor(SDL_ENABLE);
}

}  // namespace vm::toolkit

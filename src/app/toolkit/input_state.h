// The toolkit's window-input translator for one SDL window: window events become the pass's
// input events, and the pass's platform output (cursor, input method, copied text) goes back to
// the window. It holds the program's only clipboard: the system clipboard is never touched.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/toolkit/pass_io.h"

namespace vm::toolkit {

class InputState {
  public:
    // native_pixels_per_point: the window's scale factor.
    InputState(SDL_Window* window, std::uint64_t viewport_id, float native_pixels_per_point);
    ~InputState();
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    // Translates one event of the window; true when the toolkit wants a repaint for it.
    bool on_event(const SDL_Event& event);

    // The input of the next pass: seconds since this state was made, the screen in points
    // (absent while a side of the inner size is 0), and the events gathered since the last call.
    PassInput take_input(int inner_width_pixels, int inner_height_pixels, float pixels_per_point);

    // Copied text becomes the clipboard text; the cursor is set when it changed while the
    // pointer is inside; text input is allowed exactly while the pass reports an input-method
    // area, whose rectangle the window gets when it moved or the pass had input.
    void handle_platform_output(const PlatformOutput& output, bool pass_had_input,
                                float pixels_per_point);

    const std::string& clipboard_text() const { return clipboard_text_; }
    float native_pixels_per_point() const { return native_pixels_per_point_; }

  private:
    void apply_cursor(ImGuiMouseCursor cursor);

    std::uint64_t viewport_id_;
    float native_pixels_per_point_;
    std::chrono::steady_clock::time_point start_;
    std::vector<InputEvent> events_;
    std::string clipboard_text_;

    bool pointer_inside_;
    std::optional<ImGuiMouseCursor> applied_cursor_;
    std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors_{};
    bool text_input_allowed_ = false;
    std::optional<ImeArea> ime_area_;
};

}  // namespace vm::toolkit

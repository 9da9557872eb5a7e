// The software frame-buffer presenter over SDL's window surface.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "app/event_loop.h"
#include "app/runner_error.h"
#include "app/window.h"

namespace vm::app {

// The presenter's hold on the event loop's display: X11 (shared memory) or Wayland.
class PresenterContext {
  public:
    static std::variant<PresenterContext, PresenterError> create(const EventLoop& loop);

  private:
    PresenterContext() = default;
};

// A window's frame buffer: 32-bit words, A R G B from the high byte down (B in byte 0), the
// order SDL's X11 surface has and the renderer writes.
class Surface {
  public:
    static std::variant<std::unique_ptr<Surface>, PresenterError> create(
        const PresenterContext& context, WindowRef window);

    // Sizes of at least 1.
    std::optional<PresenterError> resize(std::uint32_t width, std::uint32_t height);
    // width × height words, row y at word y × width.
    std::variant<std::span<std::uint32_t>, PresenterError> buffer();
    std::optional<PresenterError> present();
    // Whether the last present found its surface replaced, after the window's size or its
    // full-screen, visibility or size state changed during the frame, and showed nothing. Never
    // twice in a row: a second such present fails.
    bool frame_dropped() const { return dropped_; }

  private:
    // What SDL's surface depends on: the window's size in pixels and its full-screen,
    // visibility and size states.
    struct WindowState {
        int width = 0;
        int height = 0;
        std::uint32_t flags = 0;
        friend bool operator==(const WindowState&, const WindowState&) = default;
    };

    explicit Surface(WindowRef window) : window_(std::move(window)) {}
    WindowState window_state() const;

    WindowRef window_;
    SDL_Surface* surface_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    // When SDL's surface has another size, pitch or format than the frame: the frame is drawn
    // here and converted into the surface at present.
    bool own_buffer_ = false;
    std::vector<std::uint32_t> buffer_;
    bool dropped_ = false;
    // The window as the frame began (at resize).
    WindowState frame_window_state_;
};

}  // namespace vm::app

// The main window: a shared handle over an SDL window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/toolkit/window_commands.h"

namespace vm::app {

class Window {
  public:
    explicit Window(SDL_Window* window);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl() const { return window_; }
    std::uint32_t id() const { return id_; }

    // Pixels per window unit (1 on X11, the output's scale on Wayland).
    float scale_factor() const;
    // The drawing area in pixels.
    std::pair<int, int> inner_size_pixels() const;

    // A press inside the strip moves the window: the window manager's interactive move, started
    // by SDL's hit test. The window commands of every pass set it (none: no strip). SDL asks the
    // hit test from its event pump, on the main thread, where the passes run too: the strip needs
    // no lock.
    void set_drag_strip(std::optional<toolkit::command::DragStrip> strip);
    const std::optional<toolkit::command::DragStrip>& drag_strip() const { return drag_strip_; }

  private:
    static SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void* data);

    SDL_Window* window_;
    std::uint32_t id_;
    std::optional<toolkit::command::DragStrip> drag_strip_;
};

using WindowRef = std::shared_ptr<Window>;

// Sets the icon from R, G, B, A bytes with straight alpha, as the window system reads icons.
// False when the window library rejects the pixels.
bool set_window_icon(SDL_Window* window, std::span<const std::uint8_t> rgba, std::uint32_t width,
                     std::uint32_t height);

// The bytes with the colour divided back out of alpha.
std::vector<std::uint8_t> straight_alpha(std::span<const std::uint8_t> premultiplied_rgba);

}  // namespace vm::app

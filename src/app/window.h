// The main window: a shared handle over an SDL window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "app/toolkit/gui_context.h"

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

    // A press inside the drag strip that the context's latest pass published moves the window:
    // the window manager's interactive move, started by SDL's hit test.
    void use_drag_strip_of(std::weak_ptr<toolkit::GuiContext> gui);

  private:
    static SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void* data);

    SDL_Window* window_;
    std::uint32_t id_;
    std::weak_ptr<toolkit::GuiContext> drag_source_;
};

using WindowRef = std::shared_ptr<Window>;

// Sets the icon from R, G, B, A bytes with straight alpha, as the window system reads icons.
// False when the window library rejects the pixels.
bool set_window_icon(SDL_Window* window, std::span<const std::uint8_t> rgba, std::uint32_t width,
                     std::uint32_t height);

// The bytes with the colour divided back out of alpha.
std::vector<std::uint8_t> straight_alpha(std::span<const std::uint8_t> premultiplied_rgba);

}  // namespace vm::app

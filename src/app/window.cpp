/*
 * Owns an SDL window from construction to destruction, measures it, and prepares pixels for its
 * icon. The constructor registers the object itself as the hit test's data, so each press SDL asks
 * about is compared with the strip last stored by set_drag_strip. The two free functions hold no
 * state: one undoes premultiplied alpha, the other hands straight-alpha bytes to SDL.
 */
#include "app/window.h"

#include <algorithm>
#include <vector>

namespace vm::app {

Window::Window(SDL_Window* window) : window_(window), id_(SDL_GetWindowID(window)) {
    SDL_SetWindowHitTest(window_, hit_test, this);
}

Window::~Window() {
    // The hit test holds a pointer to this object, so it is detached while the window still
    // exists.
    SDL_SetWindowHitTest(window_, nullptr, nullptr);
    SDL_DestroyWindow(window_);
}

float Window::scale_factor() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const int pw = inner_size_pixels().first;
    // 1600 pixels over 800 units gives 2; a zero width on either side gives 1.
    return w > 0 && pw > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1.0f;
}

std::pair<int, int> Window::inner_size_pixels() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {w, h};
}

void Window::set_drag_strip(std::optional<toolkit::command::DragStrip> strip) {
    drag_strip_ = strip;
}

SDL_HitTestResult Window::hit_test(SDL_Window*, const SDL_Point* point, void* data) {
    const auto& strip = static_cast<const Window*>(data)->drag_strip_;
    if (!strip) {
        return SDL_HITTEST_NORMAL;
    }
    // Window units are points at zoom 1.
    const float x = static_cast<float>(point->x);
    const float y = static_cast<float>(point->y);
    const bool inside =
        x >= strip->min.x && x < strip->max.x && y >= strip->min.y && y < strip->max.y;
    return inside ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

bool set_window_icon(SDL_Window* window, std::span<const std::uint8_t> rgba, std::uint32_t width,
                     std::uint32_t height) {
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) {
        return false;
    }
    // The surface borrows this buffer instead of copying it, so the buffer must outlive the
    // surface.
    std::vector<std::uint8_t> pixels(rgba.begin(), rgba.end());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels.data(), static_cast<int>(width), static_cast<int>(height), 32,
        static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return false;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
    return true;
}

std::vector<std::uint8_t> straight_alpha(std::span<const std::uint8_t> premultiplied_rgba) {
    std::vector<std::uint8_t> out(premultiplied_rgba.begin(), premultiplied_rgba.end());
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. The clamp covers a colour larger than its alpha.
            out[i + k] =
                a == 0 ? 0
                       : static_cast<std::uint8_t>(std::min(255u, (out[i + k] * 255u + a / 2) / a));
        }
    }
    return out;
}

}  // namespace vm::app

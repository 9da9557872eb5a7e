/*
 * Lends out a frame of 32-bit words to draw in and shows it through SDL's window surface. A frame
 * goes through resize, buffer, drawing and present, in that order. resize decides whether the
 * drawing goes straight into SDL's memory or into a buffer of its own, buffer hands out that
 * memory, and present converts it where needed and updates the window. A surface that must be
 * locked stays locked from buffer to present when drawn into directly.
 */
#include "app/presenter.h"

#include <algorithm>
#include <string_view>

namespace vm::app {

namespace {

PresenterError sdl_error() {
    return PresenterError{PresenterError::Kind::Os, SDL_GetError()};
}

// Both formats keep R, G and B in the same bits and differ only in the top byte, so frame words
// can be written to either unconverted.
bool is_frame_format(std::uint32_t format) {
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

}  // namespace

std::variant<PresenterContext, PresenterError> PresenterContext::create(const EventLoop& loop) {
    const char* driver = loop.video_driver();
    const std::string_view name = driver != nullptr ? driver : "";
    if (name != "x11" && name != "wayland") {
        return PresenterError{PresenterError::Kind::UnsupportedDisplay, std::string(name)};
    }
    return PresenterContext();
}

std::variant<std::unique_ptr<Surface>, PresenterError> Surface::create(const PresenterContext&,
                                                                       WindowRef window) {
    std::unique_ptr<Surface> surface(new Surface(std::move(window)));
    // Fetched here so that a window without a surface fails at creation; the frame stays 0 × 0
    // until resize.
    surface->surface_ = SDL_GetWindowSurface(surface->window_->sdl());
    if (surface->surface_ == nullptr) {
        return sdl_error();
    }
    return surface;
}

std::optional<PresenterError> Surface::resize(std::uint32_t width, std::uint32_t height) {
    // SDL makes the surface anew after a size change; asking again picks that one up.
    surface_ = SDL_GetWindowSurface(window_->sdl());
    if (surface_ == nullptr) {
        return sdl_error();
    }
    width_ = width;
    height_ = height;
    // Taken after the fetch: present compares against it to tell a replaced surface from a real
    // failure.
    frame_window_state_ = window_state();
    // Direct drawing needs rows without padding: at width 101 the pitch must be 404 bytes, and
    // with 416 word y × width would miss the start of row y.
    own_buffer_ = static_cast<std::uint32_t>(surface_->w) != width ||
                  static_cast<std::uint32_t>(surface_->h) != height ||
                  static_cast<std::uint32_t>(surface_->pitch) != width * 4 ||
                  !is_frame_format(surface_->format->format);
    if (own_buffer_) {
        buffer_.resize(std::size_t{width} * height);
    } else {
        buffer_ = {};
    }
    return std::nullopt;
}

Surface::WindowState Surface::window_state() const {
    // Other flags, such as input focus, are masked out, so that a focus change during the frame
    // does not pass for a replaced surface.
    constexpr std::uint32_t SURFACE_FLAGS = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP |
                                            SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED |
                                            SDL_WINDOW_MAXIMIZED;
    const auto [width, height] = window_->inner_size_pixels();
    return {width, height, SDL_GetWindowFlags(window_->sdl()) & SURFACE_FLAGS};
}

std::variant<std::span<std::uint32_t>, PresenterError> Surface::buffer() {
    // Null after a failed fetch in resize or present, until a later resize succeeds.
    if (surface_ == nullptr) {
        return PresenterError{PresenterError::Kind::Os, "surface sans taille"};
    }
    if (own_buffer_) {
        return std::span<std::uint32_t>(buffer_);
    }
    if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) {
        return sdl_error();
    }
    return std::span<std::uint32_t>(static_cast<std::uint32_t*>(surface_->pixels),
                                    std::size_t{width_} * height_);
}

std::optional<PresenterError> Surface::present() {
    if (surface_ == nullptr) {
        return PresenterError{PresenterError::Kind::Os, "surface sans taille"};
    }
    // Cleared before the early returns, so that frame_dropped speaks of this present alone.
    const bool dropped_last = dropped_;
    dropped_ = false;
    if (own_buffer_) {
        // A frame 800 wide on a surface 640 wide converts 640 columns; the source pitch stays 3200
        // bytes, so rows still start where they were drawn.
        const int w = std::min(static_cast<int>(width_), surface_->w);
        const int h = std::min(static_cast<int>(height_), surface_->h);
        if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) {
            return sdl_error();
        }
        const int status = SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, buffer_.data(),
                                             static_cast<int>(width_ * 4), surface_->format->format,
                                             surface_->pixels, surface_->pitch);
        // Unlocked before the status is looked at, so a failed conversion does not leave the lock
        // held.
        if (SDL_MUSTLOCK(surface_)) {
            SDL_UnlockSurface(surface_);
        }
        if (status != 0) {
            return sdl_error();
        }
    } else if (SDL_MUSTLOCK(surface_)) {
        SDL_UnlockSurface(surface_);
    }
    if (SDL_UpdateWindowSurface(window_->sdl()) == 0) {
        return std::nullopt;
    }
    // A window command of the pass (full screen, visibility, inner size) may have changed the
    // window, and SDL then dropped the surface this frame was drawn for: the frame is not shown,
    // and the next one draws on the new surface. Any other failure, or a second one in a row,
    // would only repeat: it ends the frames.
    const PresenterError error = sdl_error();
    if (window_state() == frame_window_state_ || dropped_last) {
        return error;
    }
    // SDL has freed the old surface, so the pointer must be replaced even though nothing is drawn
    // now.
    surface_ = SDL_GetWindowSurface(window_->sdl());
    if (surface_ == nullptr) {
        return sdl_error();
    }
    dropped_ = true;
    return std::nullopt;
}

}  // namespace vm::app

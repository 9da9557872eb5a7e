#include "app/main_window.h"

#include <SDL.h>

#include <cmath>

namespace vm::app {

namespace {

int rounded(float v) {
    return static_cast<int>(std::lround(v));
}

std::optional<ImVec2> scaled(const std::optional<ImVec2>& size, float factor) {
    if (!size) {
        return std::nullopt;
    }
    return ImVec2(size->x * factor, size->y * factor);
}

}  // namespace

WindowAttributes window_attributes(const WindowSettings& settings, float zoom_factor) {
    WindowAttributes a;
    a.title = settings.title.value_or(FALLBACK_TITLE);
    a.inner_size = scaled(settings.inner_size, zoom_factor);
    a.min_inner_size = scaled(settings.min_inner_size, zoom_factor);
    a.max_inner_size = scaled(settings.max_inner_size, zoom_factor);
    a.position = scaled(settings.position, zoom_factor);
    a.maximized = settings.maximized.value_or(false);
    a.resizable = settings.resizable.value_or(true);
    a.decorations = settings.decorations.value_or(true);
    a.visible = settings.visible.value_or(true);
    a.fullscreen = settings.fullscreen.value_or(false);
    a.window_level = settings.window_level.value_or(toolkit::WindowLevel::Normal);
    return a;
}

int centred_offset(int monitor_origin, int monitor_size, int window_size) {
    return monitor_origin + std::max(monitor_size - window_size, 0) / 2;
}

std::variant<SuspendedState, RunnerError> create_main_window(StartingState starting,
                                                             EventLoop& loop) {
    // Made resizable (the library's default) and fixed only once it exists.
    const std::optional<bool> resizable = starting.core.options.window_settings.resizable;
    WindowSettings creation = starting.core.options.window_settings;
    creation.resizable.reset();
    const std::string title = starting.core.options.window_settings.title.value_or(FALLBACK_TITLE);
    // The window's name was given to SDL with the event loop, when its video started.
    const WindowAttributes a =
        window_attributes(creation, starting.core.gui_context->zoom_factor());

    Uint32 flags = 0;
    flags |= a.resizable ? SDL_WINDOW_RESIZABLE : 0;
    flags |= a.decorations ? 0 : SDL_WINDOW_BORDERLESS;
    flags |= a.visible ? 0 : SDL_WINDOW_HIDDEN;
    flags |= a.maximized ? SDL_WINDOW_MAXIMIZED : 0;
    flags |= a.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    flags |= a.window_level == toolkit::WindowLevel::AlwaysOnTop ? SDL_WINDOW_ALWAYS_ON_TOP : 0;
    const ImVec2 size = a.inner_size.value_or(ImVec2(800.0f, 600.0f));
    // SDL maps the window at once, and its own default place is centred without keeping the
    // corner on a smaller screen: until the centring below moved it, the window would show
    // partly off screen. It opens where that centring puts it on the first monitor, the one
    // SDL's default picks.
    int created_x = SDL_WINDOWPOS_UNDEFINED;
    int created_y = SDL_WINDOWPOS_UNDEFINED;
    SDL_Rect first_monitor;
    if (SDL_GetDisplayBounds(0, &first_monitor) == 0) {
        created_x = centred_offset(first_monitor.x, first_monitor.w, rounded(size.x));
        created_y = centred_offset(first_monitor.y, first_monitor.h, rounded(size.y));
    }
    SDL_Window* sdl = SDL_CreateWindow(a.title.c_str(), created_x, created_y, rounded(size.x),
                                       rounded(size.y), flags);
    if (sdl == nullptr) {
        return RunnerError{runner_error::CreateWindowOs{OsError{SDL_GetError()}}};
    }
    auto window = std::make_shared<Window>(sdl);
    loop.track_window(window->id());

    // Logical sizes to physical pixels at the window's pixels per point. SDL takes window
    // units, which are pixels divided by the scale factor.
    const float ppp = window->scale_factor() * starting.core.gui_context->zoom_factor();
    const WindowSettings& s = starting.core.options.window_settings;
    auto units = [&](ImVec2 points) {
        const float scale = window->scale_factor();
        return ImVec2(std::round(points.x * ppp) / scale, std::round(points.y * ppp) / scale);
    };
    if (s.inner_size) {
        const ImVec2 u = units(*s.inner_size);
        SDL_SetWindowSize(sdl, rounded(u.x), rounded(u.y));
    }
    if (s.min_inner_size) {
        const ImVec2 u = units(*s.min_inner_size);
        SDL_SetWindowMinimumSize(sdl, rounded(u.x), rounded(u.y));
    }
    if (s.max_inner_size) {
        const ImVec2 u = units(*s.max_inner_size);
        SDL_SetWindowMaximumSize(sdl, rounded(u.x), rounded(u.y));
    }
    if (s.position) {
        const ImVec2 u = units(*s.position);
        SDL_SetWindowPosition(sdl, rounded(u.x), rounded(u.y));
    }
    if (s.maximized.value_or(false)) {
        SDL_MaximizeWindow(sdl);
    }

    SDL_SetWindowTitle(sdl, title.c_str());

    const bool make_resizable = resizable != std::optional<bool>(false);
    SDL_SetWindowResizable(sdl, make_resizable ? SDL_TRUE : SDL_FALSE);
    starting.core.options.window_settings.resizable = make_resizable;

    // Centred on the window's own monitor, whose origin is where it sits on the desktop.
    const int display = SDL_GetWindowDisplayIndex(sdl);
    SDL_Rect monitor;
    if (display >= 0 && SDL_GetDisplayBounds(display, &monitor) == 0) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) {
            top = left = bottom = right = 0;
        }
        const int x = centred_offset(monitor.x, monitor.w, w + left + right);
        const int y = centred_offset(monitor.y, monitor.h, h + top + bottom);
        // SDL places the inner area; the frame sits around it.
        SDL_SetWindowPosition(sdl, x + left, y + top);
    }

    // The icon's colours are premultiplied; window systems read icons with straight alpha.
    if (s.icon && !s.icon->rgba.empty()) {
        set_window_icon(sdl, straight_alpha(s.icon->rgba), s.icon->width, s.icon->height);
    }

    return SuspendedState{std::move(window), std::move(starting.core)};
}

}  // namespace vm::app

#include "app/window_commands.h"

#include <SDL.h>

#include <optional>

#include "app/toolkit/overloaded.h"
#include "app/toolkit/window_commands.h"

namespace vm::app {

namespace {

int units(float points) {
    return static_cast<int>(points + (points < 0 ? -0.5f : 0.5f));
}

void set_fullscreen(SDL_Window* window, bool on) {
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

}  // namespace

void apply_window_commands(UiFrameContext& frame) {
    auto guard = frame.gui_context.lock();
    SDL_Window* w = frame.window.sdl();
    namespace c = toolkit::command;
    std::optional<c::DragStrip> drag_strip;
    for (const toolkit::WindowCommand& command : toolkit::pass_window_commands()) {
        std::visit(
            toolkit::Overloaded{
                [&](const c::Close&) {
                    SDL_HideWindow(w);
                    frame.event_loop.exit();
                },
                [&](const c::Title& t) { SDL_SetWindowTitle(w, t.text.c_str()); },
                [&](const c::DragStrip& strip) { drag_strip = strip; },
                [&](const c::Visible& v) {
                    if (v.on) {
                        frame.visible = true;
                        SDL_ShowWindow(w);
                        set_fullscreen(w, frame.fullscreen);
                    } else {
                        frame.visible = false;
                        set_fullscreen(w, false);
                        SDL_SetWindowMouseGrab(w, SDL_FALSE);
                        SDL_SetRelativeMouseMode(SDL_FALSE);
                        SDL_HideWindow(w);
                    }
                },
                [&](const c::OuterPosition& p) {
                    int top = 0;
                    int left = 0;
                    if (SDL_GetWindowBordersSize(w, &top, &left, nullptr, nullptr) != 0) {
                        top = left = 0;
                    }
                    SDL_SetWindowPosition(w, units(p.point.x) + left, units(p.point.y) + top);
                },
                [&](const c::InnerSize& s) {
                    SDL_SetWindowSize(w, units(s.size.x), units(s.size.y));
                },
                [&](const c::MinInnerSize& s) {
                    SDL_SetWindowMinimumSize(w, units(s.size.x), units(s.size.y));
                },
                [&](const c::MaxInnerSize& s) {
                    SDL_SetWindowMaximumSize(w, units(s.size.x), units(s.size.y));
                },
                [&](const c::Resizable& r) {
                    SDL_SetWindowResizable(w, r.on ? SDL_TRUE : SDL_FALSE);
                },
                [&](const c::Minimized& m) {
                    if (m.on) {
                        SDL_MinimizeWindow(w);
                    } else {
                        SDL_RestoreWindow(w);
                    }
                },
                [&](const c::Maximized& m) {
                    if (m.on) {
                        SDL_MaximizeWindow(w);
                    } else {
                        SDL_RestoreWindow(w);
                    }
                },
                [&](const c::Fullscreen& f) {
                    frame.fullscreen = f.on;
                    if (frame.visible) {
                        set_fullscreen(w, f.on);
                    }
                },
                [&](const c::Decorations& d) {
                    SDL_SetWindowBordered(w, d.on ? SDL_TRUE : SDL_FALSE);
                },
                // SDL 2.26 has no always-on-bottom: such a window is at least not kept on top.
                [&](const c::Level& l) {
                    SDL_SetWindowAlwaysOnTop(
                        w, l.level == toolkit::WindowLevel::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
                },
                // SDL 2.26 cannot take an icon away: without an image the icon stays.
                [&](const c::Icon& i) {
                    if (i.image) {
                        set_window_icon(w, i.image->rgba, i.image->width, i.image->height);
                    }
                },
                [&](const c::Focus&) { SDL_RaiseWindow(w); },
                [&](const c::SetCursorGrab& g) {
                    SDL_SetRelativeMouseMode(g.grab == toolkit::CursorGrab::Locked ? SDL_TRUE
                                                                                   : SDL_FALSE);
                    SDL_SetWindowMouseGrab(
                        w, g.grab == toolkit::CursorGrab::None ? SDL_FALSE : SDL_TRUE);
                },
                [&](const c::CursorVisible& v) { SDL_ShowCursor(v.on ? SDL_ENABLE : SDL_DISABLE); },
                [&](const c::RequestCut&) {
                    frame.pending_events.emplace_back(std::in_place_type<toolkit::event::Cut>);
                },
                [&](const c::RequestCopy&) {
                    frame.pending_events.emplace_back(std::in_place_type<toolkit::event::Copy>);
                },
                [&](const c::RequestPaste&) {
                    frame.pending_events.emplace_back(std::in_place_type<toolkit::event::Paste>,
                                                      frame.input_state.clipboard_text());
                },
                // Start drag: SDL 2.26 cannot start a move on request. The window manager's move
                // began at the press itself, which the hit test of the drag strip answered and
                // which never reached the pass: nothing is left to do. Cancel close, enable
                // buttons and content protection have no effect; transparency, resize increments
                // and the theme do not exist in SDL 2.26; the rest is not used by the program.
                [](const auto&) {},
            },
            command);
    }
    // A pass without a strip leaves the window without one: the latest pass decides.
    frame.window.set_drag_strip(drag_strip);
}

}  // namespace vm::app

// Window commands recorded during a pass for the runner, which applies them at the end of the
// pass's root callback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

namespace vm::toolkit {

enum class WindowLevel : std::uint8_t { Normal, AlwaysOnBottom, AlwaysOnTop };
enum class CursorGrab : std::uint8_t { None, Confined, Locked };
enum class SystemTheme : std::uint8_t { FollowSystem, Light, Dark };

struct IconRgba {
    std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, R G B A, rows top to bottom
    std::uint32_t width = 0;         // pixels
    std::uint32_t height = 0;        // pixels
};

namespace command {
struct Close {};
struct CancelClose {};
struct Title {
    std::string text;
};
struct Transparent {
    bool on;
};
struct Visible {
    bool on;
};
// Sent in every pass in which a drag of the title bar's strip starts or goes on. The window
// itself moves through DragStrip, as SDL 2.26 cannot start a move on request.
struct StartDrag {};
// The title bar's drag strip of this pass, in points: a press inside it starts the window
// manager's interactive move. Sent in every pass that draws the strip; a pass without it leaves
// the window without one.
struct DragStrip {
    ImVec2 min;
    ImVec2 max;
};
struct OuterPosition {
    ImVec2 point;
};  // points
struct InnerSize {
    ImVec2 size;
};  // points
struct MinInnerSize {
    ImVec2 size;
};  // points
struct MaxInnerSize {
    ImVec2 size;
};  // points
struct ResizeIncrements {
    std::optional<ImVec2> size;
};
struct BeginResize {
    std::uint8_t direction;
};
struct Resizable {
    bool on;
};
struct EnableButtons {
    bool close, minimise, maximise;
};
struct Minimized {
    bool on;
};
struct Maximized {
    bool on;
};
struct Fullscreen {
    bool on;
};
struct Decorations {
    bool on;
};
struct Level {
    WindowLevel level;
};
struct Icon {
    std::optional<IconRgba> image;
};
struct ImeRect {};
struct ImeAllowed {
    bool on;
};
struct ImePurpose {};
struct Focus {};
struct RequestUserAttention {};
struct SetTheme {
    SystemTheme theme;
};
struct ContentProtected {
    bool on;
};
struct CursorPosition {
    ImVec2 point;
};
struct SetCursorGrab {
    CursorGrab grab;
};
struct CursorVisible {
    bool on;
};
struct MousePassthrough {
    bool on;
};
struct Screenshot {};
struct RequestCut {};
struct RequestCopy {};
struct RequestPaste {};
}  // namespace command

using WindowCommand = std::variant<
    command::Close, command::CancelClose, command::Title, command::Transparent, command::Visible,
    command::StartDrag, command::DragStrip, command::OuterPosition, command::InnerSize,
    command::MinInnerSize, command::MaxInnerSize, command::ResizeIncrements, command::BeginResize,
    command::Resizable, command::EnableButtons, command::Minimized, command::Maximized,
    command::Fullscreen, command::Decorations, command::Level, command::Icon, command::ImeRect,
    command::ImeAllowed, command::ImePurpose, command::Focus, command::RequestUserAttention,
    command::SetTheme, command::ContentProtected, command::CursorPosition, command::SetCursorGrab,
    command::CursorVisible, command::MousePassthrough, command::Screenshot, command::RequestCut,
    command::RequestCopy, command::RequestPaste>;

// Records a command for the root viewport of the current pass (outside a pass: nothing).
void send_window_command(WindowCommand command);

// The commands recorded so far in the current pass, in the order sent.
const std::vector<WindowCommand>& pass_window_commands();

}  // namespace vm::toolkit

// What can end the runner, and the debug form in which the fatal line prints it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace vm::app {

// An error that the window library reported, with its own message.
struct OsError {
    std::string message;
};

struct EventLoopError {
    enum class Kind {
        // No display server to connect to.
        NotSupported,
        // The process already made its one event loop.
        RecreationAttempt,
        Os,
    };
    Kind kind = Kind::Os;
    std::string message;  // empty for RecreationAttempt
};

struct PresenterError {
    enum class Kind {
        // The display system has no software frame buffer.
        UnsupportedDisplay,
        Os,
    };
    Kind kind = Kind::Os;
    std::string message;
};

// The presenter operations that can fail, as named in Presenter errors.
inline constexpr const char* PRESENTER_CONTEXT_CREATION = "création du contexte d'affichage";
inline constexpr const char* PRESENTER_SURFACE_CREATION = "création de la surface";
inline constexpr const char* PRESENTER_SURFACE_RESIZE = "redimensionnement de la surface";
inline constexpr const char* PRESENTER_BUFFER_ACCESS = "accès au tampon de la surface";
inline constexpr const char* PRESENTER_PRESENT = "présentation du tampon";

struct RunnerError;

namespace runner_error {
struct Presenter {
    PresenterError presenter_error;
    const char* function;
};
struct EventLoop {
    EventLoopError error;
};
struct SuppressedEventLoop {
    EventLoopError event_loop_error;
    std::unique_ptr<RunnerError> suppressed;
};
struct CreateWindowOs {
    OsError error;
};
}  // namespace runner_error

struct RunnerError {
    std::variant<runner_error::Presenter, runner_error::EventLoop,
                 runner_error::SuppressedEventLoop, runner_error::CreateWindowOs>
        value;
};

// The text between double quotes, with backslash escapes for quotes, backslashes and control
// codes.
std::string quoted(std::string_view text);

// Name { field: value, field: value } for named fields, Name(value) for one unnamed field.
std::string debug_form(const OsError& error);
std::string debug_form(const EventLoopError& error);
std::string debug_form(const PresenterError& error);
std::string debug_form(const RunnerError& error);

}  // namespace vm::app

/*
 * Writes errors as one line of text that shows their nesting, for messages and logs alike. Each
 * debug_form wraps the text of the error it holds in its own name, down to the message, which
 * quoted escapes so that quotes and line breaks in it cannot blur the structure. An Os presenter
 * error with message x reads Os(OsError { message: "x" }).
 */
#include "app/runner_error.h"

#include <cstdio>

#include "app/toolkit/overloaded.h"

namespace vm::app {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters below; unsigned, the bytes of UTF-8 text are copied as they are.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // The view has a length, so a zero byte is shown and does not end the text.
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escape[12];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", c);
                    out += escape;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string debug_form(const OsError& error) {
    return "OsError { message: " + quoted(error.message) + " }";
}

std::string debug_form(const EventLoopError& error) {
    switch (error.kind) {
        case EventLoopError::Kind::NotSupported:
            return "NotSupported(" + quoted(error.message) + ")";
        // The message is left out for this kind.
        case EventLoopError::Kind::RecreationAttempt:
            return "RecreationAttempt";
        case EventLoopError::Kind::Os:
            break;
    }
    return "Os(" + debug_form(OsError{error.message}) + ")";
}

std::string debug_form(const PresenterError& error) {
    if (error.kind == PresenterError::Kind::UnsupportedDisplay) {
        return "UnsupportedDisplay(" + quoted(error.message) + ")";
    }
    return "Os(" + debug_form(OsError{error.message}) + ")";
}

std::string debug_form(const RunnerError& error) {
    return std::visit(
        toolkit::Overloaded{
            [](const runner_error::Presenter& e) {
                return "Presenter { presenter_error: " + debug_form(e.presenter_error) +
                       ", function: " + quoted(e.function) + " }";
            },
            [](const runner_error::EventLoop& e) {
                return "EventLoop(" + debug_form(e.error) + ")";
            },
            [](const runner_error::SuppressedEventLoop& e) {
                // Recurses into the inner error, so suppressed must not be null; finish_runner
                // always fills it.
                return "SuppressedEventLoop { event_loop_error: " + debug_form(e.event_loop_error) +
                       ", suppressed: " + debug_form(*e.suppressed) + " }";
            },
            [](const runner_error::CreateWindowOs& e) {
                return "CreateWindowOs(" + debug_form(e.error) + ")";
            },
        },
        error.value);
}

}  // namespace vm::app

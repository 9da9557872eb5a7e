#include "app/display_environment.h"

#include <clocale>
#include <cstdlib>

#include "engine/process.h"

namespace vm::app {

void prepare_display_environment(std::string_view app_id) {
    // X11 converts the window title through the locale: in "C" it would be mojibake.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    engine::set_own_variable("SDL_VIDEO_X11_WMCLASS", app_id);
    engine::set_own_variable("SDL_VIDEO_WAYLAND_WMCLASS", app_id);
    // Without a session bus, libdbus (which SDL's video start opens) would run dbus-launch to
    // start one: a daemon and files in HOME that outlive the program.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        engine::set_own_variable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
}

}  // namespace vm::app

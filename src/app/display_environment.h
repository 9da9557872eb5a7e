// What the window library reads from the environment and the locale when its video starts, set
// while the program still has one thread: glibc lets no thread read the environment or the
// locale while another changes them.
#pragma once

#include <string_view>

namespace vm::app {

// The window's class and instance (X11) and application id (Wayland) are app_id; the X11 title
// is converted through a UTF-8 locale. Without a session bus, none is launched. No child process
// inherits these variables.
void prepare_display_environment(std::string_view app_id);

}  // namespace vm::app

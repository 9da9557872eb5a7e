/*
 * Passes viewport commands and the drag strip to the current GUI context, and reads the recorded
 * commands back from it. With no current context, sends are dropped and reads give an empty list.
 */
#include "app/toolkit/viewport_commands.h"

#include "app/toolkit/gui_context.h"

namespace vm::toolkit {

void send_viewport_command(ViewportCommand command) {
    if (GuiContext* gui = GuiContext::current()) {
        gui->push_viewport_command(std::move(command));
    }
}

const std::vector<ViewportCommand>& pass_viewport_commands() {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<ViewportCommand> none;
    GuiContext* gui = GuiContext::current();
    return gui != nullptr ? gui->viewport_commands() : none;
}

void publish_drag_strip(ImVec2 min, ImVec2 max) {
    if (GuiContext* gui = GuiContext::current()) {
        gui->set_drag_strip(min, max);
    }
}

}  // namespace vm::toolkit

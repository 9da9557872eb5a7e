/*
 * Records window commands in the current GUI context and reads them back. Without a context,
 * sending does nothing and reading yields a shared empty list that outlives the call.
 */
#include "app/toolkit/window_commands.h"

#include "app/toolkit/gui_context.h"

namespace vm::toolkit {

void send_window_command(WindowCommand command) {
    if (GuiContext* gui = GuiContext::current()) {
        gui->push_window_command(std::move(command));
    }
}

const std::vector<WindowCommand>& pass_window_commands() {
    static const std::vector<WindowCommand> none;
    GuiContext* gui = GuiContext::current();
    return gui != nullptr ? gui->window_commands() : none;
}

}  // namespace vm::toolkit

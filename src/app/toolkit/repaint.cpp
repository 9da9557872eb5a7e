/*
 * Forwards a repaint delay in seconds to the current GUI context, if any.
 */
#include "app/toolkit/repaint.h"

#include "app/toolkit/gui_context.h"

namespace vm::toolkit {

void request_repaint_after(double delay_seconds) {
    if (GuiContext* gui = GuiContext::current()) {
        gui->request_repaint(delay_seconds);
    }
}

}  // namespace vm::toolkit

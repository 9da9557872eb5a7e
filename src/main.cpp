// The program's entry, where the runner and the wizard meet: the runner draws the wizard's root
// view every frame. No command-line argument is read.
#include "app/start_up.h"
#include "ui/root_view.h"

int main() {
    return vm::app::run_program(vm::ui::show_root_ui);
}

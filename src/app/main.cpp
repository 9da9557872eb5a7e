// The program's entry: no command-line argument is read.
#include "app/start_up.h"

int main() {
    return vm::app::run_program();
}

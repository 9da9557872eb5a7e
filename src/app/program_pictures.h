// The program's own pictures: its embedded ones, as the build decoded them.
#pragma once

#include "app/ui_pictures.h"

namespace vm::app {

UiPictures program_pictures();

}  // namespace vm::app

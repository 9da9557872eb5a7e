// Scenes of the wizard's pages: the real root view with the program's fonts, style and pictures
// over a fixed shared state, passed through the toolkit layer headless. Their meshes and uploads
// depend on the state and the pointer alone: no clock is read, and the passes run in a private
// working folder, so that the one game folder a page sees is a relative path, drawn the same on
// every machine.
#pragma once

#include <vector>

#include "golden/imgui_scenes.h"

namespace vm::golden {

// The five pages, each in a typical state, and the Library with the pointer over a tile.
std::vector<GoldenScene> wizard_scenes();

}  // namespace vm::golden

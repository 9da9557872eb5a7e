// ImGui's named keys as indices of ImGuiIO::KeysDown: SDL scancodes, the letters taken by the
// key's label rather than its place, so that Ctrl+A selects all on any keyboard layout.
#pragma once

#include <imgui.h>

namespace vm::toolkit {

// The KeysDown index that ImGui reads for the named key.
int key_index(ImGuiKey key);

// Fills io.KeyMap.
void install_key_map(ImGuiIO& io);

}  // namespace vm::toolkit

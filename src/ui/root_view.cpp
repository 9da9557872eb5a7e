#include "ui/root_view.h"

#include <imgui.h>

namespace vm::ui {

// Until the wizard's pages exist: the central panel's fill over the whole window.
void show_root_ui(const app::UiApp&) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        viewport->Pos, {viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y},
        IM_COL32(0x09, 0x09, 0x0D, 0xFF));
}

}  // namespace vm::ui

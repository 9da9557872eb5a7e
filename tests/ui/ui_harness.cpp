#include "ui_harness.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/render_state.h"
#include "ui/root_view.h"

namespace vm::ui::testing {

UiHarness::UiHarness(SharedState initial, bool pictures, ImVec2 screen)
    : gui(screen), state(make_shared_state(std::move(initial))) {
    if (pictures) {
        app = app::load_ui_app(gui.context(), state);
    } else {
        app.shared = state;
    }
}

const toolkit::HeadlessFrame& UiHarness::frame(std::vector<toolkit::InputEvent> events) {
    return gui.frame([this] { show_root_ui(app); }, std::move(events));
}

std::vector<toolkit::ViewportCommand> UiHarness::frame_with_commands(
    std::vector<toolkit::InputEvent> events) {
    return gui.frame_with_commands([this] { show_root_ui(app); }, std::move(events));
}

void UiHarness::move(Point p) {
    frame({toolkit::event::PointerMoved{{p.x, p.y}}});
}

void UiHarness::press() {
    frame({toolkit::event::PointerButton{0, true}});
}

void UiHarness::release() {
    frame({toolkit::event::PointerButton{0, false}});
}

void UiHarness::click(Point p) {
    move(p);
    press();
    release();
}

std::uint32_t UiHarness::rgb_at(Point p) const {
    return gui.last_frame().at(static_cast<std::uint64_t>(p.x), static_cast<std::uint64_t>(p.y)) &
           0xFFFFFF;
}

void UiHarness::save(const std::string& name) const {
    const std::filesystem::path folder = std::filesystem::path(VM_BINARY_DIR) / "ui_screenshots";
    std::filesystem::create_directories(folder);
    toolkit::write_png(gui.last_frame(), (folder / (name + ".png")).string());
}

int colour_distance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d =
            std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        worst = std::max(worst, d);
    }
    return worst;
}

}  // namespace vm::ui::testing

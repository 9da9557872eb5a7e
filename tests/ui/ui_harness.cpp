#include "ui_harness.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/embedded_assets.h"
#include "app/webp_decode.h"
#include "ui/root_view.h"

namespace vm::ui::testing {

namespace {

app::OptionalTexture load_picture(toolkit::GuiContext& gui, const app::EmbeddedTexture& row) {
    const std::optional<app::ColorImage> image = app::decode_webp(row.bytes);
    if (!image) {
        return std::nullopt;
    }
    render::TextureImage texels;
    texels.width = image->width;
    texels.height = image->height;
    texels.pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    for (std::size_t i = 0; i < texels.pixels.size(); ++i) {
        const std::uint8_t* p = &image->rgba[i * 4];
        texels.pixels[i] = static_cast<std::uint32_t>(p[0]) | (std::uint32_t{p[1]} << 8) |
                           (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    }
    const std::uint8_t filter = row.nearest ? render::FILTER_NEAREST : render::FILTER_LINEAR;
    return gui.load_texture(row.key, std::move(texels),
                            render::SamplingOptions{filter, filter, render::WRAP_CLAMP, 2});
}

}  // namespace

UiHarness::UiHarness(SharedState initial, bool pictures, ImVec2 screen)
    : gui(screen), state(make_shared_state(std::move(initial))) {
    app.shared = state;
    if (!pictures) {
        return;
    }
    const auto& rows = app::EMBEDDED_TEXTURES;
    auto load = [&](std::size_t i) { return load_picture(gui.context(), rows[i]); };
    app.background = load(0);
    for (std::size_t g = 0; g < 3; ++g) {
        app.covers[g] = load(1 + g);
        app.banners[g] = load(4 + g);
    }
    app.walk_sprite = load(7);
    app.chat_icon = load(8);
    app.app_logo = load(9);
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

// Passes of a GuiContext without any window, drawn by the software renderer into a frame
// buffer: for tests of pages and widgets, and for screenshots.
//
//     vm::toolkit::HeadlessGui gui{fonts};              // these fonts, program style, 1180 × 740
//     gui.frame([] { ImGui::Text("Bonjour"); });         // a pass, drawn
//     gui.frame(root, {vm::toolkit::event::PointerMoved{{40, 12}},
//                      vm::toolkit::event::PointerButton{0, true}});
//     std::uint32_t word = gui.last_frame().at(40, 12);  // 0xAARRGGBB, premultiplied
//     vm::toolkit::write_png(gui.last_frame(), "/tmp/page.png");
//
// Textures: gui.context().load_texture(...); the program's ten pictures in a UiApp:
// vm::app::load_ui_app(gui.context(), vm::app::program_pictures(), shared) in
// app/render_state.h (link vm_app). Window commands sent in a pass are readable inside it
// through pass_window_commands(); frame_with_commands keeps them for after the pass. Repaint
// requests: set a callback with gui.context().set_repaint_callback. Text copied in a pass is
// gui.clipboard_text() afterwards.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/toolkit/gui_context.h"
#include "app/toolkit/pass_io.h"
#include "app/toolkit/window_commands.h"
#include "render/software_renderer.h"

namespace vm::toolkit {

// Words as the window shows them: A in bits 24-31, R in 16-23, G in 8-15, B in 0-7,
// premultiplied; row y starts at word y × width.
struct HeadlessFrame {
    std::vector<std::uint32_t> pixels;
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return pixels[y * width + x]; }
};

class HeadlessGui {
  public:
    // A context with these fonts (the program's: app/program_fonts.h) and the program's style;
    // a screen of the given size in points, drawn at pixels_per_point.
    explicit HeadlessGui(const FontSource& fonts, ImVec2 screen_points = ImVec2(1180.0f, 740.0f),
                         float pixels_per_point = 1.0f);

    GuiContext& context() { return *context_; }
    render::SoftwareRenderer& renderer() { return renderer_; }

    // One pass with these events; the time advances by 1/60 s per pass. The clipboard is the
    // headless one: the last text copied in a pass is what the next paste shortcut inserts.
    PassOutput pass(const std::function<void()>& root, std::vector<InputEvent> events = {});

    // The output drawn into a frame cleared to 0; its texture changes go to the renderer first.
    const HeadlessFrame& render(const PassOutput& output);

    // pass, then render.
    const HeadlessFrame& frame(const std::function<void()>& root,
                               std::vector<InputEvent> events = {});

    // frame, also returning the window commands that the pass sent.
    std::vector<WindowCommand> frame_with_commands(const std::function<void()>& root,
                                                   std::vector<InputEvent> events = {});

    const HeadlessFrame& last_frame() const { return frame_; }
    const PassOutput& last_output() const { return output_; }
    const std::string& clipboard_text() const { return clipboard_; }

  private:
    GuiContextRef context_;
    render::SoftwareRenderer renderer_;
    ImVec2 screen_;
    float pixels_per_point_;
    double time_ = 0.0;
    std::string clipboard_;
    PassOutput output_;
    HeadlessFrame frame_;
};

// The frame as an opaque picture (premultiplied colours over black). False when the file
// cannot be written.
bool write_png(const HeadlessFrame& frame, const std::string& path);
bool write_ppm(const HeadlessFrame& frame, const std::string& path);

}  // namespace vm::toolkit

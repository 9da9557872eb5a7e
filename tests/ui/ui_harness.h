// The wizard drawn headless: the real root view, toolkit layer and software renderer, with the
// program's pictures, a shared state of the test's own, and a pointer driven pass by pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_fonts.h"
#include "app/toolkit/headless.h"
#include "app/toolkit/layout.h"
#include "app/ui_app.h"
#include "engine/shared_state.h"

namespace vm::ui::testing {

struct Point {
    float x;
    float y;
};

class UiHarness {
  public:
    explicit UiHarness(engine::SharedState initial = {}, bool pictures = true,
                       ImVec2 screen = ImVec2(1180.0f, 740.0f));

    // One pass of the root view, rendered.
    const toolkit::HeadlessFrame& frame(std::vector<toolkit::InputEvent> events = {});
    std::vector<toolkit::WindowCommand> frame_with_commands(
        std::vector<toolkit::InputEvent> events = {});

    // A pass per step, as a hand would: the pointer arrives, presses, releases.
    void move(Point p);
    void press();
    void release();
    void click(Point p);

    // The frame's colour at a point of the screen, 0xRRGGBB.
    std::uint32_t rgb_at(Point p) const;
    // Saved as ui_screenshots/<name>.png under the build folder.
    void save(const std::string& name) const;

    // The context goes last: the pictures' handles are released into its texture manager.
    toolkit::HeadlessGui gui{vm::app::program_fonts()};
    engine::StateRef state;
    app::UiApp app;
};

// How far apart two 0xRRGGBB colours are: the largest channel difference.
int colour_distance(std::uint32_t a, std::uint32_t b);

// A text as a page draws it: font, size and colours (0xRRGGBB) of the text and of the opaque
// fill behind it.
struct TextLook {
    toolkit::FontFamily family;
    float size;
    std::uint32_t ink;
    std::uint32_t background;
};

// Whether the last frame shows the text somewhere in region, pixel for pixel as the text alone
// is drawn over its background, with a margin of background around it (so a longer text that
// starts with it does not count).
bool shows_text(const UiHarness& ui, const ImRect& region, std::string_view text,
                const TextLook& look);

}  // namespace vm::ui::testing

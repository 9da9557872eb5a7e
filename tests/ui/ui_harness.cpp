/*
 * Runs the wizard's root view without a window and reads back the pixels it produced. Each pass
 * goes through the headless gui, which keeps the last frame; colour reads, saving and text search
 * all work on that frame, so a pass must come before them. Text search draws the wanted text alone
 * in a second, small gui, keeps the resulting pixels as a patch, and slides that patch over a
 * region of the page until every pixel agrees within a small tolerance.
 */
#include "ui_harness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>

#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/render_state.h"
#include "ui/root_view.h"

namespace vm::ui::testing {

// The gui must exist before the body runs, since loading the pictures needs its context. Without
// pictures only the shared state is wired into the app, which keeps the same StateRef as the test.
UiHarness::UiHarness(engine::SharedState initial, bool pictures, ImVec2 screen)
    : gui(app::program_fonts(), screen), state(engine::make_shared_state(std::move(initial))) {
    if (pictures) {
        app = app::load_ui_app(gui.context(), app::program_pictures(), state);
    } else {
        app.shared = state;
    }
}

const toolkit::HeadlessFrame& UiHarness::frame(std::vector<toolkit::InputEvent> events) {
    return gui.frame([this] { show_root_ui(app); }, std::move(events));
}

std::vector<toolkit::WindowCommand> UiHarness::frame_with_commands(
    std::vector<toolkit::InputEvent> events) {
    return gui.frame_with_commands([this] { show_root_ui(app); }, std::move(events));
}

void UiHarness::move(Point p) {
    frame({toolkit::event::PointerMoved{{p.x, p.y}}});
}

// Carries no position, so the press lands wherever the last move left the pointer.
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

// Coordinates are truncated to a whole pixel, so 10.9 reads column 10; they must lie inside the
// frame. The mask drops the top byte to leave 0xRRGGBB.
std::uint32_t UiHarness::rgb_at(Point p) const {
    return gui.last_frame().at(static_cast<std::uint64_t>(p.x), static_cast<std::uint64_t>(p.y)) &
           0xFFFFFF;
}

void UiHarness::save(const std::string& name) const {
    const std::filesystem::path folder = std::filesystem::path(VM_BINARY_DIR) / "ui_screenshots";
    std::filesystem::create_directories(folder);
    toolkit::write_png(gui.last_frame(), (folder / (name + ".png")).string());
}

// Compares the three low bytes one by one and ignores the top one. 0x102030 against 0x132830
// differs by 3, 8 and 0, so the result is 8.
int colour_distance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d =
            std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        worst = std::max(worst, d);
    }
    return worst;
}

namespace {

struct Pixel {
    std::uint64_t x;
    std::uint64_t y;
    std::uint32_t rgb;
};

// The text drawn alone at a whole position: its pixels and those of a margin around them, the
// ones that differ from the background first.
std::vector<Pixel> draw_patch(toolkit::HeadlessGui& gui, std::string_view text,
                              const TextLook& look) {
    constexpr std::uint64_t MARGIN = 2;
    const toolkit::HeadlessFrame& frame = gui.frame([&] {
        const toolkit::RootWindow root;
        const toolkit::Painter painter(root.draw_list());
        // The fill covers the whole frame, so any pixel that is not exactly the background belongs
        // to the text, faint smoothed edges included.
        painter.fill_rect(root.rect(), toolkit::colour(look.background));
        // Starting at 16, 16 leaves room for the margin above and to the left. The text must also
        // end short of the right and bottom edges by the margin, as the loops below do not clamp
        // to the frame.
        painter.text({16, 16}, look.family, look.size, toolkit::colour(look.ink), text);
    });
    std::uint64_t x0 = frame.width;
    std::uint64_t y0 = frame.height;
    std::uint64_t x1 = 0;
    std::uint64_t y1 = 0;
    for (std::uint64_t y = 0; y < frame.height; ++y) {
        for (std::uint64_t x = 0; x < frame.width; ++x) {
            if ((frame.at(x, y) & 0xFFFFFF) != look.background) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    std::vector<Pixel> lit;
    std::vector<Pixel> margin;
    // The bounds never moved: the text is empty or its ink equals the background. The empty patch
    // makes shows_text answer false.
    if (x0 > x1) {
        return lit;
    }
    for (std::uint64_t y = y0 - MARGIN; y <= y1 + MARGIN; ++y) {
        for (std::uint64_t x = x0 - MARGIN; x <= x1 + MARGIN; ++x) {
            // Positions are counted from the margin's corner: with x0 at 16, column 14 becomes 0
            // and the first lit column becomes 2.
            const Pixel p{x - (x0 - MARGIN), y - (y0 - MARGIN), frame.at(x, y) & 0xFFFFFF};
            (p.rgb == look.background ? margin : lit).push_back(p);
        }
    }
    lit.insert(lit.end(), margin.begin(), margin.end());
    return lit;
}

// Drawn once per look in a test program: a context of its own is slow to make.
const std::vector<Pixel>& text_patch(std::string_view text, const TextLook& look) {
    using Key = std::tuple<std::string, toolkit::FontFamily, float, std::uint32_t, std::uint32_t>;
    static std::map<Key, std::vector<Pixel>> patches;
    // The key owns a copy of the text, as the caller's view may not outlive the call.
    const Key key{std::string(text), look.family, look.size, look.ink, look.background};
    auto it = patches.find(key);
    if (it == patches.end()) {
        static toolkit::HeadlessGui gui(vm::app::program_fonts(), ImVec2(720, 64));
        // Map entries stay put when others are added, so references returned earlier remain valid.
        it = patches.emplace(key, draw_patch(gui, text, look)).first;
    }
    return it->second;
}

}  // namespace

bool shows_text(const UiHarness& ui, const ImRect& region, std::string_view text,
                const TextLook& look) {
    // Off by a unit where the page's coordinates round differently from the patch's.
    constexpr int TOLERANCE = 4;
    const std::vector<Pixel>& patch = text_patch(text, look);
    if (patch.empty()) {
        return false;
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    for (const Pixel& p : patch) {
        width = std::max(width, p.x + 1);
        height = std::max(height, p.y + 1);
    }
    const toolkit::HeadlessFrame& frame = ui.gui.last_frame();
    // Negative edges are raised to zero first, because converting a negative float to an unsigned
    // type is undefined.
    const auto left = static_cast<std::uint64_t>(std::max(0.0f, region.Min.x));
    const auto top = static_cast<std::uint64_t>(std::max(0.0f, region.Min.y));
    const std::uint64_t right = std::min(frame.width, static_cast<std::uint64_t>(region.Max.x));
    const std::uint64_t bottom = std::min(frame.height, static_cast<std::uint64_t>(region.Max.y));
    // Adding the size, not subtracting it from the edge, avoids unsigned wrap-around when the
    // patch is larger than the region. A patch 44 wide in columns 10 to 60 is tried at x from 10
    // to 16; its margin must fit in the region too.
    for (std::uint64_t y = top; y + height <= bottom; ++y) {
        for (std::uint64_t x = left; x + width <= right; ++x) {
            // Lit pixels come first in the patch, so a plain stretch of background is usually
            // rejected at the first comparison.
            const bool same = std::all_of(patch.begin(), patch.end(), [&](const Pixel& p) {
                return colour_distance(frame.at(x + p.x, y + p.y) & 0xFFFFFF, p.rgb) <= TOLERANCE;
            });
            if (same) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace vm::ui::testing

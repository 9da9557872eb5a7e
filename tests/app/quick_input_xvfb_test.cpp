// Input that reaches the program in one batch, press and release together (xdotool's click and
// key, a touchpad tap, a quick key), acts at once: its result is on screen without any further
// event. The program under openbox, the pointer left where the click was.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "patcher_process.h"
#include "x_session.h"

namespace vm::app {
namespace {

using test::PatcherProcess;
using test::XSession;

bool near(std::uint32_t rgb, std::uint32_t want, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((rgb >> shift) & 0xFF);
        const int b = static_cast<int>((want >> shift) & 0xFF);
        if (a - b > tolerance || b - a > tolerance) {
            return false;
        }
    }
    return true;
}

// The Library's tile frames, at the left edge of the first and the third tile.
bool on_library(const test::Capture& shot) {
    return near(shot.at(151, 300), 0x2A2A36, 6) && near(shot.at(783, 300), 0x2A2A36, 6);
}

// The Options page's banner heart, in the accent of its game; the game, or none.
std::optional<int> options_game(const test::Capture& shot) {
    constexpr std::array<std::uint32_t, 3> ACCENTS = {0xE83E4E, 0xEEC852, 0xEB5C5C};
    for (int game = 0; game < 3; ++game) {
        if (near(shot.at(379, 209), ACCENTS[static_cast<std::size_t>(game)], 2)) {
            return game;
        }
    }
    return std::nullopt;
}

class QuickInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        id = patcher.window(x);
        ASSERT_FALSE(id.empty()) << patcher.describe(x);
        ASSERT_TRUE(test::wait_until([&] {
            const std::optional<test::Capture> shot = test::capture_window(x, id);
            return shot && on_library(*shot);
        })) << "the Library page was not drawn";
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_TRUE(x.tool(all).status.success());
    }

    // The game of the Options page once it shows within the limit: the result of the input,
    // with nothing else happening on the display.
    std::optional<int> options_shown_within(std::chrono::milliseconds limit) {
        std::optional<int> game;
        test::wait_until(
            [&] {
                const std::optional<test::Capture> shot = test::capture_window(x, id);
                game = shot ? options_game(*shot) : std::nullopt;
                return game.has_value();
            },
            limit);
        return game;
    }

    XSession x{1920, 1080, true};
    PatcherProcess patcher{{"DISPLAY=" + x.display()}};
    std::string id;
};

TEST_F(QuickInput, ClickOnATileShowsItsOptionsPageWithThePointerStill) {
    xdotool({"mousemove", "--window", id, "598", "342"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"click", "1"});
    EXPECT_EQ(options_shown_within(std::chrono::seconds(2)), 1)
        << "the click on the second tile did not show its Options page";
}

TEST_F(QuickInput, QuickReturnOnTheFocusedButtonActsAtOnce) {
    // The pointer outside the window. The first arrow puts the keyboard focus on the first
    // button of the title bar, the minimise button; it is pressed and let go as a person does.
    xdotool({"mousemove", "0", "0"});
    xdotool({"keydown", "Right"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    xdotool({"keyup", "Right"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", "Return"});
    EXPECT_TRUE(test::wait_until(
        [&] {
            return x.tool({"xprop", "-id", id, "WM_STATE"}).out.find("Iconic") !=
                   std::string::npos;
        },
        std::chrono::seconds(2)))
        << "Return on the focused minimise button did not minimise the window";
}

}  // namespace
}  // namespace vm::app

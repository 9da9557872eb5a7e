// The program under Xvfb, with a window manager and without: what the window system sees, the
// first frame, and the ways the program ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/render_state.h"
#include "app/start_up.h"
#include "app/toolkit/headless.h"
#include "engine/scoped_env.h"
#include "patcher_process.h"
#include "ui/root_view.h"
#include "x_session.h"

namespace vm::app {
namespace {

using test::PatcherProcess;
using test::XSession;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The root view drawn headless for a program that found no game, as the window should show it
// with the pointer where the X server has it (the window system reports it when the window maps,
// and the page shows hover looks).
toolkit::HeadlessFrame expected_frame(const std::filesystem::path& home, ImVec2 pointer) {
    const test::ScopedEnv scoped_home("HOME", home.string());
    toolkit::HeadlessGui gui(vm::app::program_fonts(), {1180, 740});
    const UiApp app = load_ui_app(gui.context(), program_pictures(),
                                  engine::make_shared_state(initial_shared_state({})));
    gui.frame([&] { vm::ui::show_root_ui(app); }, {toolkit::event::PointerMoved{pointer}});
    return gui.frame([&] { vm::ui::show_root_ui(app); });
}

// "KEY=value" lines of an xdotool --shell answer.
int shell_value(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size() + 1);
}

// The pointer relative to the window's top-left corner, in pixels.
ImVec2 pointer_in_window(const XSession& x, const std::string& id) {
    const std::string pointer = x.tool({"xdotool", "getmouselocation", "--shell"}).out;
    const std::string window = x.tool({"xdotool", "getwindowgeometry", "--shell", id}).out;
    return ImVec2(static_cast<float>(shell_value(pointer, "X") - shell_value(window, "X")),
                  static_cast<float>(shell_value(pointer, "Y") - shell_value(window, "Y")));
}

// The share of the window's pixels equal to the frame's, colour channels in the frame's order.
double match(const test::Capture& window, const toolkit::HeadlessFrame& frame, bool swap_rb) {
    if (window.width != static_cast<int>(frame.width) ||
        window.height != static_cast<int>(frame.height)) {
        return 0.0;
    }
    std::size_t same = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            std::uint32_t want =
                frame.at(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)) & 0xFFFFFFu;
            if (swap_rb) {
                want = (want & 0x00FF00u) | (want >> 16) | ((want & 0xFFu) << 16);
            }
            same += window.at(x, y) == want;
        }
    }
    return static_cast<double>(same) / (static_cast<double>(window.width) * window.height);
}

std::string maps_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProgramWindow : public ::testing::TestWithParam<bool> {};

TEST_P(ProgramWindow, NamedFixedUndecoratedCentredAndDrawnWithoutInput) {
    const bool window_manager = GetParam();
    XSession x(1920, 1080, window_manager);
    ASSERT_TRUE(x.ok());
    PatcherProcess patcher({"DISPLAY=" + x.display()});
    ASSERT_TRUE(patcher.started());
    const std::string id = patcher.window(x);
    ASSERT_FALSE(id.empty()) << patcher.describe(x);

    // The first frame comes without any input.
    const toolkit::HeadlessFrame expected =
        expected_frame(patcher.home(), pointer_in_window(x, id));
    std::optional<test::Capture> shown;
    const bool drawn = test::wait_until([&] {
        shown = test::capture_window(x, id);
        return shown && match(*shown, expected, false) > 0.95;
    });
    ASSERT_TRUE(drawn) << "the window does not show the root view: "
                       << (shown ? match(*shown, expected, false) : -1.0) << " of it\n"
                       << patcher.describe(x);
    EXPECT_LT(match(*shown, expected, true), 0.5) << "red and blue swapped";

    const std::string props = x.tool({"xprop", "-id", id}).out;
    EXPECT_TRUE(contains(props,
                         "_NET_WM_NAME(UTF8_STRING) = \"Vellmoor Halvane Patcher — "
                         "Équipe Vellmoor FR\"\n"))
        << props;
    EXPECT_TRUE(contains(props,
                         "WM_CLASS(STRING) = \"vellmoor-halvane-patcher\", "
                         "\"vellmoor-halvane-patcher\"\n"));
    EXPECT_TRUE(contains(props, "program specified minimum size: 1180 by 740"));
    EXPECT_TRUE(contains(props, "program specified maximum size: 1180 by 740"));
    EXPECT_TRUE(contains(props, "_NET_WM_ICON(CARDINAL)"));
    if (window_manager) {
        // Decorations field of the Motif hints off, and the window manager drew no frame.
        EXPECT_TRUE(contains(props, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0,")) << props;
        EXPECT_TRUE(contains(props, "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"));
    } else {
        // Without the Motif atom on a bare server SDL marks the window transient for the root.
        EXPECT_TRUE(contains(props, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0,") ||
                    contains(props, "WM_TRANSIENT_FOR(WINDOW)"))
            << props;
    }

    const std::string info = x.tool({"xwininfo", "-id", id}).out;
    EXPECT_TRUE(contains(info, "Absolute upper-left X:  370\n")) << info;
    EXPECT_TRUE(contains(info, "Absolute upper-left Y:  170\n")) << info;
    EXPECT_TRUE(contains(info, "Width: 1180\n") && contains(info, "Height: 740\n")) << info;

    // The frame buffer is X11 shared memory: no OpenGL anywhere in the process.
    const std::string maps = maps_of(patcher.pid());
    for (const char* gl : {"libGL.", "libGLX", "libEGL", "libGLES", "libOpenGL", "_dri.so"}) {
        EXPECT_FALSE(contains(maps, gl)) << gl;
    }

    ::kill(patcher.pid(), SIGTERM);
    const std::optional<engine::ExitStatus> status = patcher.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
    EXPECT_EQ(status->code(), 0);
    EXPECT_EQ(patcher.stderr_text(), "");
    EXPECT_TRUE(test::folder_is_empty(patcher.home()));
    EXPECT_TRUE(test::folder_is_empty(patcher.cwd())) << "a file was left in the working folder";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ProgramWindow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "BareServer"; });

TEST(ProgramWindowPlacement, ScreenSmallerThanTheWindowPutsItAtTheOrigin) {
    XSession x(1024, 600, false);
    ASSERT_TRUE(x.ok());
    PatcherProcess patcher({"DISPLAY=" + x.display()});
    const std::string id = patcher.window(x);
    ASSERT_FALSE(id.empty()) << patcher.describe(x);
    const std::string info = x.tool({"xwininfo", "-id", id}).out;
    EXPECT_TRUE(contains(info, "Absolute upper-left X:  0\n")) << info;
    EXPECT_TRUE(contains(info, "Absolute upper-left Y:  0\n")) << info;
}

TEST(ProgramClose, WindowManagerCloseEndsWithStatusZero) {
    XSession x(1920, 1080, true);
    ASSERT_TRUE(x.ok());
    PatcherProcess patcher({"DISPLAY=" + x.display()});
    const std::string id = patcher.window(x);
    ASSERT_FALSE(id.empty()) << patcher.describe(x);
    EXPECT_TRUE(x.tool({"wmctrl", "-i", "-c", id}).status.success());
    const std::optional<engine::ExitStatus> status = patcher.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << "the close did not end the program";
    EXPECT_EQ(status->code(), 0);
    EXPECT_EQ(patcher.stderr_text(), "");
}

// Without any display the window library must fail, not fall back to an invisible window.
TEST(ProgramWithoutDisplay, OneFatalLineAndStatusOne) {
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"XDG_RUNTIME_DIR="},
        {"DISPLAY=", "WAYLAND_DISPLAY="},
        // Wayland is not tried without its runtime folder: libwayland would complain on
        // standard error.
        {"WAYLAND_DISPLAY=wayland-0"},
    };
    for (const auto& env : environments) {
        PatcherProcess patcher(env);
        const std::optional<engine::ExitStatus> status = patcher.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(status->code(), 1);
        const std::string& err = patcher.stderr_text();
        EXPECT_EQ(err.rfind("Erreur fatale GUI : EventLoop(NotSupported(\"", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
        EXPECT_TRUE(test::folder_is_empty(patcher.home()));
        EXPECT_TRUE(test::folder_is_empty(patcher.cwd()));
    }
}

// A present that keeps failing while the window keeps its size cannot be mended by drawing
// again: the program ends at once with the fatal line, instead of drawing frame after frame.
TEST(ProgramPresentFailure, OneFatalLineAndStatusOne) {
    for (const bool window_manager : {false, true}) {
        SCOPED_TRACE(window_manager ? "openbox" : "bare server");
        XSession x(1920, 1080, window_manager);
        ASSERT_TRUE(x.ok());
        std::vector<std::string> variables = test::preload_variables(VM_PRESENT_FAILURE_PRELOAD);
        variables.push_back("DISPLAY=" + x.display());
        PatcherProcess patcher(variables);
        const std::optional<engine::ExitStatus> status = patcher.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << "still running\n" << patcher.describe(x);
        EXPECT_EQ(status->code(), 1);
        EXPECT_EQ(patcher.stderr_text(),
                  "Erreur fatale GUI : Presenter { presenter_error: Os(OsError { message: "
                  "\"mise à jour refusée\" }), function: \"présentation du tampon\" }\n");
    }
}

}  // namespace
}  // namespace vm::app

// The program's own clipboard in a real window: copy and paste go through the input state's
// text, while another X client owns the system clipboard, which stays untouched.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "app/display_environment.h"
#include "app/program_fonts.h"
#include "app/program_pictures.h"
#include "app/runner.h"
#include "app/start_up.h"
#include "engine/test_temp_dir.h"
#include "in_child.h"
#include "x_session.h"

namespace vm::app {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The empty field's caret: a light pixel near its left edge, where nothing light is drawn
// before the field is active.
bool caret_in_field(const test::Capture& shown) {
    for (int y = 100; y < 130 && y < shown.height; ++y) {
        for (int x = 100; x < 120 && x < shown.width; ++x) {
            const std::uint32_t c = shown.at(x, y);
            if ((c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0) {
                return true;
            }
        }
    }
    return false;
}

TEST(OwnClipboard, CopyAndPasteKeepToTheProgramsText) {
    test::XSession x(1920, 1080, true);
    ASSERT_TRUE(x.ok());
    test::TempDir dir;
    const std::filesystem::path field_file = dir.path() / "field";

    // The window with one text field at (100, 100) in points; the field's text goes to a file.
    test::InChild program(x.display(), [&](test::ChildChecks& checks) {
        prepare_display_environment(APP_ID);
        std::string text;
        std::string written;
        auto started = start_runner(
            build_run_options(nullptr), engine::make_shared_state(initial_shared_state({})),
            [&](const UiApp&) {
                ImGui::SetNextWindowPos({0, 0});
                ImGui::SetNextWindowSize({1180, 740});
                ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::SetCursorScreenPos({100, 100});
                ImGui::SetNextItemWidth(400);
                ImGui::InputText("##field", &text);
                ImGui::End();
                if (text != written) {
                    std::ofstream(field_file) << text;
                    written = text;
                }
            },
            program_fonts(), program_pictures());
        if (!std::holds_alternative<std::unique_ptr<Runner>>(started)) {
            checks.check(false, "start_runner failed");
            return;
        }
        Runner& r = *std::get<std::unique_ptr<Runner>>(started);
        auto result = r.loop->run(
            [&](LoopEvent& e, EventLoop& loop) { dispatch_loop_event(r.state, e, loop); });
        checks.check(!finish_runner(r.state, std::move(result)), "the run failed");
    });

    std::string window;
    ASSERT_TRUE(test::wait_until([&] {
        const engine::CapturedRun run =
            x.tool({"xdotool", "search", "--onlyvisible", "--classname", "vellmoor-halvane"});
        window = run.out.substr(0, run.out.find('\n'));
        return !window.empty();
    }));
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_TRUE(x.tool(args).status.success()) << args[1];
    };
    auto field_is = [&](const std::string& want) {
        return test::wait_until([&] { return read_text(field_file) == want; },
                                std::chrono::seconds(10));
    };
    // The field exists once the first frame is shown.
    std::optional<test::Capture> first;
    ASSERT_TRUE(test::wait_until([&] {
        first = test::capture_window(x, window);
        return first && first->width > 600 && first->at(590, 370) != 0;
    }));
    EXPECT_FALSE(caret_in_field(*first));
    xdotool({"mousemove", "--window", window, "200", "110"});
    xdotool({"click", "1"});
    // Typing waits for the field's caret: the frame that draws it has started text input.
    ASSERT_TRUE(test::wait_until([&] {
        const std::optional<test::Capture> shown = test::capture_window(x, window);
        return shown && caret_in_field(*shown);
    }));
    xdotool({"type", "--delay", "60", "Bonjour"});
    ASSERT_TRUE(field_is("Bonjour")) << read_text(field_file);
    xdotool({"key", "--delay", "100", "ctrl+a", "ctrl+c"});

    // Nothing of ours reached the system clipboard.
    EXPECT_FALSE(x.tool({"xclip", "-o", "-selection", "clipboard"}).status.success());
    const engine::CapturedRun owner = test::run_with_env(
        {"DISPLAY=" + x.display()},
        {"sh", "-c", "printf 'du système' | xclip -i -selection clipboard >/dev/null 2>&1"});
    ASSERT_TRUE(owner.status.success());

    xdotool({"key", "--delay", "100", "End", "ctrl+v"});
    EXPECT_TRUE(field_is("BonjourBonjour")) << read_text(field_file);
    EXPECT_EQ(x.tool({"xclip", "-o", "-selection", "clipboard"}).out, "du système");

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.finish(), "");
}

}  // namespace
}  // namespace vm::app

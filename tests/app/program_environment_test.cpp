// What the program's children inherit, and when the program changes its own environment: the
// window library's variables are set before any thread starts and reach no child.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/test_temp_dir.h"
#include "patcher_process.h"
#include "x_session.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
using test::PatcherProcess;
using test::XSession;

// The value of NAME in `env` output, absent when the variable is not there.
std::optional<std::string> variable_in(const std::string& env, const std::string& name) {
    const std::string key = name + "=";
    std::size_t at = env.rfind(key, 0) == 0 ? 0 : env.find("\n" + key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += at == 0 ? key.size() : key.size() + 1;
    return env.substr(at, env.find('\n', at) - at);
}

std::vector<fs::path> files_in(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == extension) {
            found.push_back(entry.path());
        }
    }
    return found;
}

struct BusCase {
    const char* label;
    // The user's session bus, or none.
    std::optional<std::string> bus;
};

// The manifest thread's curl, a stand-in that writes its environment and fails, so that both
// mirrors are tried; a job's children go through the same process layer.
TEST(ProgramEnvironment, ChildrenNeverSeeTheWindowLibrarysVariables) {
    test::TempDir scratch;
    const BusCase cases[] = {
        {"no session bus", std::nullopt},
        {"the user's session bus", "unix:path=" + (scratch / "bus").string()},
    };
    for (const BusCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir bin;
        test::TempDir logs;
        // Written whole under another name first: the test reads a file as soon as it exists.
        const std::string log = logs.path().string() + "/curl.$$";
        test::write_file(bin / "curl", "#!/bin/sh\nenv > \"" + log + ".part\"\nmv \"" + log +
                                           ".part\" \"" + log + ".env\"\nexit 7\n");
        fs::permissions(bin / "curl", fs::perms::owner_all);
        XSession x(1920, 1080, false);
        ASSERT_TRUE(x.ok());
        std::vector<std::string> variables =
            test::preload_variables(VM_ENVIRONMENT_WATCH_PRELOAD);
        variables.push_back("DISPLAY=" + x.display());
        variables.push_back("PATH=" + bin.path().string() + ":" + ::getenv("PATH"));
        variables.push_back("VM_WATCH_LOG=" + (logs / "watch.log").string());
        if (c.bus) {
            variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + *c.bus);
        }
        PatcherProcess patcher(variables);
        const std::string id = patcher.window(x);
        ASSERT_FALSE(id.empty()) << patcher.describe(x);
        ASSERT_TRUE(test::wait_until([&] { return files_in(logs.path(), ".env").size() == 2; }))
            << "curl was not run for both mirrors";

        for (const fs::path& file : files_in(logs.path(), ".env")) {
            const std::string env = test::read_file(file);
            EXPECT_EQ(variable_in(env, "HOME"), patcher.home().string()) << env;
            EXPECT_EQ(variable_in(env, "SDL_VIDEO_X11_WMCLASS"), std::nullopt) << env;
            EXPECT_EQ(variable_in(env, "SDL_VIDEO_WAYLAND_WMCLASS"), std::nullopt) << env;
            EXPECT_EQ(variable_in(env, "DBUS_SESSION_BUS_ADDRESS"), c.bus) << env;
        }
        const std::string props = x.tool({"xprop", "-id", id, "WM_CLASS"}).out;
        EXPECT_EQ(props, "WM_CLASS(STRING) = \"vellmoor-halvane-patcher\", "
                         "\"vellmoor-halvane-patcher\"\n");

        ::kill(patcher.pid(), SIGTERM);
        ASSERT_TRUE(patcher.wait_for_exit().has_value());
        EXPECT_EQ(patcher.stderr_text(), "");
        const fs::path watch = logs / "watch.log";
        EXPECT_EQ(fs::exists(watch) ? test::read_file(watch) : "", "")
            << "the environment or the locale changed while threads ran";
    }
}

}  // namespace
}  // namespace vm::app

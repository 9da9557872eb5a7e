// A sandbox for end-to-end install jobs: a private HOME, a private working directory (the job
// searches ./patches and ./downloads there), a loopback HTTP server standing for the download
// server, and the release settings that point the job at it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/process.h"
#include "engine/shared_state.h"
#include "engine/translation_status.h"
#include "http_server_fixture.h"
#include "scoped_env.h"
#include "test_temp_dir.h"
#include "xdelta_fixtures.h"

namespace vm::test {

namespace fs = std::filesystem;

inline std::string sha256_of(const fs::path& path) {
    return engine::sha256_file_hex(path).value_or("");
}

// Compares a file with the expected bytes without printing megabytes of binary on a mismatch.
inline ::testing::AssertionResult holds(const fs::path& path, const std::string& expected) {
    const std::string actual = read_file(path);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " holds " << actual.size() << " bytes, not the expected " << expected.size();
}

inline unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Runs a program to its end; its captured output, or a test failure.
inline engine::CapturedRun run_tool(const std::vector<std::string>& args) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    engine::Result<engine::CapturedRun> run = engine::run_and_capture(args[0], rest);
    if (!run) {
        ADD_FAILURE() << args[0] << ": " << run.error();
        return {};
    }
    return *run;
}

// Writes a ZIP archive of the given files (relative name -> content) with the zip program.
inline void make_zip(const fs::path& archive,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir staging;
    std::vector<std::string> args = {"sh",
                                     "-c",
                                     "cd \"$1\" && shift && zip -q -r \"$@\"",
                                     "sh",
                                     staging.path().string(),
                                     fs::absolute(archive).string()};
    for (const auto& [name, content] : files) {
        write_file(staging / name, content);
        args.push_back(name);
    }
    fs::create_directories(fs::absolute(archive).parent_path());
    const engine::CapturedRun run = run_tool(args);
    ASSERT_TRUE(run.status.success()) << run.err;
}

// Makes a VCDIFF patch from `from` to `to` with the xdelta3 program (no secondary compression:
// these tests are about the flows, the decoder's own tests cover the compressors).
inline void make_patch_file(const std::string& from, const std::string& to, const fs::path& patch) {
    TempDir staging;
    write_file(staging / "from", from);
    write_file(staging / "to", to);
    fs::create_directories(fs::absolute(patch).parent_path());
    ASSERT_TRUE(testing::make_patch(staging / "from", staging / "to", patch, {"-S", "none"}));
}

inline std::string bytes_text(std::size_t size, std::uint64_t seed) {
    const testing::Bytes bytes = testing::random_bytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

class JobSandbox : public ::testing::Test {
  protected:
    TempDir root;
    fs::path home = root / "home";
    fs::path work = root / "work";
    fs::path served = root / "served";
    bool made = fs::create_directories(home) && fs::create_directories(work) &&
                fs::create_directories(served / "downloads") &&
                fs::create_directories(root / "tmp");
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv tmpdir_env{"TMPDIR", (root / "tmp").string()};
    ScopedCwd cwd{work};
    HttpServer server{served};
    std::optional<ScopedEnv> path_env;

    // The test's own program folder, put in front of PATH, or made all of PATH when `alone` (so
    // that no program of the machine is found).
    fs::path bin = root / "bin";
    void put_bin_on_path(bool alone) {
        fs::create_directories(bin);
        const char* old_path = ::getenv("PATH");
        path_env.reset();
        path_env.emplace("PATH", alone ? bin.string()
                                       : bin.string() + ":" + (old_path ? old_path : ""));
    }

    // A fake Windows launcher (umu-run, wine64, wine) in `bin`, which goes in front of PATH
    // unless it is there already. It writes its arguments, one per line, to its path followed
    // by ".args" (complete once it appears).
    fs::path add_windows_launcher(const std::string& name) {
        if (!path_env)
            put_bin_on_path(false);
        const fs::path launcher = bin / name;
        write_file(launcher,
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                   "mv \"$0.part\" \"$0.args\"\n");
        fs::permissions(launcher, fs::perms::owner_all);
        return launcher;
    }

    engine::ReleaseSettings release() const {
        engine::ReleaseSettings r = engine::default_release_settings();
        r.download_server = server.url("");
        return r;
    }

    // Puts a file on the download server under /downloads/.
    fs::path serve(const std::string& name) const { return served / "downloads" / name; }

    static engine::StateRef state_for(engine::GameId game, const fs::path& folder) {
        engine::SharedState s;
        s.selected_game = game;
        s.game_folder = folder.string();
        s.busy = true;
        s.screen = engine::Screen::Installing;
        return engine::make_shared_state(std::move(s));
    }

    template <typename Edit>
    static engine::StateRef state_for(engine::GameId game, const fs::path& folder, Edit&& edit) {
        engine::StateRef state = state_for(game, folder);
        engine::with_state(state, edit);
        return state;
    }

    engine::SharedState run(const engine::StateRef& state, const engine::ReleaseSettings& r) const {
        engine::run_install_job(state, r);
        return engine::with_state(state, [](const engine::SharedState& s) { return s; });
    }
    engine::SharedState run(const engine::StateRef& state) const { return run(state, release()); }

    // The job's temporary folders are gone once it has ended.
    void expect_no_temp_dirs() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root / "tmp", ec)) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
    }
};

}  // namespace vm::test

// A job started before the manifest has arrived: one that downloads waits for the fetch to end
// (manifest stored, or both mirrors failed), so that the manifest's links and digests apply to
// it; one that works from local files or restores goes on at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/install_job.h"
#include "engine/manifest_fetch.h"
#include "engine/text.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::write_file;

constexpr std::string_view FIRST_STATUS = "Préparation de l'installation...";

class ManifestWait : public test::JobSandbox {
  protected:
    fs::path game = root / "game";
    std::string original = test::bytes_text(64 * 1024, 21);
    std::string translated = original.substr(0, 30000) + "TRADUCTION" + test::bytes_text(900, 22);

    StateRef waiting_state(GameId game_id, const fs::path& folder) {
        return state_for(game_id, folder, [](SharedState& s) {
            s.manifest_fetch_running = true;
            s.status_text = FIRST_STATUS;
            s.progress = 0.05f;
            s.make_shortcut = false;
        });
    }

    static SharedState snapshot(const StateRef& state) {
        return with_state(state, [](const SharedState& s) { return s; });
    }

    bool job_folder_exists() const {
        std::error_code ec;
        return !fs::is_empty(root / "tmp", ec);
    }
};

// The served patch is the right one, but the manifest gives another digest for it: only a job
// that used the manifest refuses it.
TEST_F(ManifestWait, DownloadingJobWaitsForTheFetchToEnd) {
    struct Case {
        const char* label;
        std::vector<std::string> mirrors;
        bool local_patch_of_another_row;
        bool refused;  // the manifest's digest applied
    };
    const Case cases[] = {
        {"manifest arrives late", {"/_late/1500/downloads/versions.json"}, false, true},
        {"both mirrors fail late", {"/_late/800/_status/404", "/_late/800/_status/500"}, false,
         false},
        // Only the update patch lies here; the data file needs the full patch, downloaded.
        {"another row's patch is local", {"/_late/1500/downloads/versions.json"}, true, true},
    };
    test::make_patch_file(original, translated, serve("vmo-fr-v0.5.0.xdelta"));
    write_file(serve("versions.json"),
               "{\"projects\": {\"vmo-fr\": {\"version\": \"0.5.0\", \"patch\": {\"sha256\": \"" +
                   std::string(64, '0') + "\"}}}}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        fs::remove_all(work / "patches");
        write_file(game / "data.win", original);
        if (c.local_patch_of_another_row)
            test::make_patch_file("x", "y", work / "patches/vmo-fr-update-v0.5.1.xdelta");

        const StateRef state = waiting_state(GameId::Ostra, game);
        std::vector<std::string> urls;
        for (const std::string& mirror : c.mirrors)
            urls.push_back(server.url(mirror));
        const Clock::time_point start = Clock::now();
        std::thread fetch([&] {
            const std::vector<std::string_view> views(urls.begin(), urls.end());
            fetch_manifest_from(state, views);
        });
        std::thread job([&] { run_install_job(state, release()); });

        // Meanwhile the job has done nothing: the page keeps its first status and progress, and
        // the job has not even made its temporary folder.
        while (Clock::now() - start < std::chrono::milliseconds(600)) {
            const SharedState s = snapshot(state);
            EXPECT_EQ(s.screen, Screen::Installing);
            EXPECT_EQ(s.status_text, FIRST_STATUS);
            EXPECT_EQ(s.progress, 0.05f);
            EXPECT_FALSE(job_folder_exists());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        fetch.join();
        job.join();

        const SharedState s = snapshot(state);
        EXPECT_FALSE(s.manifest_fetch_running);
        if (c.refused) {
            EXPECT_EQ(s.screen, Screen::Error);
            EXPECT_TRUE(s.error_text.starts_with("Intégrité SHA-256 invalide (attendu 000000000000"))
                << s.error_text;
            EXPECT_TRUE(test::holds(game / "data.win", original));
        } else {
            EXPECT_EQ(s.screen, Screen::Finished) << s.error_text;
            EXPECT_TRUE(test::holds(game / "data.win", translated));
        }
        expect_no_temp_dirs();
    }
}

// The fetch here never ends: a job that waited would never finish.
TEST_F(ManifestWait, LocalFilesAndRestoresDoNotWait) {
    struct Case {
        const char* label;
        GameId game;
        std::function<void(SharedState&)> setup;
    };
    const fs::path target = root / "target";
    const Case cases[] = {
        {"local patch", GameId::Ostra,
         [&](SharedState&) {
             write_file(game / "data.win", original);
             test::make_patch_file(original, translated, work / "patches/vmo-fr-v0.5.0.xdelta");
         }},
        {"base game archive in downloads", GameId::Vellmoor,
         [&](SharedState&) {
             write_file(game / "data.win", original);
             test::make_patch_file(original, translated, root / "vm-fr-win-v1.8.xdelta");
             test::make_zip(work / "downloads/VM_FR_win_V1.8.zip",
                            {{"vm-fr-win-v1.8.xdelta", test::read_file(root / "vm-fr-win-v1.8.xdelta")}});
         }},
        {"restore", GameId::Ostra,
         [&](SharedState& s) {
             write_file(game / "data.win", translated);
             write_file(game / "data.win.bak", original);
             s.job_action = JobAction::Restore;
         }},
        {"full pack from a local archive", GameId::Ostra,
         [&](SharedState& s) {
             test::make_zip(work / "repack.zip", {{"data.win", original}});
             s.install_method = InstallMethod::FullPack;
             s.install_folder = target.string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        for (const auto& entry : fs::directory_iterator(work))  // the working directory itself
            fs::remove_all(entry.path());
        const StateRef state = waiting_state(c.game, game);
        with_state(state, c.setup);
        std::thread job([&] { run_install_job(state, release()); });
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (snapshot(state).busy && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const SharedState s = snapshot(state);
        EXPECT_FALSE(s.busy) << "the job waited for the manifest";
        EXPECT_EQ(s.screen, Screen::Finished) << s.error_text;
        if (s.busy) {
            // Lets the job go, so that the test can end.
            with_state(state, [](SharedState& st) { st.manifest_fetch_running = false; });
            state->manifest_fetch_ended.notify_all();
        }
        job.join();
    }
}

}  // namespace
}  // namespace vm::engine

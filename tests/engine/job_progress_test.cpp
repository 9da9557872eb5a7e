// What the Installing page sees while a job downloads: the step's status text, and a progress
// that moves within the step's range.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/install_job.h"
#include "job_fixture.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

struct Sample {
    std::string status;
    float progress;
    Screen screen;
};

struct ProgressCase {
    const char* label;
    GameId game;
    InstallMethod method;
    const char* data_file;  // laid with a few bytes; empty for none
    std::optional<std::string> ProjectInfo::*link;
    const char* status;
    float from, to;
    const char* local_patch = "";  // a working patch laid in ./patches under this name
    Screen end = Screen::Error;    // the body is no patch nor archive: the step after it fails
    bool already_current = false;  // the data file is recorded as holding this translation
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.label;
}

class JobProgress : public test::JobSandbox, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(JobProgress, DownloadStepShowsItsTextAndMovesWithinItsRange) {
    const ProgressCase& c = GetParam();
    const fs::path game = root / "game";
    if (*c.data_file)
        test::write_file(game / c.data_file, "data");
    if (*c.local_patch)
        test::make_patch_file("data", "données", work / "patches" / c.local_patch);
    if (c.already_current)
        write_state_file(game, c.game, "1.0", game / c.data_file);
    // About 1.2 s of body with a length announced: the bar has time to move.
    ProjectInfo info;
    info.version = "1.0";
    info.*c.link = server.url("/_trickle/60000?chunk=3000&ms=60");
    Manifest manifest;
    manifest[std::string(project_id(c.game))] = info;
    StateRef state = state_for(c.game, game, [&](SharedState& s) {
        s.manifest = manifest;
        s.install_method = c.method;
        s.install_folder = (root / "target").string();
    });

    std::atomic<bool> done{false};
    std::thread job([&] {
        run_install_job(state, release());
        done = true;
    });
    std::vector<Sample> samples;
    while (!done) {
        samples.push_back(with_state(state, [](const SharedState& s) {
            return Sample{s.status_text, s.progress, s.screen};
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    job.join();

    int during = 0;
    bool moved = false;
    for (const Sample& s : samples) {
        // finish_job keeps the last text but sets the bar to 1.
        if (s.status != c.status || s.screen != Screen::Installing)
            continue;
        ++during;
        EXPECT_GE(s.progress, c.from);
        EXPECT_LE(s.progress, c.to);
        moved = moved || (s.progress > c.from && s.progress < c.to);
    }
    EXPECT_GT(during, 10);
    EXPECT_TRUE(moved);
    EXPECT_EQ(with_state(state, [](const SharedState& s) { return s.screen; }), c.end);
    expect_no_temp_dirs();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobProgress,
    ::testing::Values(
        ProgressCase{"edition_patch", GameId::Ostra, InstallMethod::PatchExisting, "data.win",
                     &ProjectInfo::patch_url, "Téléchargement du patch différentiel...", 0.2f,
                     0.72f},
        ProgressCase{"base_game_archive", GameId::Vellmoor, InstallMethod::PatchExisting,
                     "game.unx", &ProjectInfo::patch_linux_url,
                     "Téléchargement du patch officiel Vellmoor FR...", 0.2f, 0.65f},
        ProgressCase{"full_pack", GameId::QuarnOstra, InstallMethod::FullPack, "",
                     &ProjectInfo::repack_linux_url, "Téléchargement du pack complet...", 0.1f,
                     0.72f},
        // Game 2's extra assets come after a local patch; their failure does not stop the job.
        ProgressCase{"quarn_ostra_assets", GameId::QuarnOstra, InstallMethod::PatchExisting,
                     "data.win", &ProjectInfo::assets_url,
                     "Téléchargement des musiques & sprites Quarn & Ostra...", 0.9f, 0.96f,
                     "qo-fr-vanilla-v2.1.4.xdelta", Screen::Finished},
        // A current translation without its extras fetches them in the same step.
        ProgressCase{"quarn_ostra_assets_already_current", GameId::QuarnOstra,
                     InstallMethod::PatchExisting, "data.win", &ProjectInfo::assets_url,
                     "Téléchargement des musiques & sprites Quarn & Ostra...", 0.9f, 0.96f, "",
                     Screen::Finished, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vm::engine

/*
 * Checks how the functions that report on a job rewrite the shared record the job and its readers
 * use. Each test builds a state from the leftovers of an earlier job, makes one report through
 * set_status, fail_job or finish_job, then reads the record back inside with_state. The old values
 * differ from the reported ones, so a field that was missed or wrongly touched shows up. The
 * success test also works on disk, because finish_job has to refresh the detected games.
 */
#include "engine/shared_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

// A record as a previous job left it, so that what a report changes and leaves stands out.
SharedState after_previous_job() {
    SharedState s;
    s.status_text = "Application du patch...";
    s.progress = 0.42f;
    s.result_folder = fs::path("/jeux/ancien");
    s.result_kind = ResultKind::Restored;
    s.result_message = "Ancien message";
    s.installed_version = "0.4.0";
    // Starts as true, with the Installing screen, so the later checks for false and for the Error
    // or Finished screen can pass only if the report changed them.
    s.busy = true;
    s.screen = Screen::Installing;
    return s;
}

TEST(SharedStateReporting, SetStatusStoresTextAndProgress) {
    const StateRef state = make_shared_state(after_previous_job());
    set_status(state, "Téléchargement du patch...", 0.25f);
    with_state(state, [](const SharedState& s) {
        EXPECT_EQ(s.status_text, "Téléchargement du patch...");
        EXPECT_EQ(s.progress, 0.25f);
        EXPECT_EQ(s.screen, Screen::Installing);
        EXPECT_TRUE(s.busy);
    });
}

TEST(SharedStateReporting, FailJobChangesOnlyScreenErrorAndBusy) {
    const std::string owned = "Échec du téléchargement : délai dépassé";
    for (const bool borrowed : {false, true}) {
        // A fresh record for each pass: otherwise the Error screen and cleared flag left by the
        // std::string pass would hide a failure in the literal one.
        const StateRef state = make_shared_state(after_previous_job());
        if (borrowed) {
            fail_job(state, "Aucun patch trouvé");
        } else {
            fail_job(state, owned);
        }
        with_state(state, [&](const SharedState& s) {
            EXPECT_EQ(s.screen, Screen::Error);
            EXPECT_EQ(s.error_text, borrowed ? "Aucun patch trouvé" : owned);
            EXPECT_FALSE(s.busy);
            EXPECT_EQ(s.progress, 0.42f);
            EXPECT_EQ(s.status_text, "Application du patch...");
            EXPECT_EQ(s.result_folder, fs::path("/jeux/ancien"));
            EXPECT_EQ(s.result_kind, ResultKind::Restored);
            EXPECT_EQ(s.result_message, "Ancien message");
            EXPECT_EQ(s.installed_version, "0.4.0");
        });
    }
}

TEST(SharedStateReporting, FinishJobStoresTheResultAndDetectsAgain) {
    test::TempDir root;
    fs::create_directories(root / "work");
    // HOME and the current folder both point into the temporary tree, where no game exists yet.
    const test::ScopedEnv home("HOME", root.path().string());
    const test::ScopedCwd cwd(root / "work");

    for (const ResultKind kind :
         {ResultKind::Installed, ResultKind::AlreadyCurrent, ResultKind::Restored}) {
        SharedState initial = after_previous_job();
        initial.detected_games = detect_games();
        // Ostra must be absent at first, or finding it after finish_job would not prove that
        // detection ran again.
        ASSERT_FALSE(initial.detected_games[index_of(GameId::Ostra)].has_value());
        const StateRef state = make_shared_state(std::move(initial));

        // The job installs a game; the record must show what detection finds now.
        const fs::path installed = root / "Games/Vellmoor Ostra FR";
        test::write_file(installed / "data.win", "data");
        finish_job(state, installed, kind, "0.5.0", "Traduction installée");

        with_state(state, [&](const SharedState& s) {
            EXPECT_EQ(s.progress, 1.0f);
            EXPECT_EQ(s.screen, Screen::Finished);
            EXPECT_FALSE(s.busy);
            EXPECT_EQ(s.result_kind, kind);
            EXPECT_EQ(s.result_folder, installed);
            EXPECT_EQ(s.installed_version, "0.5.0");
            EXPECT_EQ(s.result_message, "Traduction installée");
            EXPECT_EQ(s.detected_games[index_of(GameId::Ostra)], installed);
            EXPECT_FALSE(s.detected_games[index_of(GameId::Vellmoor)].has_value());
        });
        // Without this the next kind would find the game before its own install and stop at the
        // assertion above.
        fs::remove_all(installed);
    }
}

TEST(SharedStateReporting, FinishJobWithoutAFolderClearsThePreviousOne) {
    const StateRef state = make_shared_state(after_previous_job());
    // The record starts with /jeux/ancien, so an absent folder must overwrite it, not be skipped.
    finish_job(state, std::nullopt, ResultKind::Installed, "2.1.4", "Terminé");
    with_state(state, [](const SharedState& s) { EXPECT_FALSE(s.result_folder.has_value()); });
}

}  // namespace
}  // namespace vm::engine

/*
 * Checks two manifest helpers on maps built in memory. latest_version takes a project's version
 * from the manifest and falls back to a built-in one per game when the manifest or the project is
 * missing; clone_manifest gives a copy that later changes to the source do not reach.
 */
#include "engine/manifest.h"

#include <gtest/gtest.h>

namespace vm::engine {
namespace {

ProjectInfo project(std::string version) {
    ProjectInfo info;
    info.version = std::move(version);
    return info;
}

TEST(LatestVersion, FallsBackToDefaultsPerGame) {
    const std::optional<Manifest> none;
    const std::optional<Manifest> other = Manifest{{"autre", project("9.9.9")}};
    // A manifest that lacks the game's project must give the same answers as no manifest at all.
    for (const auto& manifest : {none, other}) {
        EXPECT_EQ(latest_version(manifest, GameId::Vellmoor), "1.8.0");
        EXPECT_EQ(latest_version(manifest, GameId::Ostra), "0.5.0");
        EXPECT_EQ(latest_version(manifest, GameId::QuarnOstra), "2.1.4");
    }
}

TEST(LatestVersion, TakesTheManifestVersionEvenWhenEmpty) {
    const std::optional<Manifest> manifest =
        Manifest{{"qo-fr", project("2.2.0")}, {"vmo-fr", project("")}};
    EXPECT_EQ(latest_version(manifest, GameId::QuarnOstra), "2.2.0");
    // The project exists, so its empty version is returned as it stands and does not trigger the
    // built-in "0.5.0".
    EXPECT_EQ(latest_version(manifest, GameId::Ostra), "");
    EXPECT_EQ(latest_version(manifest, GameId::Vellmoor), "1.8.0");
}

TEST(CloneManifest, CopyOutlivesTheOriginal) {
    std::optional<Manifest> shared = Manifest{{"vm-fr", project("1.9.0")}};
    shared->at("vm-fr").patch_sha256 = "abc";
    const std::optional<Manifest> copy = clone_manifest(shared);
    // Replaces the whole source map, so a copy that still shared its entries would show "2.0.0" or
    // lose the digest.
    shared = Manifest{{"vm-fr", project("2.0.0")}};
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->at("vm-fr").version, "1.9.0");
    EXPECT_EQ(copy->at("vm-fr").patch_sha256, "abc");
    EXPECT_FALSE(clone_manifest(std::nullopt).has_value());
}

}  // namespace
}  // namespace vm::engine

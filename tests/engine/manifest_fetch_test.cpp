/*
 * Serves JSON bodies from a local HTTP server and checks which manifest fetch_manifest_from leaves
 * in the shared state. The parameterised suite turns a row into two mirror links, runs the fetch
 * over an older manifest and compares the stored result as a whole: the first usable body wins,
 * and the older manifest stays when neither is usable. A separate test starts without a manifest,
 * and the last one calls read_patch_sha256 directly on parsed JSON values.
 */
#include "engine/manifest_fetch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/http_server_fixture.h"
#include "engine/json.h"
#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

using test::write_file;

// Four projects with different faults. "vmo-fr" has no version and "qo-fr" has a number for one,
// and both are dropped from the result. "autre-fr" stays, because an empty version is still a
// string; its patch_url of 5 and null repack_url are read as absent rather than making the
// manifest unusable.
constexpr const char* FULL_MANIFEST = R"({
  "schema": 2,
  "projects": {
    "vm-fr": {
      "version": "1.9.0",
      "patch_url": "https://dl.example/vm.xdelta",
      "patch_vanilla_url": "https://dl.example/vm-vanilla.xdelta",
      "patch_linux_url": "https://dl.example/vm-linux.xdelta",
      "patch_vanilla_linux_url": "https://dl.example/vm-vanilla-linux.xdelta",
      "patch_update_url": "https://dl.example/vm-update.xdelta",
      "repack_url": "https://dl.example/vm.zip",
      "repack_linux_url": "https://dl.example/vm-linux.zip",
      "assets_url": "https://dl.example/vm-assets.zip",
      "patch": {"sha256": "aa11"},
      "patch_linux": {"sha256": "bb22"},
      "patch_vanilla_linux": {"sha256": "cc33"}
    },
    "vmo-fr": {"patch_url": "https://dl.example/sans-version.xdelta"},
    "qo-fr": {"version": 214, "patch_url": "https://dl.example/qo.xdelta"},
    "autre-fr": {
      "version": "",
      "patch_url": 5,
      "repack_url": null,
      "patch": {"size": 10},
      "patch_linux": "pas un objet",
      "extra": [1, 2]
    }
  }
})";

// Lists two of the four served projects; comparing the whole map also checks that the other two
// were left out.
Manifest expected_full_manifest() {
    ProjectInfo vm;
    vm.version = "1.9.0";
    vm.patch_url = "https://dl.example/vm.xdelta";
    vm.patch_vanilla_url = "https://dl.example/vm-vanilla.xdelta";
    vm.patch_linux_url = "https://dl.example/vm-linux.xdelta";
    vm.patch_vanilla_linux_url = "https://dl.example/vm-vanilla-linux.xdelta";
    vm.patch_update_url = "https://dl.example/vm-update.xdelta";
    vm.repack_url = "https://dl.example/vm.zip";
    vm.repack_linux_url = "https://dl.example/vm-linux.zip";
    vm.assets_url = "https://dl.example/vm-assets.zip";
    vm.patch_sha256 = "aa11";
    vm.patch_linux_sha256 = "bb22";
    vm.patch_vanilla_linux_sha256 = "cc33";
    ProjectInfo other;
    // Empty, not absent: "patch" is there without a sha256 and "patch_linux" is not an object.
    // "patch_vanilla_linux" has no key at all, so that member keeps its default.
    other.patch_sha256 = "";
    other.patch_linux_sha256 = "";
    return Manifest{{"vm-fr", vm}, {"autre-fr", other}};
}

// Its version occurs in none of the served bodies, so finding it after a fetch shows that nothing
// was stored.
ProjectInfo sentinel_project() {
    ProjectInfo info;
    info.version = "ancienne";
    return info;
}

struct MirrorCase {
    const char* label;
    std::optional<std::string> first;  // absent: the first mirror answers 404
    std::optional<std::string> second;
    // When false, the older manifest must still be there and `expected` is not read.
    bool stored;
    Manifest expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the row.
void PrintTo(const MirrorCase& c, std::ostream* out) {
    *out << c.label;
}

class FetchManifest : public ::testing::TestWithParam<MirrorCase> {
  protected:
    // Must stay above `server`, whose initialiser uses its path; members are built in order of
    // declaration and destroyed in reverse, so the server goes before its folder.
    test::TempDir served;
    test::HttpServer server{served.path()};

    // Gives the link for one mirror: without a body, a link that the server answers with 404;
    // otherwise the body is written under `name` and served from there.
    std::string mirror(const char* name, const std::optional<std::string>& body) {
        if (!body) {
            return server.url("/_status/404");
        }
        write_file(served / name, *body);
        return server.url(std::string("/") + name);
    }
};

TEST_P(FetchManifest, TriesTheMirrorsInOrder) {
    const MirrorCase& c = GetParam();
    // The two strings are kept in variables because `urls` holds views into them, which must stay
    // valid during the fetch.
    const std::string first = mirror("first.json", c.first);
    const std::string second = mirror("second.json", c.second);
    const std::vector<std::string_view> urls = {first, second};
    const Manifest old{{"vm-fr", sentinel_project()}};
    const StateRef state = std::make_shared<SharedBlock>();
    state->data.manifest = old;

    fetch_manifest_from(state, urls);

    const std::optional<Manifest> stored = state->data.manifest;
    ASSERT_TRUE(stored.has_value());
    // Where the second mirror wins, the expected map holds "qo-fr" alone, so a fetch must replace
    // the older map, not merge into it.
    EXPECT_EQ(*stored, c.stored ? c.expected : old);
}

// Has no "schema", so it also shows that a manifest without one is accepted.
const std::string SECOND_ONLY = R"({"projects": {"qo-fr": {"version": "2.2.0"}}})";
const Manifest SECOND_MANIFEST = [] {
    ProjectInfo info;
    info.version = "2.2.0";
    return Manifest{{"qo-fr", info}};
}();

// "empty_projects" is a success: an empty object is stored as an empty manifest and the second
// mirror is not used. In "both_fail" the second body is valid JSON but an array, which counts as a
// failure.
INSTANTIATE_TEST_SUITE_P(
    Mirrors, FetchManifest,
    ::testing::Values(
        MirrorCase{"first_answers", FULL_MANIFEST, SECOND_ONLY, true, expected_full_manifest()},
        MirrorCase{"first_missing", std::nullopt, SECOND_ONLY, true, SECOND_MANIFEST},
        MirrorCase{"first_without_projects", R"({"version": "1.0"})", SECOND_ONLY, true,
                   SECOND_MANIFEST},
        MirrorCase{"first_projects_not_object", R"({"projects": []})", SECOND_ONLY, true,
                   SECOND_MANIFEST},
        MirrorCase{"first_not_json", "<html>erreur</html>", SECOND_ONLY, true, SECOND_MANIFEST},
        // The reader would ignore what follows the object; the UTF-8 test does not.
        MirrorCase{"first_not_utf8", "{\"projects\": {}} \xff", SECOND_ONLY, true, SECOND_MANIFEST},
        MirrorCase{"empty_projects", R"({"projects": {}} et la suite)", SECOND_ONLY, true,
                   Manifest{}},
        MirrorCase{"both_fail", std::nullopt, "[1, 2]", false, Manifest{}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FetchManifestState, BothMirrorsFailingLeavesNoManifest) {
    test::TempDir served;
    test::HttpServer server(served.path());
    const std::string missing = server.url("/_status/404");
    // The second link uses the file scheme and must count as a failed mirror, like the 404 before
    // it.
    const std::vector<std::string_view> urls = {missing, "file:///etc/hostname"};
    const StateRef state = std::make_shared<SharedBlock>();

    fetch_manifest_from(state, urls);

    // A failed fetch must leave the optional empty, which differs from storing a manifest without
    // projects.
    EXPECT_FALSE(state->data.manifest.has_value());
}

TEST(ReadPatchSha256, AbsentEmptyOrTheDigest) {
    const Result<JsonValue> parsed =
        json_parse(R"({"a": {"sha256": "abc"}, "b": {"sha256": 1}, "c": {}, "d": "texte"})");
    ASSERT_TRUE(parsed.ok());
    // A null pointer stands for a missing key and is the one input here that gives no value; a key
    // with unusable content gives an empty string instead.
    EXPECT_EQ(read_patch_sha256(nullptr), std::nullopt);
    EXPECT_EQ(read_patch_sha256(json_object_get(*parsed, "a")), "abc");
    EXPECT_EQ(read_patch_sha256(json_object_get(*parsed, "b")), "");
    EXPECT_EQ(read_patch_sha256(json_object_get(*parsed, "c")), "");
    EXPECT_EQ(read_patch_sha256(json_object_get(*parsed, "d")), "");
}

}  // namespace
}  // namespace vm::engine

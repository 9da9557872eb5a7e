/*
 * Checks how an installed translation is recognised, from hashing the data file to reading back
 * the record of an install. A game folder counts as current if its data file has a known digest,
 * or if the state file names the right project and version and holds the digest of that data file.
 * The tests build such folders in temporary directories, compute the real digest with
 * sha256_file_hex and write records around it. The last tests let write_state_file make the record
 * and pass it to is_translation_current, so writer and reader are checked against each other.
 */
#include "engine/translation_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The digest of an empty file. Elsewhere it stands in as a well-formed digest that does not match
// the data file.
constexpr std::string_view EMPTY_DIGEST =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The digest as the coreutils tool computes it, so that the comparison does not rest on our code.
std::string sha256sum(const fs::path& file) {
    // The single quotes keep a path with spaces in one piece for the shell; the path itself must
    // not contain one.
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    // The digest is the first 64 characters of the output and the file name follows, so a long
    // name cut off by fgets does no harm.
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // On failure the empty string equals no 64-digit digest, so the comparison fails instead of
    // passing unnoticed.
    return read ? std::string(line, 64) : "";
}

std::string pseudo_random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // A xorshift generator with a fixed seed gives the same bytes on every run. The seed must not
    // be zero, since shifts and xors would then yield only zeros.
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

TEST(Sha256FileHex, MatchesSha256sumAcrossChunkBoundaries) {
    test::TempDir dir;
    // The sizes cover an empty file, a short one, exactly 65536 bytes, one byte more, and three
    // such blocks with a tail of 7 (196615 bytes).
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{3 * 65536 + 7}}) {
        const fs::path file = dir / ("f" + std::to_string(size));
        write_file(file, pseudo_random_bytes(size));
        const std::optional<std::string> digest = sha256_file_hex(file);
        ASSERT_TRUE(digest.has_value()) << size;
        EXPECT_EQ(*digest, sha256sum(file)) << size;
    }
    write_file(dir / "empty", "");
    EXPECT_EQ(sha256_file_hex(dir / "empty"), EMPTY_DIGEST);
    write_file(dir / "abc", "abc");
    EXPECT_EQ(sha256_file_hex(dir / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256FileHex, NothingForMissingOrUnreadableFiles) {
    test::TempDir dir;
    EXPECT_FALSE(sha256_file_hex(dir / "absent").has_value());
    // A folder opens but every read fails.
    EXPECT_FALSE(sha256_file_hex(dir.path()).has_value());
}

TEST(TranslatedDigests, SettingsAreLowerCaseDigestsAndGameZeroHasNone) {
    EXPECT_TRUE(translated_digests(GameId::Vellmoor).empty());
    EXPECT_EQ(translated_digests(GameId::Ostra).size(), 3u);
    EXPECT_EQ(translated_digests(GameId::QuarnOstra).size(), 2u);
    // Known digests are compared as exact text with a computed lower-case digest, so an entry with
    // a capital or a missing digit could never match.
    for (const GameId game : ALL_GAMES) {
        for (const std::string_view digest : translated_digests(game)) {
            EXPECT_EQ(digest.size(), 64u) << digest;
            EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string_view::npos)
                << digest;
        }
    }
}

ProjectInfo project_with_version(std::string version) {
    ProjectInfo info;
    info.version = std::move(version);
    return info;
}

// The version and digest are inserted as raw JSON, so callers add the quotes themselves; that lets
// a case pass 1.8 as a number. Only the project is quoted here.
std::string state_text(std::string_view project, std::string_view version_json,
                       std::string_view digest_json) {
    return "{\"project\": \"" + std::string(project) +
           "\", \"version\": " + std::string(version_json) +
           ", \"sha256\": " + std::string(digest_json) + "}";
}

std::string upper(std::string text) {
    for (char& c : text) {
        // The cast matters because toupper is undefined for negative char values. Quotes pass
        // unchanged, so a quoted digest remains valid JSON.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(IsTranslationCurrent, StateFileCases) {
    test::TempDir dir;
    const fs::path data = dir / "data.win";
    write_file(data, "translated data");
    const std::string digest = *sha256_file_hex(data);
    const std::string quoted = "\"" + digest + "\"";
    const std::optional<Manifest> no_manifest;
    // With vm-fr listed at 1.9.0, a record of 1.8.0 is out of date although its digest still
    // matches. A manifest that lists only qo-fr has no say, and 1.8.0 is accepted as it is with no
    // manifest.
    const std::optional<Manifest> other_version =
        Manifest{{"vm-fr", project_with_version("1.9.0")}};
    const std::optional<Manifest> other_project = Manifest{{"qo-fr", project_with_version("9.0")}};

    struct Case {
        const char* what;
        std::optional<std::string> state;  // absent: no state file
        const std::optional<Manifest>* manifest;
        bool current;
    };
    const Case cases[] = {
        {"matching record", state_text("vm-fr", "\"1.8.0\"", quoted), &no_manifest, true},
        {"digest in upper case", state_text("vm-fr", "\"1.8.0\"", upper(quoted)), &no_manifest,
         true},
        {"manifest without the project", state_text("vm-fr", "\"1.8.0\"", quoted), &other_project,
         true},
        {"manifest moved on", state_text("vm-fr", "\"1.8.0\"", quoted), &other_version, false},
        {"record of the new version", state_text("vm-fr", "\"1.9.0\"", quoted), &other_version,
         true},
        {"other project", state_text("vmo-fr", "\"1.8.0\"", quoted), &no_manifest, false},
        {"project differs in case", state_text("VM-FR", "\"1.8.0\"", quoted), &no_manifest, false},
        {"other digest", state_text("vm-fr", "\"1.8.0\"", "\"" + std::string(EMPTY_DIGEST) + "\""),
         &no_manifest, false},
        {"version as a number", state_text("vm-fr", "1.8", quoted), &no_manifest, false},
        {"digest missing", "{\"project\": \"vm-fr\", \"version\": \"1.8.0\"}", &no_manifest, false},
        {"extra members, any order",
         "{\"note\": [1, 2], \"sha256\": " + quoted +
             ", \"version\": \"1.8.0\", \"project\": \"vm-fr\"}",
         &no_manifest, true},
        {"not JSON", "project=vm-fr", &no_manifest, false},
        {"not UTF-8", state_text("vm-fr", "\"1.8.0\"", quoted) + "\xFF", &no_manifest, false},
        {"no state file", std::nullopt, &no_manifest, false},
    };
    for (const Case& c : cases) {
        // Clears the record of the previous case; the case without a state file depends on it.
        // Removing an absent file is not an error.
        fs::remove(dir / STATE_FILE_NAME);
        if (c.state) {
            write_file(dir / STATE_FILE_NAME, *c.state);
        }
        EXPECT_EQ(is_translation_current(GameId::Vellmoor, dir.path(), *c.manifest), c.current)
            << c.what;
    }
}

TEST(IsTranslationCurrent, KnownDigestNeedsNoStateFileForGamesOneAndTwo) {
    test::TempDir dir;
    write_file(dir / "assets/game.unx", "already translated");
    const std::string digest = *sha256_file_hex(dir / "assets/game.unx");
    // The matching digest comes second, so the search has to go past the first entry.
    const std::vector<std::string_view> known = {EMPTY_DIGEST, digest};
    // Kept in a named string because the list holds only views, which would dangle if they pointed
    // into a temporary.
    const std::string upper_digest = upper(digest);
    const std::vector<std::string_view> known_upper = {upper_digest};

    EXPECT_TRUE(is_translation_current(GameId::Ostra, dir.path(), std::nullopt, known));
    EXPECT_TRUE(is_translation_current(GameId::QuarnOstra, dir.path(), std::nullopt, known));
    // Known digests compare exactly, case included.
    EXPECT_FALSE(is_translation_current(GameId::Ostra, dir.path(), std::nullopt, known_upper));
    // A known digest wins even over a state file that says otherwise.
    write_file(dir / STATE_FILE_NAME, state_text("vm-fr", "\"0.0.1\"", "\"00\""));
    EXPECT_TRUE(is_translation_current(GameId::Ostra, dir.path(), std::nullopt, known));
    // Game 0 has no known digests: without a matching state file it is never current.
    EXPECT_FALSE(is_translation_current(GameId::Vellmoor, dir.path(), std::nullopt));
}

TEST(IsTranslationCurrent, NoDataFileOrUnreadableDataFile) {
    test::TempDir dir;
    EXPECT_FALSE(is_translation_current(GameId::QuarnOstra, dir.path(), std::nullopt));
    fs::create_directories(dir / "data.win");  // found, but cannot be read
    // The digest of empty input is listed as known on purpose: if a failed read were taken for an
    // empty file, the folder would wrongly count as current.
    EXPECT_FALSE(is_translation_current(GameId::QuarnOstra, dir.path(), std::nullopt,
                                        std::vector<std::string_view>{EMPTY_DIGEST}));
}

TEST(WriteStateFile, ExactLayoutAndRoundTrip) {
    test::TempDir dir;
    const fs::path data = dir / "assets/game.unx";
    write_file(data, "patched");
    const std::string digest = *sha256_file_hex(data);
    write_state_file(dir.path(), GameId::QuarnOstra, "2.1.4", data);
    // The record sits in the game folder, not beside a data file under assets.
    EXPECT_EQ(read_file(dir / ".vellmoor_fr_state.json"),
              "{\n  \"project\": \"qo-fr\",\n  \"version\": \"2.1.4\",\n  \"sha256\": \"" + digest +
                  "\"\n}\n");
    // With an empty list of known digests, only the record just written can make the folder
    // current.
    EXPECT_TRUE(is_translation_current(GameId::QuarnOstra, dir.path(), std::nullopt, {}));

    // A manifest version with characters JSON must escape still reads back as written.
    const std::string odd_version = "3.0 \"bêta\"\\x\t";
    write_state_file(dir.path(), GameId::QuarnOstra, odd_version, data);
    const std::optional<Manifest> manifest = Manifest{{"qo-fr", project_with_version(odd_version)}};
    // Holds only if the version read back equals the manifest's string, so quotes, backslash, tab
    // and the non-ASCII letter must all survive the round trip.
    EXPECT_TRUE(is_translation_current(GameId::QuarnOstra, dir.path(), manifest, {}));
    // The version counts even without a manifest: 2.1.4 was accepted that way above, this one is
    // not.
    EXPECT_FALSE(is_translation_current(GameId::QuarnOstra, dir.path(), std::nullopt, {}));
}

TEST(WriteStateFile, NothingWrittenWhenTheDataFileCannotBeRead) {
    test::TempDir dir;
    // The data file does not exist, so there is no digest to record and no state file may appear.
    write_state_file(dir.path(), GameId::Vellmoor, "1.8.0", dir / "data.win");
    EXPECT_FALSE(fs::exists(dir / STATE_FILE_NAME));

    // An earlier record is left as it was.
    write_file(dir / STATE_FILE_NAME, "earlier");
    fs::create_directories(dir / "data.win");
    write_state_file(dir.path(), GameId::Vellmoor, "1.8.0", dir / "data.win");
    EXPECT_EQ(read_file(dir / STATE_FILE_NAME), "earlier");
}

}  // namespace
}  // namespace vm::engine

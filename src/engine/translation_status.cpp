/*
 * Decides from a data file's SHA-256 whether a folder holds the current translation. The digest
 * must be a known one, or the state file must record it together with this game's project and the
 * latest version. The shorter is_translation_current overloads fill in the known digests and the
 * digest source, then pass on to the longest. write_state_file hashes the data file for
 * write_state_record, which writes the three members that read_state_record later needs.
 */
#include "engine/translation_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/detection.h"
#include "engine/file_open.h"
#include "engine/file_replace.h"
#include "engine/json.h"
#include "engine/sha256.h"
#include "engine/text.h"

namespace vm::engine {
namespace {

constexpr std::size_t READ_CHUNK = 65536;

struct StateRecord {
    std::string project;
    std::string version;
    std::string sha256;
};

// The state file's three members; none when it is absent, not a regular file, or lacks one.
std::optional<StateRecord> read_state_record(const std::filesystem::path& folder) {
    const std::optional<std::string> text = read_utf8_file(folder / STATE_FILE_NAME);
    if (!text) {
        return std::nullopt;
    }
    const Result<JsonValue> record = json_parse(*text);
    if (!record) {
        return std::nullopt;
    }
    std::optional<std::string> project = json_get_string(*record, "project");
    std::optional<std::string> version = json_get_string(*record, "version");
    std::optional<std::string> sha256 = json_get_string(*record, "sha256");
    // A partial record counts as none, so the callers can compare the members without checking for
    // gaps.
    if (!project || !version || !sha256) {
        return std::nullopt;
    }
    return StateRecord{std::move(*project), std::move(*version), std::move(*sha256)};
}

}  // namespace

std::span<const std::string_view> translated_digests(GameId game) {
    return game_record(game).translated_digests;
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
    // Anything but a regular file has no digest: a FIFO at the data file's name would otherwise
    // hold the job, or the Options page's frame, forever.
    const Result<FileDescriptor> file = open_regular_for_reading(path);
    if (!file) {
        return std::nullopt;
    }
    ::posix_fadvise(file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 digest;
    std::vector<unsigned char> buffer(READ_CHUNK);
    // A read interrupted by a signal is repeated; any other read error gives no digest rather than
    // that of a part of the file. An empty file does have one, the digest of zero bytes.
    while (true) {
        const ssize_t count = ::read(file->get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        if (!digest.update(buffer.data(), static_cast<std::size_t>(count))) {
            return std::nullopt;
        }
    }
    return digest.finish_hex();
}

bool is_translation_current(GameId game, const std::filesystem::path& folder,
                            const std::optional<Manifest>& manifest,
                            std::span<const std::string_view> known_digests,
                            const DigestSource& digest_of) {
    const std::optional<GameFile> data_file = find_game_file(folder);
    if (!data_file) {
        return false;
    }
    // Asked for before the state file is looked at, so with sha256_file_hex each call reads the
    // whole data file. state_file_names_latest is the cheap question to put first when no known
    // digest can match.
    const std::optional<std::string> digest = digest_of(data_file->path);
    if (!digest) {
        return false;
    }
    const std::string expected_version = latest_version(manifest, game);
    // A known digest settles it alone, whatever the state file or the manifest says. The
    // comparison is exact, so known digests must be in lower case to match those of
    // sha256_file_hex.
    if (std::find(known_digests.begin(), known_digests.end(), *digest) != known_digests.end()) {
        return true;
    }
    const std::optional<StateRecord> record = read_state_record(folder);
    // Project and version are not enough: once the data file has changed after the record was
    // written, its digest differs and the translation no longer counts as current. Letter case is
    // ignored here, so a digest recorded in capitals still matches.
    return record && record->project == project_id(game) && record->version == expected_version &&
           equals_ignore_ascii_case(record->sha256, *digest);
}

// A true answer does not make the translation current, since the recorded digest is not compared
// with the data file.
bool state_file_names_latest(GameId game, const std::filesystem::path& folder,
                             const std::optional<Manifest>& manifest) {
    const std::optional<StateRecord> record = read_state_record(folder);
    return record && record->project == project_id(game) &&
           record->version == latest_version(manifest, game);
}

bool is_translation_current(GameId game, const std::filesystem::path& folder,
                            const std::optional<Manifest>& manifest,
                            std::span<const std::string_view> known_digests) {
    return is_translation_current(game, folder, manifest, known_digests, sha256_file_hex);
}

bool is_translation_current(GameId game, const std::filesystem::path& folder,
                            const std::optional<Manifest>& manifest) {
    return is_translation_current(game, folder, manifest, translated_digests(game));
}

// Call it once the data file has its final content, as the digest is taken now. When the file
// cannot be read nothing is written, and an earlier state file stays as it was.
void write_state_file(const std::filesystem::path& folder, GameId game, std::string_view version,
                      const std::filesystem::path& data_file) {
    if (const std::optional<std::string> digest = sha256_file_hex(data_file)) {
        write_state_record(folder, game, version, *digest);
    }
}

// The digest is recorded as given, without a look at the data file. A failed write is not
// reported: the folder then counts as current only through a known digest or a record already
// there that still matches.
void write_state_record(const std::filesystem::path& folder, GameId game, std::string_view version,
                        std::string_view data_digest) {
    // The member names must stay those that read_state_record asks for. json_quote supplies the
    // quotes around each value, which is why the literals have none there.
    const std::string text = "{\n  \"project\": " + json_quote(project_id(game)) +
                             ",\n  \"version\": " + json_quote(version) +
                             ",\n  \"sha256\": " + json_quote(data_digest) + "\n}\n";
    // Replaced like the launcher's files: a link at the name is replaced, never written through.
    (void)write_file_replacing(folder / STATE_FILE_NAME, text);
}

}  // namespace vm::engine

#include "translation_status.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "detection.h"
#include "file_open.h"
#include "file_replace.h"
#include "json.h"
#include "text.h"

namespace vm {
namespace {

constexpr std::size_t READ_CHUNK = 65536;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string hex_lower(const unsigned char* bytes, std::size_t length) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(DIGITS[bytes[i] >> 4]);
        out.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return out;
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

    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(READ_CHUNK);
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
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count)) != 1) {
            return std::nullopt;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::nullopt;
    }
    return hex_lower(digest, length);
}

bool is_translation_current(GameId game, const std::filesystem::path& folder,
                            const std::optional<Manifest>& manifest,
                            std::span<const std::string_view> known_digests,
                            const DigestSource& digest_of) {
    const std::optional<GameFile> data_file = find_game_file(folder);
    if (!data_file) {
        return false;
    }
    const std::optional<std::string> digest = digest_of(data_file->path);
    if (!digest) {
        return false;
    }
    const std::string expected_version = latest_version(manifest, game);
    if (std::find(known_digests.begin(), known_digests.end(), *digest) != known_digests.end()) {
        return true;
    }
    const std::optional<std::string> text = read_utf8_file(folder / STATE_FILE_NAME);
    if (!text) {
        return false;
    }
    const Result<JsonValue> record = json_parse(*text);
    if (!record) {
        return false;
    }
    const std::optional<std::string> project = json_get_string(*record, "project");
    const std::optional<std::string> version = json_get_string(*record, "version");
    const std::optional<std::string> sha256 = json_get_string(*record, "sha256");
    if (!project || !version || !sha256) {
        return false;
    }
    return *project == project_id(game) && *version == expected_version &&
           equals_ignore_ascii_case(*sha256, *digest);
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

void write_state_file(const std::filesystem::path& folder, GameId game, std::string_view version,
                      const std::filesystem::path& data_file) {
    const std::optional<std::string> digest = sha256_file_hex(data_file);
    if (!digest) {
        return;
    }
    const std::string text = "{\n  \"project\": " + json_quote(project_id(game)) +
                             ",\n  \"version\": " + json_quote(version) +
                             ",\n  \"sha256\": " + json_quote(*digest) + "\n}\n";
    // Replaced like the launcher's files: a link at the name is replaced, never written through.
    (void)write_file_replacing(folder / STATE_FILE_NAME, text);
}

}  // namespace vm

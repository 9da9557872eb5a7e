/*
 * Chains the download and the digest check: a failed download returns its own error, and only a
 * finished file is hashed.
 */
#include "engine/verified_download.h"

#include "engine/download.h"
#include "engine/text.h"
#include "engine/translation_status.h"

namespace vm::engine {

Result<void> download_verified(std::string_view url, const std::filesystem::path& destination,
                               const StateRef& state, float from, float to,
                               std::string_view pinned_sha256) {
    if (auto downloaded = download_with_curl(url, destination, state, from, to); !downloaded) {
        return downloaded;
    }
    const std::optional<std::string> digest = sha256_file_hex(destination);
    // A missing digest counts as a mismatch and is tested first, so the optional is dereferenced
    // only when it holds a value.
    if (!digest || !equals_ignore_ascii_case(*digest, pinned_sha256)) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        return fail(fill_template("Empreinte SHA-256 inattendue pour {}", {url}));
    }
    return success();
}

}  // namespace vm::engine

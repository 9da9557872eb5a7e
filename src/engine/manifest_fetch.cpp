/*
 * Reads the game versions and links from the first mirror that answers with a usable document. A
 * curl process fetches each mirror tried, its JSON is turned into one ProjectInfo per project, and
 * the result replaces the manifest in the shared state under the lock. The end of the fetch is
 * announced even when no mirror worked, so that waiting jobs do not hang.
 */
#include "engine/manifest_fetch.h"

#include <utility>
#include <vector>

#include "engine/download.h"
#include "engine/process.h"
#include "engine/text.h"
#include "settings.h"

namespace vm::engine {

namespace {

// One mirror's manifest; absent when the mirror fails in any way, which is never reported.
std::optional<Manifest> fetch_from_mirror(std::string_view url) {
    // With -f curl exits with an error on an HTTP error status, so an error page is not parsed as
    // a manifest. A mirror gets 10 seconds before the next one is tried.
    std::vector<std::string> args = {"-fsSL", "-A", std::string(USER_AGENT), "--max-time", "10"};
    args.insert(args.end(), CURL_PROTOCOL_ARGS.begin(), CURL_PROTOCOL_ARGS.end());
    args.emplace_back("--url");
    args.emplace_back(url);
    const Result<CapturedRun> run = run_and_capture("curl", args);
    if (!run || !run->status.success() || !is_valid_utf8(run->out)) {
        return std::nullopt;
    }
    const Result<JsonValue> root = json_parse(run->out);
    if (!root) {
        return std::nullopt;
    }
    const JsonValue* projects = json_object_get(*root, "projects");
    if (projects == nullptr || projects->kind() != JsonValue::Kind::Object) {
        return std::nullopt;
    }

    Manifest manifest;
    for (const auto& [id, project] : std::get<JsonObject>(projects->data)) {
        // Only the version is required: a project without one is skipped and the rest of the
        // manifest is kept.
        std::optional<std::string> version = json_get_string(project, "version");
        if (!version) {
            continue;
        }
        ProjectInfo info;
        info.version = std::move(*version);
        info.patch_url = json_get_string(project, "patch_url");
        info.patch_vanilla_url = json_get_string(project, "patch_vanilla_url");
        info.patch_linux_url = json_get_string(project, "patch_linux_url");
        info.patch_vanilla_linux_url = json_get_string(project, "patch_vanilla_linux_url");
        info.patch_update_url = json_get_string(project, "patch_update_url");
        info.repack_url = json_get_string(project, "repack_url");
        info.repack_linux_url = json_get_string(project, "repack_linux_url");
        info.assets_url = json_get_string(project, "assets_url");
        info.patch_sha256 = read_patch_sha256(json_object_get(project, "patch"));
        info.patch_linux_sha256 = read_patch_sha256(json_object_get(project, "patch_linux"));
        info.patch_vanilla_linux_sha256 =
            read_patch_sha256(json_object_get(project, "patch_vanilla_linux"));
        manifest.emplace(id, std::move(info));
    }
    return manifest;
}

}  // namespace

// Keeps two cases apart: no patch object gives no value, while an object without a readable sha256
// gives an empty string, so a caller can tell a missing digest from a missing patch.
std::optional<std::string> read_patch_sha256(const JsonValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    return json_get_string(*value, "sha256").value_or("");
}

void fetch_manifest_from(const StateRef& state, std::span<const std::string_view> urls) {
    std::optional<Manifest> manifest;
    for (const std::string_view url : urls) {
        manifest = fetch_from_mirror(url);
        if (manifest) {
            break;
        }
    }
    // The old manifest is swapped out under the lock and released after it. Jobs that wait for
    // the fetch learn its end in the same step, whatever it brought.
    with_state(state, [&](SharedState& s) {
        // When no mirror worked, the manifest already in the state stays.
        if (manifest) {
            s.manifest.swap(manifest);
        }
        s.manifest_fetch_running = false;
    });
    state->manifest_fetch_ended.notify_all();
}

void fetch_manifest(StateRef state) {
    fetch_manifest_from(state, settings::MANIFEST_URLS);
}

}  // namespace vm::engine

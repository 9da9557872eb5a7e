// Downloads through the outside program curl, with progress on a sub-range of the shared bar.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/result.h"
#include "engine/shared_state.h"
#include "settings.h"

namespace vm::engine {

inline constexpr std::string_view USER_AGENT =
    "VellmoorHalvanePatcher/" VM_VERSION " (Dravik-Ormund)";

// Every run of curl is kept to the web: a link from the manifest can neither read a local file
// (file://) nor reach another protocol, not even through a redirect.
inline constexpr std::array<std::string_view, 4> CURL_PROTOCOL_ARGS = {
    "--proto", "=http,https", "--proto-redir", "=http,https"};

// On success the destination holds the body and progress is `to`; an existing destination is
// only ever replaced by the final rename, so a failure leaves it unchanged.
Result<void> download_with_curl(std::string_view url, const std::filesystem::path& destination,
                                const StateRef& state, float from, float to);

// The body length announced in curl's header file: the first Content-Length line whose value
// parses ends the search, so after a redirect it is the redirect's own. A length of 0 is none.
std::optional<std::uint64_t> announced_length(std::string_view headers);

}  // namespace vm::engine

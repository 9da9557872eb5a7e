// Downloads through the outside program curl, with progress on a sub-range of the shared bar.
#pragma once

#include <filesystem>
#include <string_view>

#include "result.h"
#include "shared_state.h"

namespace vm {

inline constexpr std::string_view USER_AGENT = "VellmoorHalvanePatcher/1.0.0 (Dravik-Ormund)";

// On success the destination holds the body and progress is `to`; an existing destination is
// only ever replaced by the final rename, so a failure leaves it unchanged.
Result<void> download_with_curl(std::string_view url, const std::filesystem::path& destination,
                                const StateRef& state, float from, float to);

}  // namespace vm

// The release settings that the install job consults, gathered in one record so that the job can
// be pointed at another download server and other digest tables (a loopback server and the test's
// own files) without changing what it does.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game.h"

namespace vm::engine {

struct ReleaseSettings {
    std::string download_server;  // scheme and host, no trailing slash
    // Each game's data file as an older translation left it, indexed by GameId; none for a game
    // without an older translation.
    std::array<std::optional<std::string>, GAME_COUNT> old_translation_digests;
    std::vector<std::string> untranslated_data_digests;  // game 2's untranslated data files
    std::string runner_sha256;                           // pinned digest of the downloaded runner
    std::string linux_libs_sha256;                       // pinned digest of qo-linux-libs.zip
};

// The values of the generated settings.h.
const ReleaseSettings& default_release_settings();

// A built-in download link: the download server, "/downloads/" and the file name.
std::string builtin_link(const ReleaseSettings& release, std::string_view file_name);

}  // namespace vm::engine

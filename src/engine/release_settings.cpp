#include "engine/release_settings.h"

#include "engine/game_records.h"
#include "settings.h"

namespace vm::engine {

// Never destroyed: a detached worker may still read it while the program's static objects are
// being destroyed at its end.
const ReleaseSettings& default_release_settings() {
    static const ReleaseSettings* const defaults = new ReleaseSettings([] {
        ReleaseSettings s;
        s.download_server = settings::DOWNLOAD_SERVER;
        for (std::size_t i = 0; i < GAME_COUNT; ++i) {
            if (const auto& digest = GAME_RECORDS[i].old_translation_digest)
                s.old_translation_digests[i] = std::string(*digest);
        }
        s.untranslated_data_digests.assign(settings::UNTRANSLATED_DATA_DIGESTS.begin(),
                                           settings::UNTRANSLATED_DATA_DIGESTS.end());
        s.runner_sha256 = settings::RUNNER_SHA256;
        s.linux_libs_sha256 = settings::LINUX_LIBS_SHA256;
        return s;
    }());
    return *defaults;
}

std::string builtin_link(const ReleaseSettings& release, std::string_view file_name) {
    std::string link = release.download_server;
    link += "/downloads/";
    link += file_name;
    return link;
}

}  // namespace vm::engine

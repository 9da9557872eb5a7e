/*
 * Installs a complete game from an archive: run_full_pack creates the target folder, takes a local
 * archive or downloads one into the job's temporary folder, unpacks it, then finishes the install
 * on the folder that really holds the game. Progress and errors go through the shared state, and a
 * failed step ends the run after fail_job. The helpers that read the archive names or the link
 * need a game whose record has a full pack, which runs_full_pack tests.
 */
#include "engine/full_pack_flow.h"

#include <system_error>

#include "engine/detection.h"
#include "engine/download.h"
#include "engine/game_records.h"
#include "engine/launcher.h"
#include "engine/path_checks.h"
#include "engine/text.h"
#include "engine/zip_extract.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

// Archive names searched for locally by the full-pack flow, in order.
std::span<const std::string_view> full_pack_archive_names(GameId game) {
    // The optional is dereferenced unchecked: Ostra and QuarnOstra have a full pack, Vellmoor has
    // none and must not get here.
    return game_record(game).full_pack->archive_names;
}

std::string full_pack_link(GameId game, const ProjectInfo* project,
                           const ReleaseSettings& release) {
    const FullPack& pack = *game_record(game).full_pack;
    // The manifest's link wins when there is a manifest and it fills the member this game names:
    // repack_url for Ostra, repack_linux_url for QuarnOstra. Otherwise the first archive name
    // picks the built-in link.
    if (project && project->*pack.link)
        return *(project->*pack.link);
    return builtin_link(release, pack.archive_names.front());
}

// The folder of an extracted full pack that holds the game: the target itself, else its first
// sub-folder with game files, else the target.
fs::path game_root_of(const fs::path& target) {
    if (has_game_files(target))
        return target;
    std::error_code ec;
    // Errors end the scan instead of throwing, and the target is then returned. Directory order is
    // unspecified, so with several matching sub-folders any of them may be picked.
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_directory(entry_ec) && has_game_files(it->path()))
            return it->path();
    }
    return target;
}

}  // namespace

std::optional<fs::path> local_full_pack_archive(const JobInputs& inputs) {
    if (inputs.local_archive && path_exists(*inputs.local_archive))
        return inputs.local_archive;
    // Both folders are relative to the process's working folder. The folder loop is the outer one,
    // so a later name in "." still beats the first name in "./downloads".
    for (std::string_view folder : {".", "./downloads"}) {
        for (std::string_view name : full_pack_archive_names(inputs.game)) {
            if (path_exists(fs::path(folder) / name))
                return fs::path(folder) / name;
        }
    }
    return std::nullopt;
}

bool runs_full_pack(const JobInputs& inputs) {
    return inputs.job_action == JobAction::Install && game_record(inputs.game).full_pack &&
           inputs.install_method == InstallMethod::FullPack;
}

fs::path full_pack_target(const JobInputs& inputs) {
    return inputs.install_folder.empty() ? default_install_dir(inputs.game)
                                         : fs::path(inputs.install_folder);
}

void run_full_pack(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
                   const TempDir& temp, const ReleaseSettings& release) {
    const fs::path target = full_pack_target(inputs);
    std::error_code ec;
    fs::create_directories(target, ec);
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    if (ec) {
        fail_job(state, fill_template("Impossible de créer le dossier : {}", {ec.message()}));
        return;
    }

    std::optional<fs::path> archive = local_full_pack_archive(inputs);

    if (archive) {
        set_status(state, "Extraction de l'archive locale...", 0.55f);
    } else {
        set_status(state, "Téléchargement du pack complet...", 0.1f);
        const fs::path downloaded = temp.path / "repack.zip";
        auto result = download_with_curl(full_pack_link(inputs.game, project, release), downloaded,
                                         state, 0.1f, 0.72f);
        if (!result) {
            fail_job(state, fill_template("Échec du téléchargement : {}", {result.error()}));
            return;
        }
        archive = downloaded;
    }

    set_status(state, "Décompression des fichiers du jeu...", 0.78f);
    if (auto extracted = extract_zip(*archive, target); !extracted) {
        fail_job(state, fill_template("Échec d'extraction : {}", {extracted.error()}));
        return;
    }
    // Searched only after extraction, since an archive may wrap the game in a sub-folder of its
    // own.
    fs::path root = game_root_of(target);
    ensure_linux_libs(temp.path, root, state, release);
    finish_install_success(state, inputs.game, std::move(root), std::nullopt, inputs.make_shortcut,
                           inputs.version, "Installation complète terminée avec succès !");
}

}  // namespace vm::engine

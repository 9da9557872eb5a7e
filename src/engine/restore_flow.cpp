/*
 * Puts the backup back over the game's data file, drops the recorded translation and ends the job;
 * each return comes after fail_job or finish_job, which is what takes the shared state out of
 * busy.
 */
#include "engine/restore_flow.h"

#include <system_error>

#include "engine/detection.h"
#include "engine/file_replace.h"
#include "engine/path_checks.h"
#include "engine/text.h"
#include "engine/translation_status.h"

namespace vm::engine {

namespace fs = std::filesystem;

void run_restore(const StateRef& state, const JobInputs& inputs, const ProjectInfo*,
                 const TempDir&) {
    const std::optional<GameFile> data = find_game_file(inputs.game_folder);
    if (!data) {
        fail_job(state, "Dossier du jeu invalide ou introuvable.");
        return;
    }
    remove_job_leftovers(data->path);
    const fs::path backup = backup_path_of(data->path);
    if (!path_exists(backup)) {
        fail_job(state, "Aucune sauvegarde originale (.bak) trouvée dans ce dossier.");
        return;
    }
    // The copy lands under a temporary name first: a restore cut short leaves the data file whole.
    if (auto copied = copy_file_replacing(backup, data->path); !copied) {
        fail_job(state, fill_template("Échec de restauration : {}", {copied.error()}));
        return;
    }
    // Dropped only once the copy has succeeded: left behind, the record would keep
    // state_file_names_latest true for a restored folder. A missing file is no error, and a
    // refusal does not undo the restore.
    std::error_code ignored;
    fs::remove(fs::path(inputs.game_folder) / STATE_FILE_NAME, ignored);
    finish_job(state, fs::path(inputs.game_folder), ResultKind::Restored, inputs.version,
               "Le jeu a été restauré dans sa version originale (anglaise).");
}

}  // namespace vm::engine

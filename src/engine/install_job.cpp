#include "install_job.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "detection.h"
#include "download.h"
#include "file_replace.h"
#include "folder_lock.h"
#include "launcher.h"
#include "patch_flow.h"
#include "path_checks.h"
#include "text.h"
#include "translation_status.h"
#include "xdelta.h"
#include "zip_extract.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> job_counter{0};

// Archive names searched for locally by the full-pack flow, in order.
std::span<const std::string_view> full_pack_archive_names(GameId game) {
    return game_record(game).full_pack->archive_names;
}

std::string full_pack_link(GameId game, const ProjectInfo* project,
                           const ReleaseSettings& release) {
    const FullPack& pack = *game_record(game).full_pack;
    if (project && project->*pack.link)
        return *(project->*pack.link);
    return builtin_link(release, pack.archive_names.front());
}

JobInputs copy_inputs(const SharedState& s) {
    JobInputs inputs;
    inputs.game = s.selected_game;
    inputs.install_method = s.install_method;
    inputs.game_folder = std::string(trim_whitespace(s.game_folder));
    inputs.install_folder = std::string(trim_whitespace(s.install_folder));
    inputs.local_archive = s.local_archive;
    inputs.make_backup = s.make_backup;
    inputs.make_shortcut = s.make_shortcut;
    inputs.job_action = s.job_action;
    inputs.force_reinstall = s.force_reinstall;
    inputs.manifest = clone_manifest(s.manifest);
    inputs.version = latest_version(s.manifest, s.selected_game);
    return inputs;
}

// The job's folder has a name anyone can predict, under a /tmp that anyone can write to: taken
// beforehand by another user, as a folder or a link of theirs, it would let them swap a download
// between its check and its use. The folder is therefore made afresh and private; one of ours left
// by a killed run of the same process id is cleared first.
Result<void> make_private_folder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return success();
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid()) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (!ec && ::mkdir(path.c_str(), 0700) == 0)
            return success();
        error = ec ? ec.value() : errno;
    }
    return fail(system_error_text(error));
}

// The archive of a full pack found without the network: the chosen one while it exists, else the
// first of the usual names in ".", then "./downloads".
std::optional<fs::path> local_full_pack_archive(const JobInputs& inputs) {
    if (inputs.local_archive && path_exists(*inputs.local_archive))
        return inputs.local_archive;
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

// A job that would download what the manifest chooses (link and digest) must not decide from
// a manifest that has not arrived yet. Restores and local files need no manifest link.
bool needs_network(const JobInputs& inputs, const ReleaseSettings& release) {
    if (inputs.job_action == JobAction::Restore)
        return false;
    if (runs_full_pack(inputs))
        return !local_full_pack_archive(inputs);
    return !has_local_patch(inputs, release);
}

// Waits for the end of the manifest fetch, then takes the manifest and the version it gives.
void wait_for_manifest(const StateRef& state, JobInputs& inputs) {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->manifest_fetch_ended.wait(lock, [&] { return !state->data.manifest_fetch_running; });
    inputs.manifest = clone_manifest(state->data.manifest);
    inputs.version = latest_version(state->data.manifest, inputs.game);
}

// "vm_patcher_<pid>_<job number>" as create_temp_dir writes it (decimal, no leading zero): the
// process id, or nothing for any other name.
std::optional<pid_t> temp_dir_process(std::string_view name) {
    constexpr std::string_view PREFIX = "vm_patcher_";
    if (!name.starts_with(PREFIX))
        return std::nullopt;
    name.remove_prefix(PREFIX.size());
    const std::size_t separator = name.find('_');
    if (separator == std::string_view::npos)
        return std::nullopt;
    const auto canonical = [](std::string_view digits) {
        return !digits.empty() && (digits == "0" || digits.front() != '0') &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view pid_text = name.substr(0, separator);
    const std::string_view number_text = name.substr(separator + 1);
    if (!canonical(pid_text) || !canonical(number_text) || pid_text.size() > 9 ||
        number_text.size() > 20)
        return std::nullopt;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(pid_text)));
    if (pid <= 0)
        return std::nullopt;
    return pid;
}

// The folders that killed or closed installers left in the temporary base: those of ours (name
// and owner) whose process is gone. A process of another user (EPERM) still runs.
void remove_stale_temp_dirs(const fs::path& base) {
    const fs::path folder = base.empty() ? fs::path(".") : base;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<pid_t> pid = temp_dir_process(it->path().filename().native());
        if (!pid || *pid == ::getpid())
            continue;
        if (::kill(*pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// The folder of an extracted full pack that holds the game: the target itself, else its first
// sub-folder with game files, else the target.
fs::path game_root_of(const fs::path& target) {
    if (has_game_files(target))
        return target;
    std::error_code ec;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_directory(entry_ec) && has_game_files(it->path()))
            return it->path();
    }
    return target;
}

}  // namespace

fs::path backup_path_of(const fs::path& data_file) {
    fs::path backup = data_file;
    backup += ".bak";
    return backup;
}

void remove_job_leftovers(const fs::path& data_file) {
    remove_replacement_leftover(data_file);
    remove_replacement_leftover(backup_path_of(data_file));
    (void)::unlink(decoding_temporary_of(data_file).c_str());
}

Result<TempDir> create_temp_dir() {
    const std::uint64_t number = job_counter.fetch_add(1);
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path base = tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
    const std::string name =
        fill_template("vm_patcher_{}_{}", {std::to_string(::getpid()), std::to_string(number)});
    TempDir dir{base / name};
    remove_stale_temp_dirs(base);
    std::error_code ec;
    if (!base.empty())
        fs::create_directories(base, ec);
    if (ec)
        return fail(
            fill_template("Impossible de créer le dossier temporaire : {}", {ec.message()}));
    if (Result<void> made = make_private_folder(dir.path); !made)
        return fail(
            fill_template("Impossible de créer le dossier temporaire : {}", {made.error()}));
    return dir;
}

void release_temp_dir(TempDir dir) {
    std::error_code ignored;
    fs::remove_all(dir.path, ignored);
}

void start_worker(const StateRef& state, JobAction action, std::string_view status,
                  float progress) {
    with_state(state, [&](SharedState& s) {
        s.job_action = action;
        s.busy = true;
        s.progress = progress;
        s.status_text.assign(status);
        s.screen = Screen::Installing;
    });
    try {
        std::thread(install_thread_main, state).detach();
    } catch (...) {
        // Without a worker the Installing page would wait forever.
        std::abort();
    }
}

void install_thread_main(StateRef state) {
    run_install_job(state);
    state.reset();
}

void run_install_job(const StateRef& state, const ReleaseSettings& release) {
    bool manifest_pending = false;
    JobInputs inputs = with_state(state, [&](const SharedState& s) {
        manifest_pending = s.manifest_fetch_running;
        return copy_inputs(s);
    });

    // Held until the job has ended, before anything is touched: a second job on the folder
    // stops here. A full pack's folder has to exist to be held; run_full_pack reports when it
    // cannot be made.
    fs::path job_folder = fs::path(inputs.game_folder);
    if (runs_full_pack(inputs)) {
        job_folder = full_pack_target(inputs);
        std::error_code ignored;
        fs::create_directories(job_folder, ignored);
    }
    Result<FolderLock> folder_lock = lock_folder(job_folder);
    if (!folder_lock) {
        fail_job(state, folder_lock.error());
        return;
    }
    if (manifest_pending && needs_network(inputs, release))
        wait_for_manifest(state, inputs);

    Result<TempDir> temp = create_temp_dir();
    if (!temp) {
        fail_job(state, temp.error());
        return;
    }
    const ProjectInfo* project = find_project(inputs.manifest, inputs.game);

    if (inputs.job_action == JobAction::Restore) {
        run_restore(state, inputs, project, *temp);
    } else if (runs_full_pack(inputs)) {
        run_full_pack(state, inputs, project, *temp, release);
    } else {
        run_patch(state, inputs, project, *temp, release);
    }
    release_temp_dir(std::move(*temp));
}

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
    std::error_code ignored;
    fs::remove(fs::path(inputs.game_folder) / STATE_FILE_NAME, ignored);
    finish_job(state, fs::path(inputs.game_folder), ResultKind::Restored, inputs.version,
               "Le jeu a été restauré dans sa version originale (anglaise).");
}

void run_full_pack(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
                   const TempDir& temp, const ReleaseSettings& release) {
    const fs::path target = full_pack_target(inputs);
    std::error_code ec;
    fs::create_directories(target, ec);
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
    fs::path root = game_root_of(target);
    ensure_linux_libs(temp.path, root, state, release);
    finish_install_success(state, inputs.game, std::move(root), std::nullopt, inputs.make_shortcut,
                           inputs.version, "Installation complète terminée avec succès !");
}

void finish_install_success(const StateRef& state, GameId game, fs::path folder,
                            std::optional<fs::path> data_file, bool make_shortcut,
                            std::string version, std::string message,
                            std::optional<std::string> data_digest) {
    setup_linux_launcher(game, folder);
    if (!data_file) {
        if (std::optional<GameFile> found = find_game_file(folder))
            data_file = found->path;
    }
    if (data_file && data_digest)
        write_state_record(folder, game, version, *data_digest);
    else if (data_file)
        write_state_file(folder, game, version, *data_file);
    if (make_shortcut)
        (void)create_desktop_entries(game, folder);
    finish_job(state, std::move(folder), ResultKind::Installed, std::move(version),
               std::move(message));
}

}  // namespace vm

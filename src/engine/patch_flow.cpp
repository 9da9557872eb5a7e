#include "engine/patch_flow.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "engine/detection.h"
#include "engine/download.h"
#include "engine/file_replace.h"
#include "engine/launcher.h"
#include "engine/path_checks.h"
#include "engine/text.h"
#include "engine/translation_status.h"
#include "engine/verified_download.h"
#include "engine/xdelta.h"
#include "engine/zip_extract.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t VANILLA_SIZE_LIMIT = 75'000'000;

struct PatchChoice {
    std::string link;
    std::optional<std::string> expected_digest;
    std::string_view file_name;
    std::string_view archive_name;  // base game: the archive that carries the patch
};

// A manifest member, else the download server's built-in link for the file.
std::string link_or_builtin(const ProjectInfo* project, ProjectText member,
                            const ReleaseSettings& release, std::string_view file_name) {
    if (project && member && project->*member)
        return *(project->*member);
    return builtin_link(release, file_name);
}

std::optional<std::string> digest_of(const ProjectInfo* project, ProjectText member) {
    if (!project || !member)
        return std::nullopt;
    return project->*member;
}

PatchChoice choose_patch(GameId game, bool is_unx, bool vanilla, bool old,
                         const ProjectInfo* project, const ReleaseSettings& release) {
    const PatchRow& row = first_patch_row(game_record(game), is_unx, vanilla, old);
    const std::string_view builtin_file =
        row.archive_name.empty() ? row.file_name : row.archive_name;
    return PatchChoice{link_or_builtin(project, row.link, release, builtin_file),
                       digest_of(project, row.digest), row.file_name, row.archive_name};
}

bool contains(const auto& digests, std::string_view digest) {
    return std::find(digests.begin(), digests.end(), digest) != digests.end();
}

// The first `count` code points of UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

std::optional<fs::path> first_existing(std::initializer_list<std::string_view> folders,
                                       std::string_view name) {
    for (std::string_view folder : folders) {
        fs::path candidate = folder.empty() ? fs::path(name) : fs::path(folder) / name;
        if (path_exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// A backup that this job made holds the data file as it was when the job started: a failed patch
// leaves that file as it is, and a later job must not take the copy for the player's original.
void remove_own_backup(bool made_by_this_job, const fs::path& backup) {
    if (made_by_this_job) {
        std::error_code ignored;
        fs::remove(backup, ignored);
    }
}

// What the installer writes in the game folder or relies on there: the data file under each of its
// names, their backups, the runner and its launcher, lib/ (preload library, icon, runtime
// libraries), the state file, and the temporaries of all of these. The asset archive has no digest;
// none of its entries may reach them.
std::vector<fs::path> installer_files(const fs::path& game_folder) {
    std::vector<fs::path> files;
    for (std::string_view data_file : {"data.win", "game.unx", "assets/game.unx"}) {
        files.push_back(game_folder / data_file);
        files.push_back(backup_path_of(game_folder / data_file));
        files.push_back(decoding_temporary_of(game_folder / data_file));
    }
    for (std::string_view name : {"runner", "run.sh", "lib"})
        files.push_back(game_folder / name);
    files.push_back(game_folder / STATE_FILE_NAME);
    const std::size_t named = files.size();
    for (std::size_t i = 0; i < named; ++i)
        files.push_back(temporary_beside(files[i]));
    return files;
}

// Game 2's music and sprites, when the folder lacks them. They only improve the game: a failure
// leaves the job going, and gives the line that tells the player what is missing.
std::optional<std::string> fetch_extra_assets(const StateRef& state, const JobInputs& inputs,
                                              const ProjectInfo* project, const TempDir& temp,
                                              const ReleaseSettings& release,
                                              const GameFile& data) {
    const fs::path game_folder(inputs.game_folder);
    const fs::path asset_folder = data.is_unx ? game_folder / "assets" : game_folder;
    if (path_exists(asset_folder / "mus_options_ostra.ogg"))
        return std::nullopt;
    set_status(state, "Téléchargement des musiques & sprites Quarn & Ostra...", 0.9f);
    const fs::path assets = temp.path / "qo-assets.zip";
    const std::string link =
        link_or_builtin(project, &ProjectInfo::assets_url, release, "qo-assets.zip");
    if (auto got = download_with_curl(link, assets, state, 0.9f, 0.96f); !got) {
        return fill_template("Les musiques et sprites n'ont pas pu être téléchargés : {}",
                             {got.error()});
    }
    const std::vector<fs::path> kept = installer_files(game_folder);
    if (auto extracted = extract_zip(assets, asset_folder, kept); !extracted) {
        return fill_template("Les musiques et sprites n'ont pas pu être installés : {}",
                             {extracted.error()});
    }
    return std::nullopt;
}

// The result message, with the line about missing extras when there is one.
std::string with_extras_line(std::string message, const std::optional<std::string>& extras) {
    if (extras)
        message += "\n" + *extras;
    return message;
}

void pause_before_finishing() {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

// The file an edition patch applies to, and what its digests and size say about it.
struct EditionSource {
    fs::path path;
    bool vanilla = false;
    bool old = false;
};

// `d_file` is the data file's digest, or an empty text when it has none.
EditionSource edition_source(GameId game, const GameFile& data, const fs::path& backup,
                             const ReleaseSettings& release, const std::string& d_file) {
    const bool d_file_is_old = contains(release.old_translation_digests, d_file);
    const fs::path source = path_exists(backup) && !d_file_is_old ? backup : data.path;
    // A data file of its own source is not read a second time for the same digest.
    const std::string d_source =
        source == data.path ? d_file : sha256_file_hex(source).value_or("");
    std::error_code size_ec;
    const std::uintmax_t size = fs::file_size(source, size_ec);
    const bool small = size_ec || size < VANILLA_SIZE_LIMIT;
    const bool vanilla = contains(release.untranslated_data_digests, d_source) || small;
    const bool old = d_source == release.old_translation_digests[index_of(game)];
    return EditionSource{source, vanilla, old};
}

std::optional<fs::path> local_edition_patch(std::string_view file_name) {
    return first_existing({"./patches", "../patches", "."}, file_name);
}

std::optional<fs::path> local_base_game_file(std::string_view file_name) {
    return first_existing({"./patches", "./downloads", ""}, file_name);
}

// A backup made for the job: the copy that started with the job takes the backup's name now,
// unless something has appeared there meanwhile (an existing backup is never replaced).
Result<bool> put_backup_in_place(std::optional<PendingCopy>& backup_copy, const fs::path& backup) {
    if (!backup_copy || path_exists(backup))
        return false;
    if (auto made = backup_copy->commit(); !made)
        return fail(fill_template("Sauvegarde .bak impossible : {}", {made.error()}));
    return true;
}

void run_edition_patch(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
                       const TempDir& temp, const ReleaseSettings& release, const GameFile& data,
                       const fs::path& backup, const std::string& d_file,
                       std::optional<PendingCopy>& backup_copy) {
    const auto [source, vanilla, old] = edition_source(inputs.game, data, backup, release, d_file);
    const PatchChoice choice =
        choose_patch(inputs.game, data.is_unx, vanilla, old, project, release);

    fs::path patch;
    if (auto local = local_edition_patch(choice.file_name)) {
        patch = *local;
    } else {
        set_status(state, "Téléchargement du patch différentiel...", 0.2f);
        patch = temp.path / "patch.xdelta";
        if (auto got = download_with_curl(choice.link, patch, state, 0.2f, 0.72f); !got) {
            fail_job(state, fill_template("Échec du téléchargement du patch :\n{}", {got.error()}));
            return;
        }
        const std::string_view expected =
            choice.expected_digest ? trim_whitespace(*choice.expected_digest) : "";
        if (!expected.empty()) {
            const std::optional<std::string> computed = sha256_file_hex(patch);
            if (!computed) {
                fail_job(state, "Impossible de calculer le SHA-256 du fichier téléchargé.");
                return;
            }
            if (!equals_ignore_ascii_case(*computed, expected)) {
                fail_job(state, fill_template("Intégrité SHA-256 invalide (attendu {}, reçu {}). "
                                              "Téléchargement potentiellement corrompu.",
                                              {first_code_points(expected, 12),
                                               first_code_points(*computed, 12)}));
                return;
            }
        }
    }

    if (backup_copy && !path_exists(backup))
        set_status(state, "Création d'une sauvegarde originale (.bak)...", 0.75f);
    const Result<bool> backup_made = put_backup_in_place(backup_copy, backup);
    if (!backup_made) {
        fail_job(state, backup_made.error());
        return;
    }

    set_status(state, "Application du patch xdelta3...", 0.82f);
    const Result<AppliedPatch> applied = apply_xdelta(source, patch, data.path);
    if (!applied) {
        remove_own_backup(*backup_made, backup);
        fail_job(state, applied.error());
        return;
    }

    std::optional<std::string> extras;
    if (game_record(inputs.game).has_extra_assets) {
        const fs::path game_folder(inputs.game_folder);
        extras = fetch_extra_assets(state, inputs, project, temp, release, data);
        if (data.is_unx && !path_exists(game_folder / "runner")) {
            // The runner is a program the player will start: only the pinned build goes in place.
            const fs::path runner = temp.path / "runner";
            if (download_verified(builtin_link(release, "runner"), runner, state, 0.96f, 0.99f,
                                  release.runner_sha256)) {
                (void)copy_file_replacing(runner, game_folder / "runner");
            }
        }
    }

    ensure_linux_libs(temp.path, inputs.game_folder, state, release);
    pause_before_finishing();
    finish_install_success(
        state, inputs.game, inputs.game_folder, data.path, inputs.make_shortcut, inputs.version,
        with_extras_line(fill_template("{} a été traduit en français avec succès !",
                                       {GAME_TITLES[index_of(inputs.game)]}),
                         extras),
        applied->target_sha256);
}

void run_base_game_patch(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
                         const TempDir& temp, const ReleaseSettings& release, const GameFile& data,
                         const fs::path& backup, std::optional<PendingCopy>& backup_copy) {
    const PatchChoice choice =
        choose_patch(inputs.game, data.is_unx, false, false, project, release);
    const std::string_view patch_name = choice.file_name;
    const std::string_view archive_name = choice.archive_name;
    const std::string& link = choice.link;
    const fs::path extracted = temp.path / "vm_ext";
    std::error_code ignored;
    fs::create_directory(extracted, ignored);

    fs::path patch;
    if (auto local = local_base_game_file(patch_name)) {
        patch = *local;
    } else {
        const fs::path download =
            link.ends_with(".xdelta") ? temp.path / patch_name : temp.path / "vm_patch.zip";
        if (auto local_archive = local_base_game_file(archive_name)) {
            (void)copy_file_replacing(*local_archive, download);
        } else {
            set_status(state, "Téléchargement du patch officiel Vellmoor FR...", 0.2f);
            if (auto got = download_with_curl(link, download, state, 0.2f, 0.65f); !got) {
                fail_job(state, fill_template("Échec du téléchargement : {}", {got.error()}));
                return;
            }
        }
        if (download.extension() == ".xdelta") {
            patch = download;
        } else {
            if (auto unpacked = extract_zip(download, extracted); !unpacked) {
                fail_job(state,
                         fill_template("Échec d'extraction du patch : {}", {unpacked.error()}));
                return;
            }
            std::vector<fs::path> found;
            find_files_named(extracted, patch_name, found);
            if (found.empty())
                find_files_named(extracted, "patch.xdelta", found);
            if (found.empty()) {
                fail_job(state,
                         "Aucun fichier .xdelta compatible trouvé dans l'archive Vellmoor FR.");
                return;
            }
            patch = found.front();
        }
    }

    const Result<bool> backup_made = put_backup_in_place(backup_copy, backup);
    if (!backup_made) {
        fail_job(state, backup_made.error());
        return;
    }
    const fs::path source = path_exists(backup) ? backup : data.path;

    set_status(state, "Application du patch xdelta3 Vellmoor FR...", 0.8f);
    const Result<AppliedPatch> applied = apply_xdelta(source, patch, data.path);
    if (!applied) {
        remove_own_backup(*backup_made, backup);
        fail_job(state,
                 fill_template("Échec du patch xdelta3 Vellmoor FR :\n{}\nAssurez-vous que votre "
                               "copie Steam d'Vellmoor (v1.08) n'est pas déjà modifiée.",
                               {applied.error()}));
        return;
    }

    std::vector<fs::path> music;
    find_files_named(extracted, "mus_ohyes.ogg", music);
    if (!music.empty()) {
        const fs::path game_folder(inputs.game_folder);
        if (data.is_unx)
            (void)copy_file_replacing(music.front(), game_folder / "assets/mus_ohyes.ogg");
        (void)copy_file_replacing(music.front(), game_folder / "mus_ohyes.ogg");
    }

    ensure_linux_libs(temp.path, inputs.game_folder, state, release);
    finish_install_success(state, inputs.game, inputs.game_folder, data.path, inputs.make_shortcut,
                           inputs.version, "Vellmoor a été traduit en français avec succès !",
                           applied->target_sha256);
}

}  // namespace

void run_patch(const StateRef& state, const JobInputs& inputs, const ProjectInfo* project,
               const TempDir& temp, const ReleaseSettings& release) {
    const std::optional<GameFile> data = find_game_file(inputs.game_folder);
    if (!data) {
        fail_job(state, "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier.");
        return;
    }
    // Before the already-current answer, which ends the job: a forced reinstall killed while
    // decoding leaves the translation current and a copy as large as the data file beside it.
    remove_job_leftovers(data->path);
    const fs::path backup = backup_path_of(data->path);
    // Whether the job makes a backup is known before any digest: the copy runs beside the first
    // read of the data file instead of reading it once more later. It takes the backup's name
    // only at the backup step, and goes with the job when that step is never reached. A folder
    // whose state file names the latest version will most likely end as already current: its
    // copy waits for that answer rather than write a data file's size for nothing.
    const bool backup_wanted = inputs.make_backup && !path_exists(backup);
    const bool may_end_current =
        !inputs.force_reinstall &&
        state_file_names_latest(inputs.game, inputs.game_folder, inputs.manifest);
    std::optional<PendingCopy> backup_copy;
    if (backup_wanted && !may_end_current)
        backup_copy.emplace(data->path, backup);
    // One read of the data file answers the already-current question and gives the edition
    // branch its first digest.
    std::optional<std::string> d_file;
    if (!inputs.force_reinstall || game_record(inputs.game).patch_flow == PatchFlow::Edition)
        d_file = sha256_file_hex(data->path);
    const DigestSource digest_once = [&](const fs::path& file) {
        return file == data->path ? d_file : sha256_file_hex(file);
    };
    if (!inputs.force_reinstall &&
        is_translation_current(inputs.game, inputs.game_folder, inputs.manifest,
                               translated_digests(inputs.game), digest_once)) {
        // A current translation may still lack the extras of an install whose download failed.
        std::optional<std::string> extras;
        if (game_record(inputs.game).has_extra_assets)
            extras = fetch_extra_assets(state, inputs, project, temp, release, *data);
        setup_linux_launcher(inputs.game, inputs.game_folder);
        if (inputs.make_shortcut)
            (void)create_desktop_entries(inputs.game, inputs.game_folder);
        finish_job(
            state, fs::path(inputs.game_folder), ResultKind::AlreadyCurrent, inputs.version,
            with_extras_line(
                fill_template("Votre jeu {} possède déjà la dernière traduction française (v{}).",
                              {GAME_TITLES[index_of(inputs.game)], inputs.version}),
                extras));
        return;
    }
    if (backup_wanted && !backup_copy)
        backup_copy.emplace(data->path, backup);
    if (game_record(inputs.game).patch_flow == PatchFlow::BaseGame) {
        run_base_game_patch(state, inputs, project, temp, release, *data, backup, backup_copy);
    } else {
        run_edition_patch(state, inputs, project, temp, release, *data, backup,
                          d_file.value_or(""), backup_copy);
    }
}

bool has_local_patch(const JobInputs& inputs, const ReleaseSettings& release) {
    const std::optional<GameFile> data = find_game_file(inputs.game_folder);
    if (!data)
        return true;
    if (game_record(inputs.game).patch_flow == PatchFlow::BaseGame) {
        const PatchChoice choice =
            choose_patch(inputs.game, data->is_unx, false, false, nullptr, release);
        return local_base_game_file(choice.file_name) || local_base_game_file(choice.archive_name);
    }
    // The digests that pick the patch cost a read of the data file: asked only when one of the
    // game's patches lies here at all.
    constexpr std::pair<bool, bool> SOURCE_KINDS[] = {{false, false}, {true, false}, {false, true}};
    bool any_local = false;
    for (const auto& [vanilla, old] : SOURCE_KINDS) {
        any_local = any_local ||
                    local_edition_patch(
                        choose_patch(inputs.game, data->is_unx, vanilla, old, nullptr, release)
                            .file_name);
    }
    if (!any_local)
        return false;
    const fs::path backup = backup_path_of(data->path);
    const EditionSource from = edition_source(inputs.game, *data, backup, release,
                                              sha256_file_hex(data->path).value_or(""));
    return local_edition_patch(
               choose_patch(inputs.game, data->is_unx, from.vanilla, from.old, nullptr, release)
                   .file_name)
        .has_value();
}

void find_files_named(const fs::path& folder, std::string_view name, std::vector<fs::path>& out) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (is_existing_directory(entry)) {
            find_files_named(entry, name, out);
            continue;
        }
        const std::string file_name = entry.filename().string();
        if (is_valid_utf8(file_name) && equals_ignore_ascii_case(file_name, name)) {
            out.push_back(entry);
        }
    }
}

}  // namespace vm::engine

// Everything the engine knows about each game, in one record per game. The per-game tables that
// the rest of the engine reads (GAME_TITLES, PROJECT_IDS, WM_CLASS_NAMES, ...) are views of these
// records, so a GameId without its record fails to compile here rather than reading an empty row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/game.h"
#include "engine/project_info.h"
#include "settings.h"

namespace vm::engine {

// A manifest member holding a link or a digest.
using ProjectText = std::optional<std::string> ProjectInfo::*;

// Which build's data file a patch row is for.
enum class DataKind : std::uint8_t { Any, Unx, Win };
// What the digests and size of the patch source said about it (edition games).
enum class SourceKind : std::uint8_t { Any, Vanilla, Old };

// One patch a game may apply; the first row that fits the data file and its source is taken.
struct PatchRow {
    DataKind data = DataKind::Any;
    SourceKind source = SourceKind::Any;
    ProjectText link = nullptr;  // none: the built-in link alone counts, the manifest is not asked
    ProjectText digest = nullptr;  // expected digest of the download; none: no check
    std::string_view file_name;
    // Base game only: the archive that carries the patch, also the built-in link's file.
    std::string_view archive_name = {};
};

// How a game's existing folder is translated: the base game's patch comes in an archive of its
// own, the editions' patches are picked by the digests of the data file.
enum class PatchFlow : std::uint8_t { BaseGame, Edition };

// A game that can also be installed whole from an archive.
struct FullPack {
    // Looked for locally, in order; the first is also the built-in link's file.
    std::span<const std::string_view> archive_names;
    ProjectText link = nullptr;
};

struct GameRecord {
    GameId id;
    std::string_view title;         // in the job's messages and on the pages
    std::string_view project_id;    // key of the manifest and `project` of the state file
    std::string_view version;       // built-in translation version
    std::string_view file_version;  // the version as the patch files' names spell it
    std::span<const std::string_view> folder_names;  // searched for, in order
    bool (*matches_loose_name)(std::string_view lower_case_name);
    std::string_view install_folder_name;         // of a full pack, also the desktop entry's name
    std::string_view description;                 // the desktop entry's comment and the pages' text
    std::span<const std::string_view> exe_names;  // of a Windows build, tried first in order
    std::string_view wm_class;
    std::string_view steam_fallback_icon;  // desktop icon name when the folder has none; or empty
    PatchFlow patch_flow;
    std::span<const PatchRow> patches;
    std::optional<FullPack> full_pack;
    bool has_extra_assets;  // music and sprites downloaded beside a patch, and the Linux runner
    std::span<const std::string_view> translated_digests;    // data files already translated
    std::optional<std::string_view> old_translation_digest;  // data file of an older translation
};

namespace game_rows {

constexpr bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

inline constexpr std::array<std::string_view, 3> VELLMOOR_FOLDERS = {"Vellmoor", "VELLMOOR",
                                                                     "Vellmoor FR"};
inline constexpr std::array<std::string_view, 6> OSTRA_FOLDERS = {
    "Vellmoor Ostra",  "Vellmoor Ostra FR", "VellmoorOstra",
    "VellmoorOstraFR", "Vellmoor.Ostra",    "Vellmoor_Ostra"};
inline constexpr std::array<std::string_view, 5> QUARN_OSTRA_FOLDERS = {
    "Vellmoor Quarn & Ostra", "Vellmoor Quarn & Ostra FR", "Vellmoor Quarn and Ostra",
    "Vellmoor Quarn and Ostra FR", "VellmoorQuarnAndOstra"};

inline constexpr std::array<std::string_view, 2> VELLMOOR_EXES = {"VELLMOOR.exe", "vellmoor.exe"};
inline constexpr std::array<std::string_view, 2> OSTRA_EXES = {"Vellmoor Ostra.exe",
                                                               "VellmoorOstra.exe"};
inline constexpr std::array<std::string_view, 3> QUARN_OSTRA_EXES = {
    "Vellmoor Quarn and Ostra.exe", "VELLMOOR.exe", "vellmoor.exe"};

using P = ProjectInfo;

inline constexpr std::array<PatchRow, 2> VELLMOOR_PATCHES = {{
    {DataKind::Unx, SourceKind::Any, &P::patch_linux_url, nullptr, "vm-fr-linux-v1.8.xdelta",
     "VM_FR_lin_V1.8.zip"},
    {DataKind::Win, SourceKind::Any, &P::patch_url, nullptr, "vm-fr-win-v1.8.xdelta",
     "VM_FR_win_V1.8.zip"},
}};
inline constexpr std::array<PatchRow, 2> OSTRA_PATCHES = {{
    // The update from an older release has one fixed address.
    {DataKind::Any, SourceKind::Old, nullptr, nullptr, "vmo-fr-update-v0.5.1.xdelta"},
    {DataKind::Any, SourceKind::Any, &P::patch_url, &P::patch_sha256, "vmo-fr-v0.5.0.xdelta"},
}};
inline constexpr std::array<PatchRow, 5> QUARN_OSTRA_PATCHES = {{
    {DataKind::Unx, SourceKind::Vanilla, &P::patch_vanilla_linux_url,
     &P::patch_vanilla_linux_sha256, "qo-fr-vanilla-linux-v2.1.4.xdelta"},
    {DataKind::Unx, SourceKind::Any, &P::patch_linux_url, &P::patch_linux_sha256,
     "qo-fr-linux-v2.1.4.xdelta"},
    {DataKind::Win, SourceKind::Vanilla, &P::patch_vanilla_url, nullptr,
     "qo-fr-vanilla-v2.1.4.xdelta"},
    {DataKind::Win, SourceKind::Old, &P::patch_update_url, nullptr,
     "qo-fr-update-from-old-v2.1.4.xdelta"},
    {DataKind::Win, SourceKind::Any, &P::patch_url, &P::patch_sha256, "qo-fr-v2.1.4.xdelta"},
}};

inline constexpr std::array<std::string_view, 3> OSTRA_ARCHIVES = {
    "Vellmoor.Ostra.v1_1PatchFr.zip", "vellmoor-ostra-repack.zip", "repack.zip"};
inline constexpr std::array<std::string_view, 2> QUARN_OSTRA_ARCHIVES = {
    "Vellmoor.Quarn.and.Ostra.v2.1.4.FR.Linux.zip", "qo-repack.zip"};

}  // namespace game_rows

// In GameId order.
inline constexpr GameRecord GAME_RECORDS[] = {
    {
        .id = GameId::Vellmoor,
        .title = "VELLMOOR",
        .project_id = "vm-fr",
        .version = "1.8.0",
        .file_version = "1.8",
        .folder_names = game_rows::VELLMOOR_FOLDERS,
        .matches_loose_name =
            [](std::string_view lower) {
                return lower == "vellmoor" || lower == "vellmoor fr" || lower == "vellmoor_fr";
            },
        .install_folder_name = "Vellmoor FR",
        .description = "Traduction non officielle d'Vellmoor (Steam v1.08), reprise d'après la "
                       "Team Vellmoor-FR.",
        .exe_names = game_rows::VELLMOOR_EXES,
        .wm_class = "vellmoor-fr",
        .steam_fallback_icon = "steam_icon_804217",
        .patch_flow = PatchFlow::BaseGame,
        .patches = game_rows::VELLMOOR_PATCHES,
        .full_pack = std::nullopt,
        .has_extra_assets = false,
        .translated_digests = {},
        .old_translation_digest = std::nullopt,
    },
    {
        .id = GameId::Ostra,
        .title = "VELLMOOR OSTRA",
        .project_id = "vmo-fr",
        .version = "0.5.0",
        .file_version = "0.5.0",
        .folder_names = game_rows::OSTRA_FOLDERS,
        .matches_loose_name =
            [](std::string_view lower) {
                using game_rows::contains;
                return !contains(lower, "quarn") &&
                       ((contains(lower, "vellmoor") && contains(lower, "ostra")) ||
                        contains(lower, "vmo"));
            },
        .install_folder_name = "Vellmoor Ostra FR",
        .description =
            "La préquelle complète sur Tamsel et la Justice, entièrement adaptée en français.",
        .exe_names = game_rows::OSTRA_EXES,
        .wm_class = "vellmoor-ostra-fr",
        .steam_fallback_icon = {},
        .patch_flow = PatchFlow::Edition,
        .patches = game_rows::OSTRA_PATCHES,
        .full_pack = FullPack{game_rows::OSTRA_ARCHIVES, &ProjectInfo::repack_url},
        .has_extra_assets = false,
        .translated_digests = settings::TRANSLATED_DIGESTS_1,
        .old_translation_digest = settings::OLD_TRANSLATION_DIGEST_1,
    },
    {
        .id = GameId::QuarnOstra,
        .title = "VELLMOOR QUARN & OSTRA",
        .project_id = "qo-fr",
        .version = "2.1.4",
        .file_version = "2.1.4",
        .folder_names = game_rows::QUARN_OSTRA_FOLDERS,
        .matches_loose_name =
            [](std::string_view lower) {
                using game_rows::contains;
                return contains(lower, "quarn") && contains(lower, "ostra");
            },
        .install_folder_name = "Vellmoor Quarn & Ostra FR",
        .description =
            "La fusion d'Vellmoor avec Veyra & Tamsel, traduite intégralement en français.",
        .exe_names = game_rows::QUARN_OSTRA_EXES,
        .wm_class = "vellmoor-qo-fr",
        .steam_fallback_icon = {},
        .patch_flow = PatchFlow::Edition,
        .patches = game_rows::QUARN_OSTRA_PATCHES,
        .full_pack = FullPack{game_rows::QUARN_OSTRA_ARCHIVES, &ProjectInfo::repack_linux_url},
        .has_extra_assets = true,
        .translated_digests = settings::TRANSLATED_DIGESTS_2,
        .old_translation_digest = settings::OLD_TRANSLATION_DIGEST_2,
    },
};

static_assert(std::size(GAME_RECORDS) == GAME_COUNT, "every GameId needs its record");
static_assert(
    [] {
        for (std::size_t i = 0; i < GAME_COUNT; ++i) {
            if (index_of(GAME_RECORDS[i].id) != i)
                return false;
        }
        return true;
    }(),
    "the records follow GameId order");

namespace game_rows {

// "v1.8" or "V1.8" for version "1.8".
constexpr bool spells_version(std::string_view name, std::string_view version) {
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if ((name[i] == 'v' || name[i] == 'V') && name.substr(i + 1).starts_with(version))
            return true;
    }
    return false;
}

// A patch that the manifest may replace carries the built-in version in its names, so that the
// record's version cannot move on while the old files are still fetched.
constexpr bool names_carry_version(const GameRecord& game) {
    if (!game.version.starts_with(game.file_version))
        return false;
    return std::ranges::all_of(game.patches, [&](const PatchRow& row) {
        return row.link == nullptr ||
               (spells_version(row.file_name, game.file_version) &&
                (row.archive_name.empty() || spells_version(row.archive_name, game.file_version)));
    });
}

}  // namespace game_rows

static_assert(std::ranges::all_of(GAME_RECORDS, game_rows::names_carry_version),
              "patch file names spell the record's version");

constexpr const GameRecord& game_record(GameId game) {
    return GAME_RECORDS[index_of(game)];
}

constexpr bool row_fits(const PatchRow& row, bool is_unx, bool vanilla, bool old) {
    const bool data_fits = row.data == DataKind::Any || (row.data == DataKind::Unx) == is_unx;
    const bool source_fits = row.source == SourceKind::Any ||
                             (row.source == SourceKind::Vanilla && vanilla) ||
                             (row.source == SourceKind::Old && old);
    return data_fits && source_fits;
}

// Without the address comparison of a search, which sanitizer builds cannot fold at compile time.
constexpr bool every_source_finds_a_row(const GameRecord& game) {
    for (const bool is_unx : {false, true}) {
        for (const bool vanilla : {false, true}) {
            for (const bool old : {false, true}) {
                if (std::ranges::none_of(game.patches, [&](const PatchRow& row) {
                        return row_fits(row, is_unx, vanilla, old);
                    }))
                    return false;
            }
        }
    }
    return true;
}

static_assert(std::ranges::all_of(GAME_RECORDS, every_source_finds_a_row),
              "every data file and source finds a patch row");

// The first of the game's patch rows that fits its data file and what its source is.
constexpr const PatchRow& first_patch_row(const GameRecord& game, bool is_unx, bool vanilla,
                                          bool old) {
    return *std::ranges::find_if(
        game.patches, [&](const PatchRow& row) { return row_fits(row, is_unx, vanilla, old); });
}

// A per-game table read out of the records, indexed by GameId.
template <typename Field>
constexpr auto per_game(Field GameRecord::*field) {
    std::array<Field, GAME_COUNT> table{};
    for (std::size_t i = 0; i < GAME_COUNT; ++i)
        table[i] = GAME_RECORDS[i].*field;
    return table;
}

inline constexpr auto GAME_TITLES = per_game(&GameRecord::title);

}  // namespace vm::engine

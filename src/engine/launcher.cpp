/*
 * Readies a game folder for Linux and writes its menu entries. A file named runner in the folder
 * decides the path: with it, setup_linux_launcher sets the mode, fills lib and writes run.sh;
 * without it, run.sh is removed and the entry goes through a Windows launcher.
 * create_desktop_entries looks at what is on disk at that moment, so it has to follow the setup
 * for the entry to start run.sh rather than the bare runner. Failed writes are ignored.
 */
#include "engine/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_replace.h"
#include "engine/game_executable.h"
#include "engine/launcher_assets.h"
#include "engine/manifest.h"
#include "engine/path_checks.h"
#include "engine/text.h"
#include "engine/verified_download.h"
#include "engine/zip_extract.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> LINUX_RUNTIME_LIBS = {
    "libcrypto.so.1.0.0", "libssl.so.1.0.0", "libGLU.so.1", "libopenal.so.1"};

constexpr std::array<std::string_view, 4> STEAM_RUNTIME_ROOTS = {
    ".steam/debian-installation/steamapps/common/SteamLinuxRuntime/steam-runtime",
    ".steam/steam/steamapps/common/SteamLinuxRuntime/steam-runtime",
    ".local/share/Steam/steamapps/common/SteamLinuxRuntime/steam-runtime",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/common/SteamLinuxRuntime/"
    "steam-runtime"};

constexpr std::array<std::string_view, 2> STEAM_RUNTIME_LIB_DIRS = {"lib/i386-linux-gnu",
                                                                    "usr/lib/i386-linux-gnu"};

constexpr std::array<std::string_view, 3> LOCAL_LINUX_LIBS_ARCHIVES = {
    "./patches/qo-linux-libs.zip", "./downloads/qo-linux-libs.zip", "qo-linux-libs.zip"};

constexpr std::string_view LINUX_LIBS_ARCHIVE = "qo-linux-libs.zip";

constexpr auto DESKTOP_NAMES = per_game(&GameRecord::install_folder_name);
constexpr auto DESKTOP_COMMENTS = per_game(&GameRecord::description);

constexpr std::array<std::string_view, 4> ICON_CANDIDATES = {"assets/icon.png", "icon.png",
                                                             "assets/game.png", "icon.ico"};

constexpr std::array<std::string_view, 3> STEAM_FALLBACK_ICON_SIZES = {"256x256", "64x64", "32x32"};

// The script first moves to its own folder, so that the relative lib/ tests work from wherever it
// is started. LD_PRELOAD names the library without a slash, so the loader finds it through the
// LD_LIBRARY_PATH set just before. The ${...:+...} form adds the colon only when an older value
// exists: an empty element would make the loader search the current directory. The single {} takes
// the window class.
constexpr std::string_view RUN_SH_TEMPLATE =
    "#!/bin/sh\n"
    "DIR=\"$(cd \"$(dirname \"$0\")\" && pwd)\"\n"
    "cd \"$DIR\" || exit 1\n"
    "chmod +x \"$DIR/runner\" 2>/dev/null\n"
    "unset APPIMAGE APPDIR OWD LD_PRELOAD\n"
    "\n"
    "if [ -d \"$DIR/lib\" ]; then\n"
    "    export LD_LIBRARY_PATH=\"$DIR/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\"\n"
    "fi\n"
    "if [ -f \"lib/libgm_wmclass.so\" ]; then\n"
    "    export GM_WM_CLASS=\"{}\"\n"
    "    [ -f \"lib/icon.argb\" ] && export GM_WM_ICON=\"lib/icon.argb\"\n"
    "    export LD_PRELOAD=\"libgm_wmclass.so\"\n"
    "fi\n"
    "exec \"$DIR/runner\" \"$@\"\n";

// The placeholders take, in order, name, comment, command, folder, icon line and window class. The
// one before StartupWMClass stands at the start of a line because icon_line brings its own newline
// or nothing at all.
constexpr std::string_view DESKTOP_ENTRY_TEMPLATE =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name={}\n"
    "Comment={}\n"
    "Exec={}\n"
    "Path={}\n"
    "{}StartupWMClass={}\n"
    "Categories=Game;\n"
    "Terminal=false\n";

constexpr fs::perms EXECUTABLE_MODE = static_cast<fs::perms>(0755);

// The runner comes from the game folder, where anything may have put a link: the mode goes on the
// file itself, never through a link onto a file elsewhere.
void make_executable(const fs::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK keeps
    // it from waiting on a FIFO with no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    // Type and mode both go through the descriptor, so the file checked is the file changed even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        (void)::fchmod(fd, static_cast<mode_t>(EXECUTABLE_MODE));
    ::close(fd);
}

// Inflates a whole zlib stream into memory; bad, truncated or empty input gives nothing, never a
// partial result.
std::optional<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[16384];
    int status = Z_OK;
    // Each round yields at most 16384 bytes: 40000 bytes of output come as 16384, 16384 and 7232.
    // Running out of input counts as truncation only when the chunk has room left, since a full
    // chunk can mean that more output is still pending inside zlib.
    while (status == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        // Input used up without the stream's end: the data is cut short.
        if (status == Z_BUF_ERROR ||
            (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
            status = Z_DATA_ERROR;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Desktop Entry string values: backslash and control characters as escape sequences, so that no
// value can break its line and start a key of its own; a leading space would be trimmed by readers.
std::string escape_desktop_value(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case ' ':
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One quoted Exec argument: inside double quotes the characters " ` $ \ take a backslash, and a
// literal % is doubled so that it is not read as a field code.
std::string quote_exec_argument(std::string_view argument) {
    // The argument 50% $x becomes "50%% \$x", quotes included. The result still has to pass
    // through escape_desktop_value, as readers undo the string escapes before the quoting.
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Returns a complete line with its newline, or an empty string when no icon is found. Icons in the
// folder go in by path; the fallback goes in by bare name, which the desktop resolves through its
// icon theme. The home argument must not be null.
std::string icon_line(GameId game, const fs::path& folder, const char* home) {
    for (std::string_view candidate : ICON_CANDIDATES) {
        const fs::path icon = folder / candidate;
        if (path_exists(icon))
            return "Icon=" + escape_desktop_value(path_text(icon)) + "\n";
    }
    const std::string_view fallback = game_record(game).steam_fallback_icon;
    if (!fallback.empty()) {
        for (std::string_view size : STEAM_FALLBACK_ICON_SIZES) {
            const fs::path icon = fs::path(home) / ".local/share/icons/hicolor" / size / "apps" /
                                  (std::string(fallback) + ".png");
            if (path_exists(icon))
                return "Icon=" + std::string(fallback) + "\n";
        }
    }
    return "";
}

// The Exec value: a Linux build (a folder with `runner`) starts run.sh, else the runner itself;
// a Windows build starts the executable that the game launch would pick through the launcher it
// would use, both as absolute paths since a menu entry starts from anywhere. Nothing when a
// Windows build has no executable or no launcher is installed: the entry could start nothing.
std::optional<std::string> desktop_exec(GameId game, const fs::path& folder) {
    const fs::path runner = folder / "runner";
    if (path_exists(runner)) {
        const fs::path run_sh = folder / "run.sh";
        return quote_exec_argument(path_text(path_exists(run_sh) ? run_sh : runner));
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec)
        return std::nullopt;
    const std::optional<fs::path> exe = find_game_executable(game, absolute.lexically_normal());
    const std::optional<fs::path> launcher = find_windows_launcher_path();
    if (!exe || !launcher)
        return std::nullopt;
    return quote_exec_argument(path_text(*launcher)) + " " + quote_exec_argument(path_text(*exe));
}

}  // namespace

void setup_linux_launcher(GameId game, const fs::path& folder) {
    const fs::path runner = folder / "runner";
    if (!path_exists(runner)) {
        // Without a runner there is nothing for run.sh to start, so a script left in the folder is
        // removed and nothing else changes.
        std::error_code ignored;
        fs::remove(folder / "run.sh", ignored);
        return;
    }
    make_executable(runner);
    copy_steam_runtime_libs(folder);

    const fs::path lib = folder / "lib";
    std::error_code ec;
    fs::create_directories(lib, ec);
    // A failure to create lib costs only the window class and the icon: run.sh tests for these
    // files when it runs, so it is still written below.
    if (!ec) {
        (void)write_file_replacing(lib / "libgm_wmclass.so", PRELOAD_LIBRARY, EXECUTABLE_MODE);
        if (auto icon = inflate_zlib(LAUNCHER_ICONS[index_of(game)]); icon && !icon->empty()) {
            (void)write_file_replacing(lib / "icon.argb", *icon);
        }
    }

    const fs::path run_sh = folder / "run.sh";
    const std::string script = fill_template(RUN_SH_TEMPLATE, {WM_CLASS_NAMES[index_of(game)]});
    (void)write_file_replacing(run_sh, script, EXECUTABLE_MODE);
}

void copy_steam_runtime_libs(const fs::path& folder) {
    const fs::path lib = folder / "lib";
    bool all_present = true;
    for (std::string_view name : LINUX_RUNTIME_LIBS) {
        all_present = all_present && path_exists(lib / name);
    }
    if (all_present)
        return;

    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return;
    // Up to 4 x 2 = 8 folders, in order of preference: both library folders of one root come
    // before the next root.
    std::vector<fs::path> sources;
    for (std::string_view root : STEAM_RUNTIME_ROOTS) {
        for (std::string_view dir : STEAM_RUNTIME_LIB_DIRS) {
            fs::path source = fs::path(home) / root / dir;
            if (is_existing_directory(source))
                sources.push_back(std::move(source));
        }
    }
    if (sources.empty())
        return;

    std::error_code ec;
    fs::create_directories(lib, ec);
    if (ec)
        return;
    // Each library is looked up on its own, so the four may come from different folders, and one
    // already in lib is kept. A failed copy moves on to the next source instead of ending the
    // search.
    for (std::string_view name : LINUX_RUNTIME_LIBS) {
        if (path_exists(lib / name))
            continue;
        for (const fs::path& source : sources) {
            if (path_exists(source / name) && copy_file_replacing(source / name, lib / name))
                break;
        }
    }
}

// Sources are tried from nearest to farthest: Steam, an archive on disk, then the download. The
// presence of lib/libopenal.so.1 after the Steam copy decides whether an archive is needed.
void ensure_linux_libs(const fs::path& temp_dir, const fs::path& folder, const StateRef& state,
                       const ReleaseSettings& release) {
    if (!path_exists(folder / "runner"))
        return;
    copy_steam_runtime_libs(folder);
    if (path_exists(folder / "lib/libopenal.so.1"))
        return;

    for (std::string_view local : LOCAL_LINUX_LIBS_ARCHIVES) {
        if (path_exists(local)) {
            (void)extract_zip(local, folder);
            return;
        }
    }
    // The archive brings libraries that the game's runner will load: only the pinned one is used.
    const fs::path archive = temp_dir / LINUX_LIBS_ARCHIVE;
    if (download_verified(builtin_link(release, LINUX_LIBS_ARCHIVE), archive, state, 0.96f, 0.99f,
                          release.linux_libs_sha256)) {
        (void)extract_zip(archive, folder);
    }
}

// Fails only when HOME is unset or not UTF-8; failed writes still give success.
Result<void> create_desktop_entries(GameId game, const fs::path& folder) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home))
        return fail("HOME introuvable");

    const std::optional<std::string> exec = desktop_exec(game, folder);
    if (!exec)
        return success();
    const std::size_t g = index_of(game);
    // The command is escaped twice, by quote_exec_argument and then as a string value: a $ in a
    // path becomes \$ and then \\$ in the file. The icon line goes in as it is, since escaping
    // would turn its newline into text.
    const std::string entry = fill_template(
        DESKTOP_ENTRY_TEMPLATE,
        {escape_desktop_value(DESKTOP_NAMES[g]), escape_desktop_value(DESKTOP_COMMENTS[g]),
         escape_desktop_value(*exec),
         escape_desktop_value(path_text(folder)), icon_line(game, folder, home),
         escape_desktop_value(WM_CLASS_NAMES[g])});
    const std::string file_name = std::string(project_id(game)) + ".desktop";

    const fs::path applications = fs::path(home) / ".local/share/applications";
    std::error_code ignored;
    fs::create_directories(applications, ignored);
    (void)write_file_replacing(applications / file_name, entry);

    // The French and English names of the desktop folder: a copy goes into each that exists, and
    // neither is created. The executable mode is there because some desktops start an entry only
    // when it has that bit.
    for (std::string_view desktop : {"Bureau", "Desktop"}) {
        const fs::path dir = fs::path(home) / desktop;
        if (!is_existing_directory(dir))
            continue;
        (void)write_file_replacing(dir / file_name, entry, EXECUTABLE_MODE);
    }
    return success();
}

}  // namespace vm::engine

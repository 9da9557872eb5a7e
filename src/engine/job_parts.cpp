#include "engine/job_parts.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "engine/detection.h"
#include "engine/file_replace.h"
#include "engine/launcher.h"
#include "engine/text.h"
#include "engine/translation_status.h"
#include "engine/xdelta.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> job_counter{0};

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
               std::all_of(digits.begin(), digits.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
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

}  // namespace vm::engine

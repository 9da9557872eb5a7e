#include "engine/zip_extract.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/file_descriptor.h"
#include "engine/file_open.h"
#include "engine/text.h"
#include "engine/zip_raw_names.h"

namespace vm::engine {

namespace {

constexpr zip_uint64_t MAX_ENTRY_SIZE = 2147483648u;  // 2 GiB; exactly this size passes
constexpr std::size_t COPY_BUFFER_SIZE = 8192;
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t EXECUTABLE_BITS = 0111;
constexpr mode_t LINK_TYPE_BITS = 0120000;

constexpr std::uint8_t HOST_DOS = 0;
constexpr std::uint8_t HOST_UNIX = 3;
constexpr zip_uint32_t DOS_READ_ONLY = 0x01;
constexpr zip_uint32_t DOS_DIRECTORY = 0x10;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The entry's Unix mode as the host that made it records it (PKWARE's application note).
std::optional<mode_t> unix_mode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0 ||
        attributes == 0) {
        return std::nullopt;
    }
    if (host == HOST_UNIX) {
        return static_cast<mode_t>(attributes >> 16);
    }
    if (host == HOST_DOS) {
        mode_t mode = (attributes & DOS_DIRECTORY) != 0 ? 040775 : 0100664;
        if ((attributes & DOS_READ_ONLY) != 0) {
            mode &= 0555;
        }
        return mode;
    }
    return std::nullopt;
}

// The name taken as a relative path must never leave the destination: no root, and no ".."
// that climbs above where the walk started. ".." that stays inside is allowed.
bool name_stays_inside(std::string_view name) {
    if (name.starts_with('/')) {
        return false;
    }
    long depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else {
            ++depth;
        }
    }
    return true;
}

// Streams the entry into the file. The error is the reader's or the system's own text.
// The reader checks the CRC but not the length: without `limit`, an entry announcing a few bytes
// could inflate to fill the disk past the size test.
Result<void> copy_entry(zip_file_t* entry, int out, zip_uint64_t limit) {
    std::array<char, COPY_BUFFER_SIZE> buffer;
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) {
            zip_error_t* error = zip_file_get_error(entry);
            if (zip_error_code_system(error) == EINTR) {
                zip_file_error_clear(entry);
                continue;
            }
            return fail(zip_error_strerror(error));
        }
        if (n == 0) {
            return success();
        }
        written += static_cast<zip_uint64_t>(n);
        if (written > limit) {
            return fail("données plus longues que la taille annoncée");
        }
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) {
            return fail(system_error_text(errno));
        }
    }
}

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identity_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Identity(info.st_dev, info.st_ino);
}

// Something that exists on the way to a path, known by its identity on disk, and the rest of the
// way from it, in lower case.
struct Anchor {
    Identity identity;
    std::vector<std::string> rest;
};

// One anchor for every existing step of `path` (absolute and tidied).
std::vector<Anchor> anchors_along(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const std::filesystem::path& part : path) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    std::vector<Anchor> anchors;
    std::filesystem::path step;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        step /= parts[i];
        if (const std::optional<Identity> identity = identity_of(step)) {
            Anchor anchor{*identity, {}};
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                anchor.rest.push_back(ascii_lower(parts[j].string()));
            }
            anchors.push_back(std::move(anchor));
        }
    }
    return anchors;
}

// Where an output path really leads: links and ".." resolved as the system resolves them, as far
// as the path exists. A dangling link at the end leads to whatever it names, which this cannot
// tell: none is given then.
std::optional<std::filesystem::path> real_place(const std::filesystem::path& output) {
    struct stat info {};
    if (::lstat(output.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && !identity_of(output)) {
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::path place = std::filesystem::weakly_canonical(output, error);
    if (error) {
        place = std::filesystem::absolute(output, error).lexically_normal();
    }
    if (error) {
        return std::nullopt;
    }
    return place;
}

// A file that the extraction leaves alone. It is matched by name, ASCII case ignored since a game
// folder may lie on a case-insensitive file system, and by identity at every step of the way, which
// catches a name reaching it through a link, a hard link or a mirror of one of its folders, also
// while the file itself does not exist yet.
class KeptFile {
  public:
    explicit KeptFile(const std::filesystem::path& path)
        : anchors_(anchors_along(std::filesystem::absolute(path).lexically_normal())) {}

    // `output` is the file itself or lies below it (an entry that would make a folder of it).
    bool reached_by(const std::vector<Anchor>& output) const {
        return std::any_of(anchors_.begin(), anchors_.end(), [&](const Anchor& kept) {
            return std::any_of(output.begin(), output.end(), [&](const Anchor& step) {
                return step.identity == kept.identity && step.rest.size() >= kept.rest.size() &&
                       std::equal(kept.rest.begin(), kept.rest.end(), step.rest.begin());
            });
        });
    }

  private:
    std::vector<Anchor> anchors_;
};

}  // namespace

Result<void> extract_zip(const std::filesystem::path& archive_path,
                         const std::filesystem::path& destination) {
    return extract_zip(archive_path, destination, {});
}

Result<void> extract_zip(const std::filesystem::path& archive_path,
                         const std::filesystem::path& destination,
                         std::span<const std::filesystem::path> kept) {
    const std::vector<KeptFile> kept_files(kept.begin(), kept.end());
    Result<FileDescriptor> opened = open_regular_for_reading(archive_path);
    if (!opened) {
        return fail(fill_template("Ouverture ZIP impossible : {}", {opened.error()}));
    }
    FileDescriptor fd = std::move(*opened);
    const std::optional<std::vector<std::string>> raw_names = read_raw_entry_names(fd.get());

    int code = 0;
    Archive archive(zip_fdopen(fd.get(), 0, &code));
    if (!archive) {
        return fail(fill_template("Archive ZIP invalide : {}", {zip_error_text(code)}));
    }
    fd.release();  // the archive owns it now

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    const bool raw_names_match = raw_names && raw_names->size() == static_cast<std::size_t>(count);
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        Entry entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry) {
            return fail(fill_template("Lecture entrée ZIP : {}",
                                      {zip_error_strerror(zip_get_error(archive.get()))}));
        }
        const std::optional<mode_t> mode = unix_mode(archive.get(), index);
        if (mode && (*mode & LINK_TYPE_BITS) == LINK_TYPE_BITS) {
            continue;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_STRICT, &stat) != 0) {
            return fail(fill_template("Lecture entrée ZIP : {}",
                                      {zip_error_strerror(zip_get_error(archive.get()))}));
        }
        const zip_uint64_t announced =
            (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : MAX_ENTRY_SIZE;
        if (announced > MAX_ENTRY_SIZE) {
            return fail("Entrée ZIP trop volumineuse (> 2 Go refusée par sécurité)");
        }
        const std::string_view name = (stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : "";
        const bool has_zero_byte =
            raw_names_match && (*raw_names)[index].find('\0') != std::string::npos;
        if (has_zero_byte || !name_stays_inside(name)) {
            continue;
        }

        const std::filesystem::path output = destination / name;
        if (!kept_files.empty()) {
            const std::optional<std::filesystem::path> place = real_place(output);
            if (!place) {
                continue;
            }
            const std::vector<Anchor> steps = anchors_along(*place);
            if (std::any_of(kept_files.begin(), kept_files.end(),
                            [&](const KeptFile& file) { return file.reached_by(steps); })) {
                continue;
            }
        }
        std::error_code error;
        if (name.ends_with('/') || name.ends_with('\\')) {
            std::filesystem::create_directories(output, error);
            if (error) {
                return fail(fill_template("Création dossier impossible : {}", {error.message()}));
            }
            continue;
        }
        std::filesystem::create_directories(output.parent_path(), error);
        if (error) {
            return fail(
                fill_template("Création dossier parent impossible : {}", {error.message()}));
        }
        // Entries land in the player's game folder: a link standing at an entry's name is
        // replaced, never written through.
        Result<FileDescriptor> created = create_new_file(output, NEW_FILE_MODE);
        if (!created) {
            return fail(fill_template("Création fichier {} impossible : {}",
                                      {path_text(output), created.error()}));
        }
        const FileDescriptor out = std::move(*created);
        if (Result<void> copied = copy_entry(entry.get(), out.get(), announced); !copied) {
            return fail(fill_template("Extraction {} impossible : {}",
                                      {path_text(output), copied.error()}));
        }
        if (mode && (*mode & EXECUTABLE_BITS) != 0) {
            ::fchmod(out.get(), *mode & 0777);  // a failure leaves the creation mode
        }
    }
    return success();
}

}  // namespace vm::engine

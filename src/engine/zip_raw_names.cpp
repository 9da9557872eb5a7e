/*
 * Finds the central directory from the end of the file and walks its entries to collect each name
 * byte for byte. The end record is searched for in the file's tail and gives the directory's
 * place, through the ZIP64 records when needed. The directory is then read whole, and each entry's
 * lengths lead to the next one. Any inconsistency gives no list at all rather than a partial one,
 * so an index into the result matches the directory's order.
 */
#include "engine/zip_raw_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vm::engine {

namespace {

constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ENTRY_SIGNATURE = 0x02014b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t MAX_COMMENT = 0xFFFF;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t ENTRY_SIZE = 46;

// Starts from the last, most significant byte: 0x34 0x12 gives 0x12, then 0x1234. At most 8 bytes
// fit the result.
std::uint64_t little_endian(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// Succeeds only with all `size` bytes: short reads continue where they stopped, and an interrupted
// one is retried. Reaching the end of the file early is a failure.
bool read_at(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& out) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The end record nearest the end of the file whose comment reaches exactly to the end, else the
// last one found; then its ZIP64 form when the classic fields are saturated.
std::optional<Directory> find_directory(int fd, std::uint64_t file_size) {
    // The end record is followed only by its comment, so it starts within the last 22 + 65535 =
    // 65557 bytes; a smaller file is read whole.
    const std::size_t tail_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_size, END_SIZE + MAX_COMMENT));
    std::vector<unsigned char> tail;
    if (tail_size < END_SIZE || !read_at(fd, file_size - tail_size, tail_size, tail)) {
        return std::nullopt;
    }
    std::optional<std::size_t> found;
    // Scans backwards with position 0 included: a tail of 100 bytes is tried from 78 down to 0, so
    // a full record always fits at p.
    for (std::size_t p = tail_size - END_SIZE + 1; p-- > 0;) {
        if (little_endian(&tail[p], 4) != END_SIGNATURE) {
            continue;
        }
        // The signature may also occur inside a comment, so a candidate is settled only if its
        // comment length ends exactly at the end of the file.
        if (p + END_SIZE + little_endian(&tail[p + 20], 2) == tail_size) {
            found = p;
            break;
        }
        if (!found) {
            found = p;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    const unsigned char* end = &tail[*found];
    Directory directory{little_endian(end + 10, 2), little_endian(end + 12, 4),
                        little_endian(end + 16, 4)};
    // One saturated field is enough to require the ZIP64 records; if they are absent, no directory
    // is given.
    if (directory.entries != 0xFFFF && directory.size != 0xFFFFFFFF &&
        directory.offset != 0xFFFFFFFF) {
        return directory;
    }
    // Turns the position in the tail into a file offset; the ZIP64 locator lies in the 20 bytes
    // just before the end record.
    const std::uint64_t end_at = file_size - tail_size + *found;
    std::vector<unsigned char> record;
    if (end_at < ZIP64_LOCATOR_SIZE ||
        !read_at(fd, end_at - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE, record) ||
        little_endian(record.data(), 4) != ZIP64_LOCATOR_SIGNATURE) {
        return std::nullopt;
    }
    const std::uint64_t zip64_at = little_endian(record.data() + 8, 8);
    if (!read_at(fd, zip64_at, ZIP64_END_SIZE, record) ||
        little_endian(record.data(), 4) != ZIP64_END_SIGNATURE) {
        return std::nullopt;
    }
    return Directory{little_endian(record.data() + 32, 8), little_endian(record.data() + 40, 8),
                     little_endian(record.data() + 48, 8)};
}

}  // namespace

std::optional<std::vector<std::string>> read_raw_entry_names(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        return std::nullopt;
    }
    const auto file_size = static_cast<std::uint64_t>(info.st_size);
    const std::optional<Directory> directory = find_directory(fd, file_size);
    // The offset is checked first so that the subtraction cannot wrap, and adding offset and size,
    // which could overflow, is avoided. The size is thereby bounded by the file's before it is
    // allocated.
    if (!directory || directory->offset > file_size ||
        directory->size > file_size - directory->offset) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    if (!read_at(fd, directory->offset, static_cast<std::size_t>(directory->size), bytes)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (names.size() < directory->entries) {
        // `pos` never passes the end of `bytes`, so the difference cannot wrap. An entry count
        // larger than the directory holds ends here.
        if (bytes.size() - pos < ENTRY_SIZE || little_endian(&bytes[pos], 4) != ENTRY_SIGNATURE) {
            return std::nullopt;
        }
        const std::size_t name_size = little_endian(&bytes[pos + 28], 2);
        // Name, extra field and comment follow the fixed part: lengths 8, 4 and 0 put the next
        // entry at pos + 46 + 12.
        const std::size_t rest =
            name_size + little_endian(&bytes[pos + 30], 2) + little_endian(&bytes[pos + 32], 2);
        if (bytes.size() - pos - ENTRY_SIZE < rest) {
            return std::nullopt;
        }
        // The explicit length keeps zero bytes inside the name.
        names.emplace_back(reinterpret_cast<const char*>(&bytes[pos + ENTRY_SIZE]), name_size);
        pos += ENTRY_SIZE + rest;
    }
    return names;
}

}  // namespace vm::engine

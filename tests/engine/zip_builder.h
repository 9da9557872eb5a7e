// Crafted ZIP archives for the hostile cases that the zip program will not produce: any name
// bytes, any host and external attributes, announced sizes that differ from the data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vm::test {

constexpr std::uint8_t HOST_DOS = 0;
constexpr std::uint8_t HOST_UNIX = 3;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;

struct ZipEntrySpec {
    std::string name = {};
    std::string data = {};
    std::uint8_t host = HOST_UNIX;
    // The upper 16 bits carry the Unix mode: a regular file, rw-r--r--. With HOST_DOS the field is
    // read as DOS attributes instead.
    std::uint32_t external = 0100644u << 16;
    std::uint16_t flags = 0;
    bool deflate = false;
    std::optional<std::uint32_t> announced_size = std::nullopt;  // in both headers
};

inline std::string raw_deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives enough room for the whole result, so one call with Z_FINISH ends the
    // stream. The window bits of -15 above leave out the zlib header and checksum, which ZIP data
    // does not have.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Little-endian, as ZIP wants its numbers: 0x04034b50 in 4 bytes comes out as 50 4B 03 04. Bytes
// of the value beyond the given count are dropped.
inline void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

inline std::string build_zip(const std::vector<ZipEntrySpec>& entries) {
    std::string body;
    std::string directory;
    for (const ZipEntrySpec& e : entries) {
        const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        // Only the uncompressed size can be made false. The CRC stays that of the real data and
        // stored.size() counts the real stored bytes, so a reader can still find where the entry
        // ends.
        const std::uint32_t size =
            e.announced_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        const std::uint16_t method = e.deflate ? 8 : 0;
        // Taken before the header is added: the directory entry has to point at the start of this
        // local header. For the first entry it is 0.
        const std::size_t offset = body.size();

        put(body, 0x04034b50, 4);
        put(body, 20, 2);
        put(body, e.flags, 2);
        put(body, method, 2);
        put(body, 0, 4);  // time and date
        put(body, crc, 4);
        put(body, stored.size(), 4);
        put(body, size, 4);
        put(body, e.name.size(), 2);
        put(body, 0, 2);
        body += e.name;
        body += stored;

        put(directory, 0x02014b50, 4);
        put(directory, (static_cast<std::uint32_t>(e.host) << 8) | 20, 2);
        put(directory, 20, 2);
        put(directory, e.flags, 2);
        put(directory, method, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, stored.size(), 4);
        put(directory, size, 4);
        put(directory, e.name.size(), 2);
        put(directory, 0, 2);  // extra field
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, e.external, 4);
        put(directory, offset, 4);
        directory += e.name;
    }
    std::string zip = body + directory;
    put(zip, 0x06054b50, 4);
    put(zip, 0, 4);
    put(zip, entries.size(), 2);
    put(zip, entries.size(), 2);
    put(zip, directory.size(), 4);
    put(zip, body.size(), 4);
    // The comment length is the last field, so the archive ends in two zero bytes; a test that
    // adds a comment has to change them.
    put(zip, 0, 2);
    return zip;
}

}  // namespace vm::test

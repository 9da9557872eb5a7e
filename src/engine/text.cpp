/*
 * Fills message templates, checks and repairs UTF-8, trims white space and reads text files.
 * Validation, lossy decoding and trimming all step through text with utf8_sequence, whose sign
 * separates a valid sequence from bytes to reject. decode_at runs only on sequences it has
 * accepted.
 */
#include "engine/text.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "engine/file_open.h"

namespace vm::engine {

// Inserted text is not scanned again, so an argument that contains "{}" appears as it is.
// Placeholders left over once the arguments run out are copied literally, and surplus arguments
// are ignored.
std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(tmpl.size() + 32);
    auto next = args.begin();
    std::size_t i = 0;
    while (i < tmpl.size()) {
        if (next != args.end() && tmpl.compare(i, 2, "{}") == 0) {
            out.append(*next++);
            i += 2;
        } else {
            out.push_back(tmpl[i++]);
        }
    }
    return out;
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or the length of the maximal invalid
// prefix as a negative number (so that lossy decoding replaces exactly one maximal subpart).
int utf8_sequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        return 1;
    }
    int need = 0;
    // Bounds of the second byte only; later bytes range over 80–BF. Some lead bytes narrow them
    // below.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // E0 followed by less than A0 would be an overlong form of a code point under U+0800.
        if (b0 == 0xE0)
            lo = 0xA0;
        // ED followed by A0 or more would encode a surrogate, U+D800 to U+DFFF.
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // F0 followed by less than 90 would be an overlong form of a code point under U+10000.
        if (b0 == 0xF0)
            lo = 0x90;
        // F4 followed by 90 or more would pass U+10FFFF, the last code point.
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 and above cannot begin a sequence, so it is
        // rejected alone.
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            return -k;
        }
        const std::uint8_t b = byte(i + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        // The offending byte is left out of the count, as it may begin the next sequence: E2 82 41
        // gives -2, and 41 is then read as "A".
        if (b < min || b > max) {
            return -k;
        }
    }
    return need + 1;
}

// Needs a len that utf8_sequence returned as positive, since nothing is checked here. E2 82 AC
// with len 3 gives 0x2000 | 0x80 | 0x2C = U+20AC.
std::uint32_t decode_at(std::string_view s, std::size_t i, int len) {
    const auto b = [&](int k) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + k]));
    };
    switch (len) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                   (b(3) & 0x3F);
    }
}

// Takes a code point, not a byte: U+00A0 is stored as C2 A0 and must be decoded first.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const int len = utf8_sequence(bytes, i);
        if (len < 0) {
            return false;
        }
        i += static_cast<std::size_t>(len);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const int len = utf8_sequence(bytes, i);
        if (len > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            // The bytes of U+FFFD. One stands for a whole rejected prefix, so E2 82 41 becomes
            // U+FFFD and "A"; the output can outgrow the reserved size.
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-len);
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

std::string_view trim_whitespace(std::string_view text) {
    // Works on valid UTF-8; an invalid byte is never white space and stops the trim.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const int len = utf8_sequence(text, begin);
        if (len < 0 || !is_white_space(decode_at(text, begin, len))) {
            break;
        }
        begin += static_cast<std::size_t>(len);
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last sequence,
        // never past begin.
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const int len = utf8_sequence(text, start);
        // The sequence must reach exactly to end. In 20 80 the walk back stops at the space, whose
        // length 1 leaves the stray 80 uncovered, so nothing is trimmed.
        if (len < 0 || start + static_cast<std::size_t>(len) != end ||
            !is_white_space(decode_at(text, start, len))) {
            break;
        }
        end = start;
    }
    // A view into the caller's text, valid only as long as that text is; empty when all of it was
    // white space.
    return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    // Not a stream: those cannot open with close-on-exec. Anything but a regular file counts as
    // unreadable: a FIFO would hold the reader forever.
    const Result<FileDescriptor> in = open_regular_for_reading(path);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 65536> buffer;
    // A read interrupted by a signal is tried again. Any other error discards what was already
    // read, so a caller never gets a truncated text.
    for (;;) {
        const ssize_t n = ::read(in->get(), buffer.data(), buffer.size());
        if (n > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::string system_error_text(int error) {
    return std::system_category().message(error);
}

}  // namespace vm::engine

/*
 * Takes a VCDIFF patch apart into its windows and their raw sections without decoding an
 * instruction, and makes uneven test bytes. A patch is walked once from front to back by a
 * bounds-checked cursor: the header first, then windows until the bytes run out. Each read depends
 * on the position the previous one left, so the order of the reads is the file format itself. Any
 * read that fails gives up the whole patch instead of returning part of it.
 */
#include "vcdiff_sections.h"

#include <algorithm>
#include <random>

namespace vm::testing {
namespace {

// Keeps a reference, so the bytes must outlive the reader. `at_` never passes the end.
class Reader {
  public:
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

    bool byte(uint8_t& out) {
        if (at_ >= bytes_.size()) {
            return false;
        }
        out = bytes_[at_++];
        return true;
    }

    // RFC 3284 integers: base 128, most significant digit first, high bit on all but the last.
    bool number(uint64_t& out) {
        // 0x82 0x2C gives 2, then 2 * 128 + 44 = 300. A tenth byte that still has its high bit set
        // ends the read as a failure.
        out = 0;
        for (int i = 0; i < 10; i++) {
            uint8_t b;
            if (!byte(b)) {
                return false;
            }
            out = (out << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }

    bool take(uint64_t size, Bytes* out) {
        // Compares with what is left; `at_ + size` could wrap around for a huge size read from the
        // patch.
        if (size > bytes_.size() - at_) {
            return false;
        }
        if (out != nullptr) {
            out->assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                        bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        }
        at_ += size;
        return true;
    }

    bool done() const { return at_ == bytes_.size(); }
    size_t position() const { return at_; }

  private:
    const Bytes& bytes_;
    size_t at_ = 0;
};

bool read_window(Reader& in, PatchWindow& window) {
    uint8_t indicator;
    uint64_t value, delta_length, target_length;
    if (!in.byte(indicator)) {
        return false;
    }
    // Copy length and offset are read into the same variable, since they only have to be passed
    // over.
    if ((indicator & 3) != 0 && !(in.number(value) && in.number(value))) {
        return false;
    }
    if (!(in.number(delta_length) && in.number(target_length) && in.byte(window.delta_indicator))) {
        return false;
    }
    // The three lengths stand together in front of the checksum and the sections, so they are kept
    // until the sections are reached.
    uint64_t lengths[3];
    for (uint64_t& length : lengths) {
        if (!in.number(length)) {
            return false;
        }
    }
    if ((indicator & 4) != 0 && !in.take(4, nullptr)) {  // xdelta3's Adler-32
        return false;
    }
    for (int i = 0; i < 3; i++) {
        if (!in.take(lengths[i], &window.sections[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<PatchSections> read_patch_sections(const Bytes& bytes) {
    static const Bytes MAGIC = {0xD6, 0xC3, 0xC4, 0x00};
    Reader in(bytes);
    Bytes magic;
    uint8_t indicator;
    if (!in.take(4, &magic) || magic != MAGIC || !in.byte(indicator)) {
        return std::nullopt;
    }
    PatchSections patch;
    if ((indicator & 1) != 0) {
        uint8_t id;
        if (!in.byte(id)) {
            return std::nullopt;
        }
        patch.secondary_id = id;
    }
    uint64_t length;
    // The optional parts follow in the order of their bits; the code table and the application
    // header are skipped by their length.
    if ((indicator & 2) != 0 && !(in.number(length) && in.take(length, nullptr))) {
        return std::nullopt;
    }
    if ((indicator & 4) != 0 && !(in.number(length) && in.take(length, nullptr))) {
        return std::nullopt;
    }
    // A patch that ends after its header is valid and has no windows.
    while (!in.done()) {
        PatchWindow window;
        if (!read_window(in, window)) {
            return std::nullopt;
        }
        patch.windows.push_back(std::move(window));
    }
    return patch;
}

// For a compressed section, which begins with its unpacked size; the compressed bytes are what
// remains after that number.
std::optional<std::pair<uint64_t, Bytes>> split_section(const Bytes& section) {
    Reader in(section);
    uint64_t size;
    if (!in.number(size)) {
        return std::nullopt;
    }
    return std::make_pair(
        size, Bytes(section.begin() + static_cast<std::ptrdiff_t>(in.position()), section.end()));
}

Bytes skewed_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> spread(0.08);
    Bytes out(size);
    for (uint8_t& b : out) {
        // About one byte in 16 is uniform. The rest are mostly small, 11.5 on average, and capped
        // at 255 so that the cast cannot wrap them.
        b = static_cast<uint8_t>(rng() % 16 == 0 ? rng() : std::min(spread(rng), 255));
    }
    return out;
}

}  // namespace vm::testing

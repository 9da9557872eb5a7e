#include "vcdiff_sections.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vm::test {
namespace {

class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    bool byte(uint8_t& out) {
        if (at_ >= bytes_.size()) {
            return false;
        }
        out = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }

    // RFC 3284 integers: base 128, most significant digit first, high bit on all but the last.
    bool number(uint64_t& out) {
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

    bool take(uint64_t size, std::string* out) {
        if (size > bytes_.size() - at_) {
            return false;
        }
        if (out != nullptr) {
            *out = bytes_.substr(at_, size);
        }
        at_ += size;
        return true;
    }

    bool done() const { return at_ == bytes_.size(); }
    size_t position() const { return at_; }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
};

bool read_window(Reader& in, PatchWindow& window) {
    uint8_t indicator;
    uint64_t value, delta_length, target_length;
    if (!in.byte(indicator)) {
        return false;
    }
    if ((indicator & 3) != 0 && !(in.number(value) && in.number(value))) {
        return false;
    }
    if (!(in.number(delta_length) && in.number(target_length) && in.byte(window.delta_indicator))) {
        return false;
    }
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

std::optional<PatchSections> read_patch_sections(const std::string& bytes) {
    Reader in(bytes);
    std::string magic;
    uint8_t indicator;
    if (!in.take(4, &magic) || magic != std::string("\xD6\xC3\xC4\x00", 4) || !in.byte(indicator)) {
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
    if ((indicator & 2) != 0 && !(in.number(length) && in.take(length, nullptr))) {
        return std::nullopt;
    }
    if ((indicator & 4) != 0 && !(in.number(length) && in.take(length, nullptr))) {
        return std::nullopt;
    }
    while (!in.done()) {
        PatchWindow window;
        if (!read_window(in, window)) {
            return std::nullopt;
        }
        patch.windows.push_back(std::move(window));
    }
    return patch;
}

std::optional<std::pair<uint64_t, std::string>> split_section(const std::string& section) {
    Reader in(section);
    uint64_t size;
    if (!in.number(size)) {
        return std::nullopt;
    }
    return std::make_pair(size, section.substr(in.position()));
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vm_secondary_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool xdelta3_encode(const std::string& source, const std::string& target, const std::string& patch,
                    const std::string& secondary, int level, int window_size) {
    std::string command = "xdelta3 -e -f -q -D -" + std::to_string(level) + " -S " + secondary +
                          " -W " + std::to_string(window_size);
    if (!source.empty()) {
        command += " -s '" + source + "'";
    }
    command += " '" + target + "' '" + patch + "'";
    return std::system(command.c_str()) == 0;
}

bool xdelta3_decode(const std::string& source, const std::string& patch,
                    const std::string& output) {
    std::string command = "xdelta3 -d -f -q -D";
    if (!source.empty()) {
        command += " -s '" + source + "'";
    }
    command += " '" + patch + "' '" + output + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

std::string text_like_bytes(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "le",     "la",    "les",      "un",     "une",    "de",      "du",      "et",
        "joueur", "jeu",   "monde",    "quête",  "épée",   "château", "porte",   "nuit",
        "ombre",  "lueur", "marchand", "pièces", "voyage", "ancien",  "rivière", "forêt",
    };
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size + 32);
    unsigned line = 0;
    while (out.size() < size) {
        out += "[" + std::to_string(line++ % 977) + "] ";
        const unsigned count = 4 + rng() % 9;
        for (unsigned i = 0; i < count; i++) {
            out += words[rng() % std::size(words)];
            out += i + 1 < count ? ' ' : '\n';
        }
    }
    out.resize(size);
    return out;
}

std::string random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(rng());
    }
    return out;
}

std::string skewed_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> spread(0.08);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(rng() % 16 == 0 ? rng() : std::min(spread(rng), 255));
    }
    return out;
}

}  // namespace vm::test

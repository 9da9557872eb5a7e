// Test-only reader of the window sections of a VCDIFF file, to feed the secondary decompressors
// with what xdelta3 writes without going through the whole decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vm::test {

// Bits of a window's delta indicator, in section order (data, instructions, addresses).
inline constexpr uint8_t SECTION_COMPRESSED[3] = {1, 2, 4};

struct PatchWindow {
    uint8_t delta_indicator = 0;
    std::string sections[3];  // as stored: a compressed one starts with its decoded size
};

struct PatchSections {
    int secondary_id = 0;  // 0 without secondary compression
    std::vector<PatchWindow> windows;
};

// None when the bytes are not a VCDIFF file this reader understands.
std::optional<PatchSections> read_patch_sections(const std::string& bytes);

// Splits a compressed section into its decoded size and the compressed bytes after it.
std::optional<std::pair<uint64_t, std::string>> split_section(const std::string& section);

std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs xdelta3 to encode `target` (against `source` when not empty) into `patch` with the given
// secondary compressor name, level and window size. False when xdelta3 failed.
bool xdelta3_encode(const std::string& source, const std::string& target, const std::string& patch,
                    const std::string& secondary, int level, int window_size);

// Runs `xdelta3 -d`; false when it reports a failure.
bool xdelta3_decode(const std::string& source, const std::string& patch, const std::string& output);

// Deterministic test data.
std::string text_like_bytes(size_t size, uint32_t seed);
std::string random_bytes(size_t size, uint32_t seed);
// Every byte value, most of them rarely: compressible, yet the adaptive code sees all 256.
std::string skewed_bytes(size_t size, uint32_t seed);

}  // namespace vm::test

// Test-only reader of the window sections of a VCDIFF file, to feed the secondary decompressors
// with what xdelta3 writes without going through the whole decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/xdelta_fixtures.h"

namespace vm::testing {

// Bits of a window's delta indicator, in section order (data, instructions, addresses).
inline constexpr uint8_t SECTION_COMPRESSED[3] = {1, 2, 4};

struct PatchWindow {
    uint8_t delta_indicator = 0;
    Bytes sections[3];  // as stored: a compressed one starts with its decoded size
};

struct PatchSections {
    int secondary_id = 0;  // 0 without secondary compression
    std::vector<PatchWindow> windows;
};

// None when the bytes are not a VCDIFF file this reader understands.
std::optional<PatchSections> read_patch_sections(const Bytes& bytes);

// Splits a compressed section into its decoded size and the compressed bytes after it.
std::optional<std::pair<uint64_t, Bytes>> split_section(const Bytes& section);

// Every byte value, most of them rarely: compressible, yet the adaptive code sees all 256.
Bytes skewed_bytes(size_t size, uint32_t seed);

}  // namespace vm::testing

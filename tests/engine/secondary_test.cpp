#include "engine/native/secondary.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vcdiff_sections.h"

namespace vm {
namespace {

using test::PatchSections;

struct SecondaryDeleter {
    void operator()(vm_secondary* decoder) const { vm_secondary_free(decoder); }
};
using Decoder = std::unique_ptr<vm_secondary, SecondaryDeleter>;

struct Kind {
    const char* name;  // as xdelta3 -S names it
    int id;
};
const Kind KINDS[] = {
    {"lzma", VM_SECONDARY_LZMA}, {"djw", VM_SECONDARY_DJW}, {"fgk", VM_SECONDARY_FGK}};

struct Outcome {
    bool ok;
    std::string output;
    std::string message;
};

Outcome decode(vm_secondary* decoder, const std::string& in, size_t out_size) {
    Outcome outcome{false, std::string(out_size, '\0'), ""};
    const char* message = nullptr;
    outcome.ok = vm_secondary_decode(decoder, reinterpret_cast<const uint8_t*>(in.data()),
                                     in.size(), reinterpret_cast<uint8_t*>(outcome.output.data()),
                                     out_size, &message) == 0;
    if (!outcome.ok) {
        outcome.message = message == nullptr ? "(no message)" : message;
    }
    return outcome;
}

Decoder make_decoder(int id) {
    Decoder decoder(vm_secondary_new(id));
    EXPECT_NE(decoder, nullptr) << "compressor " << id;
    return decoder;
}

// Patches made by xdelta3 with a secondary compressor and without one share their primary
// encoding, so the plain patch's sections are what the compressed ones must decode to.
struct Made {
    PatchSections compressed, plain;
    bool xdelta3_decodes;  // whether `xdelta3 -d` takes the compressed patch
};

std::optional<Made> make_patches(const test::TempFolder& dir, const std::string& source,
                                 const std::string& target, const std::string& kind, int level,
                                 int window) {
    const std::string source_path = source.empty() ? "" : dir.file("source");
    if (!source.empty()) {
        test::write_file_bytes(source_path, source);
    }
    test::write_file_bytes(dir.file("target"), target);
    if (!test::xdelta3_encode(source_path, dir.file("target"), dir.file("compressed"), kind, level,
                              window) ||
        !test::xdelta3_encode(source_path, dir.file("target"), dir.file("plain"), "none", level,
                              window)) {
        ADD_FAILURE() << "xdelta3 failed";
        return std::nullopt;
    }
    auto compressed = test::read_patch_sections(test::read_file_bytes(dir.file("compressed")));
    auto plain = test::read_patch_sections(test::read_file_bytes(dir.file("plain")));
    if (!compressed || !plain) {
        ADD_FAILURE() << "unreadable patch";
        return std::nullopt;
    }
    const bool decodes = test::xdelta3_decode(source_path, dir.file("compressed"), dir.file("out"));
    return Made{std::move(*compressed), std::move(*plain), decodes};
}

// The first compressed section of each kind, with its decoded size, from a fresh patch.
struct Sample {
    std::string in;
    size_t out_size;
    std::string expected;
};

std::vector<Sample> first_sections(const Made& made) {
    std::vector<Sample> samples;
    const test::PatchWindow& window = made.compressed.windows.at(0);
    for (int s = 0; s < 3; s++) {
        if ((window.delta_indicator & test::SECTION_COMPRESSED[s]) == 0) {
            continue;
        }
        auto split = test::split_section(window.sections[s]);
        samples.push_back({split->second, static_cast<size_t>(split->first),
                           made.plain.windows.at(0).sections[s]});
    }
    return samples;
}

TEST(SecondaryNew, RefusesUnknownCompressors) {
    for (int id : {0, 3, 15, 17, 255, -1}) {
        EXPECT_EQ(vm_secondary_new(id), nullptr) << id;
    }
    vm_secondary_free(nullptr);
}

// Every section, window after window, with one decoder per section kind as the VCDIFF decoder
// keeps them. xdelta3's FGK encoder advances its tree even on sections it then stores
// uncompressed, so its own decoder fails on some of its patches: there we must fail as well, and
// match every section before.
class SecondaryKind : public ::testing::TestWithParam<Kind> {};

TEST_P(SecondaryKind, MatchesXdelta3SectionsAtEveryLevel) {
    const Kind kind = GetParam();
    struct Case {
        const char* label;
        std::string source, target;
        int window;
        bool compresses;  // at least one section must be compressed
    };
    const std::string text = test::text_like_bytes(180000, 1);
    std::string edited = text;
    for (size_t at = 500; at < edited.size(); at += 7919) {
        edited.replace(at, 3, "XYZ");
    }
    const Case cases[] = {
        {"text, no source, many windows", "", text, 16384, true},
        {"text against its edited source", edited, text + test::text_like_bytes(30000, 2), 16384,
         true},
        {"all byte values, skewed", "", test::skewed_bytes(120000, 3), 16384, true},
        {"all byte values in one window", "", test::skewed_bytes(120000, 3), 1 << 20, true},
        {"random", "", test::random_bytes(70000, 4), 16384, false},
        {"one large window", "", test::text_like_bytes(1 << 20, 5), 1 << 22, true},
        {"one byte", "", "x", 16384, false},
        {"empty", "", "", 16384, false},
    };
    {
        for (int level : {1, 6, 9}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(kind.name) + " -" + std::to_string(level) + ", " +
                             c.label);
                test::TempFolder dir;
                auto made = make_patches(dir, c.source, c.target, kind.name, level, c.window);
                ASSERT_TRUE(made);
                ASSERT_EQ(made->compressed.windows.size(), made->plain.windows.size());
                Decoder decoders[3] = {make_decoder(kind.id), make_decoder(kind.id),
                                       make_decoder(kind.id)};
                int compressed_sections = 0;
                bool failed = false;
                for (size_t w = 0; w < made->compressed.windows.size() && !failed; w++) {
                    const test::PatchWindow& window = made->compressed.windows[w];
                    for (int s = 0; s < 3; s++) {
                        const std::string& expected = made->plain.windows[w].sections[s];
                        if ((window.delta_indicator & test::SECTION_COMPRESSED[s]) == 0) {
                            EXPECT_EQ(window.sections[s], expected);
                            continue;
                        }
                        compressed_sections++;
                        auto split = test::split_section(window.sections[s]);
                        ASSERT_TRUE(split);
                        ASSERT_EQ(split->first, expected.size()) << "window " << w;
                        const Outcome got =
                            decode(decoders[s].get(), split->second, expected.size());
                        if (!got.ok && !made->xdelta3_decodes) {
                            failed = true;
                            break;
                        }
                        ASSERT_TRUE(got.ok)
                            << "window " << w << " section " << s << ": " << got.message;
                        ASSERT_EQ(got.output, expected) << "window " << w << " section " << s;
                    }
                }
                EXPECT_EQ(failed, !made->xdelta3_decodes);
                if (c.compresses) {
                    EXPECT_GT(compressed_sections, 0);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SecondaryKind, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// Cut anywhere, or followed by a stray byte, a section must fail as invalid data. (0x7F cannot
// start an LZMA2 chunk; a byte that can is only noticed by the next section.)
TEST(SecondaryDecode, RejectsTruncatedAndOverlongSections) {
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        test::TempFolder dir;
        auto made = make_patches(dir, "", test::text_like_bytes(40000, 7), kind.name, 6, 16384);
        ASSERT_TRUE(made);
        const std::vector<Sample> samples = first_sections(*made);
        ASSERT_FALSE(samples.empty());
        for (const Sample& sample : samples) {
            const size_t step = sample.in.size() > 600 ? sample.in.size() / 300 : 1;
            for (size_t cut = 0; cut < sample.in.size(); cut += step) {
                const Outcome got =
                    decode(make_decoder(kind.id).get(), sample.in.substr(0, cut), sample.out_size);
                ASSERT_FALSE(got.ok) << "cut at " << cut << " of " << sample.in.size();
                EXPECT_NE(got.message.find("invalid"), std::string::npos) << got.message;
            }
            const Outcome longer =
                decode(make_decoder(kind.id).get(), sample.in + '\x7F', sample.out_size);
            ASSERT_FALSE(longer.ok);
            EXPECT_NE(longer.message.find("invalid"), std::string::npos) << longer.message;
            EXPECT_TRUE(decode(make_decoder(kind.id).get(), sample.in, sample.out_size).ok);
        }
    }
}

// A sync-flushed LZMA section ends exactly where its output does, so a wrong size shows.
TEST(SecondaryDecode, LzmaRejectsAWrongDecodedSize) {
    test::TempFolder dir;
    auto made = make_patches(dir, "", test::text_like_bytes(40000, 8), "lzma", 6, 16384);
    ASSERT_TRUE(made);
    const Sample sample = first_sections(*made).at(0);
    for (size_t size : {sample.out_size - 1, sample.out_size + 1}) {
        const Outcome got = decode(make_decoder(VM_SECONDARY_LZMA).get(), sample.in, size);
        EXPECT_FALSE(got.ok) << size;
        EXPECT_NE(got.message.find("invalid"), std::string::npos) << got.message;
    }
}

// Packs numbers the way xdelta3's Huffman formats read them: each byte from its low bit up,
// each number from its high bit down.
class BitWriter {
  public:
    BitWriter& put(unsigned value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (used_ % 8 == 0) {
                bytes_ += '\0';
            }
            if ((value >> i) & 1u) {
                bytes_.back() = static_cast<char>(bytes_.back() | (1 << (used_ % 8)));
            }
            used_++;
        }
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
    unsigned used_ = 0;
};

// One table: 3 bits of table count, 4 bits of extra length-code lengths, then the lengths of the
// seven first length symbols.
BitWriter djw_header(std::initializer_list<unsigned> length_code_lengths) {
    BitWriter w;
    w.put(0, 3).put(0, 4);
    for (unsigned len : length_code_lengths) {
        w.put(len, 4);
    }
    return w;
}

TEST(SecondaryDecode, RejectsHostileSections) {
    struct Case {
        const char* label;
        int id;
        std::string in;
        size_t out_size;
        const char* message;
    };
    // A length code of seven one-bit codes cannot exist.
    const std::string oversubscribed = djw_header({1, 1, 1, 1, 1, 1, 1}).bytes();
    // Run digits 1 (worth 2, 4, 8, ...) pile up past the 256 lengths of the table.
    const std::string long_run = djw_header({1, 1, 0, 0, 0, 0, 0}).put(0xFF, 8).bytes();
    // Only "0" is a code: "1" names nothing.
    const std::string undefined = djw_header({1, 0, 0, 0, 0, 0, 0}).put(1, 1).bytes();
    // FGK: first byte 0 (index 0 among 256), then the zero leaf ("0") and index 255 of the 255
    // bytes still unseen.
    const std::string fgk_index = BitWriter().put(0, 8).put(0, 1).put(255, 8).bytes();
    const Case cases[] = {
        {"djw: over-subscribed code", VM_SECONDARY_DJW, oversubscribed, 10, "over-subscribed"},
        {"djw: run past the table", VM_SECONDARY_DJW, long_run, 10, "run longer"},
        {"djw: undefined code", VM_SECONDARY_DJW, undefined, 10, "undefined code"},
        {"djw: empty input", VM_SECONDARY_DJW, "", 10, "truncated"},
        {"fgk: index past the unseen bytes", VM_SECONDARY_FGK, fgk_index, 2, "out of range"},
        {"fgk: empty input", VM_SECONDARY_FGK, "", 1, "truncated"},
        {"lzma: not an xz stream", VM_SECONDARY_LZMA, std::string(32, 'x'), 10, "not an xz"},
        {"lzma: empty input", VM_SECONDARY_LZMA, "", 10, "truncated"},
        {"any: nothing to decode", VM_SECONDARY_DJW, "\x01", 0, "zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome got = decode(make_decoder(c.id).get(), c.in, c.out_size);
        ASSERT_FALSE(got.ok);
        EXPECT_NE(got.message.find("invalid"), std::string::npos) << got.message;
        EXPECT_NE(got.message.find(c.message), std::string::npos) << got.message;
    }
}

// An xz stream whose block asks for a 4 GiB dictionary: refused before anything is reserved.
TEST(SecondaryDecode, LzmaRefusesAHugeDictionary) {
    lzma_options_lzma options;
    ASSERT_FALSE(lzma_lzma_preset(&options, 1));
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_stream_encoder(&stream, filters, LZMA_CHECK_NONE), LZMA_OK);
    const std::string plain = test::text_like_bytes(5000, 9);
    std::string packed(8192, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(plain.data());
    stream.avail_in = plain.size();
    stream.next_out = reinterpret_cast<uint8_t*>(packed.data());
    stream.avail_out = packed.size();
    ASSERT_EQ(lzma_code(&stream, LZMA_SYNC_FLUSH), LZMA_STREAM_END);
    packed.resize(packed.size() - stream.avail_out);
    lzma_end(&stream);

    // Block header after the 12-byte stream header: size, flags, filter id 0x21, property size
    // 1, the dictionary byte, padding, CRC32.
    const size_t header = 12, header_size = (static_cast<uint8_t>(packed[header]) + 1) * 4;
    ASSERT_EQ(packed[header + 2], 0x21);
    packed[header + 4] = 40;
    const uint32_t crc =
        lzma_crc32(reinterpret_cast<const uint8_t*>(packed.data()) + header, header_size - 4, 0);
    for (int i = 0; i < 4; i++) {
        packed[header + header_size - 4 + i] = static_cast<char>(crc >> (8 * i));
    }
    const Outcome got = decode(make_decoder(VM_SECONDARY_LZMA).get(), packed, plain.size());
    ASSERT_FALSE(got.ok);
    EXPECT_NE(got.message.find("dictionary too large"), std::string::npos) << got.message;
}

// LZMA and FGK continue their state from section to section: after a failure they stop.
TEST(SecondaryDecode, StopsAfterAFailedSection) {
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        test::TempFolder dir;
        auto made = make_patches(dir, "", test::text_like_bytes(40000, 10), kind.name, 6, 16384);
        ASSERT_TRUE(made);
        const Sample sample = first_sections(*made).at(0);
        Decoder decoder = make_decoder(kind.id);
        ASSERT_FALSE(
            decode(decoder.get(), sample.in.substr(0, sample.in.size() / 2), sample.out_size).ok);
        const Outcome again = decode(decoder.get(), sample.in, sample.out_size);
        ASSERT_FALSE(again.ok);
        EXPECT_NE(again.message.find("earlier section"), std::string::npos) << again.message;
    }
}

// Damaged sections and plain noise: any outcome but a crash, an overrun or a hang; the
// sanitizer build checks the memory side.
TEST(SecondaryDecode, SurvivesDamagedSectionsAndNoise) {
    std::mt19937 rng(11);
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        test::TempFolder dir;
        auto made = make_patches(dir, "", test::skewed_bytes(30000, 12), kind.name, 9, 16384);
        ASSERT_TRUE(made);
        const std::vector<Sample> samples = first_sections(*made);
        ASSERT_FALSE(samples.empty());
        for (int round = 0; round < 300; round++) {
            const Sample& sample = samples[rng() % samples.size()];
            std::string damaged = sample.in;
            for (unsigned flips = 1 + rng() % 4; flips > 0; flips--) {
                damaged[rng() % damaged.size()] ^= static_cast<char>(1 << (rng() % 8));
            }
            const Outcome got = decode(make_decoder(kind.id).get(), damaged, sample.out_size);
            if (!got.ok) {
                EXPECT_NE(got.message.find("invalid"), std::string::npos) << got.message;
            }
        }
        for (int round = 0; round < 50; round++) {
            const Outcome got =
                decode(make_decoder(kind.id).get(), test::random_bytes(1 + rng() % 4000, rng()),
                       1 + rng() % 100000);
            if (!got.ok) {
                EXPECT_NE(got.message.find("invalid"), std::string::npos) << got.message;
            }
        }
    }
}

// Noise drives the adaptive tree through arbitrary byte sequences: it may run out of input or
// name a missing unseen byte, but its tree stays sound.
TEST(SecondaryDecode, FgkTreeStaysConsistentOnArbitrarySymbols) {
    for (uint32_t seed = 0; seed < 20; seed++) {
        Decoder decoder = make_decoder(VM_SECONDARY_FGK);
        const Outcome got = decode(decoder.get(), test::random_bytes(200000, seed), 100000);
        ASSERT_FALSE(got.ok);  // noise does not end on a clean byte boundary
        EXPECT_EQ(got.message.find("out of order"), std::string::npos) << got.message;
    }
}

}  // namespace
}  // namespace vm

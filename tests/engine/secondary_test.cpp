#include "engine/native/secondary.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/native/xdelta_driver.h"
#include "engine/xdelta_fixtures.h"
#include "vcdiff_sections.h"

namespace vm::engine {
namespace {

using testing::Bytes;
using testing::ScratchDir;

struct SecondaryDeleter {
    void operator()(vm_secondary* decoder) const { vm_secondary_free(decoder); }
};
using Decoder = std::unique_ptr<vm_secondary, SecondaryDeleter>;

struct Kind {
    const char* name;  // as xdelta3 -S names it
    int id;
};
// "djw" codes every section with one table; "djw9" lets xdelta3 pick up to eight per section.
const Kind KINDS[] = {{"lzma", VM_SECONDARY_LZMA},
                      {"djw", VM_SECONDARY_DJW},
                      {"djw9", VM_SECONDARY_DJW},
                      {"fgk", VM_SECONDARY_FGK}};

struct Outcome {
    bool ok;
    Bytes output;
    std::string message;
};

Outcome decode(vm_secondary* decoder, const Bytes& in, size_t out_size) {
    Outcome outcome{false, Bytes(out_size), ""};
    const char* message = nullptr;
    outcome.ok = vm_secondary_decode(decoder, in.data(), in.size(), outcome.output.data(), out_size,
                                     &message) == 0;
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

Bytes operator+(Bytes bytes, uint8_t extra) {
    bytes.push_back(extra);
    return bytes;
}

Bytes prefix(const Bytes& bytes, size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The compressed sections of the first window of a patch that xdelta3 makes of `target`, with
// their decoded size and, from the same patch made without secondary compression (the primary
// encoding is the same), the bytes they decode to.
struct Sample {
    Bytes in;
    size_t out_size;
    Bytes expected;
};

std::vector<Sample> first_sections(const Kind& kind, const Bytes& target, int level = 6) {
    ScratchDir dir;
    testing::write_bytes(dir / "target", target);
    const std::vector<std::string> common = {"-D", "-" + std::to_string(level), "-W", "16384"};
    std::vector<std::string> compressed_options = common, plain_options = common;
    compressed_options.insert(compressed_options.end(), {"-S", kind.name});
    plain_options.insert(plain_options.end(), {"-S", "none"});
    if (!testing::make_patch({}, dir / "target", dir / "compressed", compressed_options) ||
        !testing::make_patch({}, dir / "target", dir / "plain", plain_options)) {
        ADD_FAILURE() << "xdelta3 failed";
        return {};
    }
    auto compressed = testing::read_patch_sections(testing::read_bytes(dir / "compressed"));
    auto plain = testing::read_patch_sections(testing::read_bytes(dir / "plain"));
    if (!compressed || !plain || compressed->windows.empty() || plain->windows.empty()) {
        ADD_FAILURE() << "unreadable patch";
        return {};
    }
    std::vector<Sample> samples;
    const testing::PatchWindow& window = compressed->windows[0];
    for (int s = 0; s < 3; s++) {
        if ((window.delta_indicator & testing::SECTION_COMPRESSED[s]) != 0) {
            auto split = testing::split_section(window.sections[s]);
            samples.push_back(
                {split->second, static_cast<size_t>(split->first), plain->windows[0].sections[s]});
        }
    }
    EXPECT_FALSE(samples.empty()) << "no compressed section";
    return samples;
}

TEST(SecondaryNew, RefusesUnknownCompressors) {
    for (int id : {0, 3, 15, 17, 255, -1}) {
        EXPECT_EQ(vm_secondary_new(id), nullptr) << id;
    }
    vm_secondary_free(nullptr);
}

// Whole patches through the driver, compared with `xdelta3 -d`. xdelta3's FGK encoder advances
// its tree even on sections it then stores uncompressed, so its own decoder rejects some of its
// multi-window FGK patches: those must fail here too.
class SecondaryPatch : public ::testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(SecondaryPatch, DecodesLikeXdelta3) {
    const auto [kind, level] = GetParam();
    struct Case {
        const char* label;
        Bytes source, target;
        bool small_windows;
    };
    const Bytes text_source = testing::texty_bytes(200000, 2);
    const Bytes random_source = testing::random_bytes(150000, 4);
    const Case cases[] = {
        {"text, no source", {}, testing::texty_bytes(150000, 1), true},
        {"text against a source", text_source, testing::edited(text_source, 220000, 3), true},
        {"random against a source", random_source, testing::edited(random_source, 160000, 5), true},
        {"all byte values", {}, testing::skewed_bytes(100000, 6), true},
        {"all byte values, one window", {}, testing::skewed_bytes(100000, 6), false},
        {"empty target", text_source, {}, false},
        {"one byte target", text_source, {'x'}, false},
        {"several MiB", {}, testing::texty_bytes(3 << 20, 7), false},
    };
    {
        for (const Case& c : cases) {
            // One level is enough for the large target: xdelta3 takes seconds to encode it.
            if (c.target.size() > (1u << 20) && level != 1) {
                continue;
            }
            SCOPED_TRACE(std::string(kind.name) + " -" + std::to_string(level) + ", " + c.label);
            ScratchDir dir;
            testing::write_bytes(dir / "source", c.source);
            testing::write_bytes(dir / "target", c.target);
            std::vector<std::string> options = {"-D", "-" + std::to_string(level), "-S", kind.name};
            if (c.small_windows) {
                options.insert(options.end(), {"-W", "16384"});
            }
            const std::filesystem::path source =
                c.source.empty() ? std::filesystem::path() : dir / "source";
            ASSERT_TRUE(testing::make_patch(source, dir / "target", dir / "patch", options));
            const bool reference_ok =
                testing::reference_decode(source, dir / "patch", dir / "reference");

            std::array<char, XDELTA_MESSAGE_SIZE> message{};
            const int result =
                apply_xdelta_patch((dir / "source").c_str(), (dir / "patch").c_str(),
                                   (dir / "output").c_str(), message.data(), XDELTA_MESSAGE_SIZE);
            if (!reference_ok) {
                EXPECT_EQ(std::string(kind.name), "fgk") << "xdelta3 -d failed";
                EXPECT_NE(result, 0);
                continue;
            }
            ASSERT_EQ(result, 0) << message.data();
            const Bytes output = testing::read_bytes(dir / "output");
            EXPECT_TRUE(output == testing::read_bytes(dir / "reference"));
            EXPECT_TRUE(output == c.target);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKindsAndLevels, SecondaryPatch,
                         ::testing::Combine(::testing::ValuesIn(KINDS), ::testing::Values(1, 6, 9)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_level" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Cut anywhere, or followed by a stray byte, a section must fail as invalid data. (0x7F cannot
// start an LZMA2 chunk; a byte that can is only noticed by the next section, as in xdelta3.)
TEST(SecondaryDecode, RejectsTruncatedAndOverlongSections) {
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        for (const Sample& sample : first_sections(kind, testing::texty_bytes(40000, 7))) {
            const Outcome whole = decode(make_decoder(kind.id).get(), sample.in, sample.out_size);
            ASSERT_TRUE(whole.ok) << whole.message;
            EXPECT_TRUE(whole.output == sample.expected);
            const size_t step = sample.in.size() > 300 ? sample.in.size() / 150 : 1;
            for (size_t cut = 0; cut < sample.in.size(); cut += step) {
                const Outcome got =
                    decode(make_decoder(kind.id).get(), prefix(sample.in, cut), sample.out_size);
                ASSERT_FALSE(got.ok) << "cut at " << cut << " of " << sample.in.size();
                EXPECT_NE(got.message.find("invalid"), std::string::npos) << got.message;
            }
            const Outcome longer =
                decode(make_decoder(kind.id).get(), sample.in + 0x7F, sample.out_size);
            ASSERT_FALSE(longer.ok);
            EXPECT_NE(longer.message.find("invalid"), std::string::npos) << longer.message;
        }
    }
}

// A sync-flushed LZMA section ends exactly where its output does, so a wrong size shows.
TEST(SecondaryDecode, LzmaRejectsAWrongDecodedSize) {
    const Sample sample = first_sections(KINDS[0], testing::texty_bytes(40000, 8)).at(0);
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
                bytes_.push_back(0);
            }
            if ((value >> i) & 1u) {
                bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (used_ % 8)));
            }
            used_++;
        }
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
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
        Bytes in;
        size_t out_size;
        const char* message;
    };
    // A length code of seven one-bit codes cannot exist.
    const Bytes oversubscribed = djw_header({1, 1, 1, 1, 1, 1, 1}).bytes();
    // Run digits 1 (worth 2, 4, 8, ...) pile up past the 256 lengths of the table.
    const Bytes long_run = djw_header({1, 1, 0, 0, 0, 0, 0}).put(0xFF, 8).bytes();
    // Only "0" is a code: "1" names nothing.
    const Bytes undefined = djw_header({1, 0, 0, 0, 0, 0, 0}).put(1, 1).bytes();
    // FGK: first byte 0 (index 0 among 256), then the zero leaf ("0") and index 255 of the 255
    // bytes still unseen.
    const Bytes fgk_index = BitWriter().put(0, 8).put(0, 1).put(255, 8).bytes();
    // FGK: byte 0, then byte 0 again ("1"): a clean end but for a stray bit in the last byte.
    const Bytes fgk_stray_bit = BitWriter().put(0, 8).put(1, 1).put(1, 1).bytes();
    const Case cases[] = {
        {"djw: over-subscribed code", VM_SECONDARY_DJW, oversubscribed, 10, "over-subscribed"},
        {"djw: run past the table", VM_SECONDARY_DJW, long_run, 10, "run longer"},
        {"djw: undefined code", VM_SECONDARY_DJW, undefined, 10, "undefined code"},
        {"djw: empty input", VM_SECONDARY_DJW, {}, 10, "truncated"},
        {"fgk: index past the unseen bytes", VM_SECONDARY_FGK, fgk_index, 2, "out of range"},
        {"fgk: stray bit after the last symbol", VM_SECONDARY_FGK, fgk_stray_bit, 2, "stray bits"},
        {"fgk: empty input", VM_SECONDARY_FGK, {}, 1, "truncated"},
        {"lzma: not an xz stream", VM_SECONDARY_LZMA, Bytes(32, 'x'), 10, "not an xz"},
        {"lzma: empty input", VM_SECONDARY_LZMA, {}, 10, "truncated"},
        {"any: nothing to decode", VM_SECONDARY_DJW, {1}, 0, "zero"},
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
    const Bytes plain = testing::texty_bytes(5000, 9);
    Bytes packed(8192);
    stream.next_in = plain.data();
    stream.avail_in = plain.size();
    stream.next_out = packed.data();
    stream.avail_out = packed.size();
    ASSERT_EQ(lzma_code(&stream, LZMA_SYNC_FLUSH), LZMA_STREAM_END);
    packed.resize(packed.size() - stream.avail_out);
    lzma_end(&stream);

    // Block header after the 12-byte stream header: size, flags, filter id 0x21, property size
    // 1, the dictionary byte, padding, CRC32.
    const size_t header = 12, header_size = (packed[header] + 1u) * 4;
    ASSERT_EQ(packed[header + 2], 0x21);
    packed[header + 4] = 40;
    const uint32_t crc = lzma_crc32(packed.data() + header, header_size - 4, 0);
    for (int i = 0; i < 4; i++) {
        packed[header + header_size - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    const Outcome got = decode(make_decoder(VM_SECONDARY_LZMA).get(), packed, plain.size());
    ASSERT_FALSE(got.ok);
    EXPECT_NE(got.message.find("dictionary too large"), std::string::npos) << got.message;
}

// LZMA and FGK continue their state from section to section: after a failure they stop.
TEST(SecondaryDecode, StopsAfterAFailedSection) {
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        const Sample sample = first_sections(kind, testing::texty_bytes(40000, 10)).at(0);
        Decoder decoder = make_decoder(kind.id);
        ASSERT_FALSE(
            decode(decoder.get(), prefix(sample.in, sample.in.size() / 2), sample.out_size).ok);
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
        const std::vector<Sample> samples = first_sections(kind, testing::skewed_bytes(30000, 12));
        ASSERT_FALSE(samples.empty());
        for (int round = 0; round < 200; round++) {
            const Sample& sample = samples[rng() % samples.size()];
            Bytes damaged = sample.in;
            for (unsigned flips = 1 + rng() % 4; flips > 0; flips--) {
                damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            const Outcome got = decode(make_decoder(kind.id).get(), damaged, sample.out_size);
            if (!got.ok) {
                EXPECT_NE(got.message.find("invalid"), std::string::npos) << got.message;
            }
        }
        for (int round = 0; round < 50; round++) {
            const Outcome got =
                decode(make_decoder(kind.id).get(), testing::random_bytes(1 + rng() % 4000, rng()),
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
        const Outcome got = decode(decoder.get(), testing::random_bytes(200000, seed), 100000);
        ASSERT_FALSE(got.ok);  // noise does not end on a clean byte boundary
        EXPECT_EQ(got.message.find("out of order"), std::string::npos) << got.message;
    }
}

}  // namespace
}  // namespace vm::engine

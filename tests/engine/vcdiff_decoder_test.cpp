// The streaming decoder on its own: hand-made windows for what xdelta3 never writes, hostile
// headers, and the streaming protocol (split input, small source blocks, allocation bounds).
#include "engine/native/vcdiff_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/native/secondary.h"
#include "engine/xdelta_fixtures.h"

namespace vm::engine {
namespace {

using testing::Bytes;

// On failure `output` still holds the bytes handed over before the failing step, so it means
// something only next to `code`.
struct Decoded {
    int code = 0;  // 0 on success, else the failing step's result
    std::string message;
    Bytes output;
    size_t block_requests = 0;
};

// Counts what the decoder holds at once.
struct AllocationMeter {
    // Bytes as the decoder asked for them; the size header that `alloc` adds in front of each
    // block is not counted.
    size_t live = 0;
    size_t peak = 0;
    size_t count = 0;
    size_t fail_at = 0;  // the allocation that fails (1 is the first), 0 for none
    static void* alloc(void* opaque, size_t size) {
        auto* meter = static_cast<AllocationMeter*>(opaque);
        // The counter is raised before the comparison, so `fail_at` 0 never matches. The failed
        // request is counted too, and requests after it succeed again. A final `count` below
        // `fail_at` therefore means the failure was never reached.
        if (++meter->count == meter->fail_at) {
            return nullptr;
        }
        // `release` gets only a pointer, so the size is kept in one extra `size_t` in front of the
        // block and the caller receives the address just behind it.
        auto* block = static_cast<size_t*>(std::malloc(size + sizeof(size_t)));
        if (block == nullptr) {
            return nullptr;
        }
        *block = size;
        meter->live += size;
        meter->peak = std::max(meter->peak, meter->live);
        return block + 1;
    }
    static void release(void* opaque, void* ptr) {
        if (ptr == nullptr) {
            return;
        }
        // Steps back to the hidden size, which is also the address `malloc` returned and the only
        // one `free` accepts.
        auto* block = static_cast<size_t*>(ptr) - 1;
        static_cast<AllocationMeter*>(opaque)->live -= *block;
        std::free(block);
    }
};

// `chunk` is the most patch bytes given per step and must be at least 1, or `decode` would never
// move forward in a patch that has bytes. `block_size` is the unit in which the source is served.
// With `flags` 0 checksums are not compared.
struct DecodeOptions {
    size_t chunk = 65536;
    size_t block_size = 65536;
    int flags = XD3_ADLER32;
    AllocationMeter* meter = nullptr;
};

// The driver's loop, with the source served from memory.
Decoded decode(const Bytes& patch, const Bytes& source, const DecodeOptions& options = {}) {
    Decoded result;
    xd3_stream stream{};
    xd3_config config{};
    config.flags = options.flags;
    // Without a meter the three fields stay zero from the initialization, and the decoder uses its
    // own allocator.
    if (options.meter != nullptr) {
        config.alloc = AllocationMeter::alloc;
        config.freef = AllocationMeter::release;
        config.opaque = options.meter;
    }
    if ((result.code = xd3_config_stream(&stream, &config)) != 0) {
        result.message = stream.msg != nullptr ? stream.msg : "";
        return result;
    }
    xd3_source src{};
    src.blksize = options.block_size;
    if ((result.code = xd3_set_source(&stream, &src)) != 0) {
        xd3_free_stream(&stream);
        return result;
    }
    size_t offset = 0;
    bool done = false;
    while (!done) {
        const size_t take = std::min(options.chunk, patch.size() - offset);
        // The flush flag goes in together with the last bytes. With 20 bytes and a chunk of 7 the
        // takes are 7, 7 and 6, and the third sets it. An empty patch sets it on the first pass
        // with nothing to read, so the loop still runs once.
        if (offset + take == patch.size()) {
            stream.flags |= XD3_FLUSH;
        }
        stream.next_in = patch.data() + offset;
        stream.avail_in = take;
        offset += take;
        // One chunk can give several outputs and source requests, so the decoder is stepped until
        // it asks for input. Only then may `next_in` be replaced.
        for (;;) {
            const int ret = xd3_decode_input(&stream);
            if (ret == XD3_OUTPUT) {
                result.output.insert(result.output.end(), stream.next_out,
                                     stream.next_out + stream.avail_out);
                // Marks the output as taken; it must follow the copy, which reads `avail_out` for
                // its length.
                stream.avail_out = 0;
            } else if (ret == XD3_GETSRCBLK) {
                result.block_requests++;
                // Answers the request in place: the next step finds the block in `src`. With
                // blocks of 16 and a source of 40 bytes, block 2 starts at 32 and holds 8 bytes.
                const uint64_t start = src.getblkno * src.blksize;
                src.curblkno = src.getblkno;
                // A block past the end of the source is served as empty, and the clamp keeps the
                // pointer no further than one past the last byte. This lets the decoder find out
                // by itself that the source is too short.
                src.curblk = source.data() + std::min<uint64_t>(start, source.size());
                src.onblk = start >= source.size()
                                ? 0
                                : std::min<uint64_t>(src.blksize, source.size() - start);
            } else if (ret == XD3_INPUT) {
                break;
            } else if (ret != XD3_GOTHEADER && ret != XD3_WINSTART && ret != XD3_WINFINISH) {
                result.code = ret;
                done = true;
                break;
            }
        }
        // All bytes were given and the decoder still asks for more, so closing decides the result:
        // 0 between windows, an error when the patch stops inside one.
        if (!done && offset == patch.size()) {
            result.code = xd3_close_stream(&stream);
            done = true;
        }
    }
    // The text is copied into a string before the stream that supplied it is freed.
    if (result.code != 0 && stream.msg != nullptr) {
        result.message = stream.msg;
    }
    xd3_free_stream(&stream);
    return result;
}

// Splits off 7 bits at a time, lowest first, then writes them in reverse with the high bit on all
// but the last. 300 gives the digits 44 and 2 and is written as 0x82 0x2C. Ten digits are enough
// for 64 bits, and 0 still writes one byte.
void put_varint(Bytes& out, uint64_t value) {
    uint8_t digits[10];
    int n = 0;
    do {
        digits[n++] = value & 0x7f;
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        n--;
        out.push_back(static_cast<uint8_t>(digits[n] | (n > 0 ? 0x80 : 0)));
    }
}

// Three magic bytes, version 0 and the header indicator. Indicator bit 1 announces a secondary
// compressor id, 2 a code table and 4 an application header; the caller has to append what the
// bits announce.
Bytes file_header(uint8_t indicator = 0) {
    return {0xD6, 0xC3, 0xC4, 0x00, indicator};
}

// `expected` is never written to the patch itself, only its length and checksum are. A test can
// thus make the announced target differ from what the instructions really build.
struct Window {
    uint8_t indicator = 0;  // 1 VCD_SOURCE, 2 VCD_TARGET, 4 VCD_ADLER32 (checksum filled in)
    uint64_t copy_length = 0, copy_offset = 0;
    Bytes expected{};  // the window's target, for its length and checksum
    Bytes data{}, inst{}, addr{};
    // Added to the written length while the body stays as it is, so any value but 0 makes the two
    // disagree.
    int64_t encoding_length_error = 0;
};

void put_window(Bytes& out, const Window& w) {
    out.push_back(w.indicator);
    if (w.indicator & 3) {
        put_varint(out, w.copy_length);
        put_varint(out, w.copy_offset);
    }
    // The length of everything after it comes first in the format, so the body is built apart and
    // measured. For the two-byte window "hi" it is five header bytes, two of data and one
    // instruction, 8 in all.
    Bytes body;
    put_varint(body, w.expected.size());
    // Delta indicator 0: none of the three sections is compressed.
    body.push_back(0);
    put_varint(body, w.data.size());
    put_varint(body, w.inst.size());
    put_varint(body, w.addr.size());
    // The checksum stands between the section lengths and the sections, most significant byte
    // first.
    if (w.indicator & 4) {
        const uint32_t sum = xd3_adler32(1, w.expected.data(), w.expected.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            body.push_back(static_cast<uint8_t>(sum >> shift));
        }
    }
    body.insert(body.end(), w.data.begin(), w.data.end());
    body.insert(body.end(), w.inst.begin(), w.inst.end());
    body.insert(body.end(), w.addr.begin(), w.addr.end());
    put_varint(out,
               static_cast<uint64_t>(static_cast<int64_t>(body.size()) + w.encoding_length_error));
    out.insert(out.end(), body.begin(), body.end());
}

Bytes patch_of(std::initializer_list<Window> windows, uint8_t indicator = 0) {
    Bytes out = file_header(indicator);
    for (const Window& w : windows) {
        put_window(out, w);
    }
    return out;
}

// Default code table codes.
constexpr uint8_t RUN_0 = 0;  // RUN, size follows
constexpr uint8_t ADD_0 = 1;  // ADD, size follows
// The size is part of the code itself, so `add(3)` is the single byte 4 and no size follows it in
// the instruction section.
inline uint8_t add(int size) {
    return static_cast<uint8_t>(1 + size);
}  // sizes 1..17
// Each address mode has 16 codes, the first of which takes its size from the instruction section.
// Mode 0 (an address from the start) gives 19, mode 1 (HERE) 35, mode 2 (the first NEAR slot) 51
// and mode 6 (the first SAME block) 115.
inline uint8_t copy_0(int mode) {
    return static_cast<uint8_t>(19 + 16 * mode);
}  // size follows

Bytes text(const char* s) {
    return Bytes(s, s + std::char_traits<char>::length(s));
}

TEST(VcdiffDecoder, HandMadeWindowsDecode) {
    const Bytes source = text("0123456789abcdefghij");
    struct Case {
        const char* name;
        Bytes patch;
        Bytes expected;
    };
    // Addresses count through the segment and then on into the target. In `address_modes` the
    // segment has 20 bytes: the first copy reads address 10, "abcd". HERE is then 24, and 24 - 14
    // is 10 again. NEAR slot 0 holds 10, plus 2 is 12, "cdef". SAME finds 12 again from one byte.
    // In `overlapping_target_copy` the 8 bytes from address 0 begin with only 3 written, so the
    // copy reads its own output. The size bytes 0x82 0x2C of `run` are 300.
    const Case cases[] = {
        // Copies that end exactly at the end of the source segment, and that start just after it.
        {"copies_meeting_at_the_segment_end",
         patch_of({{.indicator = 1 | 4,
                    .copy_length = 4,
                    .copy_offset = 16,
                    .expected = text("ghijghij"),
                    .inst = {copy_0(0), 4, copy_0(0), 4},
                    .addr = {0, 4}}}),
         text("ghijghij")},
        // Overlapping copies inside the target repeat their period.
        {"overlapping_target_copy",
         patch_of({{.indicator = 4,
                    .expected = text("abcabcabcab"),
                    .data = text("abc"),
                    .inst = {add(3), copy_0(0), 8},
                    .addr = {0}}}),
         text("abcabcabcab")},
        {"run",
         patch_of({{.expected = Bytes(300, 'z'), .data = text("z"), .inst = {RUN_0, 0x82, 0x2C}}}),
         Bytes(300, 'z')},
        // HERE mode counts back from the current position; NEAR and SAME reuse earlier addresses.
        {"address_modes",
         patch_of({{.indicator = 1,
                    .copy_length = 20,
                    .copy_offset = 0,
                    .expected = text("abcdabcdcdefcdef"),
                    .inst = {copy_0(0), 4, copy_0(1), 4, copy_0(2), 4, copy_0(6), 4},
                    .addr = {10, 24 - 10, 2, 12}}}),
         text("abcdabcdcdefcdef")},
        {"no_windows", file_header(), {}},
        {"application_header",
         []() {
             // Built by hand because the length and the bytes of the application header must stand
             // between the indicator and the first window.
             Bytes p = file_header(4);
             put_varint(p, 5);
             const Bytes app = text("t//s/");
             p.insert(p.end(), app.begin(), app.end());
             put_window(p, {.expected = text("hi"), .data = text("hi"), .inst = {add(2)}});
             return p;
         }(),
         text("hi")},
        // VCD_TARGET copies from the target window decoded before it.
        {"target_copy_window",
         patch_of(
             {{.expected = text("hello world"), .data = text("hello world"), .inst = {ADD_0, 11}},
              {.indicator = 2 | 4,
               .copy_length = 5,
               .copy_offset = 6,
               .expected = text("world!"),
               .data = text("!"),
               .inst = {copy_0(0), 5, add(1)},
               .addr = {0}}}),
         text("hello worldworld!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one source; those without a source window never ask for it.
        const Decoded d = decode(c.patch, source);
        ASSERT_EQ(d.code, 0) << d.message;
        EXPECT_TRUE(d.output == c.expected) << std::string(d.output.begin(), d.output.end());
    }
}

TEST(VcdiffDecoder, MalformedPatchesFailWithAMessage) {
    const Bytes source = text("0123456789abcdefghij");
    // Decodes without error as it is, so each case made by `with` fails because of its own change.
    // `with` alters a copy, and no case affects the next.
    const Window plain{.expected = text("hi"), .data = text("hi"), .inst = {add(2)}};
    auto with = [&](auto change) {
        Window w = plain;
        change(w);
        return patch_of({w});
    };
    // For damage that `put_window` cannot write: the bytes after the header are given literally
    // and begin with the window indicator, or with the compressor id where the header announces
    // one.
    auto raw = [](Bytes header, std::initializer_list<uint8_t> rest) {
        header.insert(header.end(), rest);
        return header;
    };
    struct Case {
        const char* name;
        Bytes patch;
        // Only a part of the message, looked up with `find`, so the decoder may say more around
        // it.
        const char* message;
    };
    // Some numbers: `huge_window` announces 8 * 2^21 + 1 bytes, one more than 16 MiB.
    // `section_too_large` announces 8 * 128 + 104 = 1128 data bytes for a one-byte target.
    // `copy_window_length` is 16 * 2^28 = 2^32. The data section in `secondary_section_size`
    // claims to unpack to 8 * 2^14 = 131072 bytes. `target_window_before_previous` wants target
    // bytes 0 to 4 while the window before it covers only 5 to 7.
    const Case cases[] = {
        {"bad_magic", text("PK\x03\x04 zip"), "not a VCDIFF patch"},
        {"bad_version", {0xD6, 0xC3, 0xC4, 0x01, 0}, "unsupported VCDIFF version"},
        {"header_bits", file_header(0x08), "invalid header indicator"},
        {"code_table", file_header(0x02), "code tables are not supported"},
        {"secondary_id", raw(file_header(1), {7}), "invalid secondary compressor id"},
        {"window_bits", raw(file_header(), {0x08}), "invalid window indicator"},
        {"source_and_target", raw(file_header(), {0x03}), "invalid window indicator"},
        {"huge_window", raw(file_header(), {0, 0x05, 0x88, 0x80, 0x80, 0x01}),
         "invalid target window length"},
        {"integer_overflow",
         raw(file_header(), {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         "invalid"},
        {"compressed_without_secondary", raw(file_header(), {0, 6, 1, 1, 0, 0, 0}),
         "invalid delta indicator"},
        {"encoding_length", with([](Window& w) { w.encoding_length_error = 1; }),
         "delta encoding length"},
        {"add_beyond_data", with([](Window& w) { w.data = text("h"); }), "invalid data section"},
        {"instruction_beyond_window", with([](Window& w) { w.inst = {add(3)}; }),
         "invalid instruction"},
        {"window_not_filled", with([](Window& w) { w.expected = text("hi!"); }), "invalid window"},
        {"unused_data", with([](Window& w) { w.data = text("hi!"); }), "unused bytes"},
        {"copy_address_ahead", with([](Window& w) {
             w.inst = {add(2), copy_0(0), 2};
             // There is no segment and two bytes are written, so only 0 and 1 can be read; 2 is
             // the position being written.
             w.addr = {2};
             w.expected = text("hihi");
         }),
         "invalid copy address"},
        {"here_before_start", with([](Window& w) {
             w.inst = {add(2), copy_0(1), 2};
             // HERE is 2 at this copy, and going back 3 would end below address 0.
             w.addr = {3};
             w.expected = text("hihi");
         }),
         "invalid copy address"},
        {"missing_address", with([](Window& w) {
             // The copy needs an address, but the address section stays empty.
             w.inst = {add(2), copy_0(0), 2};
             w.expected = text("hihi");
         }),
         "invalid address section"},
        {"truncated_size", with([](Window& w) { w.inst = {ADD_0}; }),
         "invalid instruction section"},
        {"checksum",
         patch_of({{.indicator = 4, .expected = text("ho"), .data = text("hi"), .inst = {add(2)}}}),
         "target window checksum mismatch"},
        {"source_too_short",
         patch_of({{.indicator = 1,
                    .copy_length = 30,
                    .copy_offset = 0,
                    .expected = Bytes(30),
                    .inst = {copy_0(0), 30},
                    .addr = {0}}}),
         "invalid copy: the source file is shorter"},
        {"target_window_ahead",
         patch_of({{.indicator = 2,
                    .copy_length = 2,
                    .copy_offset = 0,
                    .expected = text("hi"),
                    .data = text("hi"),
                    .inst = {add(2)}}}),
         "invalid target copy window"},
        {"cut_in_window",
         [&] {
             // The window still announces its full length, so the decoder waits for the missing
             // byte until the patch ends.
             Bytes p = patch_of({plain});
             p.pop_back();
             return p;
         }(),
         "eof in decode"},
        {"section_too_large", raw(file_header(), {0, 8, 1, 0, 0x88, 0x68, 0, 0}),
         "invalid section length"},
        {"run_without_data", with([](Window& w) {
             // A run repeats one byte taken from the data section, which is empty here.
             w.data = {};
             w.inst = {RUN_0, 2};
         }),
         "invalid data section"},
        {"delta_indicator_bits", raw(file_header(1), {VM_SECONDARY_LZMA, 0, 6, 1, 8, 0, 0, 0}),
         "invalid delta indicator"},
        {"copy_window_length", raw(file_header(), {1, 0x90, 0x80, 0x80, 0x80, 0}),
         "invalid copy window length"},
        {"secondary_section_size",
         raw(file_header(1), {VM_SECONDARY_LZMA, 0, 8, 1, 1, 3, 0, 0, 0x88, 0x80, 0}),
         "invalid secondary section size"},
        {"target_window_before_previous",
         patch_of({{.expected = text("hello"), .data = text("hello"), .inst = {add(5)}},
                   {.expected = text("abc"), .data = text("abc"), .inst = {add(3)}},
                   {.indicator = 2,
                    .copy_length = 5,
                    .copy_offset = 0,
                    .expected = text("hello"),
                    .inst = {copy_0(0), 5},
                    .addr = {0}}}),
         "VCD_TARGET copy window outside the previous target window"},
        {"cut_in_header", {0xD6, 0xC3}, "patch too short"},
        {"empty", {}, "patch too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.patch, source);
        // An assertion leaves the whole test, so the cases after a wrongly accepted patch do not
        // run; the trace names the one at fault.
        ASSERT_NE(d.code, 0);
        EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    }
}

// A window whose only instruction copies `size` bytes from address 0 of the 4-byte segment
// "abcd", without a checksum, as `xdelta3 -n` writes it. The segment comes from the source
// "0123456789abcdefghij" (indicator 1) or from the window before (indicator 2).
Bytes segment_copy(uint8_t indicator, int size) {
    // What a copy of up to 6 bytes would give if it could run on: four segment bytes, then the
    // first two target bytes, which the same copy has just written. `size` must not exceed these
    // 6.
    const Bytes produced = text("abcdab");
    const Window copy{.indicator = indicator,
                      .copy_length = 4,
                      .copy_offset = indicator == 1 ? 10u : 0u,
                      .expected = Bytes(produced.begin(), produced.begin() + size),
                      .inst = {copy_0(0), static_cast<uint8_t>(size)},
                      .addr = {0}};
    if (indicator == 1) {
        return patch_of({copy});
    }
    // The window that supplies the segment is output as well, so an accepted patch gives its
    // "abcd" before the copied bytes.
    return patch_of({{.expected = text("abcd"), .data = text("abcd"), .inst = {add(4)}}, copy});
}

// Every copy lies wholly in the source segment or wholly in the target window: one that runs from
// the first into the second ("abcdab") is damage, refused by xdelta3 and by us, checksum or not.
TEST(VcdiffDecoder, CopyRunningPastItsSegmentIsRefusedLikeXdelta3) {
    testing::ScratchDir dir;
    // Has to be the text `segment_copy` counts on, with "abcd" at offset 10.
    const Bytes source = text("0123456789abcdefghij");
    testing::write_bytes(dir / "source", source);
    struct Case {
        uint8_t indicator;
        int size;
        Bytes expected;  // empty when the patch is refused
    };
    const Case cases[] = {{1, 4, text("abcd")},
                          {1, 6, {}},
                          {2, 4, text("abcdabcd")},
                          {2, 6, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.indicator) + " " + std::to_string(c.size));
        const Bytes patch = segment_copy(c.indicator, c.size);
        const Decoded d = decode(patch, source);
        if (c.expected.empty()) {
            EXPECT_NE(d.code, 0);
            // Compared in full: the refusal has to come from the segment check and not from
            // another error on the way.
            EXPECT_EQ(d.message, "invalid copy: runs past the end of the source segment");
        } else {
            ASSERT_EQ(d.code, 0) << d.message;
            EXPECT_TRUE(d.output == c.expected);
        }
        // xdelta3 decodes no VCD_TARGET window at all.
        if (c.indicator == 1) {
            testing::write_bytes(dir / "patch", patch);
            EXPECT_EQ(testing::reference_decode(dir / "source", dir / "patch", dir / "out"),
                      !c.expected.empty());
        }
    }
}

TEST(VcdiffDecoder, ChecksumIsCheckedOnlyWhenAsked) {
    // The checksum is made from "ho" while the data writes "hi", both two bytes long, so nothing
    // but the checksum can notice.
    const Bytes patch =
        patch_of({{.indicator = 4, .expected = text("ho"), .data = text("hi"), .inst = {add(2)}}});
    EXPECT_EQ(decode(patch, {}, {.flags = 0}).output, text("hi"));
    EXPECT_NE(decode(patch, {}, {.flags = XD3_ADLER32}).code, 0);
}

TEST(VcdiffDecoder, Adler32MatchesKnownValues) {
    // No bytes leave the start value as it was, and a null pointer is allowed with length 0.
    EXPECT_EQ(xd3_adler32(1, nullptr, 0), 1u);
    const Bytes wiki = text("Wikipedia");
    EXPECT_EQ(xd3_adler32(1, wiki.data(), wiki.size()), 0x11E60398u);
    // Long enough to need the modulo more than once, and split anywhere.
    const Bytes ones(100000, 0xFF);
    const uint32_t whole = xd3_adler32(1, ones.data(), ones.size());
    // The result of the first part is the start value of the second, which is how a sum is carried
    // across pieces.
    EXPECT_EQ(xd3_adler32(xd3_adler32(1, ones.data(), 12345), ones.data() + 12345, 100000 - 12345),
              whole);
    // The vector path against the definition, at lengths and offsets around its 32-byte steps.
    const Bytes data = testing::random_bytes(20000, 9);
    // The offsets move the start off its alignment. 5552 is the most bytes that can be summed
    // before 32 bits could overflow, and 5536 is the largest multiple of 32 within it, so the
    // lengths lie on both sides of each limit. The furthest read ends at 31 + 19000, inside the
    // 20000 bytes.
    for (size_t offset : {0, 1, 31}) {
        for (size_t len : {0, 1, 31, 32, 33, 5551, 5552, 5553, 5536 + 32, 19000}) {
            uint32_t a = 1, b = 0;
            for (size_t i = offset; i < offset + len; i++) {
                // Reducing after each byte is slow but can never overflow, which makes it fit as
                // the reference.
                a = (a + data[i]) % 65521;
                b = (b + a) % 65521;
            }
            EXPECT_EQ(xd3_adler32(1, data.data() + offset, len), (b << 16) | a)
                << offset << " " << len;
        }
    }
    // The same reference for the bytes of 0xFF, which make the sums grow fastest. The split check
    // above would pass even if both ways were wrong alike.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : ones) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(whole, (b << 16) | a);
}

// One real multi-window patch read through every split of the streaming interface.
TEST(VcdiffDecoder, RealPatchThroughAnyChunkAndBlockSize) {
    testing::ScratchDir dir;
    const Bytes source = testing::random_bytes(150000, 21);
    const Bytes target = testing::edited(source, 160000, 22);
    testing::write_bytes(dir / "source", source);
    testing::write_bytes(dir / "target", target);
    // `-W 16384` keeps the windows far smaller than the target, and `-S none` leaves the sections
    // uncompressed, so no secondary decoder takes part.
    ASSERT_TRUE(testing::make_patch(dir / "source", dir / "target", dir / "patch",
                                    {"-9", "-W", "16384", "-S", "none"}));
    const Bytes patch = testing::read_bytes(dir / "patch");
    // A chunk of 1 cuts through every header field and multi-byte number. A block size of 1 makes
    // each source byte a block of its own. The last entry is the opposite: the whole patch at once
    // and a block larger than the source.
    const DecodeOptions options[] = {{.chunk = 1},
                                     {.chunk = 7, .block_size = 1000},
                                     {.chunk = 4096, .block_size = 1},
                                     {.chunk = patch.size(), .block_size = 1 << 20}};
    for (const DecodeOptions& o : options) {
        SCOPED_TRACE(std::to_string(o.chunk) + " " + std::to_string(o.block_size));
        const Decoded d = decode(patch, source, o);
        ASSERT_EQ(d.code, 0) << d.message;
        EXPECT_TRUE(d.output == target);
    }
}

TEST(VcdiffDecoder, AnnouncedSizesAloneAllocateNothingLarge) {
    // A window announcing a 16 MiB target and 16 MiB of data, followed by a few bytes only.
    Bytes patch = file_header();
    // Window indicator 0: no copy window and no checksum.
    patch.push_back(0);
    Bytes body;
    put_varint(body, XD3_HARDMAXWINSIZE);
    body.push_back(0);
    put_varint(body, XD3_HARDMAXWINSIZE);
    put_varint(body, 1);
    put_varint(body, 0);
    // The length has to agree with the parts: the header bytes in `body`, 16 MiB of data and one
    // instruction byte. Otherwise the window would be refused for its length before the question
    // of memory came up.
    put_varint(patch, body.size() + XD3_HARDMAXWINSIZE + 1);
    patch.insert(patch.end(), body.begin(), body.end());
    patch.insert(patch.end(), 1000, 'x');
    AllocationMeter meter;
    const Decoded d = decode(patch, {}, {.meter = &meter});
    EXPECT_EQ(d.message, "eof in decode");
    // Memory has to follow the bytes that arrived, about 1000, and not the 32 MiB announced. A
    // buffer allocated from either length would break this limit at once.
    EXPECT_LT(meter.peak, 64u * 1024);
    // The cut patch ends in an error, and freeing the stream must still give back every block.
    EXPECT_EQ(meter.live, 0u);
}

TEST(VcdiffDecoder, LargestWindowStaysWithinItsBound) {
    testing::ScratchDir dir;
    // Random bytes do not compress, so nearly the whole target travels in the data section and
    // that section is about as large as the window.
    const Bytes target = testing::random_bytes(XD3_HARDMAXWINSIZE, 5);
    testing::write_bytes(dir / "target", target);
    // The empty first path means the patch is made without a source.
    ASSERT_TRUE(
        testing::make_patch({}, dir / "target", dir / "patch",
                            {"-0", "-S", "none", "-W", std::to_string(XD3_HARDMAXWINSIZE)}));
    AllocationMeter meter;
    const Decoded d = decode(testing::read_bytes(dir / "patch"), {}, {.meter = &meter});
    ASSERT_EQ(d.code, 0) << d.message;
    EXPECT_TRUE(d.output == target);
    // The target window and the sections that built it, with the sections' doubling slack.
    EXPECT_LE(meter.peak, 3u * XD3_HARDMAXWINSIZE + 64 * 1024);
}

TEST(VcdiffDecoder, EveryFailedAllocationEndsCleanly) {
    testing::ScratchDir dir;
    const Bytes source = testing::random_bytes(100000, 31);
    const Bytes target = testing::edited(source, 120000, 32);
    testing::write_bytes(dir / "source", source);
    testing::write_bytes(dir / "target", target);
    ASSERT_TRUE(testing::make_patch(dir / "source", dir / "target", dir / "patch",
                                    {"-W", "16384", "-S", "none"}));
    const Bytes patch = testing::read_bytes(dir / "patch");
    // Fails the first allocation, then the second, ... until none is left to fail.
    for (size_t fail_at = 1;; fail_at++) {
        SCOPED_TRACE(fail_at);
        // A new meter for each pass, because the count has to start at 0 for `fail_at` to name the
        // same allocation.
        AllocationMeter meter;
        meter.fail_at = fail_at;
        const Decoded d = decode(patch, source, {.chunk = 4096, .meter = &meter});
        // Checked before the result is looked at, so it holds for failed passes and for the last,
        // successful one.
        EXPECT_EQ(meter.live, 0u);
        // Fewer allocations than `fail_at` means none failed, so the output must be complete and
        // the loop ends. If decoding needs 12 allocations, this is the pass with 13.
        if (meter.count < fail_at) {
            ASSERT_EQ(d.code, 0) << d.message;
            EXPECT_TRUE(d.output == target);
            break;
        }
        // An allocation did fail in this pass; a result of 0 would mean that the decoder passed
        // over it.
        ASSERT_NE(d.code, 0);
        EXPECT_EQ(d.message, "out of memory");
    }
}

TEST(VcdiffDecoder, ProtocolMisuseIsRefused) {
    xd3_stream stream{};
    xd3_config config{};
    // One byte above the largest window is refused when the stream is configured, before any
    // input.
    config.winsize = XD3_HARDMAXWINSIZE + 1;
    EXPECT_NE(xd3_config_stream(&stream, &config), 0);
    xd3_free_stream(&stream);

    // 0 is accepted, as in `decode`, which leaves the field unset. The stream object refused above
    // is used again after being freed.
    config.winsize = 0;
    ASSERT_EQ(xd3_config_stream(&stream, &config), 0);
    // With a block size of 0 no offset could be turned into a block number. The refusal leaves the
    // stream usable, since the next source is accepted.
    xd3_source zero_blocks{};
    EXPECT_NE(xd3_set_source(&stream, &zero_blocks), 0);

    // A source window asks for a block; stepping on without serving it is an error.
    xd3_source source{};
    source.blksize = 16;
    ASSERT_EQ(xd3_set_source(&stream, &source), 0);
    const Bytes patch = patch_of({{.indicator = 1,
                                   .copy_length = 4,
                                   .copy_offset = 40,
                                   .expected = Bytes(4),
                                   .inst = {copy_0(0), 4},
                                   .addr = {0}}});
    stream.next_in = patch.data();
    stream.avail_in = patch.size();
    int ret;
    // Steps over the progress results and stops at the first one that needs an answer.
    while ((ret = xd3_decode_input(&stream)) == XD3_GOTHEADER || ret == XD3_WINSTART) {
    }
    ASSERT_EQ(ret, XD3_GETSRCBLK);
    // The segment starts at 40, and 40 / 16 is 2; block 2 covers bytes 32 to 47 and so all four
    // bytes wanted.
    EXPECT_EQ(source.getblkno, 2u);
    // `curblk` and `curblkno` were not set since the request, so the decoder must not go on to
    // read from the source.
    EXPECT_EQ(xd3_decode_input(&stream), XD3_INTERNAL);
    // A failed stream stays failed.
    EXPECT_EQ(xd3_decode_input(&stream), XD3_INTERNAL);
    // Closing reports the earlier failure too, so a caller that looks only at this result still
    // learns of it.
    EXPECT_EQ(xd3_close_stream(&stream), XD3_INTERNAL);
    xd3_free_stream(&stream);
}

}  // namespace
}  // namespace vm::engine

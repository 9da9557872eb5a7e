// apply_xdelta and its C driver against patches made by the real xdelta3 program.
#include "engine/xdelta.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "engine/child_with_deadline.h"
#include "engine/native/secondary.h"
#include "engine/native/xdelta_driver.h"
#include "engine/xdelta_fixtures.h"

namespace vm::engine {
namespace {

using testing::Bytes;
using testing::ScratchDir;

// apply_xdelta has to return this text byte for byte. It is compared and counted in UTF-8 bytes,
// so an accented letter, a bullet or a guillemet counts for more than one.
const std::string SOURCE_MISMATCH =
    "Les fichiers sources du jeu ne correspondent pas au patch attendu.\n\n"
    "• Si vous aviez déjà installé un autre mod, restaurez les fichiers originaux (ou vérifiez "
    "l'intégrité via Steam).\n"
    "• Pour une installation propre en un clic, utilisez le mode « Télécharger le jeu complet » "
    "s'il est disponible.";

struct PatchCase {
    const char* name;
    size_t source_size;  // 0 with no_source: the patch is made without -s
    size_t target_size;
    std::vector<std::string> options;
    bool no_source = false;
    bool texty = false;
    int secondary = 0;  // the compressor id the header must name, 0 for none
};

// gtest finds this by argument-dependent lookup and prints the case's name when a test fails;
// without it the parameter would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& out, const PatchCase& c) {
    return out << c.name;
}

class RealPatchTest : public ::testing::TestWithParam<PatchCase> {};

TEST_P(RealPatchTest, DecodesByteForByteLikeXdelta3) {
    const PatchCase& c = GetParam();
    ScratchDir dir;
    // The seeds are fixed, so a case builds the same source and target on each run. A source_size
    // of 0 gives an empty source, and edited() then fills the target with noise and runs only.
    Bytes source =
        c.texty ? testing::texty_bytes(c.source_size, 7) : testing::random_bytes(c.source_size, 7);
    Bytes target = testing::edited(source, c.target_size, 11);
    // An edit each 97 bytes breaks up the long copies, so that the sections hold something worth
    // compressing. As 97 % 6 is 1, the letters come in turn: offset 0 gets 'e', 97 gets 't', 194
    // gets 'a'.
    if (c.texty) {
        for (size_t i = 0; i < target.size(); i += 97) {
            target[i] = static_cast<uint8_t>("etaoin"[i % 6]);
        }
    }
    // The source file is written even for the cases without a source: the driver takes a path in
    // any case, and there it gets an empty file.
    testing::write_bytes(dir / "source", source);
    testing::write_bytes(dir / "target", target);
    ASSERT_TRUE(testing::make_patch(c.no_source ? std::filesystem::path() : dir / "source",
                                    dir / "target", dir / "patch", c.options));
    ASSERT_TRUE(testing::reference_decode(c.no_source ? std::filesystem::path() : dir / "source",
                                          dir / "patch", dir / "reference"));
    Bytes patch = testing::read_bytes(dir / "patch");
    ASSERT_GE(patch.size(), 6u);
    // Byte 4 is the header indicator, after three magic bytes and the version, and its lowest bit
    // announces a compressor id in byte 5. Without this check a case such as djw could pass on a
    // patch that does not reach the secondary decompressor.
    if (c.secondary != 0) {
        ASSERT_TRUE(patch[4] & 1) << "xdelta3 wrote no secondary compression";
        ASSERT_EQ(patch[5], c.secondary);
    } else {
        ASSERT_FALSE(patch[4] & 1);
    }

    std::array<char, XDELTA_MESSAGE_SIZE> message{};
    const std::string output = (dir / "output").string();
    ASSERT_EQ(apply_xdelta_patch((dir / "source").c_str(), (dir / "patch").c_str(), output.c_str(),
                                 message.data(), XDELTA_MESSAGE_SIZE),
              0)
        << message.data();
    const Bytes decoded = testing::read_bytes(output);
    EXPECT_TRUE(decoded == testing::read_bytes(dir / "reference"));
    EXPECT_TRUE(decoded == target);
}

// A 64 KiB-aligned source exercises copies that cross source block boundaries in every case.
INSTANTIATE_TEST_SUITE_P(
    Xdelta3, RealPatchTest,
    ::testing::Values(
        PatchCase{"level0", 300000, 320000, {"-0", "-S", "none"}},
        PatchCase{"level1", 300000, 320000, {"-1", "-S", "none"}},
        PatchCase{"level6", 300000, 320000, {"-6", "-S", "none"}},
        PatchCase{"level9", 300000, 320000, {"-9", "-S", "none"}},
        PatchCase{"no_source", 0, 200000, {"-S", "none"}, true},
        PatchCase{"no_source_repetitive", 0, 200000, {"-9", "-S", "none"}, true, true},
        PatchCase{"small_windows", 300000, 300000, {"-W", "16384", "-S", "none"}},
        PatchCase{"empty_target", 5000, 0, {"-S", "none"}},
        PatchCase{"one_byte_target", 5000, 1, {"-S", "none"}},
        PatchCase{"several_mib_target", 3 << 20, 6 << 20, {"-S", "none"}},
        PatchCase{"source_larger", 1 << 20, 100000, {"-S", "none"}},
        PatchCase{"target_larger", 100000, 1 << 20, {"-S", "none"}},
        PatchCase{"source_equals_target_size", 65536 * 3, 65536 * 3, {"-S", "none"}},
        PatchCase{"djw", 400000, 420000, {"-S", "djw"}, false, true, VM_SECONDARY_DJW},
        PatchCase{"fgk", 400000, 420000, {"-S", "fgk"}, false, true, VM_SECONDARY_FGK},
        PatchCase{"lzma", 400000, 420000, {"-S", "lzma"}, false, true, VM_SECONDARY_LZMA},
        PatchCase{"lzma_windows",
                  400000,
                  420000,
                  {"-W", "16384", "-S", "lzma"},
                  false,
                  true,
                  VM_SECONDARY_LZMA},
        PatchCase{"djw_windows",
                  400000,
                  420000,
                  {"-W", "16384", "-S", "djw"},
                  false,
                  true,
                  VM_SECONDARY_DJW},
        PatchCase{"fgk_no_source", 0, 300000, {"-9", "-S", "fgk"}, true, true, VM_SECONDARY_FGK}),
    [](const auto& info) { return std::string(info.param.name); });

// A source, a target edited from it and an uncompressed patch between them.
struct PatchedPair {
    ScratchDir dir;
    Bytes source, target;
    PatchedPair(size_t size = 200000) {
        source = testing::random_bytes(size, 3);
        target = testing::edited(source, size, 5);
        testing::write_bytes(dir / "data.win", source);
        testing::write_bytes(dir / "new.win", target);
        // The target has the source's size. gtest's ASSERT macros do not compile in a constructor,
        // hence EXPECT: when xdelta3 fails, the test is marked failed but still runs on without a
        // usable patch.
        EXPECT_TRUE(testing::make_patch(dir / "data.win", dir / "new.win", dir / "patch.xdelta",
                                        {"-S", "none"}));
    }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};

TEST(ApplyXdelta, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    PatchedPair pair;
    testing::write_bytes(pair / "out.win", Bytes{1, 2, 3});
    const auto result = apply_xdelta(pair / "data.win", pair / "patch.xdelta", pair / "out.win");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(testing::read_bytes(pair / "out.win") == pair.target);
    EXPECT_FALSE(std::filesystem::exists(pair / "out.xdelta_tmp"));
}

TEST(ApplyXdelta, PatchesTheSourceInPlace) {
    PatchedPair pair;
    // Source and target are one path. This can work because the decoded bytes go to
    // data.xdelta_tmp, which replaces data.win only once decoding has finished reading it.
    const auto result = apply_xdelta(pair / "data.win", pair / "patch.xdelta", pair / "data.win");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(testing::read_bytes(pair / "data.win") == pair.target);
}

TEST(ApplyXdelta, TemporaryFileReplacesTheExtension) {
    // A stale temporary file from an interrupted run is overwritten, and the patched game.unx
    // goes through game.xdelta_tmp, never game.unx.xdelta_tmp.
    PatchedPair pair;
    std::filesystem::copy_file(pair / "data.win", pair / "game.unx");
    testing::write_bytes(pair / "game.xdelta_tmp", Bytes(10, 0xAA));
    const auto result = apply_xdelta(pair / "game.unx", pair / "patch.xdelta", pair / "game.unx");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(testing::read_bytes(pair / "game.unx") == pair.target);
    EXPECT_FALSE(std::filesystem::exists(pair / "game.xdelta_tmp"));
    EXPECT_FALSE(std::filesystem::exists(pair / "game.unx.xdelta_tmp"));
}

TEST(ApplyXdelta, WrongSourceGivesTheMismatchTextAndKeepsTheTarget) {
    PatchedPair pair;
    // Same size, a few bytes changed: only the window checksum can tell.
    Bytes other = pair.source;
    // A nonzero XOR mask surely changes the byte: 40 bytes of the 200000 differ, at 0, 5000, 10000
    // and so on.
    for (size_t i = 0; i < other.size(); i += 5000) {
        other[i] ^= 0x5A;
    }
    testing::write_bytes(pair / "other.win", other);
    const Bytes before = testing::read_bytes(pair / "new.win");
    const auto result = apply_xdelta(pair / "other.win", pair / "patch.xdelta", pair / "new.win");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), SOURCE_MISMATCH);
    // Pins the expected text itself, in bytes: an edit of the constant above fails here, even if
    // the same edit was made in the code under test.
    EXPECT_EQ(SOURCE_MISMATCH.size(), 307u);
    EXPECT_TRUE(testing::read_bytes(pair / "new.win") == before);
    EXPECT_FALSE(std::filesystem::exists(pair / "new.xdelta_tmp"));
}

TEST(ApplyXdelta, ShortSourceGivesTheMismatchText) {
    PatchedPair pair;
    // Copies in the patch reach past these 1000 bytes of a 200000-byte source. A source that ends
    // too early must be reported like one with wrong contents, not as a read failure.
    Bytes shorter(pair.source.begin(), pair.source.begin() + 1000);
    testing::write_bytes(pair / "short.win", shorter);
    const auto result = apply_xdelta(pair / "short.win", pair / "patch.xdelta", pair / "out.win");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), SOURCE_MISMATCH);
}

constexpr const char* WINDOWLESS = "Patch xdelta3 vide : aucune fenêtre à décoder";

// The file header of a patch made by xdelta3 without secondary compression: magic, indicator,
// then the application data's length (a VCDIFF integer) and the data.
Bytes file_header_of(const Bytes& patch) {
    // EXPECT rather than ASSERT because the function returns a value. at() throws on a patch that
    // is too short instead of reading past its end.
    EXPECT_EQ(patch.at(4), 0x04) << "expected an application header and nothing else";
    size_t at = 5;
    size_t length = 0;
    // The length is in base 128, high digits first, and a set top bit means that another byte
    // follows. The bytes 0x81 0x00 give 1 in the loop, then (1 << 7) | 0 = 128 after it.
    while (patch.at(at) & 0x80) {
        length = (length << 7) | (patch.at(at++) & 0x7F);
    }
    length = (length << 7) | patch.at(at++);
    // at now stands just after the length. With a one-byte length of 20, at is 6 and the header is
    // the first 26 bytes.
    return Bytes(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(at + length));
}

TEST(ApplyXdelta, FailuresNameTheDriverMessage) {
    PatchedPair pair;
    Bytes patch = testing::read_bytes(pair / "patch.xdelta");
    testing::write_bytes(pair / "cut.xdelta",
                         Bytes(patch.begin(), patch.begin() + patch.size() / 2));
    testing::write_bytes(pair / "empty.xdelta", Bytes{});
    // These four bytes stop just before the indicator, so the header is incomplete. The five bytes
    // of header.xdelta below do make a header, and that patch fails later, for want of a window.
    testing::write_bytes(pair / "magic.xdelta", Bytes{0xD6, 0xC3, 0xC4, 0x00});
    // Seven bytes pass the length test, so this one must be refused for its contents.
    testing::write_bytes(pair / "html.xdelta", Bytes{'<', 'h', 't', 'm', 'l', '>', '\n'});
    // A whole file header and no window decodes to nothing at all, which must not pass for an
    // empty target: bare, and as xdelta3 writes it, with its application data.
    testing::write_bytes(pair / "header.xdelta", Bytes{0xD6, 0xC3, 0xC4, 0x00, 0x00});
    testing::write_bytes(pair / "app_header.xdelta", file_header_of(patch));
    struct Case {
        const char* source;
        const char* patch;
        std::filesystem::path target;
        const char* message;
    };
    const Case cases[] = {
        {"missing.win", "patch.xdelta", pair / "out.win", "Impossible d'ouvrir le fichier source"},
        {"data.win", "missing.xdelta", pair / "out.win", "Impossible d'ouvrir le fichier patch"},
        {"data.win", "patch.xdelta", pair / "no-folder" / "out.win",
         "Impossible de créer le fichier de sortie"},
        // A file where the folder should be cannot be written into, even by root.
        {"data.win", "patch.xdelta", pair / "data.win" / "out.win",
         "Impossible de créer le fichier de sortie"},
        {"data.win", "cut.xdelta", pair / "out.win", "eof in decode"},
        {"data.win", "empty.xdelta", pair / "out.win", "patch too short: incomplete VCDIFF header"},
        {"data.win", "magic.xdelta", pair / "out.win", "patch too short: incomplete VCDIFF header"},
        {"data.win", "html.xdelta", pair / "out.win", "not a VCDIFF patch"},
        {"data.win", "header.xdelta", pair / "out.win", WINDOWLESS},
        {"data.win", "app_header.xdelta", pair / "out.win", WINDOWLESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // out.win is put back before each row and checked after it, also in the rows with another
        // target: a failed patch must leave an existing file as it was and no temporary one
        // behind.
        testing::write_bytes(pair / "out.win", Bytes{9, 9});
        const auto result = apply_xdelta(pair / c.source, pair / c.patch, c.target);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), std::string("Erreur de décodage xdelta3 : ") + c.message);
        EXPECT_TRUE(testing::read_bytes(pair / "out.win") == (Bytes{9, 9}));
        EXPECT_FALSE(std::filesystem::exists(pair / "out.xdelta_tmp"));
    }
}

TEST(ApplyXdelta, PathsWithZeroBytesAreRefused) {
    PatchedPair pair;
    // The length is given because construction from a plain literal would stop at the zero byte. A
    // C path is cut in the same way: the driver would be asked for "a" instead, so the path has to
    // be refused beforehand.
    const std::string nul("a\0b", 3);
    struct Case {
        std::filesystem::path source, patch, target;
        const char* message;
    };
    const Case cases[] = {
        {pair / nul, pair / "patch.xdelta", pair / "out.win",
         "Chemin source invalide (caractère nul)"},
        {pair / "data.win", pair / nul, pair / "out.win", "Chemin patch invalide (caractère nul)"},
        {pair / "data.win", pair / "patch.xdelta", pair / nul,
         "Chemin destination invalide (caractère nul)"},
    };
    for (const Case& c : cases) {
        const auto result = apply_xdelta(c.source, c.patch, c.target);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST(ApplyXdelta, FailedRenameRemovesTheTemporaryFile) {
    PatchedPair pair;
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directories(pair / "out.win" / "inside");
    // Decoding succeeds into out.xdelta_tmp, and only the last step fails: the rename over a
    // folder that is not empty.
    const auto result = apply_xdelta(pair / "data.win", pair / "patch.xdelta", pair / "out.win");
    ASSERT_FALSE(result.ok());
    // rfind with position 0 tests for a prefix; what follows is the reason for the failure, which
    // the test leaves open.
    EXPECT_EQ(result.error().rfind("Échec du remplacement final : ", 0), 0u) << result.error();
    EXPECT_FALSE(std::filesystem::exists(pair / "out.xdelta_tmp"));
}

TEST(XdeltaDriver, PatchOfExactlyTwoReadBuffersEndsThroughAnEmptyRead) {
    ScratchDir dir;
    testing::write_bytes(dir / "source", Bytes{});
    // Random bytes do not compress: the patch grows one byte per target byte, so the target size
    // can be tuned until the patch is exactly two 64 KiB reads long.
    size_t size = 2 * PATCH_READ_SIZE - 100;
    Bytes target;
    // Each round makes a patch, measures it and corrects the target size by the difference. The
    // number of rounds is bounded because a new size can also change the length of the integers in
    // the headers.
    for (int attempt = 0; attempt < 10; attempt++) {
        target = testing::random_bytes(size, 17);
        testing::write_bytes(dir / "target", target);
        ASSERT_TRUE(testing::make_patch({}, dir / "target", dir / "patch", {"-S", "none"}));
        const auto patch_size = std::filesystem::file_size(dir / "patch");
        if (patch_size == 2 * PATCH_READ_SIZE) {
            break;
        }
        // With 65536-byte reads the goal is 131072. If a target of 130972 bytes gave a patch of
        // 131040, the next target would have 130972 + 131072 - 131040 = 131004 bytes.
        size = size + 2 * PATCH_READ_SIZE - patch_size;
    }
    // Also catches a loop that ended without reaching the goal. With both reads full, no short
    // read marks the end, so the driver learns of it only from a third read that returns nothing.
    ASSERT_EQ(std::filesystem::file_size(dir / "patch"), 2u * PATCH_READ_SIZE);
    std::array<char, XDELTA_MESSAGE_SIZE> message{};
    ASSERT_EQ(apply_xdelta_patch((dir / "source").c_str(), (dir / "patch").c_str(),
                                 (dir / "output").c_str(), message.data(), XDELTA_MESSAGE_SIZE),
              0)
        << message.data();
    EXPECT_TRUE(testing::read_bytes(dir / "output") == target);
}

TEST(XdeltaDriver, ResultCodesAndTheOutputLeftForTheCaller) {
    PatchedPair pair;
    Bytes patch = testing::read_bytes(pair / "patch.xdelta");
    testing::write_bytes(pair / "cut.xdelta", Bytes(patch.begin(), patch.end() - 10));
    testing::write_bytes(pair / "header.xdelta", Bytes{0xD6, 0xC3, 0xC4, 0x00, 0x00});
    struct Case {
        const char* source;
        const char* patch;
        const char* output;
        int32_t result;
        bool output_exists;
    };
    // -1 covers both a source that cannot be opened and a failed decoding, -2 is a patch that
    // cannot be opened and -3 an output that cannot be created. Once the output is open, a failure
    // leaves it on disk: removing it is up to the caller, as apply_xdelta does with its temporary
    // file.
    const Case cases[] = {
        {"missing", "patch.xdelta", "out", -1, false},
        {"data.win", "missing", "out", -2, false},
        {"data.win", "patch.xdelta", "no-folder/out", -3, false},
        {"data.win", "cut.xdelta", "out", -1, true},
        {"data.win", "header.xdelta", "out", -1, true},
        {"data.win", "patch.xdelta", "out", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.patch + " " + c.output);
        std::filesystem::remove(pair / "out");
        std::array<char, XDELTA_MESSAGE_SIZE> message{};
        EXPECT_EQ(
            apply_xdelta_patch((pair / c.source).c_str(), (pair / c.patch).c_str(),
                               (pair / c.output).c_str(), message.data(), XDELTA_MESSAGE_SIZE),
            c.result);
        EXPECT_EQ(std::filesystem::exists(pair / "out"), c.output_exists);
        EXPECT_EQ(message[0] != '\0', c.result != 0);
    }
    // No message buffer at all is allowed.
    EXPECT_EQ(apply_xdelta_patch("/nonexistent", "/nonexistent", "/nonexistent", nullptr, 0), -1);
}

TEST(XdeltaDriver, WriteFailingOnlyAtTheFinalFlushIsAFailure) {
    // A target smaller than the output buffer reaches the disk only when the file is flushed: a
    // file size limit below it refuses it there (the limit is the child's own), and a success
    // would let the caller rename a truncated file over the data file.
    ScratchDir dir;
    testing::write_bytes(dir / "source", Bytes{});
    testing::write_bytes(dir / "target", testing::random_bytes(1000, 23));
    ASSERT_TRUE(testing::make_patch({}, dir / "target", dir / "patch", {"-S", "none"}));
    const std::optional<std::string> answer = test::run_with_deadline(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // 100 bytes is below the 1000 of the target. SIGXFSZ would kill the child at a write
            // past the limit; as it is ignored, the write fails with EFBIG and the driver can
            // report it. The patch is made before the limit is set.
            const rlimit limit{100, 100};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return std::string("setrlimit failed");
            std::array<char, XDELTA_MESSAGE_SIZE> message{};
            const int32_t result =
                apply_xdelta_patch((dir / "source").c_str(), (dir / "patch").c_str(),
                                   (dir / "output").c_str(), message.data(), XDELTA_MESSAGE_SIZE);
            return std::to_string(result) + " " + message.data();
        },
        std::chrono::seconds(30));
    EXPECT_EQ(answer, "-1 Erreur d'écriture du fichier patché");
}

TEST(WriteErrorMessage, CutsToTheBufferAndTerminates) {
    const std::string long_text(600, 'x');
    std::array<char, XDELTA_MESSAGE_SIZE> buffer;
    // Filled with a visible character, so that the terminator has to come from the function and
    // not from a zero that was there already.
    buffer.fill('#');
    write_error_message(buffer.data(), XDELTA_MESSAGE_SIZE, long_text.c_str());
    EXPECT_EQ(std::string(buffer.data()), std::string(511, 'x'));

    // A multi-byte character may be cut in the middle; apply_xdelta's lossy reading copes.
    char small[4] = {'#', '#', '#', '#'};
    // "éé" is the four bytes C3 A9 C3 A9; a buffer of four takes three of them and the terminator.
    write_error_message(small, 4, "éé");
    EXPECT_EQ(std::string(small), "\xC3\xA9\xC3");

    // A size of zero or less, or a null buffer, must write nothing, not even a terminator. The
    // small buffer still holds the text from the call above.
    write_error_message(small, 0, "ignored");
    write_error_message(nullptr, 10, "ignored");
    write_error_message(small, -1, "ignored");
    EXPECT_EQ(std::string(small), "\xC3\xA9\xC3");
}

}  // namespace
}  // namespace vm::engine

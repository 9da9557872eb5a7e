// decode_webp against files made by the real cwebp and webpmux programs.
#include "app/webp_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/test_temp_dir.h"

namespace vm::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so a failed encode shows up
// later as a failed decode.
Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command goes through the shell with its output discarded, so the failure message carries the
// command itself. ASSERT_EQ needs a function returning void, and when it fails it leaves only this
// helper: the test is marked as failed but its caller carries on.
void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Writes the pixels (RGBA, or RGB when channels is 3) as a PAM file, which cwebp reads.
std::filesystem::path write_pam(const vm::test::TempDir& dir, const std::string& name, int width,
                                int height, int channels, const Bytes& pixels) {
    const std::filesystem::path path = dir / (name + ".pam");
    std::ofstream out(path, std::ios::binary);
    // The header is text and ends with the newline after ENDHDR; the raw samples must follow at
    // once, row by row from the top. DEPTH and TUPLTYPE have to agree, so both come from channels.
    out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH " << channels
        << "\nMAXVAL 255\nTUPLTYPE " << (channels == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(pixels.size()));
    return path;
}

// Returns the path of the WebP file, which lives as long as dir does. The name must differ between
// calls on one folder, or the later files replace the earlier ones. The options go into the
// command unquoted so that one string can hold several of them, while the paths are quoted.
std::filesystem::path encode(const vm::test::TempDir& dir, const std::string& name, int width,
                             int height, int channels, const Bytes& pixels,
                             const std::string& options) {
    const std::filesystem::path source = write_pam(dir, name, width, height, channels, pixels);
    const std::filesystem::path webp = dir / (name + ".webp");
    run("cwebp " + options + " '" + source.string() + "' -o '" + webp.string() + "'");
    return webp;
}

// The source has channels bytes per pixel, but expected has four whatever the source had: RGBA
// with the colours premultiplied and rows from the top down.
struct DecodeCase {
    const char* name;
    int width;
    int height;
    int channels;
    Bytes source;
    Bytes expected;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of a dump of its
// bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodeWebp : public ::testing::TestWithParam<DecodeCase> {};

// Lossless with -exact, so that the decoder sees exactly the source's straight colours, even under
// alpha 0, and any difference comes from the conversion.
TEST_P(DecodeWebp, ConvertsLosslessPixels) {
    const DecodeCase& c = GetParam();
    vm::test::TempDir dir;
    const auto path =
        encode(dir, c.name, c.width, c.height, c.channels, c.source, "-lossless -exact");
    const auto image = decode_webp(read_bytes(path));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(image->rgba, c.expected);
}

// Expected colours are colour * alpha / 255 rounded to the nearest integer: 200 * 200 / 255 is
// 156.9 and gives 157, and 245 * 45 / 255 is 43.2 and gives 43. Alpha 0 clears the colour. The
// names also become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeWebp,
    ::testing::Values(
        // libwebp's own premultiplied output gives 156 for the last pixel.
        DecodeCase{"toolkit_rounding",
                   4,
                   1,
                   4,
                   {255, 128, 0, 128, 238, 238, 245, 45, 10, 20, 30, 0, 200, 200, 200, 200},
                   {128, 64, 0, 128, 42, 42, 43, 45, 0, 0, 0, 0, 157, 157, 157, 200}},
        DecodeCase{"opaque_and_clear_pixels",
                   3,
                   1,
                   4,
                   {1, 2, 3, 255, 250, 128, 7, 255, 99, 99, 99, 0},
                   {1, 2, 3, 255, 250, 128, 7, 255, 0, 0, 0, 0}},
        DecodeCase{"no_alpha_rows_top_down",
                   2,
                   2,
                   3,
                   {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
                   {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lossy coding may shift the colours, so only the size and the alpha are compared. The source has
// no alpha channel, and the decoder must fill in 255 for each pixel.
TEST(DecodeWebpLossy, OpaqueFileHasEveryAlphaByteFull) {
    vm::test::TempDir dir;
    Bytes pixels;
    for (int i = 0; i < 16 * 16; ++i) {
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i), 90, 200});
    }
    const auto image = decode_webp(read_bytes(encode(dir, "lossy", 16, 16, 3, pixels, "-q 80")));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->rgba.size(), 16u * 16u * 4u);
    // Alpha is the fourth byte of each pixel, so the walk starts at 3 and i / 4 is the pixel's
    // number.
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) {
        ASSERT_EQ(image->rgba[i], 255) << "pixel " << i / 4;
    }
}

// The first frame sits inside a larger canvas and a second frame covers it all: the result is the
// whole canvas with only the first frame on it.
TEST(DecodeWebpAnimation, GivesFirstFrameOnFullCanvas) {
    vm::test::TempDir dir;
    Bytes first;
    for (int i = 0; i < 4; ++i) {
        first.insert(first.end(), {255, 0, 0, 255});
    }
    Bytes second;
    for (int i = 0; i < 36; ++i) {
        second.insert(second.end(), {0, 255, 0, 255});
    }
    const auto one = encode(dir, "one", 2, 2, 4, first, "-lossless");
    const auto two = encode(dir, "two", 6, 6, 4, second, "-lossless");
    const auto animation = dir / "animation.webp";
    // In each frame option the numbers are the duration in milliseconds, the x and y offsets and
    // the dispose mode, and -b turns blending off. The red 2 by 2 frame thus sits at (2, 2), and
    // the green 6 by 6 frame makes the canvas 6 by 6.
    run("webpmux -frame '" + one.string() + "' +100+2+2+0-b -frame '" + two.string() +
        "' +100+0+0+0-b -loop 0 -o '" + animation.string() + "'");

    const auto image = decode_webp(read_bytes(animation));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 6u);
    ASSERT_EQ(image->height, 6u);
    ASSERT_EQ(image->rgba.size(), 6u * 6u * 4u);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            // Red covers columns and rows 2 and 3; elsewhere the canvas must be fully transparent,
            // and any green would mean that the second frame was drawn.
            const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
            const std::uint8_t* p = &image->rgba[(y * 6 + x) * 4];
            const Bytes pixel(p, p + 4);
            EXPECT_EQ(pixel, inside ? Bytes({255, 0, 0, 255}) : Bytes({0, 0, 0, 0}))
                << x << ", " << y;
        }
    }
}

TEST(DecodeWebpFailure, GivesNothingForBytesThatAreNotAWholeWebpFile) {
    vm::test::TempDir dir;
    Bytes pixels;
    for (int i = 0; i < 32 * 32; ++i) {
        // The casts wrap at 256, so over 1024 pixels alpha takes each value from 0 to 255 four
        // times. That gives the lossy file real alpha data to be cut through.
        pixels.insert(pixels.end(),
                      {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i)});
    }
    const Bytes lossless = read_bytes(encode(dir, "whole", 32, 32, 4, pixels, "-lossless"));
    const Bytes lossy = read_bytes(encode(dir, "whole_lossy", 32, 32, 4, pixels, "-q 70"));
    // The whole files must decode first; otherwise the cut ones could fail for a reason other than
    // the cut.
    ASSERT_TRUE(decode_webp(lossless));
    ASSERT_TRUE(decode_webp(lossy));

    const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    // The WAVE entry starts with a genuine RIFF tag, so the kind in bytes 8 to 11 has to be
    // checked too. The cut entries keep a valid beginning and lack the data it promises.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"text", Bytes({'h', 'e', 'l', 'l', 'o'})},
        {"png header", Bytes(png.begin(), png.end())},
        {"riff of another kind", Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})},
        {"lossless cut after its header", Bytes(lossless.begin(), lossless.begin() + 30)},
        {"lossless cut in half", Bytes(lossless.begin(), lossless.begin() + lossless.size() / 2)},
        {"lossy with alpha cut in half", Bytes(lossy.begin(), lossy.begin() + lossy.size() / 2)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(decode_webp(bytes)) << name;
    }
}

// Checks the rounding directly, without a file. With alpha 2, both 127 (0.996) and 128 (1.004)
// must give 1, where cutting off the fraction would turn the first into 0. Alpha 255 leaves
// colours unchanged and alpha 0 clears them.
TEST(Premultiply, MatchesTheToolkitConversion) {
    struct Case {
        std::array<std::uint8_t, 4> colour;
        std::array<std::uint8_t, 4> expected;
    };
    const Case cases[] = {
        {{238, 238, 245, 45}, {42, 42, 43, 45}}, {{200, 200, 200, 200}, {157, 157, 157, 200}},
        {{255, 255, 255, 1}, {1, 1, 1, 1}},      {{127, 128, 255, 2}, {1, 1, 2, 2}},
        {{255, 0, 9, 0}, {0, 0, 0, 0}},          {{12, 200, 255, 255}, {12, 200, 255, 255}},
    };
    for (const auto& c : cases) {
        // The casts to int make the message show numbers, as a stream prints a std::uint8_t as a
        // character.
        EXPECT_EQ(premultiply(c.colour[0], c.colour[1], c.colour[2], c.colour[3]), c.expected)
            << int(c.colour[0]) << ", " << int(c.colour[1]) << ", " << int(c.colour[2]) << ", "
            << int(c.colour[3]);
    }
}

}  // namespace
}  // namespace vm::app

/*
 * Checks the text helpers on short literals, with bytes spelled out where the exact UTF-8 encoding
 * matters.
 */
#include "engine/text.h"

#include <gtest/gtest.h>

namespace vm::engine {
namespace {

// A placeholder without a value stays as it is, a surplus value is dropped, and an inserted "{}"
// comes out unchanged.
TEST(FillTemplate, ReplacesPlaceholdersInOrder) {
    EXPECT_EQ(fill_template("Échec : {}", {"x"}), "Échec : x");
    EXPECT_EQ(fill_template("{} et {}", {"a", "b"}), "a et b");
    EXPECT_EQ(fill_template("{} {}", {"seul"}), "seul {}");
    EXPECT_EQ(fill_template("rien", {"a"}), "rien");
    EXPECT_EQ(fill_template("{}", {"{}"}), "{}");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in, out;
    };
    // After ED only 80 to 9F may follow, so in ED A0 80 each byte is invalid alone and gives its
    // own replacement, while E2 82 is a valid start and gives one.
    const Case cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"\xE2\x82", "\xEF\xBF\xBD"},            // truncated three-byte sequence: one replacement
        {"\xE2\x82z", "\xEF\xBF\xBDz"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        // Valid text is exactly what passes through unchanged, so the same table checks both
        // functions.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(TrimWhitespace, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_whitespace("  a b \n"), "a b");
    EXPECT_EQ(trim_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");  // U+00A0 and U+3000
    EXPECT_EQ(trim_whitespace("\x0B" "x"), "x");
    EXPECT_EQ(trim_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white
    EXPECT_EQ(trim_whitespace(" \t "), "");
    EXPECT_EQ(trim_whitespace("é "), "é");
}

TEST(AsciiCase, LowersOnlyAsciiLetters) {
    // É is two bytes above 0x7F and must stay; only the T changes.
    EXPECT_EQ(ascii_lower("Vellmoor ÉTÉ"), "vellmoor ÉtÉ");
    EXPECT_TRUE(equals_ignore_ascii_case("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(equals_ignore_ascii_case("é", "É"));
}

}  // namespace
}  // namespace vm::engine

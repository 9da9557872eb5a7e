/*
 * Parses JSON texts and compares a compact rendering of the resulting tree, or the exact error
 * message, with the expected one. The rendering goes through json_quote, so the string cases of
 * the parser depend on the quoting code too, which has a table of its own further down. Other
 * cases step a JsonCursor through a text and check where it stops, or look up members in a parsed
 * tree. The expected messages are compared as whole strings, so a change of wording breaks these
 * tests.
 */
#include "engine/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vm::engine {
namespace {

// A compact, order-independent picture of a parsed tree, so that each case fits on one line.
std::string describe(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::Bool:
            return std::get<bool>(value.data) ? "true" : "false";
        case JsonValue::Kind::Number: {
            char text[32];
            // 17 significant digits tell neighbouring doubles apart, so a rounding error in the
            // parser shows: 0.1 prints as 0.10000000000000001. The format also keeps the sign of
            // -0 and prints infinities as inf. The longest results, such as
            // -2.2250738585072014e-308, stay well under 32 bytes.
            std::snprintf(text, sizeof text, "%.17g", std::get<double>(value.data));
            return text;
        }
        case JsonValue::Kind::String:
            return json_quote(std::get<std::string>(value.data));
        case JsonValue::Kind::Array: {
            std::string out = "[";
            for (const JsonValue& item : std::get<JsonArray>(value.data)) {
                // A size above 1 means that an item already follows the bracket, so the first item
                // gets no comma.
                out += (out.size() > 1 ? "," : "") + describe(item);
            }
            return out + "]";
        }
        case JsonValue::Kind::Object: {
            std::vector<std::string> members;
            for (const auto& [key, member] : std::get<JsonObject>(value.data)) {
                members.push_back(json_quote(key) + ":" + describe(member));
            }
            // Sorting the finished "key":value texts removes the container's iteration order from
            // the picture. Expected trees must therefore list their members sorted, as in the case
            // where patch comes before version although the input has them the other way round.
            std::sort(members.begin(), members.end());
            std::string out = "{";
            for (const std::string& member : members) {
                out += (out.size() > 1 ? "," : "") + member;
            }
            return out + "}";
        }
    }
    // Reached for a kind outside the enumerators above; no expected tree equals this text, so a
    // comparison with it fails.
    return "?";
}

TEST(JsonParse, AcceptedTexts) {
    struct Case {
        std::string text;
        std::string tree;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {" \t\r\n\f[ 1 , 2 ]", "[1,2]"},
        {"{} trailing words", "{}"},
        {"[]", "[]"},
        {"{ }", "{}"},
        {"[true,false,null]", "[true,false,null]"},
        {"null", "null"},
        {"nullx", "null"},  // only the prefix is tested; the top level ignores the rest
        {"007", "7"},
        {"1.", "1"},
        {"-.5", "-0.5"},
        {"-0", "-0"},
        {"2.5E+2", "250"},
        {"1e-2", "0.01"},
        {"0.1", "0.10000000000000001"},
        {"9007199254740993", "9007199254740992"},  // halfway: ties to even
        {"1e400", "inf"},
        {"-1e400", "-inf"},
        {"0.0000001e320", "inf"},
        {"1e-400", "0"},
        {"-1e-400", "-0"},
        {"100000e-328", "9.8813129168249309e-324"},
        {"0e99999999999999999999", "0"},
        {"\"\\u00e9\"", "\"\xC3\xA9\""},
        {"\"\\u+0e9\"", "\"\xC3\xA9\""},
        {"\"\\uD83D\\uDE00\"", "\"\""},  // surrogates are dropped, never joined
        {"\"\\n\\r\\t\\b\\f\\/\\\\\\\"\"", "\"\\n\\r\\t\\u0008\\u000c/\\\\\\\"\""},
        {"\"\\q\"", "\"q\""},
        {std::string("\"a\x01\0b\"", 6), std::string("\"a\\u0001\\u0000b\"")},
        {"\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\"", "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"{\"vm-fr\":{\"version\":\"1.9.0\",\"patch\":{\"sha256\":\"ab\"}}}",
         "{\"vm-fr\":{\"patch\":{\"sha256\":\"ab\"},\"version\":\"1.9.0\"}}"},
    };
    for (const Case& c : cases) {
        const Result<JsonValue> parsed = json_parse(c.text);
        // Stops the test on failure, because the next line dereferences the result. The streamed
        // message is evaluated on failure alone, so error() is not asked of a successful result.
        ASSERT_TRUE(parsed.ok()) << c.text << " -> " << parsed.error();
        EXPECT_EQ(describe(*parsed), c.tree) << c.text;
    }
}

TEST(JsonParse, RejectedTextsAndTheirMessages) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "JSON token inattendu: None"},
        {" \n\t ", "JSON token inattendu: None"},
        {"\x0B"
         "1",
         "JSON token inattendu: Some('\\u{b}')"},  // vertical tab is not white space
        {"[", "JSON token inattendu: None"},
        {"[1,]", "JSON token inattendu: Some(']')"},
        {"x", "JSON token inattendu: Some('x')"},
        {"'", "JSON token inattendu: Some('\\'')"},
        {"\\", "JSON token inattendu: Some('\\\\')"},
        {"+1", "JSON token inattendu: Some('+')"},
        {".5", "JSON token inattendu: Some('.')"},
        {"[\t\x7F]", "JSON token inattendu: Some('\\u{7f}')"},
        {std::string("\0", 1), "JSON token inattendu: Some('\\0')"},
        {"\xC3\xA9", "JSON token inattendu: Some('\xC3\x83')"},  // the lead byte 0xC3 as U+00C3
        {"\xA0", "JSON token inattendu: Some('\\u{a0}')"},
        {"\xAD", "JSON token inattendu: Some('\\u{ad}')"},
        {"\x85", "JSON token inattendu: Some('\\u{85}')"},
        {"\xFF", "JSON token inattendu: Some('\xC3\xBF')"},
        {"[1 2]", "Virgule ou ']' attendu dans tableau JSON"},
        {"[1", "Virgule ou ']' attendu dans tableau JSON"},
        {"[nullx]", "Virgule ou ']' attendu dans tableau JSON"},
        {"{\"a\" 1}", "':' attendu dans objet JSON"},
        {"{\"a\"", "':' attendu dans objet JSON"},
        {"{a:1}", "Chaîne JSON attendue"},
        {"{\"a\":1,}", "Chaîne JSON attendue"},
        {"{\"a\":1 \"b\":2}", "Virgule ou '}' attendu dans objet JSON"},
        {"{\"a\":1", "Virgule ou '}' attendu dans objet JSON"},
        {"{\"a\":", "JSON token inattendu: None"},
        {"\"abc", "Chaîne JSON non fermée"},
        {"\"abc\\", "Échappement JSON tronqué"},
        {"\"\\u12", "Séquence \\u invalide"},
        {"\"\\u12\"}", "Hex \\u invalide"},
        {"\"\\u-0e9\"", "Hex \\u invalide"},
        {"\"\\u+\"\"\"", "Hex \\u invalide"},
        {"\"\\u\xC3\xA9"
         "12\"",
         "Hex \\u invalide"},
        {"\"\\u123\xC3\xA9\"", "UTF-8 invalide"},
        {"\"\\\xC3\xA9\"", "UTF-8 invalide dans chaîne JSON"},
        {"\"\xFF\"", "UTF-8 invalide dans chaîne JSON"},
        {"\"\xC3\"", "UTF-8 invalide dans chaîne JSON"},
        {"tru", "Littéral JSON invalide"},
        {"[nul]", "Littéral JSON invalide"},
        {"fals", "Littéral JSON invalide"},
        {"1-2", "Nombre JSON non analysable"},
        {"--1", "Nombre JSON non analysable"},
        {"1e", "Nombre JSON non analysable"},
        {"1e+", "Nombre JSON non analysable"},
        {"1.2.3", "Nombre JSON non analysable"},
        {"-", "Nombre JSON non analysable"},
        {"-.", "Nombre JSON non analysable"},
        {"1E5e", "Nombre JSON non analysable"},
    };
    for (const Case& c : cases) {
        const Result<JsonValue> parsed = json_parse(c.text);
        // The error can be read only from a failed result, so a text that parses by mistake ends
        // the test here.
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

TEST(JsonParse, NestingIsBoundedWithoutExhaustingTheStack) {
    const std::string hostile = std::string(100'000, '[') + std::string(100'000, ']');
    const Result<JsonValue> arrays = json_parse(hostile);
    ASSERT_FALSE(arrays.ok());
    EXPECT_EQ(arrays.error(), "Imbrication JSON trop profonde");

    // These objects are left unclosed. The depth message must therefore come before the parser
    // reaches the end of the text, which would give a different error.
    std::string objects;
    for (int i = 0; i < 100'000; ++i) {
        objects += "{\"a\":";
    }
    const Result<JsonValue> nested_objects = json_parse(objects);
    ASSERT_FALSE(nested_objects.ok());
    EXPECT_EQ(nested_objects.error(), "Imbrication JSON trop profonde");

    // A deep but reasonable tree still parses, and the bound counts open levels, not totals.
    const std::string deep = std::string(512, '[') + std::string(512, ']');
    // 512 open levels are the last accepted depth; the next line wraps the same text once more and
    // must fail at 513.
    EXPECT_TRUE(json_parse(deep).ok());
    EXPECT_FALSE(json_parse("[" + deep + "]").ok());
    // Opens 4001 arrays in total but at most three at a time. A counter that is not lowered when
    // an array closes would pass 512 and refuse this text.
    std::string siblings = "[";
    for (int i = 0; i < 2000; ++i) {
        siblings += (i ? ",[[]]" : "[[]]");
    }
    EXPECT_TRUE(json_parse(siblings + "]").ok());
}

TEST(JsonParse, StringAndPeekStepsLeaveTheCursorWhereTheyStop) {
    JsonCursor cursor{" \"ab\"x"};
    // A string must start exactly at the cursor: white space is not skipped.
    EXPECT_EQ(json_parse_string(cursor).error(), "Chaîne JSON attendue");
    // Peeking skips the blank and moves the cursor to the quote at position 1, but does not
    // consume the quote. The string read that follows depends on this step, and ends at 5, just
    // after the closing quote.
    EXPECT_EQ(json_peek(cursor), '"');
    EXPECT_EQ(cursor.pos, 1u);
    EXPECT_EQ(*json_parse_string(cursor), "ab");
    EXPECT_EQ(cursor.pos, 5u);

    // Positions count source bytes, not decoded ones: the six-character escape becomes two bytes,
    // yet the cursor ends at the end of the source text.
    JsonCursor escape{"\"\\u00e9z\""};
    EXPECT_EQ(*json_parse_string(escape), "\xC3\xA9z");
    EXPECT_EQ(escape.pos, escape.text.size());

    // A single value read stops after the four letters and leaves the x to its caller. That is why
    // nullx passes at the top level, while [nullx] fails when the array looks for a comma.
    JsonCursor literal{"nullx"};
    EXPECT_EQ(json_parse_value(literal)->kind(), JsonValue::Kind::Null);
    EXPECT_EQ(literal.pos, 4u);
    EXPECT_EQ(json_peek(literal), 'x');

    // With nothing but blanks left there is no character to return, which the empty optional
    // expresses.
    JsonCursor end{"  "};
    EXPECT_FALSE(json_peek(end).has_value());
}

TEST(JsonLookup, MembersAndStrings) {
    const Result<JsonValue> tree = json_parse("{\"s\":\"texte\",\"n\":1,\"o\":{\"s\":\"x\"}}");
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(json_get_string(*tree, "s"), "texte");
    EXPECT_EQ(json_get_string(*tree, "n"), std::nullopt);  // present but a number
    EXPECT_EQ(json_get_string(*tree, "absent"), std::nullopt);
    EXPECT_EQ(json_get_string(*tree, "S"), std::nullopt);  // keys compare byte for byte
    ASSERT_NE(json_object_get(*tree, "o"), nullptr);
    EXPECT_EQ(json_get_string(*json_object_get(*tree, "o"), "s"), "x");
    EXPECT_EQ(json_object_get(*tree, "absent"), nullptr);

    // A lookup in something that is not an object gives the same answer as an absent key, and "0"
    // is not taken as an array index.
    const Result<JsonValue> array = json_parse("[\"s\"]");
    EXPECT_EQ(json_object_get(*array, "s"), nullptr);
    EXPECT_EQ(json_get_string(*array, "0"), std::nullopt);
}

TEST(JsonQuote, EscapesExactlyTheRequiredCharacters) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"\"\\\t\x01", "\"\\\"\\\\\\t\\u0001\""},
        {"\n\r\x1F", "\"\\n\\r\\u001f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"a/b\x7F", "\"a/b\x7F\""},
        {"\xC3\xA9t\xC3\xA9 \xE2\x80\xA8", "\"\xC3\xA9t\xC3\xA9 \xE2\x80\xA8\""},
        {"\x08\x0C", "\"\\u0008\\u000c\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_quote(c.text), c.quoted) << c.text;
        // Parsing the quoted text must give back the original bytes, including a zero byte, so
        // quoting and parsing are held to the same escapes.
        const Result<JsonValue> back = json_parse(c.quoted);
        ASSERT_TRUE(back.ok()) << c.quoted;
        EXPECT_EQ(std::get<std::string>(back->data), c.text);
    }
}

}  // namespace
}  // namespace vm::engine

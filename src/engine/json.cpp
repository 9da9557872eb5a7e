/*
 * Turns text into a JsonValue tree by recursive descent, reads members back out of it, and quotes
 * strings for output. json_parse_value looks at the next non-blank byte and hands over to one
 * parser per kind of value; arrays and objects call it again for their contents. They share one
 * JsonCursor, which each parser receives on the first byte of its value and leaves just after the
 * last one on success. The first failure is passed up unchanged through every level, so no partial
 * tree is returned. Text after the first complete value is not examined.
 */
#include "engine/json.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "engine/text.h"

namespace vm::engine {
namespace {

// Each nested array or object costs a few stack frames while parsing and while releasing the
// tree; no real manifest comes near this.
constexpr std::size_t MAX_DEPTH = 512;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool at_end(const JsonCursor& cursor) {
    return cursor.pos >= cursor.text.size();
}

// Needs a cursor that is not at the end. The byte is returned unsigned so that values from 0x80 up
// compare as positive numbers where char is signed.
unsigned char current(const JsonCursor& cursor) {
    return static_cast<unsigned char>(cursor.text[cursor.pos]);
}

// Writes the code point as one to four UTF-8 bytes, six payload bits in each byte after the first.
// For example 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. Surrogates are not filtered
// here; parse_unicode_escape drops them before calling.
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence starting at `pos`, or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    // The first byte alone fixes the length. C0 and C1 could only start overlong forms, and F5 and
    // above would pass U+10FFFF, so they get 0 like a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of the text counts as malformed
    // rather than being checked on fewer bytes.
    if (text.size() - pos < length || !is_valid_utf8(text.substr(pos, length))) {
        return 0;
    }
    return length;
}

// The byte as a quoted character literal, the way the error text has always shown it: short
// escapes for quote, backslash, tab, line feed, carriage return and NUL, \u{hex} for the other
// non-printable code points (controls, no-break space, soft hyphen).
std::string quoted_byte(unsigned char byte) {
    std::string out = "'";
    switch (byte) {
        case '\0':
            out += "\\0";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || (byte >= 0x7F && byte <= 0xA0) || byte == 0xAD) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(byte));
                out += hex;
            } else {
                append_code_point(out, byte);
            }
    }
    out += '\'';
    return out;
}

Failure unexpected_token(const JsonCursor& cursor) {
    // The end of the text shows as None, and a byte as, for instance, Some('x'). The end has to be
    // tested first because current() may not be called there.
    const std::string shown =
        at_end(cursor) ? "None" : "Some(" + quoted_byte(current(cursor)) + ")";
    return fail(fill_template("JSON token inattendu: {}", {shown}));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_number_byte(char c) {
    return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Checks the decimal syntax (optional minus; digits with an optional point and digits, or a point
// and at least one digit; optional exponent) and tells whether the value is at least one in
// magnitude, which decides between infinity and zero when it lies beyond the double range.
bool check_number_syntax(std::string_view token, bool& at_least_one) {
    std::size_t i = 0;
    if (i < token.size() && token[i] == '-') {
        ++i;
    }
    std::size_t int_digits = 0;
    std::size_t frac_digits = 0;
    // Decimal order of the first non-zero digit (10^order); stays unset for a zero mantissa.
    bool seen_nonzero = false;
    long long order = 0;
    while (i < token.size() && is_digit(token[i])) {
        if (!seen_nonzero && token[i] != '0') {
            seen_nonzero = true;
            // The first non-zero integer digit starts at order 0 and each later digit raises it by
            // one: "250" ends with order 2, and the leading zeros of "007" do not count.
            order = 0;
        } else if (seen_nonzero) {
            ++order;
        }
        ++int_digits;
        ++i;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && is_digit(token[i])) {
            if (!seen_nonzero && token[i] != '0') {
                seen_nonzero = true;
                // frac_digits still holds the number of digits before this one, so in "0.004" the
                // 4 is met with two digits counted and gets order -3.
                order = -static_cast<long long>(frac_digits) - 1;
            }
            ++frac_digits;
            ++i;
        }
    }
    // One digit on either side of the point is enough: "5." and "-.5" pass, while "-" and "-." are
    // refused.
    if (int_digits == 0 && frac_digits == 0) {
        return false;
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            negative = token[i] == '-';
            ++i;
        }
        const std::size_t start = i;
        while (i < token.size() && is_digit(token[i])) {
            // Saturates: anything this large is far beyond the double range either way.
            if (exponent < 1'000'000'000) {
                // The value before this step is below 1'000'000'000, so the result has at most ten
                // digits and cannot overflow a long long.
                exponent = exponent * 10 + (token[i] - '0');
            }
            ++i;
        }
        // An exponent mark must be followed by a digit, after its optional sign: "1e" and "1e+"
        // fail.
        if (i == start) {
            return false;
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // The exponent shifts the order of the first non-zero digit: "0.001e3" gives -3 + 3 = 0, which
    // is at least one, and "0.001e2" gives -1, which is not. A zero mantissa stays below one
    // whatever its exponent.
    at_least_one = seen_nonzero && order + exponent >= 0;
    // Number bytes left over, such as the second point of "1.2.3", make the whole token invalid.
    return i == token.size();
}

Result<JsonValue> parse_number(JsonCursor& cursor) {
    const std::size_t start = cursor.pos;
    if (current(cursor) == '-') {
        ++cursor.pos;
    }
    // Takes every byte that could belong to a number, in any order, and leaves the grammar to
    // check_number_syntax. "1-2" is thus refused as one bad token instead of being read as 1 with
    // a rest.
    while (!at_end(cursor) && is_number_byte(cursor.text[cursor.pos])) {
        ++cursor.pos;
    }
    const std::string_view token = cursor.text.substr(start, cursor.pos - start);
    bool at_least_one = false;
    if (!check_number_syntax(token, at_least_one)) {
        return fail("Nombre JSON non analysable");
    }
    double value = 0.0;
    // from_chars ignores the locale, so the point is the decimal separator everywhere. It reports
    // the same out-of-range error for values too large and too small and leaves `value` unset,
    // hence the separate flag.
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const bool negative = token.front() == '-';
        value = at_least_one ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) {
            // The sign is kept even for a vanishing value: "-1e400" becomes minus infinity and
            // "-1e-400" becomes -0.0.
            value = -value;
        }
    } else if (ec != std::errc() || end != token.data() + token.size()) {
        return fail("Nombre JSON non analysable");
    }
    return JsonValue{value};
}

// Reads the hexadecimal number of a \u escape the way an unsigned integer parse does: one optional
// leading plus, then hexadecimal digits only.
std::optional<char32_t> parse_hex4(std::string_view digits) {
    // The plus uses up one of the four characters, so "+041" is read as 0x41, the letter A.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

Result<void> parse_unicode_escape(JsonCursor& cursor, std::string& out) {
    // The cursor stands just after the u, and exactly four bytes are needed. The check also keeps
    // substr from silently returning fewer.
    if (cursor.text.size() - cursor.pos < 4) {
        return fail("Séquence \\u invalide");
    }
    const std::string_view digits = cursor.text.substr(cursor.pos, 4);
    // Tested before the digits so that a multi-byte character cut by the four-byte window is
    // reported as bad UTF-8, whereas a whole one falls through to the hexadecimal error.
    if (!is_valid_utf8(digits)) {
        return fail("UTF-8 invalide");
    }
    const std::optional<char32_t> cp = parse_hex4(digits);
    if (!cp) {
        return fail("Hex \\u invalide");
    }
    // Surrogates are dropped one by one: pairs are never joined.
    if (*cp < 0xD800 || *cp > 0xDFFF) {
        append_code_point(out, *cp);
    }
    cursor.pos += 4;
    return success();
}

Result<void> parse_escape(JsonCursor& cursor, std::string& out) {
    if (at_end(cursor)) {
        return fail("Échappement JSON tronqué");
    }
    const unsigned char byte = current(cursor);
    // The backslash was consumed by the caller and the escape letter is consumed here, so
    // parse_unicode_escape starts on its first digit.
    ++cursor.pos;
    switch (byte) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'b':
            out.push_back('\x08');
            break;
        case 'f':
            out.push_back('\x0C');
            break;
        case 'u':
            return parse_unicode_escape(cursor, out);
        // Any other byte stands for itself, read as the code point of the same number; before a
        // multi-byte sequence this leaves the cursor on a continuation byte, which the string
        // loop then rejects.
        default:
            // The quote, the backslash and the slash are also handled here, as they stand for
            // themselves.
            append_code_point(out, byte);
    }
    return success();
}

Result<JsonValue> parse_array(JsonCursor& cursor) {
    ++cursor.pos;
    // Filled in place: the tree is built once, never moved out of a local container.
    JsonValue array{JsonArray{}};
    JsonArray& items = std::get<JsonArray>(array.data);
    // An empty array is accepted only here, before any item. After a comma the loop demands a
    // value, so "[1,]" fails on the closing bracket as an unexpected token.
    if (json_peek(cursor) == ']') {
        ++cursor.pos;
        return array;
    }
    while (true) {
        Result<JsonValue> item = json_parse_value(cursor);
        if (!item) {
            return fail(item.error());
        }
        items.push_back(std::move(item).value());
        const std::optional<unsigned char> next = json_peek(cursor);
        if (next == ',') {
            ++cursor.pos;
        } else if (next == ']') {
            ++cursor.pos;
            return array;
        } else {
            return fail("Virgule ou ']' attendu dans tableau JSON");
        }
    }
}

Result<JsonValue> parse_object(JsonCursor& cursor) {
    ++cursor.pos;
    JsonValue object{JsonObject{}};
    JsonObject& members = std::get<JsonObject>(object.data);
    // As with arrays, the closing brace is accepted here or after a member, not after a comma: in
    // {"a":1,} the missing key is reported as an expected string.
    if (json_peek(cursor) == '}') {
        ++cursor.pos;
        return object;
    }
    while (true) {
        // json_parse_string wants the opening quote right under the cursor and skips nothing
        // itself, so the blanks after a brace or comma must go first.
        json_skip_whitespace(cursor);
        Result<std::string> key = json_parse_string(cursor);
        if (!key) {
            return fail(key.error());
        }
        if (json_peek(cursor) != ':') {
            return fail("':' attendu dans objet JSON");
        }
        ++cursor.pos;
        Result<JsonValue> member = json_parse_value(cursor);
        if (!member) {
            return fail(member.error());
        }
        // A repeated key keeps the later value.
        members.insert_or_assign(std::move(key).value(), std::move(member).value());
        const std::optional<unsigned char> next = json_peek(cursor);
        if (next == ',') {
            ++cursor.pos;
        } else if (next == '}') {
            ++cursor.pos;
            return object;
        } else {
            return fail("Virgule ou '}' attendu dans objet JSON");
        }
    }
}

// Arrays and objects go through here so that the depth count is undone on every way out.
template <typename Parse>
Result<JsonValue> parse_nested(JsonCursor& cursor, Parse parse) {
    // Bounds the recursion before it goes deeper: a container is refused once the count has
    // reached MAX_DEPTH, so hostile or broken nesting ends in an error rather than a stack
    // overflow.
    if (cursor.depth >= MAX_DEPTH) {
        return fail("Imbrication JSON trop profonde");
    }
    ++cursor.depth;
    Result<JsonValue> value = parse(cursor);
    --cursor.depth;
    return value;
}

// Only the literal's prefix is tested: "nullx" yields null and leaves the x to the caller.
Result<JsonValue> parse_literal(JsonCursor& cursor, unsigned char first) {
    // json_parse_value sends only t, f or n here, so whatever is neither t nor f is null. The
    // first letter picks the word; the rest is still to be verified.
    const std::string_view literal = first == 't' ? "true" : first == 'f' ? "false" : "null";
    if (Result<void> matched = json_expect_literal(cursor, literal); !matched) {
        return fail(matched.error());
    }
    if (first == 'n') {
        return JsonValue{};
    }
    return JsonValue{first == 't'};
}

}  // namespace

void json_skip_whitespace(JsonCursor& cursor) {
    while (!at_end(cursor)) {
        const unsigned char byte = current(cursor);
        // Form feed (0x0C) is accepted besides the four blanks of standard JSON; vertical tab and
        // the no-break space are not.
        if (byte != 0x09 && byte != 0x0A && byte != 0x0C && byte != 0x0D && byte != 0x20) {
            return;
        }
        ++cursor.pos;
    }
}

// Moves the cursor past blanks but leaves the returned byte unconsumed, so the caller advances
// once it has recognised it. At the end the empty optional compares unequal to any character,
// which lets callers test for a bracket or comma without a separate end check.
std::optional<unsigned char> json_peek(JsonCursor& cursor) {
    json_skip_whitespace(cursor);
    if (at_end(cursor)) {
        return std::nullopt;
    }
    return current(cursor);
}

Result<void> json_expect_literal(JsonCursor& cursor, std::string_view literal) {
    // A position equal to the text's size gives an empty rest and an ordinary failure; one beyond
    // it would make substr throw.
    if (!cursor.text.substr(cursor.pos).starts_with(literal)) {
        return fail("Littéral JSON invalide");
    }
    cursor.pos += literal.size();
    return success();
}

Result<std::string> json_parse_string(JsonCursor& cursor) {
    if (at_end(cursor) || current(cursor) != '"') {
        return fail("Chaîne JSON attendue");
    }
    ++cursor.pos;
    std::string out;
    while (true) {
        if (at_end(cursor)) {
            return fail("Chaîne JSON non fermée");
        }
        const unsigned char byte = current(cursor);
        if (byte == '"') {
            ++cursor.pos;
            return out;
        }
        if (byte == '\\') {
            ++cursor.pos;
            if (Result<void> escaped = parse_escape(cursor, out); !escaped) {
                return fail(escaped.error());
            }
        } else if (byte < 0x80) {
            // Control characters are taken as they are, so a raw line feed or tab inside a string
            // is accepted although standard JSON requires an escape.
            out.push_back(static_cast<char>(byte));
            ++cursor.pos;
        } else {
            // Whole sequences are copied at once after validation, so a malformed or truncated one
            // fails the string instead of reaching the result.
            const std::size_t length = utf8_sequence_length(cursor.text, cursor.pos);
            if (length == 0) {
                return fail("UTF-8 invalide dans chaîne JSON");
            }
            out.append(cursor.text.substr(cursor.pos, length));
            cursor.pos += length;
        }
    }
}

Result<JsonValue> json_parse_value(JsonCursor& cursor) {
    const std::optional<unsigned char> next = json_peek(cursor);
    if (!next) {
        return unexpected_token(cursor);
    }
    switch (*next) {
        case '"': {
            Result<std::string> text = json_parse_string(cursor);
            if (!text) {
                return fail(text.error());
            }
            return JsonValue{std::move(text).value()};
        }
        case '[':
            return parse_nested(cursor, parse_array);
        case '{':
            return parse_nested(cursor, parse_object);
        case 't':
        case 'f':
        case 'n':
            return parse_literal(cursor, *next);
        default:
            // Numbers have no single first byte, so they are recognised here. A leading plus or
            // point is not one of them and ends as an unexpected token, although "-.5" is
            // accepted.
            if (*next == '-' || is_digit(static_cast<char>(*next))) {
                return parse_number(cursor);
            }
            return unexpected_token(cursor);
    }
}

Result<JsonValue> json_parse(std::string_view text) {
    // A loop, so repeated marks are all removed; one left in place would be refused as an
    // unexpected token.
    while (text.starts_with(BYTE_ORDER_MARK)) {
        text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    JsonCursor cursor{text};
    return json_parse_value(cursor);
}

// Gives null both when the value is not an object and when the key is absent. The pointer leads
// into the caller's tree and is valid only while that member exists.
const JsonValue* json_object_get(const JsonValue& value, std::string_view key) {
    const auto* object = std::get_if<JsonObject>(&value.data);
    if (object == nullptr) {
        return nullptr;
    }
    const auto it = object->find(std::string(key));
    return it == object->end() ? nullptr : &it->second;
}

// Returns a copy, independent of the tree. A member of another type counts as absent: the number 5
// is not turned into "5".
std::optional<std::string> json_get_string(const JsonValue& value, std::string_view key) {
    const JsonValue* member = json_object_get(value, key);
    if (member == nullptr) {
        return std::nullopt;
    }
    const auto* text = std::get_if<std::string>(&member->data);
    if (text == nullptr) {
        return std::nullopt;
    }
    return *text;
}

// Escapes quotes, backslashes and control characters, and copies bytes from 0x80 up unchanged
// without checking their UTF-8. Valid UTF-8 therefore comes back identical through
// json_parse_string.
std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                // Without the cast, bytes from 0x80 up would be negative where char is signed and
                // would be escaped as if they were controls.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace vm::engine

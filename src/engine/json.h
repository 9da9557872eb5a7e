// A small JSON reader (recursive descent over UTF-8 text) and the string-literal writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/result.h"

namespace vm::engine {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::unordered_map<std::string, JsonValue>;

struct JsonValue {
    enum class Kind : unsigned char {
        Null = 0,
        Bool = 1,
        Number = 2,
        String = 3,
        Array = 4,
        Object = 5
    };
    std::variant<std::monostate, bool, double, std::string, JsonArray, JsonObject> data;

    Kind kind() const { return static_cast<Kind>(data.index()); }
};

struct JsonCursor {
    std::string_view text;
    std::size_t pos = 0;
    // Open arrays and objects, bounded so that hostile input cannot exhaust the stack.
    std::size_t depth = 0;
};

Result<JsonValue> json_parse(std::string_view text);
Result<JsonValue> json_parse_value(JsonCursor& cursor);
Result<std::string> json_parse_string(JsonCursor& cursor);
// Advances past the literal ("true", "false", "null") when the text at the cursor starts with it.
Result<void> json_expect_literal(JsonCursor& cursor, std::string_view literal);
std::optional<unsigned char> json_peek(JsonCursor& cursor);
void json_skip_whitespace(JsonCursor& cursor);

const JsonValue* json_object_get(const JsonValue& value, std::string_view key);
std::optional<std::string> json_get_string(const JsonValue& value, std::string_view key);

std::string json_quote(std::string_view text);

}  // namespace vm::engine

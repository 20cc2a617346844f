#include "platform/foundation/NSJSONSerialization.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/ParsedDocumentBound.h"

#include <jansson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
struct JsonDecref {
    void operator()(json_t* j) const { json_decref(j); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDecref>;

constexpr int kPrettyIndent = 2;


// A key as the text wrote it: `nulStandIn`, when not empty, is the character that stood for each
// "\u0000" in the keys the library was handed (see JSONTextScan).
std::string jsonKeyText(const char* key, std::size_t length, std::string_view nulStandIn) {
    std::string text(key, length);
    if (nulStandIn.empty()) return text;
    for (std::size_t at = 0; (at = text.find(nulStandIn, at)) != std::string::npos; ++at) text.replace(at, nulStandIn.size(), 1, '\0');
    return text;
}

// The Value of a node, each child's node released as soon as it is converted, so that the
// library's tree and the Value never both stand whole.
Value fromJSON(json_t* j, std::string_view nulStandIn) {
    switch (json_typeof(j)) {
    case JSON_OBJECT: {
        Value::Dictionary dict;
        const char* key;
        std::size_t keyLength;
        json_t* item;
        void* next;
        json_object_keylen_foreach_safe(j, next, key, keyLength, item) {
            dict.emplace(jsonKeyText(key, keyLength, nulStandIn), fromJSON(item, nulStandIn));
            json_object_deln(j, key, keyLength);
        }
        return Value(std::move(dict));
    }
    case JSON_ARRAY: {
        Value::Array array;
        array.reserve(json_array_size(j));
        for (std::size_t i = 0; i < json_array_size(j); ++i) {
            array.push_back(fromJSON(json_array_get(j, i), nulStandIn));
            json_array_set_new(j, i, json_null());
        }
        return Value(std::move(array));
    }
    case JSON_STRING: return Value(std::string(json_string_value(j), json_string_length(j)));
    case JSON_INTEGER: return Value(static_cast<long long>(json_integer_value(j)));
    case JSON_REAL: return Value(json_real_value(j));
    case JSON_TRUE: return Value(true);
    case JSON_FALSE: return Value(false);
    case JSON_NULL: return Value();
    }
    return Value();
}

// About what one element costs built, in the library's tree and in the Value, with its slot in
// its container; a string (value or key) costs two more bytes for each byte of its text.
constexpr std::size_t kJSONScalarCost = 112;
constexpr std::size_t kJSONStringCost = 240;
constexpr std::size_t kJSONArrayCost = 208;
constexpr std::size_t kJSONObjectCost = 304;

bool isJSONTokenCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' || c == '.';
}

// An integer literal a signed 64-bit integer cannot hold.
bool isWideJSONInteger(std::string_view token) {
    std::size_t digits = token.starts_with('-') ? 1 : 0;
    if (digits == token.size()) return false;
    for (std::size_t i = digits; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9') return false;
    std::int64_t value = 0;
    return std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc::result_out_of_range;
}

// What the text would build, counted over its tokens before the library reads it (the text's
// grammar is the library's to judge), where the integers too wide for 64 bits end, and where the
// keys hold "\u0000", which JSON allows and the library refuses in a key.
struct JSONTextScan {
    ParsedDocumentBound bound;
    std::vector<std::size_t> wideIntegerEnds;
    std::vector<std::size_t> keyNulEscapes;

    explicit JSONTextScan(std::string_view text) : bound(text.size()) {
        std::size_t i = 0;
        std::vector<std::size_t> nulEscapes;
        while (i < text.size() && !bound.exceeded()) {
            const char c = text[i];
            if (c == '"') {
                nulEscapes.clear();
                std::size_t end = i + 1;
                while (end < text.size() && text[end] != '"') {
                    if (text[end] != '\\') {
                        ++end;
                        continue;
                    }
                    if (text.substr(end, kNulEscape.size()) == kNulEscape) nulEscapes.push_back(end);
                    end += 2;
                }
                bound.addElement(kJSONStringCost + 2 * (std::min(end, text.size()) - i - 1));
                i = end + 1;
                if (!nulEscapes.empty() && isKeyEnd(text, i)) keyNulEscapes.insert(keyNulEscapes.end(), nulEscapes.begin(), nulEscapes.end());
            } else if (c == '[') {
                bound.addElement(kJSONArrayCost);
                ++i;
            } else if (c == '{') {
                bound.addElement(kJSONObjectCost);
                ++i;
            } else if (isJSONTokenCharacter(c)) {
                std::size_t end = i;
                while (end < text.size() && isJSONTokenCharacter(text[end])) ++end;
                bound.addElement(kJSONScalarCost);
                if (isWideJSONInteger(text.substr(i, end - i))) wideIntegerEnds.push_back(end);
                i = end;
            } else {
                ++i;
            }
        }
    }

    static constexpr std::string_view kNulEscape = "\\u0000";

private:
    // Whether the string that ended just before `at` is a key: a colon follows it.
    static bool isKeyEnd(std::string_view text, std::size_t at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
        return at < text.size() && text[at] == ':';
    }
};

// A character the text holds nowhere, raw or escaped, to stand for "\u0000" in its keys while the
// library reads it; 0 when there is none (the text is then read as it is, and refused).
char16_t unusedJSONCharacter(std::string_view text) {
    std::vector<bool> used(0x10000, false);
    auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xE0 && lead <= 0xEF && i + 2 < text.size()) {
            used[(lead & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu)] = true;
        } else if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            unsigned unit = 0;
            bool whole = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int digit = hex(text[k]);
                whole = whole && digit >= 0;
                unit = unit << 4 | static_cast<unsigned>(std::max(digit, 0));
            }
            if (whole) used[unit] = true;
        }
    }
    // Private-use characters first, then the rest of those written in three UTF-8 bytes.
    const std::pair<char16_t, char16_t> ranges[] = {{0xE000, 0xF8FF}, {0x0800, 0xD7FF}, {0xF900, 0xFFFD}};
    for (const auto& [first, last] : ranges)
        for (char32_t c = first; c <= last; ++c)
            if (!used[c]) return static_cast<char16_t>(c);
    return 0;
}

// The text as the library can read it: each integer too wide for 64 bits written as a real
// ("18446744073709551615.0"), so that it is read as a number, as a device reads it, rather than
// the document refused; each "\u0000" in a key written as `nulStandIn`.
std::string libraryJSONText(std::string_view text, const JSONTextScan& scan, char16_t nulStandIn) {
    char standIn[7];
    std::snprintf(standIn, sizeof standIn, "\\u%04X", static_cast<unsigned>(nulStandIn));
    std::string out;
    out.reserve(text.size() + 2 * scan.wideIntegerEnds.size());
    std::size_t from = 0;
    auto integer = scan.wideIntegerEnds.begin();
    auto nul = nulStandIn ? scan.keyNulEscapes.begin() : scan.keyNulEscapes.end();
    while (integer != scan.wideIntegerEnds.end() || nul != scan.keyNulEscapes.end()) {
        if (nul == scan.keyNulEscapes.end() || (integer != scan.wideIntegerEnds.end() && *integer <= *nul)) {
            out.append(text.substr(from, *integer - from));
            out += ".0";
            from = *integer++;
        } else {
            out.append(text.substr(from, *nul - from));
            out += standIn;
            from = *nul++ + JSONTextScan::kNulEscape.size();
        }
    }
    out.append(text.substr(from));
    return out;
}

const char* typeName(const Value& v) {
    switch (v.type()) {
    case Value::Type::Data: return "NSData";
    case Value::Type::Date: return "NSDate";
    case Value::Type::Object: return v.object() ? "object" : "nil";
    default: return "value";
    }
}

// Containers nested deeper than the reader takes are refused when written, as the reader refuses
// them, rather than recursed into without end.
constexpr int kJSONMaxDepth = JSON_PARSER_MAX_DEPTH;
static_assert(kJSONMaxDepth == NSJSONSerialization::maximumNestingDepth);

// `depth` counts the containers around the value.
JsonPtr toJSON(const Value& v, std::string& problem, int depth = 0) {
    if ((v.isArray() || v.isDictionary()) && depth >= kJSONMaxDepth) {
        problem = "Too deeply nested (more than " + std::to_string(kJSONMaxDepth) + " levels) in JSON write";
        return nullptr;
    }
    switch (v.type()) {
    case Value::Type::Null: return JsonPtr(json_null());
    case Value::Type::Bool: return JsonPtr(json_boolean(v.boolValue()));
    case Value::Type::Integer: return JsonPtr(json_integer(static_cast<json_int_t>(v.integerValue())));
    case Value::Type::Real:
        if (!std::isfinite(v.doubleValue())) {
            problem = "Invalid number value (infinite or NaN) in JSON write";
            return nullptr;
        }
        return JsonPtr(json_real(v.doubleValue()));
    case Value::Type::String: {
        JsonPtr s(json_stringn(v.string().data(), v.string().size()));
        if (!s) problem = "Invalid string (not UTF-8) in JSON write";
        return s;
    }
    case Value::Type::Array: {
        JsonPtr array(json_array());
        for (const auto& item : v.array()) {
            JsonPtr j = toJSON(item, problem, depth + 1);
            if (!j || json_array_append_new(array.get(), j.release()) != 0) return nullptr;
        }
        return array;
    }
    case Value::Type::Dictionary: {
        JsonPtr object(json_object());
        for (const auto& [key, item] : v.dictionary()) {
            JsonPtr j = toJSON(item, problem, depth + 1);
            if (!j) return nullptr;
            if (json_object_setn_new(object.get(), key.data(), key.size(), j.release()) != 0) {
                problem = "Invalid key (not UTF-8) in JSON write";
                return nullptr;
            }
        }
        return object;
    }
    case Value::Type::Data:
    case Value::Type::Date:
    case Value::Type::Object:
        problem = std::string("Invalid type in JSON write (") + typeName(v) + ")";
        return nullptr;
    }
    return nullptr;
}
// JSON text arrives as UTF-8 (with or without a byte-order mark) or as UTF-16, told apart by the
// mark or by the zero bytes around the first character, which is always ASCII.
std::string_view asUTF8(std::string_view data, std::string& converted) {
    if (data.substr(0, 3) == "\xEF\xBB\xBF") return data.substr(3);
    if (data.size() < 2) return data;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    bool bigEndian;
    std::size_t start = 0;
    if (byte(0) == 0xFE && byte(1) == 0xFF) {
        bigEndian = true;
        start = 2;
    } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
        bigEndian = false;
        start = 2;
    } else if (byte(0) == 0 && byte(1) != 0) {
        bigEndian = true;
    } else if (byte(0) != 0 && byte(1) == 0) {
        bigEndian = false;
    } else {
        return data;
    }
    std::u16string units;
    for (std::size_t i = start; i + 1 < data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bigEndian ? (byte(i) << 8 | byte(i + 1)) : (byte(i + 1) << 8 | byte(i))));
    }
    converted = NSString::utf8(units);
    return converted;
}
} // namespace

std::optional<Value> NSJSONSerialization::JSONObjectWithData(std::string_view bytes, unsigned long options, NSErrorPtr* error) {
    std::string converted;
    std::string_view data = asUTF8(bytes, converted);
    if (data.empty()) {
        NSErrorSet(error, NSSerializationReadError("No value."));
        return std::nullopt;
    }
    JSONTextScan scan(data);
    if (scan.bound.exceeded()) {
        NSErrorSet(error, NSSerializationReadError("JSON text too large to read: " + scan.bound.problem() + "."));
        return std::nullopt;
    }
    char16_t nulStandIn = scan.keyNulEscapes.empty() ? 0 : unusedJSONCharacter(data);
    std::string widened;
    if (!scan.wideIntegerEnds.empty() || nulStandIn) {
        widened = libraryJSONText(data, scan, nulStandIn);
        data = widened;
    }
    json_error_t failure{};
    JsonPtr root(json_loadb(data.data(), data.size(), JSON_DECODE_ANY | JSON_ALLOW_NUL, &failure));
    if (!root) {
        NSErrorSet(error, NSSerializationReadError(std::string(failure.text) + " around character " + std::to_string(failure.position) + "."));
        return std::nullopt;
    }
    // The text is not needed once the tree stands.
    std::string().swap(widened);
    std::string().swap(converted);
    if (!(options & NSJSONReadingAllowFragments) && !json_is_object(root.get()) && !json_is_array(root.get())) {
        NSErrorSet(error, NSSerializationReadError("JSON text did not start with array or object and option to allow fragments not set."));
        return std::nullopt;
    }
    return fromJSON(root.get(), nulStandIn ? NSString::utf8(std::u16string(1, nulStandIn)) : std::string());
}

NSDataPtr NSJSONSerialization::dataWithJSONObject(const Value& object, unsigned long options, NSErrorPtr* error) {
    if (!(options & NSJSONWritingFragmentsAllowed) && !object.isArray() && !object.isDictionary()) {
        NSErrorSet(error, NSSerializationWriteError("Invalid top-level type in JSON write"));
        return nullptr;
    }
    std::string problem;
    JsonPtr root = toJSON(object, problem);
    if (!root) {
        NSErrorSet(error, NSSerializationWriteError(problem));
        return nullptr;
    }
    std::size_t flags = JSON_ENCODE_ANY | JSON_SORT_KEYS;
    flags |= (options & NSJSONWritingPrettyPrinted) ? JSON_INDENT(kPrettyIndent) : JSON_COMPACT;
    if (!(options & NSJSONWritingWithoutEscapingSlashes)) flags |= JSON_ESCAPE_SLASH;
    std::size_t size = json_dumpb(root.get(), nullptr, 0, flags);
    auto data = NSData::dataWithLength(size);
    if (size == 0 || json_dumpb(root.get(), reinterpret_cast<char*>(data->mutableBytes()), size, flags) != size) {
        NSErrorSet(error, NSSerializationWriteError("The JSON text could not be produced"));
        return nullptr;
    }
    return data;
}

bool NSJSONSerialization::isValidJSONObject(const Value& object) {
    if (!object.isArray() && !object.isDictionary()) return false;
    std::string problem;
    return toJSON(object, problem) != nullptr;
}

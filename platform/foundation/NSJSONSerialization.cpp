#include "platform/foundation/NSJSONSerialization.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/ParsedDocumentBound.h"

#include <jansson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
struct JsonDecref {
    void operator()(json_t* j) const { json_decref(j); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDecref>;

constexpr int kPrettyIndent = 2;


// The Value of a node, each child's node released as soon as it is converted, so that the
// library's tree and the Value never both stand whole.
Value fromJSON(json_t* j) {
    switch (json_typeof(j)) {
    case JSON_OBJECT: {
        Value::Dictionary dict;
        const char* key;
        json_t* item;
        void* next;
        json_object_foreach_safe(j, next, key, item) {
            dict.emplace(std::string(key), fromJSON(item));
            json_object_del(j, key);
        }
        return Value(std::move(dict));
    }
    case JSON_ARRAY: {
        Value::Array array;
        array.reserve(json_array_size(j));
        for (std::size_t i = 0; i < json_array_size(j); ++i) {
            array.push_back(fromJSON(json_array_get(j, i)));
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
// grammar is the library's to judge), and where the integers too wide for 64 bits end.
struct JSONTextScan {
    ParsedDocumentBound bound;
    std::vector<std::size_t> wideIntegerEnds;

    explicit JSONTextScan(std::string_view text) : bound(text.size()) {
        std::size_t i = 0;
        while (i < text.size() && !bound.exceeded()) {
            const char c = text[i];
            if (c == '"') {
                std::size_t end = i + 1;
                while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
                bound.addElement(kJSONStringCost + 2 * (std::min(end, text.size()) - i - 1));
                i = end + 1;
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
};

// The text with each integer too wide for 64 bits written as a real ("18446744073709551615.0"),
// so that the library reads it as a number, as a device does, rather than refusing the document.
std::string widenedJSONText(std::string_view text, const std::vector<std::size_t>& wideIntegerEnds) {
    std::string widened;
    widened.reserve(text.size() + 2 * wideIntegerEnds.size());
    std::size_t from = 0;
    for (std::size_t end : wideIntegerEnds) {
        widened.append(text.substr(from, end - from));
        widened += ".0";
        from = end;
    }
    widened.append(text.substr(from));
    return widened;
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
    std::string widened;
    if (!scan.wideIntegerEnds.empty()) {
        widened = widenedJSONText(data, scan.wideIntegerEnds);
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
    return fromJSON(root.get());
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

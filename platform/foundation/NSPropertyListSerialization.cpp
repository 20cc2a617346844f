/*
 * Reads and writes property lists between bytes and Value, using libplist for parsing and for the
 * binary form. Reading checks the binary magic or a leading '<'. It runs the matching checker,
 * which may hand back a rewritten copy, and then parses with libplist and converts the tree with
 * fromPlist. Writing binary builds a libplist tree with toPlist and serialises it. Writing XML
 * skips libplist: XMLPlistWriter runs twice over the value, once into a counting XMLText and once
 * into a buffer reserved at the counted size. Every path refuses containers nested
 * kPropertyListMaxDepth deep, and every writer refuses null and object values.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListCheck.h"
#include "platform/foundation/StoreFile.h"

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {
// Deleter for a tree root; a child is handed to its parent with release() so that only the parent
// frees it.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

constexpr char kBinaryMagic[] = "bplist00";
// sizeof counts the terminating NUL, so the length is 8.
constexpr std::size_t kBinaryMagicLength = sizeof kBinaryMagic - 1;
// libplist keeps a date as whole seconds and microseconds since 2001 in 32-bit fields.
constexpr double kMicrosecondsPerSecond = 1e6;


// Takes ownership of a string libplist allocated with malloc; a null pointer gives an empty
// string.
std::string takeString(char* s) {
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// Text that a Value can hold and a property list can be written with again.
bool isPlistText(const std::string& s) { return s.find('\0') == std::string::npos && NSString::isValidUTF8(s); }

// `depth` counts the containers around the node.
std::optional<Value> fromPlist(plist_t node, std::string& problem, int depth = 0) {
    const plist_type type = plist_get_node_type(node);
    // The depth check runs before any recursion. A container at depth kPropertyListMaxDepth is
    // refused, but a scalar at that depth still converts.
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth >= kPropertyListMaxDepth) {
        problem = "nested too deeply";
        return std::nullopt;
    }
    switch (type) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        // Because of the bit cast below, a stored 0xFFFFFFFFFFFFFFFF reads back as -1. This
        // matches toPlist, which stores a negative integer as its unsigned bits.
        plist_get_uint_val(node, &u);
        // Integers are signed 64-bit on the platform; libplist hands them over as their bits.
        return Value(static_cast<long long>(static_cast<std::int64_t>(u)));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        // The pointer call, unlike plist_get_string_val, does not assert on an embedded NUL.
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        // The explicit length keeps an embedded NUL in the text, and isPlistText then refuses it.
        // A null pointer reads as an empty string.
        std::string text = s ? std::string(s, static_cast<std::size_t>(length)) : std::string();
        if (!isPlistText(text)) {
            problem = "string is not valid UTF-8 without a NUL character";
            return std::nullopt;
        }
        return Value(std::move(text));
    }
    case PLIST_KEY: {
        // Binary keys never stand alone and XML keys cannot hold a NUL, so this call cannot
        // assert.
        char* s = nullptr;
        plist_get_key_val(node, &s);
        std::string text = takeString(s);
        if (!isPlistText(text)) {
            problem = "key is not valid UTF-8";
            return std::nullopt;
        }
        return Value(std::move(text));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist reads a binary date as its whole seconds towards zero and the fraction's
        // magnitude: before 2001 the fraction counts backwards. (The one second before 2001,
        // where the sign is lost, is refused before libplist reads it.)
        const double fraction = usec / kMicrosecondsPerSecond;
        // With usec 250000, sec 5 gives 5.25 and sec -5 gives -5.25. Adding
        // NSTimeIntervalSince1970 then moves the value from the 2001 reference to 1970.
        const double sinceReference = sec < 0 ? sec - fraction : sec + fraction;
        return Value(Value::Date{sinceReference + NSTimeIntervalSince1970});
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The bytes are copied into the Value before libplist's buffer is freed.
        Value::Data data(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
        std::free(bytes);
        return Value(std::move(data));
    }
    case PLIST_UID: {
        // What a keyed archive's object references read as in Foundation's own XML form.
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        // The UID becomes a one-entry dictionary {"CF$UID": uid}.
        return Value(Value::Dictionary{{"CF$UID", Value(static_cast<unsigned long long>(uid))}});
    }
    case PLIST_ARRAY: {
        Value::Array array;
        uint32_t n = plist_array_get_size(node);
        array.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromPlist(plist_array_get_item(node, i), problem, depth + 1);
            if (!item) return std::nullopt;
            array.push_back(std::move(*item));
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Value::Dictionary dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            // A null key marks the end of the iteration.
            if (!key) break;
            std::string k = takeString(key);
            if (!isPlistText(k)) {
                // The iterator is freed with std::free on every exit from this loop, including
                // each failure.
                std::free(it);
                problem = "dictionary key is not valid UTF-8";
                return std::nullopt;
            }
            if (!item) {
                std::free(it);
                problem = "dictionary key \"" + k + "\" has no value";
                return std::nullopt;
            }
            auto v = fromPlist(item, problem, depth + 1);
            if (!v) {
                std::free(it);
                return std::nullopt;
            }
            // If a key were yielded twice, the later value would replace the earlier one.
            dict[k] = std::move(*v);
        }
        std::free(it);
        return Value(std::move(dict));
    }
    default:
        problem = "unknown node type";
        return std::nullopt;
    }
}

const char* propertyListSerializationTypeName(const Value& v) {
    switch (v.type()) {
    // The name appears in the refusal message built by objectProblem.
    case Value::Type::Null: return "CFNull";
    case Value::Type::Object: return "object";
    default: return "value";
    }
}

// Whether a string or key can be written: no NUL and valid UTF-8; else `problem` says why.
bool writableText(const std::string& s, const char* withNul, const char* notUTF8, std::string& problem) {
    // NUL is checked first, so a string that is both non-UTF-8 and holds a NUL reports the NUL
    // message.
    if (s.find('\0') != std::string::npos) {
        problem = withNul;
        return false;
    }
    if (!NSString::isValidUTF8(s)) {
        problem = notUTF8;
        return false;
    }
    return true;
}
// A character XML 1.0 has no way to write, not even as a character reference: a control
// character other than tab, line feed and carriage return, and the noncharacters U+FFFE and
// U+FFFF (the text is valid UTF-8 by now, so it holds no surrogate).
bool holdsNonXMLCharacter(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto u = static_cast<unsigned char>(s[i]);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return true;
        // U+FFFE and U+FFFF are encoded in UTF-8 as EF BF BE and EF BF BF. substr is cut short
        // near the end of the string, so it never reads past the last byte.
        if (u == 0xEF && (s.substr(i + 1, 2) == "\xBF\xBE" || s.substr(i + 1, 2) == "\xBF\xBF")) return true;
    }
    return false;
}
constexpr const char* kStringNotXML = "strings with characters XML cannot hold (control characters, U+FFFE, U+FFFF) cannot be written as XML";
constexpr const char* kKeyNotXML = "keys with characters XML cannot hold (control characters, U+FFFE, U+FFFF) cannot be written as XML";
constexpr const char* kStringWithNul = "strings with a NUL character cannot be written";
constexpr const char* kStringNotUTF8 = "strings must be valid UTF-8";
constexpr const char* kBadKey = "keys must be valid UTF-8 without a NUL character";

// A date as libplist keeps it, whole seconds and microseconds since 2001; false (with `problem`)
// outside the range those hold.
bool referenceDate(double secondsSince1970, int32_t& sec, int32_t& usec, std::string& problem) {
    double sinceReference = secondsSince1970 - NSTimeIntervalSince1970;
    // Using floor rather than truncation keeps the microseconds in [0, 1e6): -0.25 seconds since
    // 2001 becomes sec -1 and usec 750000.
    double whole = std::floor(sinceReference);
    if (!std::isfinite(sinceReference) || whole < std::numeric_limits<int32_t>::min() ||
        whole > std::numeric_limits<int32_t>::max()) {
        problem = "date out of the representable range";
        return false;
    }
    usec = static_cast<int32_t>(std::lround((sinceReference - whole) * kMicrosecondsPerSecond));
    sec = static_cast<int32_t>(whole);
    // Rounding can reach a full second, e.g. a fraction of 0.9999996 gives 1000000 microseconds,
    // so that second is carried into sec.
    if (usec >= static_cast<int32_t>(kMicrosecondsPerSecond) && sec < std::numeric_limits<int32_t>::max()) {
        ++sec;
        usec = 0;
    }
    return true;
}

// Containers deeper than any reader takes are refused.
bool tooDeep(const Value& v, int depth, std::string& problem) {
    // The same limit is shared by toPlist and XMLPlistWriter::write, so the binary and XML writers
    // refuse the same values.
    if ((v.isArray() || v.isDictionary()) && depth >= kPropertyListMaxDepth) {
        problem = "nested too deeply";
        return true;
    }
    return false;
}

std::string objectProblem(const Value& v) {
    return std::string("property lists cannot contain objects of type '") + propertyListSerializationTypeName(v) + "'";
}

// Builds the libplist tree used for the binary form. On any failure the partially built
// container's PlistNode frees everything appended to it so far.
PlistNode toPlist(const Value& v, std::string& problem, int depth = 0) {
    if (tooDeep(v, depth, problem)) return nullptr;
    switch (v.type()) {
    case Value::Type::Bool: return PlistNode(plist_new_bool(v.boolValue() ? 1 : 0));
    case Value::Type::Integer: return PlistNode(plist_new_uint(static_cast<uint64_t>(v.integerValue())));
    case Value::Type::Real: return PlistNode(plist_new_real(v.doubleValue()));
    case Value::Type::String:
        if (!writableText(v.string(), kStringWithNul, kStringNotUTF8, problem)) return nullptr;
        // c_str is enough here because writableText has already refused an embedded NUL.
        return PlistNode(plist_new_string(v.string().c_str()));
    case Value::Type::Data:
        return PlistNode(plist_new_data(reinterpret_cast<const char*>(v.data().data()), v.data().size()));
    case Value::Type::Date: {
        int32_t sec = 0, usec = 0;
        if (!referenceDate(v.date().secondsSince1970, sec, usec, problem)) return nullptr;
        return PlistNode(plist_new_date(sec, usec));
    }
    case Value::Type::Array: {
        PlistNode array(plist_new_array());
        for (const auto& item : v.array()) {
            PlistNode node = toPlist(item, problem, depth + 1);
            if (!node) return nullptr;
            plist_array_append_item(array.get(), node.release());
        }
        return array;
    }
    case Value::Type::Dictionary: {
        PlistNode dict(plist_new_dict());
        for (const auto& [key, item] : v.dictionary()) {
            // The key is checked before its value is converted, so a bad key fails without
            // converting its subtree.
            if (!writableText(key, kBadKey, kBadKey, problem)) return nullptr;
            PlistNode node = toPlist(item, problem, depth + 1);
            if (!node) return nullptr;
            plist_dict_set_item(dict.get(), key.c_str(), node.release());
        }
        return dict;
    }
    case Value::Type::Null:
    // A null Value is refused as well, reported under the name CFNull.
    case Value::Type::Object: problem = objectProblem(v); return nullptr;
    }
    return nullptr;
}

// Where the XML text goes: counted first, then written into bytes reserved for exactly that much,
// so that the text is one allocation of its final size rather than a buffer grown by copies.
class XMLText {
public:
    // Counts only.
    XMLText() = default;
    // Given a buffer, the text also writes into it; the default-constructed form only counts. Both
    // forms count the same characters, so the counted length equals the written length.
    explicit XMLText(std::vector<std::uint8_t>& bytes) : bytes_(&bytes) {}
    XMLText& operator+=(std::string_view text) {
        if (bytes_) bytes_->insert(bytes_->end(), text.begin(), text.end());
        length_ += text.size();
        return *this;
    }
    XMLText& operator+=(char c) {
        if (bytes_) bytes_->push_back(static_cast<std::uint8_t>(c));
        ++length_;
        return *this;
    }
    void append(std::size_t count, char c) {
        if (bytes_) bytes_->insert(bytes_->end(), count, static_cast<std::uint8_t>(c));
        length_ += count;
    }
    std::size_t length() const { return length_; }

private:
    std::vector<std::uint8_t>* bytes_ = nullptr;
    std::size_t length_ = 0;
};

// The XML form, written straight from the value into one buffer. It is the text libplist writes
// from a tree of its own nodes, without building that tree first (an allocation or more per
// value, on whichever thread encodes: a large store written often from many threads left each
// thread's allocator holding the nodes' memory).
class XMLPlistWriter {
public:
    explicit XMLPlistWriter(XMLText& out) : out_(out) {}

    // The root is written at depth 0 between the fixed header and the closing tag. Output already
    // written before a failure is left where it is.
    bool writeDocument(const Value& root, std::string& problem) {
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\">\n";
        if (!write(root, 0, problem)) return false;
        out_ += "</plist>\n";
        return true;
    }

private:
    // Base64 lines are this long at the top level and 8 characters shorter for each tab before
    // them; the tabs stop at kMostDataTabs.
    static constexpr std::size_t kDataLineLength = 76;
    // At depth 2 a line holds 76 - 16 = 60 characters; from depth 8 on, it holds 76 - 64 = 12.
    static constexpr int kMostDataTabs = 8;

    bool write(const Value& v, int depth, std::string& problem) {
        // Every value starts on its own line, indented by one tab per enclosing container.
        if (tooDeep(v, depth, problem)) return false;
        indent(depth);
        switch (v.type()) {
        case Value::Type::Bool: out_ += v.boolValue() ? "<true/>\n" : "<false/>\n"; return true;
        case Value::Type::Integer: element("integer", std::to_string(v.integerValue())); return true;
        case Value::Type::Real: element("real", realText(v.doubleValue())); return true;
        case Value::Type::String:
            if (!writableText(v.string(), kStringWithNul, kStringNotUTF8, problem)) return false;
            if (holdsNonXMLCharacter(v.string())) {
                problem = kStringNotXML;
                return false;
            }
            out_ += "<string>";
            escaped(v.string());
            out_ += "</string>\n";
            return true;
        case Value::Type::Data: data(v.data(), depth); return true;
        case Value::Type::Date: {
            int32_t sec = 0, usec = 0;
            if (!referenceDate(v.date().secondsSince1970, sec, usec, problem)) return false;
            element("date", dateText(sec));
            return true;
        }
        case Value::Type::Array:
            return container("array", v.array(), depth, [&](const Value& item) { return write(item, depth + 1, problem); });
        case Value::Type::Dictionary:
            return container("dict", v.dictionary(), depth, [&](const auto& entry) {
                if (!writableText(entry.first, kBadKey, kBadKey, problem)) return false;
                if (holdsNonXMLCharacter(entry.first)) {
                    problem = kKeyNotXML;
                    return false;
                }
                // The key is indented at the value's depth, and the value's own write() indents
                // again on the next line.
                indent(depth + 1);
                out_ += "<key>";
                escaped(entry.first);
                out_ += "</key>\n";
                return write(entry.second, depth + 1, problem);
            });
        case Value::Type::Null:
        case Value::Type::Object: problem = objectProblem(v); return false;
        }
        return false;
    }

    // An array or dictionary: "<name/>" when empty, else its items between "<name>" and "</name>".
    template <typename Items, typename WriteItem>
    bool container(const char* name, const Items& items, int depth, WriteItem writeItem) {
        // The opening tag follows the indent that write() has already emitted. Only the closing
        // tag needs its own indent.
        out_ += '<';
        out_ += name;
        if (items.empty()) {
            out_ += "/>\n";
            return true;
        }
        out_ += ">\n";
        for (const auto& item : items)
            if (!writeItem(item)) return false;
        indent(depth);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
        return true;
    }

    static std::string realText(double d) {
        if (std::isnan(d)) return "nan";
        if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
        // Negative zero compares equal to zero, so it too is written as "0.0".
        if (d == 0) return "0.0";
        // As %.17g in the C locale, whatever locale the process runs in.
        char text[32];
        // For example, 0.1 is written as 0.10000000000000001, which reads back as the same double.
        auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 17);
        return std::string(text, written.ptr);
    }

    // Whole seconds since 2001 in UTC; the microseconds a binary property list keeps are not written.
    static std::string dateText(int32_t sinceReference) {
        const auto when =
            static_cast<std::time_t>(static_cast<std::int64_t>(sinceReference) + static_cast<std::int64_t>(NSTimeIntervalSince1970));
        std::tm parts{};
        char buffer[32] = "";
        if (gmtime_r(&when, &parts)) std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
        return buffer;
    }

    void data(const Value::Data& bytes, int depth) {
        out_ += "<data>\n";
        // The base64 lines take at most 8 tabs, while the closing tag is indented to the full
        // depth.
        const int tabs = std::min(depth, kMostDataTabs);
        const std::size_t line = kDataLineLength - 8 * static_cast<std::size_t>(tabs);
        std::string encoded;
        NSBase64EncodeAppending(bytes.data(), bytes.size(), encoded);
        for (std::size_t at = 0; at < encoded.size(); at += line) {
            indent(tabs);
            out_ += std::string_view(encoded).substr(at, line);
            out_ += '\n';
        }
        indent(depth);
        out_ += "</data>\n";
    }

    void element(const char* name, const std::string& text) {
        out_ += '<';
        out_ += name;
        out_ += '>';
        out_ += text;
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

    void escaped(const std::string& s) {
        // Only &, <, > and CR are escaped; quotes are left alone because text is only ever written
        // as element content.
        for (char c : s) {
            switch (c) {
            case '&': out_ += "&amp;"; break;
            case '<': out_ += "&lt;"; break;
            case '>': out_ += "&gt;"; break;
            // A raw CR is read back as LF by every XML reader (line ends are normalised before
            // the text is seen); a character reference keeps it.
            case '\r': out_ += "&#13;"; break;
            default: out_ += c;
            }
        }
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

    XMLText& out_;
};

bool looksLikeXML(std::string_view data) {
    std::size_t i = 0;
    if (data.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    // After an optional UTF-8 byte-order mark and leading whitespace, the first character must be
    // '<'.
    return i < data.size() && data[i] == '<';
}
} // namespace

std::optional<Value> NSPropertyListSerialization::propertyListWithData(std::string_view data, NSPropertyListReadOptions,
                                                                       NSPropertyListFormat* format, NSErrorPtr* error) {
    if (data.empty()) {
        NSErrorSet(error, NSSerializationReadError("Cannot parse a NULL or zero-length data"));
        return std::nullopt;
    }
    // libplist takes a 32-bit length, and the casts below rely on this bound.
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        NSErrorSet(error, NSSerializationReadError("property list too large"));
        return std::nullopt;
    }
    // The form is chosen by the 8-byte magic alone; anything else must look like XML.
    const bool binary = data.size() >= kBinaryMagicLength && data.substr(0, kBinaryMagicLength) == kBinaryMagic;
    if (!binary && !looksLikeXML(data)) {
        NSErrorSet(error, NSSerializationReadError("Unexpected character at line 1 (not an XML or binary property list)"));
        return std::nullopt;
    }
    // libplist is handed only what it can read without asserting or exhausting the stack.
    std::string widened;
    // The checker may write a rewritten copy of the data into widened, and the parse then reads
    // that copy instead.
    std::string damage = binary ? checkBinaryPropertyList(data, &widened) : checkXMLPropertyList(data, &widened);
    if (!damage.empty()) {
        NSErrorSet(error, NSSerializationReadError(std::string(binary ? "Corrupt binary property list: " : "Malformed XML property list: ") + damage));
        return std::nullopt;
    }
    if (!widened.empty()) data = widened;
    plist_t raw = nullptr;
    if (binary) {
        plist_from_bin(data.data(), static_cast<uint32_t>(data.size()), &raw);
    } else {
        plist_from_xml(data.data(), static_cast<uint32_t>(data.size()), &raw);
    }
    PlistNode root(raw);
    // A null root means libplist refused the bytes after the checker had passed them.
    if (!root) {
        NSErrorSet(error, NSSerializationReadError(binary ? "Corrupt binary property list" : "Malformed XML property list"));
        return std::nullopt;
    }
    std::string problem;
    auto value = fromPlist(root.get(), problem);
    if (!value) {
        NSErrorSet(error, NSSerializationReadError(problem));
        return std::nullopt;
    }
    // The format is reported only on success; on failure it is left untouched.
    if (format) *format = binary ? NSPropertyListBinaryFormat_v1_0 : NSPropertyListXMLFormat_v1_0;
    return value;
}

NSDataPtr NSPropertyListSerialization::dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                                            NSPropertyListWriteOptions, NSErrorPtr* error) {
    // Only the XML and binary forms can be written; any other format is refused with its number in
    // the message.
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
        NSErrorSet(error, NSSerializationWriteError("Property list format " + std::to_string(format) + " cannot be written"));
        return nullptr;
    }
    std::string problem;
    auto invalid = [&] {
        NSErrorSet(error, NSSerializationWriteError("Property list invalid for format: " + std::to_string(format) + " (" + problem + ")"));
        return nullptr;
    };
    NSDataPtr out;
    if (format == NSPropertyListXMLFormat_v1_0) {
        XMLText counted;
        // The first pass only counts, and it is also where an invalid value is refused. A document
        // counted at 300 bytes gets exactly 300 bytes reserved.
        if (!XMLPlistWriter(counted).writeDocument(plist, problem)) return invalid();
        std::vector<std::uint8_t> bytes;
        bytes.reserve(counted.length());
        XMLText text(bytes);
        // The result is not checked because the same value has just passed the counting pass.
        XMLPlistWriter(text).writeDocument(plist, problem);
        return std::make_shared<NSData>(std::move(bytes));
    }
    PlistNode root = toPlist(plist, problem);
    if (!root) return invalid();
    char* bytes = nullptr;
    uint32_t length = 0;
    // If the serialiser leaves bytes null, out stays empty and the stream error below is reported.
    plist_to_bin(root.get(), &bytes, &length);
    if (bytes) out = NSData::dataWithBytes(bytes, length);
    // The serialised buffer is freed whether or not it was copied.
    plist_to_bin_free(bytes);
    if (!out) {
        NSErrorSet(error, NSError::errorWithDomain(NSCocoaErrorDomain, NSPropertyListWriteStreamError,
                                                   {{NSLocalizedDescriptionKey, NSSerializationWriteError("")->localizedDescription()},
                                                    {NSDebugDescriptionErrorKey, std::string("The property list could not be encoded")}}));
    }
    return out;
}

bool NSPropertyListSerialization::propertyListIsValidForFormat(const Value& plist, NSPropertyListFormat format) {
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) return false;
    std::string problem;
    if (format == NSPropertyListXMLFormat_v1_0) {
        XMLText counted;
        // For XML, validity is a counting pass of the writer, so it refuses exactly what
        // dataWithPropertyList would refuse.
        return XMLPlistWriter(counted).writeDocument(plist, problem);
    }
    // For binary, the tree is built and then freed at once.
    return toPlist(plist, problem) != nullptr;
}

std::optional<Value> NSPropertyListSerialization::propertyListWithContentsOfFile(const std::string& path, NSErrorPtr* error,
                                                                                 NSPropertyListFormat* format) {
    NSDataPtr data = NSDataWithContentsOfStoreFile(path, error);
    if (!data) return std::nullopt;
    // Read failures from the file and from the parse both land in the same error.
    return propertyListWithData(*data, NSPropertyListImmutable, format, error);
}

bool NSPropertyListSerialization::writePropertyListToFile(const Value& plist, const std::string& path, bool atomically,
                                                          NSPropertyListFormat format, NSErrorPtr* error) {
    NSDataPtr data = dataWithPropertyList(plist, format, 0, error);
    if (!data) return false;
    // The atomically flag maps to NSDataWritingAtomic; otherwise no write options are passed.
    return data->writeToFile(path, atomically ? static_cast<unsigned long>(NSDataWritingAtomic) : 0ul, error);
}

std::optional<Value::Dictionary> NSDictionaryWithContentsOfFile(const std::string& path) {
    auto value = NSPropertyListSerialization::propertyListWithContentsOfFile(path);
    // A readable property list whose root is not a dictionary also gives nullopt.
    if (!value || !value->isDictionary()) return std::nullopt;
    return std::move(value->dictionary());
}

std::optional<Value::Array> NSArrayWithContentsOfFile(const std::string& path) {
    auto value = NSPropertyListSerialization::propertyListWithContentsOfFile(path);
    if (!value || !value->isArray()) return std::nullopt;
    return std::move(value->array());
}

bool NSWritePropertyListToFile(const Value& plist, const std::string& path, bool atomically) {
    // Always writes the XML form and reports no error, only success or failure.
    return NSPropertyListSerialization::writePropertyListToFile(plist, path, atomically, NSPropertyListXMLFormat_v1_0, nullptr);
}

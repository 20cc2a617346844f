#include "netkit/NKQueryStringPair.h"

#include "netkit/NKLocalizedString.h"
#include "netkit/NKURLResponseSerialization.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLRequest.h"

#include <cctype>
#include <cstdio>

namespace {
// Left as they are in every query text: letters, digits and the unreserved marks that are not
// among the characters escaped on purpose (":/?&=;+!@#$()',*").
bool isPlain(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

// Nullopt when the encoding cannot hold the text: its bytes in another encoding would be sent
// under this one's name.
std::optional<std::string> escapeInEncoding(const std::string& string, NSStringEncoding encoding,
                                            const std::string& leaveUnescaped) {
    std::optional<std::vector<std::uint8_t>> bytes = NSString::dataUsingEncoding(string, encoding);
    if (!bytes) return std::nullopt;
    std::string out;
    out.reserve(bytes->size());
    for (std::uint8_t byte : *bytes) {
        if (byte < 0x80 && (isPlain(byte) || leaveUnescaped.find(static_cast<char>(byte)) != std::string::npos)) {
            out += static_cast<char>(byte);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

const char* const kQueryKeyUnescaped = "[].";

// The pair's text, or nullopt when the encoding cannot hold its field or its value.
std::optional<std::string> encodedQueryPair(const NKQueryStringPair& pair, NSStringEncoding encoding) {
    auto key = escapeInEncoding(NKQueryStringDescription(pair.field()), encoding, kQueryKeyUnescaped);
    if (!key || pair.value().isNull()) return key;
    auto value = escapeInEncoding(NKQueryStringDescription(pair.value()), encoding, "");
    if (!value) return std::nullopt;
    return *key + "=" + *value;
}
} // namespace

std::string NKQueryStringDescription(const Value& value) {
    if (value.isString() || value.isNumber()) return value.stringValue();
    return value.description();
}

std::string NKPercentEscapedQueryStringKeyFromStringWithEncoding(const std::string& string, NSStringEncoding encoding) {
    return escapeInEncoding(string, encoding, kQueryKeyUnescaped).value_or(std::string());
}

std::string NKPercentEscapedQueryStringValueFromStringWithEncoding(const std::string& string, NSStringEncoding encoding) {
    return escapeInEncoding(string, encoding, "").value_or(std::string());
}

std::string NKQueryStringPair::URLEncodedStringValueWithEncoding(NSStringEncoding encoding) const {
    return encodedQueryPair(*this, encoding).value_or(std::string());
}

namespace {
// Appends the pairs of `value` under `key`; false, leaving `pairs` partly filled, when a container
// lies deeper than the JSON writer writes. `depth` counts the containers around `value`.
bool appendQueryStringPairs(const Value& key, const Value& value, int depth, std::vector<NKQueryStringPair>& pairs) {
    if ((value.isDictionary() || value.isArray()) && depth >= NSJSONSerialization::maximumNestingDepth) return false;
    if (value.isDictionary()) {
        // Keys come sorted: the dictionary keeps them in ascending order.
        for (const auto& [innerKey, nested] : value.dictionary()) {
            Value nestedKey = key.isNull() ? Value(innerKey) : Value(NKQueryStringDescription(key) + "[" + innerKey + "]");
            if (!appendQueryStringPairs(nestedKey, nested, depth + 1, pairs)) return false;
        }
    } else if (value.isArray()) {
        const Value nestedKey(NKQueryStringDescription(key) + "[]");
        for (const Value& element : value.array()) {
            if (!appendQueryStringPairs(nestedKey, element, depth + 1, pairs)) return false;
        }
    } else {
        pairs.emplace_back(key, value);
    }
    return true;
}

// The top-level parameter holding the container nested too deep: the first one whose pairs stop
// (the key itself for a value that is not a dictionary).
std::string tooDeepParameterName(const Value& key, const Value& value) {
    if (!key.isNull() || !value.isDictionary()) return NKQueryStringDescription(key);
    for (const auto& [innerKey, nested] : value.dictionary()) {
        std::vector<NKQueryStringPair> pairs;
        if (!appendQueryStringPairs(Value(innerKey), nested, 1, pairs)) return innerKey;
    }
    return std::string();
}
} // namespace

std::vector<NKQueryStringPair> NKQueryStringPairsFromKeyAndValue(const Value& key, const Value& value) {
    return NKQueryStringPairsFromKeyAndValue(key, value, nullptr).value_or(std::vector<NKQueryStringPair>());
}

std::optional<std::vector<NKQueryStringPair>> NKQueryStringPairsFromKeyAndValue(const Value& key, const Value& value,
                                                                                NSErrorPtr* error) {
    std::vector<NKQueryStringPair> pairs;
    if (appendQueryStringPairs(key, value, 0, pairs)) return pairs;
    if (error) *error = NKTooDeepParameterError(tooDeepParameterName(key, value));
    return std::nullopt;
}

std::optional<std::string> NKQueryStringFromParametersWithEncoding(const Value& parameters, NSStringEncoding encoding,
                                                                   NSErrorPtr* error) {
    auto pairs = NKQueryStringPairsFromKeyAndValue(Value(), parameters, error);
    if (!pairs) return std::nullopt;
    std::string query;
    for (const auto& pair : *pairs) {
        auto text = encodedQueryPair(pair, encoding);
        if (!text) {
            if (error) *error = NKUnencodableParameterError(NKQueryStringDescription(pair.field()), encoding);
            return std::nullopt;
        }
        if (!query.empty()) query += "&";
        query += *text;
    }
    return query;
}

NSErrorPtr NKUnencodableParameterError(const std::string& field, NSStringEncoding encoding) {
    // The text names the parameter, in its description too: it is what a caller shows or logs.
    std::string text =
        NSString::stringWithFormat(NKLocalizedString("The parameter %@ cannot be encoded in %@"), "\"" + NSHTTPPrintableText(field) + "\"",
                                   std::string(CFStringConvertEncodingToIANACharSetName(CFStringConvertNSStringEncodingToEncoding(encoding))));
    Value::Dictionary userInfo;
    userInfo[NSLocalizedDescriptionKey] = text;
    userInfo[NSLocalizedFailureReasonErrorKey] = text;
    return NSError::errorWithDomain(NKNetworkingErrorDomain, NSURLErrorBadURL, std::move(userInfo));
}

NSErrorPtr NKTooDeepParameterError(const std::string& field) {
    std::string text = NSString::stringWithFormat(NKLocalizedString("The parameter %@ is nested deeper than %@ levels"),
                                                  "\"" + NSHTTPPrintableText(field) + "\"",
                                                  std::to_string(NSJSONSerialization::maximumNestingDepth));
    Value::Dictionary userInfo;
    userInfo[NSLocalizedDescriptionKey] = text;
    userInfo[NSLocalizedFailureReasonErrorKey] = text;
    return NSError::errorWithDomain(NKNetworkingErrorDomain, NSURLErrorBadURL, std::move(userInfo));
}

#include "netkit/NKQueryStringPair.h"

#include "netkit/NKLocalizedString.h"
#include "netkit/NKURLResponseSerialization.h"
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

std::vector<NKQueryStringPair> NKQueryStringPairsFromKeyAndValue(const Value& key, const Value& value) {
    std::vector<NKQueryStringPair> pairs;
    auto append = [&pairs](const Value& nestedKey, const Value& nested) {
        auto more = NKQueryStringPairsFromKeyAndValue(nestedKey, nested);
        pairs.insert(pairs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    if (value.isDictionary()) {
        // Keys come sorted: the dictionary keeps them in ascending order.
        for (const auto& [innerKey, nested] : value.dictionary()) {
            append(key.isNull() ? Value(innerKey) : Value(NKQueryStringDescription(key) + "[" + innerKey + "]"), nested);
        }
    } else if (value.isArray()) {
        for (const Value& element : value.array()) append(Value(NKQueryStringDescription(key) + "[]"), element);
    } else {
        pairs.emplace_back(key, value);
    }
    return pairs;
}

std::optional<std::string> NKQueryStringFromParametersWithEncoding(const Value& parameters, NSStringEncoding encoding,
                                                                   NSErrorPtr* error) {
    std::string query;
    for (const auto& pair : NKQueryStringPairsFromKeyAndValue(Value(), parameters)) {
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

#pragma once
// Parameters flattened into field–value pairs and percent-escaped for query strings and form
// bodies: dictionary keys in ascending order, nested keys in brackets ("user[name]"), array
// elements under "key[]".

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSStringEncoding.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

class NKQueryStringPair {
public:
    NKQueryStringPair(Value field, Value value) : field_(std::move(field)), value_(std::move(value)) {}
    const Value& field() const { return field_; }
    const Value& value() const { return value_; }
    // "field=value", escaped in the encoding; the field alone for a null value. The empty text
    // when the encoding cannot hold the field or the value (never their bytes in another encoding).
    std::string URLEncodedStringValueWithEncoding(NSStringEncoding encoding) const;

private:
    Value field_;
    Value value_;
};

// The pairs of a value under a key (null at the top). Containers nested deeper than the JSON
// writer writes (NSJSONSerialization::maximumNestingDepth) give no pairs at all; the error
// variant says which parameter was too deep.
std::vector<NKQueryStringPair> NKQueryStringPairsFromKeyAndValue(const Value& key, const Value& value);
// The pairs, or nullopt with NKTooDeepParameterError in *error.
std::optional<std::vector<NKQueryStringPair>> NKQueryStringPairsFromKeyAndValue(const Value& key, const Value& value,
                                                                                NSErrorPtr* error);
// A key escaped for a query: brackets and periods stay as they are. The empty text when the
// encoding cannot hold the key.
std::string NKPercentEscapedQueryStringKeyFromStringWithEncoding(const std::string& string, NSStringEncoding encoding);
// A value escaped for a query; the empty text when the encoding cannot hold it.
std::string NKPercentEscapedQueryStringValueFromStringWithEncoding(const std::string& string, NSStringEncoding encoding);
// The text a parameter value stands for: strings as they are, numbers as numbers.
std::string NKQueryStringDescription(const Value& value);
// The pairs joined with "&"; nullopt, with NKUnencodableParameterError in *error, when the
// encoding cannot hold a field or a value (NKTooDeepParameterError when nested too deep).
std::optional<std::string> NKQueryStringFromParametersWithEncoding(const Value& parameters, NSStringEncoding encoding,
                                                                   NSErrorPtr* error);
// The error for a parameter text the encoding cannot hold: NKNetworkingErrorDomain, code
// NSURLErrorBadURL, the failure reason naming the field and the character set.
NSErrorPtr NKUnencodableParameterError(const std::string& field, NSStringEncoding encoding);
// The error for a parameter nested deeper than NSJSONSerialization::maximumNestingDepth: the same
// domain and code, the failure reason naming the top-level parameter and the depth.
NSErrorPtr NKTooDeepParameterError(const std::string& field);

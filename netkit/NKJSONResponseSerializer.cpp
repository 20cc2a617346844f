/*
 * Turns HTTP response bodies into JSON values. The body is decoded in the charset the response
 * names, or in the serializer's own encoding when it names none. The base class's content-type
 * check runs first, and JSON content types are accepted by default. Null-valued dictionary keys
 * can be stripped recursively after parsing. The reading options are archived after the base
 * class's own state.
 */
#include "netkit/NKJSONResponseSerializer.h"

#include "netkit/NKLocalizedString.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSURLError.h"

namespace {
const char* const kReadingOptionsKey = "readingOptions";
// Registers the class with the unarchiver during static initialization; the bool exists only so
// the call runs.
const bool registeredNKJSONResponseSerializer = (NSKeyedUnarchiver::registerClass<NKJSONResponseSerializer>("NKJSONResponseSerializer"), true);

NSErrorPtr decodingError(const std::string& description, const std::string& reason) {
    Value::Dictionary userInfo;
    userInfo[NSLocalizedDescriptionKey] = description;
    userInfo[NSLocalizedFailureReasonErrorKey] = reason;
    // Decoding failures use code NSURLErrorCannotDecodeContentData in NKNetworkingErrorDomain.
    return NSError::errorWithDomain(NKNetworkingErrorDomain, NSURLErrorCannotDecodeContentData, std::move(userInfo));
}

// For example, a response naming "iso-8859-1" gives Latin-1. A missing response, no name, or a
// name CoreFoundation does not know gives the fallback.
NSStringEncoding encodingFor(const NSURLResponsePtr& response, NSStringEncoding fallback) {
    if (!response || response->textEncodingName().empty()) return fallback;
    CFStringEncoding named = CFStringConvertIANACharSetNameToEncoding(response->textEncodingName());
    return named == kCFStringEncodingInvalidId ? fallback : CFStringConvertEncodingToNSStringEncoding(named);
}
} // namespace

NKJSONResponseSerializer::NKJSONResponseSerializer() {
    setAcceptableContentTypes(std::set<std::string>{"application/json", "text/json", "text/javascript"});
}

// The base class decodes its own state first; only the reading options are read here.
NKJSONResponseSerializer::NKJSONResponseSerializer(const NSCoder& coder) : NKHTTPResponseSerializer(coder) {
    readingOptions_ = static_cast<unsigned long>(coder.decodeInt64ForKey(kReadingOptionsKey));
}

void NKJSONResponseSerializer::encodeWithCoder(NSCoder& coder) const {
    NKHTTPResponseSerializer::encodeWithCoder(coder);
    coder.encodeInt64ForKey(static_cast<std::int64_t>(readingOptions_), kReadingOptionsKey);
}

std::shared_ptr<NKJSONResponseSerializer> NKJSONResponseSerializer::serializer() { return serializerWithReadingOptions(0); }

std::shared_ptr<NKJSONResponseSerializer> NKJSONResponseSerializer::serializerWithReadingOptions(unsigned long options) {
    auto serializer = std::make_shared<NKJSONResponseSerializer>();
    serializer->setReadingOptions(options);
    return serializer;
}

Value NKJSONResponseSerializer::responseObjectForResponse(const NSURLResponsePtr& response, const NSDataPtr& data,
                                                          NSErrorPtr* error) {
    if (refusesContentType(response, data, error)) return Value();
    // A missing or empty body gives an empty value and sets no error here.
    if (!data || data->length() == 0) return Value();
    NSStringEncoding encoding = encodingFor(response, stringEncoding());
    // UTF-8 text is read where it lies: a second copy of the body would be held while its values
    // are built. Other encodings are made UTF-8 first.
    std::optional<std::string> converted;
    std::optional<std::string_view> text;
    // Invalid UTF-8 leaves text unset, which leads to the decoding error below.
    if (encoding == NSUTF8StringEncoding) {
        if (NSString::isValidUTF8(data->stringView())) text = data->stringView();
    } else if ((converted = NSString::initWithBytes(data->bytes(), data->length(), encoding))) {
        text = *converted;
    }
    NSErrorPtr parseError;
    std::optional<Value> object;
    if (!text) {
        // A body that is not text in its own encoding is a failure, not an empty answer.
        parseError = decodingError(NKLocalizedString("Data failed decoding in its text encoding"),
                                   NSString::stringWithFormat(NKLocalizedString("Could not decode data as %@"),
                                                              CFStringConvertEncodingToIANACharSetName(
                                                                  CFStringConvertNSStringEncodingToEncoding(encoding))));
    } else if (*text != " ") {
        // Strings here are UTF-8 already: the re-encoding the text goes through cannot fail.
        if (text->empty()) return Value();
        object = NSJSONSerialization::JSONObjectWithData(*text, readingOptions_, &parseError);
    }
    // Stripping runs only on a parsed object, so a failed parse is not touched.
    if (object && removesKeysWithNullValues_) object = NKJSONObjectByRemovingKeysWithNullValues(*object, readingOptions_);
    if (error) *error = NKErrorWithUnderlyingError(parseError, *error);
    return object ? std::move(*object) : Value();
}

std::shared_ptr<NKHTTPResponseSerializer> NKJSONResponseSerializer::makeEmpty() const {
    return std::make_shared<NKJSONResponseSerializer>();
}

std::shared_ptr<NKHTTPResponseSerializer> NKJSONResponseSerializer::copy() const {
    auto copy = std::make_shared<NKJSONResponseSerializer>();
    copy->readingOptions_ = readingOptions_;
    return copy;
}

// Recurses through arrays and dictionaries but drops only null dictionary values; null array
// elements stay. For example, {"a":null,"b":[{"c":null,"d":1},null]} gives {"b":[{"d":1},null]}.
Value NKJSONObjectByRemovingKeysWithNullValues(const Value& object, unsigned long readingOptions) {
    if (object.isArray()) {
        Value::Array cleaned;
        cleaned.reserve(object.array().size());
        for (const Value& element : object.array()) cleaned.push_back(NKJSONObjectByRemovingKeysWithNullValues(element, readingOptions));
        return Value(std::move(cleaned));
    }
    if (object.isDictionary()) {
        Value::Dictionary cleaned;
        for (const auto& [key, value] : object.dictionary()) {
            if (value.isNull()) continue;
            cleaned[key] = NKJSONObjectByRemovingKeysWithNullValues(value, readingOptions);
        }
        return Value(std::move(cleaned));
    }
    return object;
}

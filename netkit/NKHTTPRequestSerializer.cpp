/*
 * Builds URL requests from a method, a URL string and parameters, and keeps the default header
 * fields and request settings that every request takes. requestWithMethod creates the request and
 * copies the settings onto it. requestBySerializingRequest then adds the default headers and puts
 * the parameters either in the URL or in a form-encoded body. The sendable check runs last, so a
 * bad method or header fails the whole request. multipartFormRequestWithMethod reuses
 * requestWithMethod without parameters and sends them as form parts. Only the header fields and
 * the query style are archived and copied between instances.
 */
#include "netkit/NKHTTPRequestSerializer.h"

#include "netkit/NKLocalizedString.h"
#include "netkit/NKQueryStringPair.h"
#include "netkit/NKURLResponseSerialization.h"
#include "netkit/NKStreamingMultipartFormData.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSURLError.h"

namespace {
const char* const kHeadersKey = "mutableHTTPRequestHeaders";
const char* const kStyleKey = "queryStringSerializationStyle";
const char* const kAuthorization = "Authorization";
// Registers the class with the unarchiver under this name during static initialization; the bool
// exists only so the call runs.
const bool registeredNKHTTPRequestSerializer = (NSKeyedUnarchiver::registerClass<NKHTTPRequestSerializer>("NKHTTPRequestSerializer"), true);

// Maps the serializer's NSStringEncoding to an IANA charset name through CoreFoundation, for the
// Content-Type header.
std::string charsetName(NSStringEncoding encoding) {
    return CFStringConvertEncodingToIANACharSetName(CFStringConvertNSStringEncodingToEncoding(encoding));
}

// A request that cannot go out as its caller wrote it (NSURLRequestUnsendableReason). The
// description carries the reason, so that what a caller shows or logs names the method or field.
NSErrorPtr unsendableRequestError(const std::string& reason) {
    Value::Dictionary userInfo;
    userInfo[NSLocalizedFailureReasonErrorKey] = reason;
    userInfo[NSLocalizedDescriptionKey] = NKLocalizedString("The request cannot be sent as it was written") + ": " + reason;
    return NSError::errorWithDomain(NKNetworkingErrorDomain, NSURLErrorBadURL, std::move(userInfo));
}

// Unlike the other errors here, this one is in NSURLErrorDomain and carries the failing URL string
// under the standard key.
NSErrorPtr badURLError(const std::string& URLString) {
    Value::Dictionary userInfo;
    userInfo[NSURLErrorFailingURLStringErrorKey] = URLString;
    userInfo[NSLocalizedDescriptionKey] = "unsupported URL";
    return NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorBadURL, std::move(userInfo));
}
} // namespace

// Carries only a failure reason and no description key.
NSErrorPtr NKMissingRequestSerializerError() {
    Value::Dictionary userInfo;
    userInfo[NSLocalizedFailureReasonErrorKey] = NKLocalizedString("The manager has no request serializer");
    return NSError::errorWithDomain(NKNetworkingErrorDomain, NSURLErrorBadURL, std::move(userInfo));
}

NKHTTPRequestSerializer::NKHTTPRequestSerializer() {
    mutableHTTPRequestHeaders_["Accept-Language"] = NKDefaultAcceptLanguage();
    mutableHTTPRequestHeaders_["User-Agent"] = NKDefaultUserAgent();
}

// Delegates to the default constructor so the request settings get their defaults. It then clears
// the default headers, so the archive's headers replace them outright. Values that are not strings
// are dropped, and an archive without a header dictionary leaves no default headers at all.
NKHTTPRequestSerializer::NKHTTPRequestSerializer(const NSCoder& coder) : NKHTTPRequestSerializer() {
    Value headers = coder.decodeObjectForKey(kHeadersKey);
    mutableHTTPRequestHeaders_.clear();
    if (headers.isDictionary()) {
        for (const auto& [field, value] : headers.dictionary()) {
            if (value.isString()) mutableHTTPRequestHeaders_[field] = value.string();
        }
    }
    queryStringSerializationStyle_ = static_cast<unsigned long>(coder.decodeInt64ForKey(kStyleKey));
}

// Only the headers and the style are written. A decoded serializer therefore has the default
// encoding, settings and URI methods, and no query block.
void NKHTTPRequestSerializer::encodeWithCoder(NSCoder& coder) const {
    Value::Dictionary headers;
    for (const auto& [field, value] : mutableHTTPRequestHeaders_) headers[field] = value;
    coder.encodeObjectForKey(Value(std::move(headers)), kHeadersKey);
    coder.encodeInt64ForKey(static_cast<std::int64_t>(queryStringSerializationStyle_), kStyleKey);
}

std::shared_ptr<NKHTTPRequestSerializer> NKHTTPRequestSerializer::serializer() {
    return std::make_shared<NKHTTPRequestSerializer>();
}

void NKHTTPRequestSerializer::setValueForHTTPHeaderField(const std::string& value, const std::string& field) {
    if (value.empty()) {
        mutableHTTPRequestHeaders_.erase(field);
    } else {
        mutableHTTPRequestHeaders_[field] = value;
    }
}

void NKHTTPRequestSerializer::setAuthorizationHeaderFieldWithUsernamePassword(const std::string& username,
                                                                             const std::string& password) {
    // Example: "user" and "pass" give "Basic dXNlcjpwYXNz", the Base64 of "user:pass".
    setValueForHTTPHeaderField("Basic " + NKBase64EncodedStringFromString(username + ":" + password), kAuthorization);
}

void NKHTTPRequestSerializer::setAuthorizationHeaderFieldWithToken(const std::string& token) {
    // Example: the token "abc" gives the value Token token="abc".
    setValueForHTTPHeaderField("Token token=\"" + token + "\"", kAuthorization);
}

void NKHTTPRequestSerializer::clearAuthorizationHeader() { mutableHTTPRequestHeaders_.erase(kAuthorization); }

void NKHTTPRequestSerializer::setQueryStringSerializationWithStyle(unsigned long style) {
    queryStringSerializationStyle_ = style;
    // The block takes precedence over the style in requestBySerializingRequest, so it is cleared
    // here to let the new style take effect.
    queryStringSerialization_ = nullptr;
}

void NKHTTPRequestSerializer::setQueryStringSerializationWithBlock(QueryStringSerialization block) {
    queryStringSerialization_ = std::move(block);
}

NSURLRequestPtr NKHTTPRequestSerializer::requestWithMethod(const std::string& method, const std::string& URLString,
                                                           const Value& parameters, NSErrorPtr* error) {
    NSURLPtr url = NSURL::URLWithString(URLString);
    if (!url) {
        // A request without a URL can only fail later, and less clearly.
        if (error) *error = badURLError(URLString);
        return nullptr;
    }
    auto request = NSURLRequest::requestWithURL(url);
    request->setHTTPMethod(method);
    request->setAllowsCellularAccess(allowsCellularAccess_);
    request->setCachePolicy(cachePolicy_);
    request->setHTTPShouldHandleCookies(HTTPShouldHandleCookies_);
    request->setHTTPShouldUsePipelining(HTTPShouldUsePipelining_);
    request->setNetworkServiceType(networkServiceType_);
    request->setTimeoutInterval(timeoutInterval_);
    // error may already be set here by parameter serialization, and a null result from it is
    // passed on as is.
    NSURLRequestPtr serialized = requestBySerializingRequest(request, parameters, error);
    // The check runs on the serialized request, so default headers and the added Content-Type are
    // checked along with the caller's method. The caller gets a mutable copy.
    return serialized && sendable(*serialized, error) ? serialized->mutableCopy() : nullptr;
}

bool NKHTTPRequestSerializer::sendable(const NSURLRequest& request, NSErrorPtr* error) {
    // An empty reason means the request can be sent.
    std::string reason = NSURLRequestUnsendableReason(request);
    if (reason.empty()) return true;
    if (error) *error = unsendableRequestError(reason);
    return false;
}

NSURLRequestPtr NKHTTPRequestSerializer::requestWithDefaultHeaders(const NSURLRequestPtr& request) const {
    auto copy = request->mutableCopy();
    for (const auto& [field, value] : mutableHTTPRequestHeaders_) {
        // The test reads the original request, so a field that the request already sets keeps its
        // own value. A field set to an empty value counts as unset and takes the default.
        if (request->valueForHTTPHeaderField(field).empty()) copy->setValueForHTTPHeaderField(value, field);
    }
    return copy;
}

bool NKHTTPRequestSerializer::encodesParametersInURI(const NSURLRequestPtr& request) const {
    // The method is uppercased before the lookup, so "get" matches "GET". Entries in methodsInURI_
    // must therefore be uppercase to match anything.
    return methodsInURI_.count(NSString::uppercaseString(request->HTTPMethod())) > 0;
}

NSURLRequestPtr NKHTTPRequestSerializer::requestBySerializingRequest(const NSURLRequestPtr& request, const Value& parameters,
                                                                     NSErrorPtr* error) {
    // A null request gives null without setting error.
    if (!request) return nullptr;
    auto copy = requestWithDefaultHeaders(request);
    // Null parameters give a request with the headers only and no query or body.
    if (parameters.isNull()) return copy;
    std::optional<std::string> query;
    if (queryStringSerialization_) {
        query = queryStringSerialization_(request, parameters, error);
    } else if (queryStringSerializationStyle_ == NKHTTPRequestQueryStringDefaultStyle) {
        // A text the encoding cannot hold fails the request: its bytes in another encoding would
        // be sent under this one's name.
        query = NKQueryStringFromParametersWithEncoding(parameters, stringEncoding_, error);
        if (!query) return nullptr;
    }
    // Without a query there is nothing to put on the request.
    if (!query) return copy;
    if (encodesParametersInURI(request)) {
        // With no URL on the copy, the request comes back unchanged and the query is dropped.
        if (copy->URL()) {
            std::string absolute = copy->URL()->absoluteString();
            copy->setURL(NSURL::URLWithString(absolute + (copy->URL()->query() ? "&" : "?") + *query));
        }
        return copy;
    }
    // A Content-Type the caller already set is kept. Otherwise, with the default UTF-8 encoding,
    // this gives "application/x-www-form-urlencoded; charset=utf-8".
    if (copy->valueForHTTPHeaderField("Content-Type").empty()) {
        copy->setValueForHTTPHeaderField("application/x-www-form-urlencoded; charset=" + charsetName(stringEncoding_),
                                         "Content-Type");
    }
    auto body = NSString::dataUsingEncoding(*query, stringEncoding_);
    copy->setHTTPBody(std::make_shared<NSData>(body.value_or(std::vector<std::uint8_t>(query->begin(), query->end()))));
    return copy;
}

NSURLRequestPtr NKHTTPRequestSerializer::multipartFormRequestWithMethod(const std::string& method, const std::string& URLString,
                                                                        const Value& parameters,
                                                                        const std::function<void(NKMultipartFormData&)>& block,
                                                                        NSErrorPtr* error) {
    // The request is built without parameters, so no query or form body is added here. The
    // parameters become parts below instead.
    NSURLRequestPtr request = requestWithMethod(method, URLString, Value(), error);
    if (!request) return nullptr;
    auto form = std::make_shared<NKStreamingMultipartFormData>(request, NSUTF8StringEncoding);
    if (!parameters.isNull()) {
        // Nested parameters are flattened into bracketed fields. For example, {"a":{"b":1}} gives
        // the field "a[b]" with value 1. A container nested too deep fails the request with the
        // error set.
        auto pairs = NKQueryStringPairsFromKeyAndValue(Value(), parameters, error);
        if (!pairs) return nullptr;
        for (const auto& pair : *pairs) {
            NSDataPtr data;
            // Raw data and NSData objects become the part as they are. A null value becomes an
            // empty part. Any other value is sent as its query-string text in stringEncoding_.
            if (pair.value().isData()) {
                data = std::make_shared<NSData>(pair.value().data());
            } else if (auto object = pair.value().objectAs<NSData>()) {
                data = object;
            } else if (pair.value().isNull()) {
                data = NSData::data();
            } else {
                auto bytes = NSString::dataUsingEncoding(NKQueryStringDescription(pair.value()), stringEncoding_);
                if (!bytes) {
                    if (error) *error = NKUnencodableParameterError(NKQueryStringDescription(pair.field()), stringEncoding_);
                    return nullptr;
                }
                data = std::make_shared<NSData>(std::move(*bytes));
            }
            if (data) form->appendPartWithFormData(data, NKQueryStringDescription(pair.field()));
        }
    }
    // The block runs after the parameter parts are appended, so its parts come after them in the
    // body.
    if (block) block(*form);
    // The request's own method and headers were checked as it was made; the parts' header lines
    // (a caller's appendPartWithHeaders, a MIME type) go out as written or not at all too.
    for (const auto& part : form->bodyStream()->HTTPBodyParts()) {
        for (const auto& [field, value] : part->headers()) {
            if (NSHTTPIsToken(field) && NSHTTPIsFieldValue(value)) continue;
            if (error) {
                *error = unsendableRequestError(NSHTTPIsToken(field)
                                                    ? "The value of the body part's header field \"" + field + "\" holds CR, LF or NUL."
                                                    : "The body part's header field name \"" + NSHTTPPrintableText(field) +
                                                          "\" is not an HTTP token.");
            }
            return nullptr;
        }
    }
    return form->requestByFinalizingMultipartFormData();
}

// Subclasses override this so that copy() returns an instance of their own class.
std::shared_ptr<NKHTTPRequestSerializer> NKHTTPRequestSerializer::makeEmpty() const {
    return std::make_shared<NKHTTPRequestSerializer>();
}

// The encoding, request settings and URI methods are not carried over. The copy keeps the values
// that makeEmpty gives it.
std::shared_ptr<NKHTTPRequestSerializer> NKHTTPRequestSerializer::copy() const {
    auto copy = makeEmpty();
    copy->mutableHTTPRequestHeaders_ = mutableHTTPRequestHeaders_;
    copy->queryStringSerializationStyle_ = queryStringSerializationStyle_;
    copy->queryStringSerialization_ = queryStringSerialization_;
    return copy;
}

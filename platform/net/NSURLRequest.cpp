/*
 * Implements the request object: building it from a URL or from a keyed archive, archiving it
 * back, copying it, editing its header fields and keeping a data body and a body stream from both
 * being set. The coder constructor and encodeWithCoder use the same keys, so an archived request
 * reads back with its URL, method, cache policy, timeout, cookie flag, string header values and
 * data body. The body stream, cellular, pipelining, service-type and maximum-body-length settings
 * are not written. NSURLRequestUnsendableReason checks the method and header fields before
 * sending, quoting bad text through NSHTTPPrintableText.
 */
#include "platform/net/NSURLRequest.h"

#include "platform/foundation/NSStream.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSString.h"

#include <cstdio>

namespace {
// The comma expression runs registerClass during static initialization and yields true, so a
// namespace-scope constant can trigger it; archives naming "NSURLRequest" then decode through the
// coder constructor.
const bool registeredNSURLRequest = (NSKeyedUnarchiver::registerClass<NSURLRequest>("NSURLRequest"), true);
} // namespace

NSURLRequest::NSURLRequest(NSURLPtr url, NSURLRequestCachePolicy cachePolicy, NSTimeInterval timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeout_(timeoutInterval) {}

// Absent keys fall back to defaults: no "timeoutInterval" gives NSURLRequestDefaultTimeoutInterval
// (60 seconds), and no "HTTPShouldHandleCookies" gives true, matching a freshly built request.
NSURLRequest::NSURLRequest(const NSCoder& coder)
    : url_(NSURL::URLWithString(coder.decodeObjectForKey("URL").stringValue())),
      cachePolicy_(static_cast<NSURLRequestCachePolicy>(coder.decodeInt64ForKey("cachePolicy"))),
      timeout_(coder.containsValueForKey("timeoutInterval") ? coder.decodeDoubleForKey("timeoutInterval")
                                                            : NSURLRequestDefaultTimeoutInterval),
      handleCookies_(!coder.containsValueForKey("HTTPShouldHandleCookies") || coder.decodeBoolForKey("HTTPShouldHandleCookies")) {
    Value method = coder.decodeObjectForKey("HTTPMethod");
    // encodeWithCoder always writes "HTTPMethod", even when empty; an empty or non-string value
    // here leaves the member default "GET".
    if (method.isString() && !method.string().empty()) method_ = method.string();
    Value headers = coder.decodeObjectForKey("allHTTPHeaderFields");
    if (headers.isDictionary()) {
        for (const auto& [name, value] : headers.dictionary()) {
            // Only string values are kept; any other kind of value under a header name is dropped,
            // not converted.
            if (value.isString()) headers_[name] = value.string();
        }
    }
    Value body = coder.decodeObjectForKey("HTTPBody");
    if (body.isData()) body_ = std::make_shared<NSData>(body.data());
}

void NSURLRequest::encodeWithCoder(NSCoder& coder) const {
    // A request without a URL writes no "URL" key at all.
    if (url_) coder.encodeObjectForKey(url_->absoluteString(), "URL");
    coder.encodeObjectForKey(method_, "HTTPMethod");
    coder.encodeInt64ForKey(static_cast<std::int64_t>(cachePolicy_), "cachePolicy");
    coder.encodeDoubleForKey(timeout_, "timeoutInterval");
    coder.encodeBoolForKey(handleCookies_, "HTTPShouldHandleCookies");
    Value::Dictionary headers;
    for (const auto& [name, value] : headers_) headers[name] = value;
    coder.encodeObjectForKey(Value(headers), "allHTTPHeaderFields");
    if (body_) coder.encodeObjectForKey(Value(body_->vector()), "HTTPBody");
}

NSURLRequestPtr NSURLRequest::requestWithURL(const NSURLPtr& url) { return std::make_shared<NSURLRequest>(url); }

NSURLRequestPtr NSURLRequest::requestWithURL(const NSURLPtr& url, NSURLRequestCachePolicy cachePolicy, NSTimeInterval timeout) {
    return std::make_shared<NSURLRequest>(url, cachePolicy, timeout);
}

// Header fields are copied as a map, but body_ and bodyStream_ copy only the shared pointers, so
// the copy and the original refer to the same NSData and the same stream object.
NSURLRequestPtr NSURLRequest::mutableCopy() const {
    auto copy = std::make_shared<NSURLRequest>(url_, cachePolicy_, timeout_);
    copy->method_ = method_;
    copy->handleCookies_ = handleCookies_;
    copy->allowsCellularAccess_ = allowsCellularAccess_;
    copy->usePipelining_ = usePipelining_;
    copy->networkServiceType_ = networkServiceType_;
    copy->headers_ = headers_;
    copy->body_ = body_;
    copy->bodyStream_ = bodyStream_;
    copy->maximumBodyLength_ = maximumBodyLength_;
    return copy;
}

std::string NSURLRequest::valueForHTTPHeaderField(const std::string& field) const {
    auto it = headers_.find(field);
    return it == headers_.end() ? std::string() : it->second;
}

void NSURLRequest::setValueForHTTPHeaderField(const std::string& value, const std::string& field) {
    if (value.empty()) {
        headers_.erase(field);
        return;
    }
    auto it = headers_.find(field);
    if (it == headers_.end()) {
        headers_.emplace(field, value);
    } else {
        it->second = value;
    }
}

// With "Accept: text/html", adding "application/json" gives "text/html,application/json". Unlike
// the setter, an empty value is stored or appended (a trailing comma), never treated as a removal.
void NSURLRequest::addValueForHTTPHeaderField(const std::string& value, const std::string& field) {
    auto it = headers_.find(field);
    if (it == headers_.end()) {
        headers_.emplace(field, value);
    } else {
        it->second += "," + value;
    }
}

void NSURLRequest::setHTTPBody(NSDataPtr body) {
    body_ = std::move(body);
    // Only a non-null body clears the stream; passing null clears just the body and leaves any
    // stream in place.
    if (body_) bodyStream_.reset();
}

void NSURLRequest::setHTTPBodyStream(std::shared_ptr<NSInputStream> stream) {
    bodyStream_ = std::move(stream);
    // Likewise, only a non-null stream clears the data body.
    if (bodyStream_) body_.reset();
}

std::string NSURLRequest::description() const {
    return NSString::stringWithFormat("<%@: %p> { URL: %@ }", className(), static_cast<const void*>(this),
                                      url_ ? url_->absoluteString() : std::string("(null)"));
}

// Each byte is handled on its own: "A\r\n" becomes "A\\r\\n", and a byte such as 0xC3 becomes
// "\xC3". The five-byte buffer fits the four escape characters plus the terminator.
std::string NSHTTPPrintableText(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Checks the method, then each header field in the map's order, and returns the first problem
// found.
std::string NSURLRequestUnsendableReason(const NSURLRequest& request) {
    if (!NSHTTPIsToken(request.HTTPMethod())) {
        return "The request's method \"" + NSHTTPPrintableText(request.HTTPMethod()) + "\" is not an HTTP token.";
    }
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (!NSHTTPIsToken(name)) {
            return "The request's header field name \"" + NSHTTPPrintableText(name) + "\" is not an HTTP token.";
        }
        if (!NSHTTPIsFieldValue(value)) {
            // By this point the name has already passed the token check, so it is quoted as it is,
            // without escaping.
            return "The value of the request's header field \"" + name + "\" holds CR, LF or NUL.";
        }
    }
    // An empty string is the only answer meaning the request may be sent.
    return {};
}

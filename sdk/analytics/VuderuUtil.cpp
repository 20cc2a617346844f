// VuderuUtil's toolbox: the log level and exception reporting, the system version, hashes and
// hex, percent escapes, URL parameters, byte search, integer conversions and UUIDs. The other
// jobs of the class sit in VuderuUtil+Aspect.cpp files beside this one.

#include "sdk/analytics/VuderuUtil.h"

#include "platform/foundation/NSString.h"
#include "platform/security/CommonDigest.h"
#include "platform/uikit/UIDevice.h"
#include "sdk/analytics/VuderuLog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <sys/random.h>

namespace {

// Read and written from any thread without a lock; the atomic keeps each load and store whole.
std::atomic<int> gLogLevel{1};
// Off by default, so every handleException overload returns before logging anything until
// setShowErrorInLogEnabled(true).
std::atomic<bool> gShowErrorInLog{false};

// A function-local static is built on its first call, so the mutex exists before any caller uses
// it, whatever order statics are set up in.
std::mutex& systemVersionLock() {
    static std::mutex lock;
    return lock;
}
// Zero means not read yet and is guarded by systemVersionLock(); a version that parses to 0 is
// therefore read again on every call.
int gSystemVersion = 0;

const char* const kExceptionLogDashes = "Vuderu: -----------------------------------------";

} // namespace

void VuderuUtil::setLogLevel(int level) { gLogLevel = level; }
int VuderuUtil::logLevel() { return gLogLevel; }
void VuderuUtil::setShowErrorInLogEnabled(bool enabled) { gShowErrorInLog = enabled; }

// The other overloads end here or in the NSError one: std::exception hands NSExceptions to this
// one, and Value hands NSErrors on.
void VuderuUtil::handleException(const NSException& exception) {
    if (!gShowErrorInLog) return;
    VuderuLog("Vuderu: Caught Exception in Vuderu Analytics Code");
    VuderuLog(kExceptionLogDashes);
    VuderuLog("Vuderu: Name:%@ Reason:%@", exception.name(), exception.reason());
    // An exception keeps no user info unless it was made with some: none is a nil dictionary.
    VuderuLog("Vuderu: %@", exception.userInfo().empty() ? Value() : Value(exception.userInfo()));
}

void VuderuUtil::handleException(const NSError& error) {
    if (!gShowErrorInLog) return;
    VuderuLog("Vuderu: Caught Error in Vuderu Analytics Code");
    VuderuLog(kExceptionLogDashes);
    VuderuLog("Vuderu: Code:%ld Domain:%@", error.code(), error.domain());
    VuderuLog("Vuderu: %@", Value(error.userInfo()));
}

void VuderuUtil::handleException(const std::exception& exception) {
    // Tested before the flag, since the NSException overload checks the flag itself.
    if (auto ns = dynamic_cast<const NSException*>(&exception)) return handleException(*ns);
    if (!gShowErrorInLog) return;
    VuderuLog("Vuderu: Caught Error in Vuderu Analytics Code");
    VuderuLog("Vuderu: %@", exception.what());
}

void VuderuUtil::handleException(const Value& object) {
    if (auto error = object.objectAs<NSError>()) return handleException(*error);
    if (!gShowErrorInLog) return;
    VuderuLog("Vuderu: Caught Error in Vuderu Analytics Code");
    VuderuLog("Vuderu: %@", object);
}

// A null pointer logs nothing; anything thrown that is not a std::exception is logged as the
// string "unknown exception".
void VuderuUtil::handleException(const std::exception_ptr& caught) {
    if (!caught) return;
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        handleException(e);
    } catch (...) {
        handleException(Value("unknown exception"));
    }
}

// Only the first three dot-separated parts count, weighted 10000, 100 and 1, and missing parts
// count as 0: "10.3.1" gives 100301 and "9.0" gives 90000.
int VuderuUtil::systemVersionAsInteger(std::string_view version) {
    static constexpr std::int64_t kWeights[] = {10000, 100, 1};
    auto parts = NSString::componentsSeparatedByString(version, ".");
    std::int64_t total = 0;
    for (std::size_t i = 0; i < parts.size() && i < std::size(kWeights); ++i) {
        total += static_cast<std::int64_t>(NSString::intValue(parts[i])) * kWeights[i];
    }
    // The sum is built in 64 bits and clamped, so very large parts give INT_MAX instead of
    // wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(total, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int VuderuUtil::getSystemVersionAsAnInteger() {
    std::lock_guard<std::mutex> guard(systemVersionLock());
    // Read from the device once and then cached; forgetSystemVersion() zeroes the cache so the
    // next call reads it again.
    if (gSystemVersion == 0) gSystemVersion = systemVersionAsInteger(UIDevice::currentDevice()->systemVersion());
    return gSystemVersion;
}

void VuderuUtil::forgetSystemVersion() {
    std::lock_guard<std::mutex> guard(systemVersionLock());
    gSystemVersion = 0;
}

NSDataPtr VuderuUtil::hashData(const NSData& data) {
    unsigned char digest[CC_SHA1_DIGEST_LENGTH];
    // The length goes to CC_SHA1 as 32 bits, capped at UINT32_MAX by uint32FromNSUInteger; the
    // result is the 20-byte digest.
    CC_SHA1(data.bytes(), uint32FromNSUInteger(data.length()), digest);
    return NSData::dataWithBytes(digest, sizeof digest);
}

std::string VuderuUtil::md5String(std::string_view string) {
    // The digest covers the bytes up to the first zero byte, as a C string would hold them.
    std::string_view bytes = string.substr(0, string.find('\0'));
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5(bytes.data(), uint32FromNSUInteger(bytes.size()), digest);
    // The 16-byte digest becomes 32 lowercase hex characters.
    return hashDataToHexString(digest, sizeof digest);
}

std::string VuderuUtil::hashDataToHexString(const void* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    auto p = static_cast<const std::uint8_t*>(bytes);
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High nibble first, so byte 0xA5 gives "a5".
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 0xF];
    }
    return out;
}

std::string VuderuUtil::encodeToPercentEscapeString(std::string_view string) {
    // Letters, digits and "-._~" pass through as they are; every other byte is percent-escaped.
    return NSString::stringByAddingPercentEncoding(string, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
               c == '~';
    });
}

std::optional<std::string> VuderuUtil::decodeFromPercentEscapeString(std::string_view string) {
    return NSString::stringByRemovingPercentEncoding(string);
}

// Splits at the first '?': "path?a=1&b" gives header "path", kv string "a=1&b" and {a:"1", b:""}.
// With no '?', the header is the whole input, the kv string is reset and nullopt is returned.
std::optional<std::map<std::string, std::string>> VuderuUtil::createParamKeysDictFromUrlParams(
    std::string_view params, std::string* paramsHeader, std::optional<std::string>* paramsKVString) {
    auto question = params.find('?');
    if (question == std::string_view::npos) {
        if (paramsHeader) *paramsHeader = std::string(params);
        if (paramsKVString) paramsKVString->reset();
        return std::nullopt;
    }
    std::string_view after = params.substr(question + 1);
    if (paramsHeader) *paramsHeader = std::string(params.substr(0, question));
    if (paramsKVString) *paramsKVString = std::string(after);
    std::map<std::string, std::string> dict;
    for (const std::string& item : NSString::componentsSeparatedByString(after, "&")) {
        auto parts = NSString::componentsSeparatedByString(item, "=");
        // A repeated key keeps its last value, and "a=1=2" keeps only "1", since parts[1] is the
        // text between the first two '='.
        dict[parts[0]] = parts.size() > 1 ? parts[1] : std::string();
    }
    return dict;
}

VuderuRange VuderuUtil::vuderuRangeOfData(const NSData* needle, const NSData* haystack) {
    // A null or empty needle, or one longer than the haystack, gives the empty range, as does no
    // match; otherwise the first match's offset and length, so "cd" in "abcd" gives {2, 2}.
    if (!needle || !haystack || needle->length() == 0 || needle->length() > haystack->length()) return {};
    auto begin = haystack->bytes();
    auto end = begin + haystack->length();
    auto found = std::search(begin, end, needle->bytes(), needle->bytes() + needle->length());
    if (found == end) return {};
    return {static_cast<std::size_t>(found - begin), needle->length()};
}

std::uint32_t VuderuUtil::uint32FromNSUInteger(std::uint64_t value) {
    // Saturates instead of wrapping: any value above 4294967295 becomes 4294967295.
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                               : static_cast<std::uint32_t>(value);
}

std::int32_t VuderuUtil::int32FromNSInteger(std::int64_t value) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t VuderuUtil::int32FromDouble(double value) {
    if (std::isnan(value)) return 0;
    // NaN gives 0 and out-of-range values saturate; the rest truncate toward zero, so 3.9 gives 3
    // and -3.9 gives -3.
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int64_t VuderuUtil::int64FromDouble(double value) {
    if (std::isnan(value)) return 0;
    // 9223372036854775807.0 rounds to 2^63 as a double, so this catches every value whose cast
    // would overflow.
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string VuderuUtil::generateCFUUID() {
    std::uint8_t b[16];
    std::size_t got = 0;
    // Loops until all 16 bytes are filled: short reads add what they got, and a call returning 0
    // or -1 adds nothing and is tried again.
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4: random
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string hex = NSString::uppercaseString(hashDataToHexString(b, sizeof b));
    // The 32 uppercase hex characters are grouped 8-4-4-4-12 with dashes, 36 characters in all.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20);
}

// "ID" before the 36-character UUID, 38 characters in all.
std::string VuderuUtil::generateCFUUIDBasedUID() { return "ID" + generateCFUUID(); }

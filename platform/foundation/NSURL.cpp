/*
 * Parses URL text into scheme, authority pieces, path, query and fragment, resolves a reference
 * against a base, and composes text back from the parts. URLWithString first checks every
 * character, then parses, then resolves against the base's already-resolved parts. The URL keeps
 * the text as given, the base as an absolute URL, and the resolved parts. Accessors read the
 * resolved parts, decoding percent escapes for host, user, password and path. Equality and hashing
 * both use the composed absolute string, so the two agree.
 */
#include "platform/foundation/NSURL.h"

#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/NSString.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace {

// The unreserved and reserved characters of RFC 3986. '%' is absent because validText checks
// escapes on their own.
bool allowedInURL(unsigned char c) {
    return std::isalnum(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool validText(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // An escape needs two hex digits after it: for "a%2", i is 1 and i + 2 equals the
            // size, so the text is rejected. "a%20" passes.
            if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                return false;
            }
            // Skips the two digits; the loop's ++i then moves past the last one.
            i += 2;
            continue;
        }
        // Any other byte, such as a space or a non-ASCII byte, rejects the whole string.
        if (!allowedInURL(c)) return false;
    }
    return true;
}

// Splits a reference into its parts (RFC 3986, appendix B). `relative` tells whether it had
// no scheme.
NSURL::Parts parse(const std::string& s) {
    NSURL::Parts p;
    std::size_t i = 0;
    std::size_t colon = s.find(':');
    std::size_t firstDelimiter = s.find_first_of("/?#");
    // A scheme is only taken when the first colon comes after a leading letter and before any '/',
    // '?' or '#'. So "mailto:x" has a scheme and "a/b:c" does not.
    if (colon != std::string::npos && colon > 0 && (firstDelimiter == std::string::npos || colon < firstDelimiter) &&
        std::isalpha(static_cast<unsigned char>(s[0]))) {
        bool ok = true;
        for (std::size_t k = 0; k < colon; ++k) {
            char c = s[k];
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) ok = false;
        }
        // With a bad character before the colon, such as "a_b:c", there is no scheme and the colon
        // stays in the path.
        if (ok) {
            p.schemeAsWritten = s.substr(0, colon);
            // The lowercase form is used for comparisons; the written form is kept for compose.
            p.scheme = NSString::lowercaseString(p.schemeAsWritten);
            i = colon + 1;
        }
    }
    if (s.compare(i, 2, "//") == 0) {
        p.hasAuthority = true;
        std::size_t end = s.find_first_of("/?#", i + 2);
        std::string authority = s.substr(i + 2, (end == std::string::npos ? s.size() : end) - (i + 2));
        i = end == std::string::npos ? s.size() : end;
        // The last '@' ends the user info, so in "a@b@h" the user info is "a@b". Within it, the
        // first ':' splits user from password.
        if (auto at = authority.rfind('@'); at != std::string::npos) {
            std::string userInfo = authority.substr(0, at);
            authority.erase(0, at + 1);
            auto c = userInfo.find(':');
            p.user = userInfo.substr(0, c);
            if (c != std::string::npos) p.password = userInfo.substr(c + 1);
        }
        std::size_t portColon = std::string::npos;
        // In a bracketed host only a colon right after ']' starts a port. "[::1]:8080" gives host
        // "[::1]" and port 8080.
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':') portColon = close + 1;
        } else {
            portColon = authority.rfind(':');
        }
        if (portColon != std::string::npos) {
            std::string portText = authority.substr(portColon + 1);
            // The colon and its text leave the host even when they are no valid port. "h:abc"
            // gives host "h" and no port. At most five digits keep stoi from overflowing.
            authority.erase(portColon);
            if (!portText.empty()) {
                bool digits = portText.size() <= 5;
                for (char c : portText) digits = digits && std::isdigit(static_cast<unsigned char>(c));
                if (digits) p.port = std::stoi(portText);
            }
        }
        p.host = authority;
    }
    // The path ends at the first '?' or '#'. A bare "?" or "#" still gives a present, empty query
    // or fragment.
    std::size_t pathEnd = s.find_first_of("?#", i);
    p.path = s.substr(i, (pathEnd == std::string::npos ? s.size() : pathEnd) - i);
    i = pathEnd == std::string::npos ? s.size() : pathEnd;
    if (i < s.size() && s[i] == '?') {
        std::size_t end = s.find('#', i);
        p.query = s.substr(i + 1, (end == std::string::npos ? s.size() : end) - i - 1);
        i = end == std::string::npos ? s.size() : end;
    }
    if (i < s.size() && s[i] == '#') p.fragment = s.substr(i + 1);
    return p;
}

// One pass over the path: each segment is looked at once, and the output only grows at its end
// or gives up its last segment, so a path of many segments costs its length.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    // Erases from the last '/', so "/a/b" becomes "/a". Without a slash, the output is emptied.
    auto dropLastSegment = [&output] {
        auto slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.starts_with("../")) input.remove_prefix(3);
        else if (input.starts_with("./")) input.remove_prefix(2);
        else if (input.starts_with("/./")) input.remove_prefix(2);
        else if (input == "/.") input = "/";
        else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") input = {};
        else {
            // A segment is copied with its leading slash, up to the next one. Trace for
            // "/a/b/../c/./d": output goes "/a", "/a/b", back to "/a", then "/a/c", and ends as
            // "/a/c/d".
            std::size_t start = input[0] == '/' ? 1 : 0;
            std::size_t next = std::min(input.find('/', start), input.size());
            output.append(input.substr(0, next));
            input.remove_prefix(next);
        }
    }
    return output;
}

// A reference with its own scheme stands alone. Otherwise the authority, path and query come from
// the reference or the base as RFC 3986 section 5.2.2 lays out.
NSURL::Parts resolve(const NSURL::Parts& r, const NSURL::Parts& base) {
    NSURL::Parts t;
    if (!r.scheme.empty()) {
        t = r;
        t.path = removeDotSegments(r.path);
        return t;
    }
    if (r.hasAuthority) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        t.hasAuthority = base.hasAuthority;
        t.user = base.user;
        t.password = base.password;
        t.host = base.host;
        t.port = base.port;
        if (r.path.empty()) {
            t.path = base.path;
            t.query = r.query ? r.query : base.query;
        } else {
            if (r.path[0] == '/') {
                t.path = removeDotSegments(r.path);
            } else {
                std::string merged;
                // The reference replaces the base's last segment: "../c" against "/a/b/d" merges
                // to "/a/b/../c", which becomes "/a/c".
                if (base.hasAuthority && base.path.empty()) merged = "/" + r.path;
                else {
                    auto slash = base.path.rfind('/');
                    merged = (slash == std::string::npos ? "" : base.path.substr(0, slash + 1)) + r.path;
                }
                t.path = removeDotSegments(merged);
            }
            t.query = r.query;
        }
    }
    // Every case that reaches here had no scheme of its own, so it takes the base's.
    t.scheme = base.scheme;
    t.schemeAsWritten = base.schemeAsWritten;
    t.fragment = r.fragment;
    return t;
}

} // namespace

std::string NSURL::Parts::compose() const {
    std::string out;
    // Using the written scheme keeps its case as it was given.
    if (!scheme.empty()) out += (schemeAsWritten.empty() ? scheme : schemeAsWritten) + ":";
    if (hasAuthority) {
        out += "//";
        if (!user.empty() || !password.empty()) out += user + (password.empty() ? "" : ":" + password) + "@";
        out += host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

NSURL::NSURL(std::string text, NSURLPtr base, Parts resolved) : text_(std::move(text)), base_(std::move(base)), parts_(std::move(resolved)) {}

NSURLPtr NSURL::URLWithString(const std::string& string) { return URLWithString(string, nullptr); }

NSURLPtr NSURL::URLWithString(const std::string& string, const NSURLPtr& baseURL) {
    // Nothing is escaped here, so text with a space gives nil rather than a URL.
    if (!validText(string)) return nullptr;
    Parts parts = parse(string);
    if (baseURL) parts = resolve(parts, baseURL->parts_);
    // An empty string is rejected without a base. With a base it resolves to the base's path and
    // query.
    if (!baseURL && parts.scheme.empty() && string.empty()) return nullptr;
    // The base is stored as an absolute URL, so a base never holds a chain of further bases.
    return std::make_shared<NSURL>(string, baseURL ? baseURL->absoluteURL() : nullptr, std::move(parts));
}

// Escapes instead of rejecting: each disallowed byte becomes an uppercase %XX, so a space becomes
// "%20". A '%' is kept even without hex digits after it. The length is checked before each append,
// so the result never passes kMaxNavigationLength.
std::optional<std::string> NSURL::navigationText(std::string_view reference) {
    static const char* const kHex = "0123456789ABCDEF";
    if (reference.size() > kMaxNavigationLength) return std::nullopt;
    std::string text;
    text.reserve(reference.size());
    for (unsigned char c : reference) {
        const bool kept = c == '%' || allowedInURL(c);
        if (text.size() + (kept ? 1 : 3) > kMaxNavigationLength) return std::nullopt;
        if (kept) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return text;
}

NSURLPtr NSURL::URLWithNavigationText(std::string_view string) {
    auto text = navigationText(string);
    if (!text) return nullptr;
    Parts parts = parse(*text);
    // Only text with a scheme is taken.
    if (parts.scheme.empty()) return nullptr;
    return std::make_shared<NSURL>(std::move(*text), nullptr, std::move(parts));
}

NSURLPtr NSURL::fileURLWithPath(const std::string& path) {
    struct stat st{};
    bool isDirectory = ::stat(DeviceRoot::hostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return fileURLWithPath(path, isDirectory);
}

NSURLPtr NSURL::fileURLWithPath(const std::string& path, bool isDirectory) {
    // A relative path is put under "/", not under a working directory: "a/b" becomes "/a/b".
    std::string p = path.empty() || path[0] != '/' ? NSString::stringByAppendingPathComponent("/", path) : path;
    // The trailing slash marks a directory, so resolving against it keeps its last segment.
    if (isDirectory && (p.empty() || p.back() != '/')) p += '/';
    // Escaping lets characters such as spaces pass validText in URLWithString.
    std::string escaped = NSString::stringByAddingPercentEncoding(p, NSString::URLPathAllowed);
    return URLWithString("file://" + escaped);
}

std::string NSURL::absoluteString() const { return parts_.compose(); }

NSURLPtr NSURL::absoluteURL() const {
    if (!base_) return std::const_pointer_cast<NSURL>(self<NSURL>());
    return std::make_shared<NSURL>(absoluteString(), nullptr, parts_);
}

std::string NSURL::scheme() const { return parts_.scheme; }
std::string NSURL::host() const {
    std::string h = parts_.host;
    // The brackets of an IPv6 host are dropped. When decoding fails, the raw text is returned.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return NSString::stringByRemovingPercentEncoding(h).value_or(h);
}
std::optional<int> NSURL::port() const { return parts_.port; }
std::string NSURL::user() const { return NSString::stringByRemovingPercentEncoding(parts_.user).value_or(parts_.user); }
std::string NSURL::password() const { return NSString::stringByRemovingPercentEncoding(parts_.password).value_or(parts_.password); }

std::string NSURL::path() const {
    std::string p = NSString::stringByRemovingPercentEncoding(parts_.path).value_or(parts_.path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::optional<std::string> NSURL::query() const { return parts_.query; }
std::optional<std::string> NSURL::fragment() const { return parts_.fragment; }

std::string NSURL::resourceSpecifier() const {
    std::string all = absoluteString();
    // Lowercasing keeps the scheme's length, so this cuts exactly "scheme:" from the written form.
    return parts_.scheme.empty() ? all : all.substr(parts_.scheme.size() + 1);
}

std::string NSURL::lastPathComponent() const { return NSString::lastPathComponent(path()); }
std::string NSURL::pathExtension() const { return NSString::pathExtension(path()); }
std::vector<std::string> NSURL::pathComponents() const { return NSString::pathComponents(path()); }
bool NSURL::isFileURL() const { return parts_.scheme == "file"; }

NSURLPtr NSURL::URLByAppendingPathComponent(const std::string& component) const {
    Parts p = parts_;
    std::string escaped = NSString::stringByAddingPercentEncoding(component, NSString::URLPathAllowed);
    // The query and fragment are kept. The component is escaped, so "a b" is appended as "a%20b".
    if (p.path.empty() || p.path.back() != '/') p.path += '/';
    p.path += escaped;
    return std::make_shared<NSURL>(p.compose(), nullptr, p);
}

NSURLPtr NSURL::URLByDeletingLastPathComponent() const {
    Parts p = parts_;
    std::string path = p.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    p.path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    p.query.reset();
    p.fragment.reset();
    return std::make_shared<NSURL>(p.compose(), nullptr, p);
}

std::string NSURL::description() const { return base_ ? text_ + " -- " + base_->absoluteString() : text_; }

// URLs written differently but resolving to the same parts compare equal.
bool NSURL::isEqual(const NSObject* other) const {
    auto u = dynamic_cast<const NSURL*>(other);
    return u && u->absoluteString() == absoluteString();
}

std::size_t NSURL::hash() const { return static_cast<std::size_t>(NSString::hash(absoluteString())); }

#pragma once
// HTTP header fields: names compare without regard to case, as on the wire; a field keeps the
// spelling it was first set with.

#include <map>
#include <string>
#include <string_view>
#include <strings.h>

struct NSCaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

using NSHTTPHeaderFields = std::map<std::string, std::string, NSCaseInsensitiveLess>;

// An HTTP token (a method, a header field name): one or more letters, digits and
// "!#$%&'*+-.^_`|~". Anything else could end the name early or start a line of its own.
inline bool NSHTTPIsToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    return true;
}

// A header field value that stays one value on the wire: no CR, LF or NUL, which would end the
// line (and start a header or a request of the text's own) or cut it short.
inline bool NSHTTPIsFieldValue(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

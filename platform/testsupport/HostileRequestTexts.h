// Texts a caller may put into a request that would write lines of their own on the wire: a second
// header, a forged request line, a value cut short. Every client of the URL loader is tried with
// the same table and must refuse each one before anything reaches the server.
#pragma once

#include "platform/net/NSURLRequest.h"

#include <string>
#include <vector>

namespace hostile_request_texts {

enum class Place {
    HeaderValue,  // the value of "X-Hostile"
    HeaderName,   // a field name, with the value "1"
    Method,
    Token,        // an authorization token, sent as Token token="…"
};

struct Text {
    const char* label;
    Place place;
    std::string text;
};

inline const std::vector<Text>& all() {
    static const std::vector<Text> texts = {
        {"CRLF in a value adds a header", Place::HeaderValue, "v\r\nInjected: 1"},
        {"a bare LF in a value", Place::HeaderValue, "v\nInjected: 1"},
        {"a bare CR in a value", Place::HeaderValue, "v\rInjected: 1"},
        {"NUL in a value", Place::HeaderValue, std::string("v\0Injected: 1", 13)},
        {"CRLF in a name", Place::HeaderName, "X-A: 1\r\nInjected"},
        {"a blank in a name", Place::HeaderName, "X A"},
        {"a colon in a name", Place::HeaderName, "X-A:"},
        {"an empty name", Place::HeaderName, ""},
        {"a method that forges the request line", Place::Method, "GET /evil HTTP/1.1\r\nInjected3: 1\r\nX:"},
        {"a blank in the method", Place::Method, "GET /evil"},
        {"NUL in the method", Place::Method, std::string("GET\0", 4)},
        {"CRLF in a token", Place::Token, "abc\"\r\nInjected2: 1"},
        {"NUL in a token", Place::Token, std::string("abc\0def", 7)},
    };
    return texts;
}

// The header a text stands for in its place (none for a method).
inline std::pair<std::string, std::string> header(const Text& text) {
    switch (text.place) {
    case Place::HeaderValue: return {"X-Hostile", text.text};
    case Place::HeaderName: return {text.text, "1"};
    case Place::Token: return {"Authorization", "Token token=\"" + text.text + "\""};
    case Place::Method: break;
    }
    return {};
}

// Puts the text where it belongs on a request.
inline void apply(NSURLRequest& request, const Text& text) {
    if (text.place == Place::Method) {
        request.setHTTPMethod(text.text);
        return;
    }
    auto [name, value] = header(text);
    NSHTTPHeaderFields fields = request.allHTTPHeaderFields();
    fields[name] = value;
    request.setAllHTTPHeaderFields(std::move(fields));
}

} // namespace hostile_request_texts

// Every reader netkit hands an answer to builds within a bound of its own, whatever the answer's
// size: a large or hostile body is refused with the reader's error (or read whole when it is
// cheap to hold), and what the process holds at its peak meanwhile stays within the bound.

#include "netkit/NKImageResponseSerializer.h"
#include "netkit/NKJSONResponseSerializer.h"
#include "netkit/NKPropertyListResponseSerializer.h"
#include "netkit/NKXMLParserResponseSerializer.h"
#include "platform/foundation/NSXMLParser.h"
#include "platform/foundation/ParsedDocumentBound.h"
#include "platform/net/NSHTTPURLResponse.h"
#include "platform/testsupport/PeakResident.h"
#include "platform/testsupport/TestImages.h"
#include "platform/uikit/UIImage.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr std::size_t kAnswerMegabytes = 20;
constexpr std::size_t kAnswerBytes = kAnswerMegabytes << 20;
// An answer of ordinary records this long is read whole.
constexpr std::size_t kOrdinaryAnswerBytes = 4u << 20;
// What a read may take beside what it builds: its copies of the text (the body decoded into a
// string, the reader's own), buffers and a thread's stack.
constexpr std::size_t kTextCopies = 3;
constexpr std::size_t kParseSlack = 32u << 20;

// `item` repeated between `open` and `close`, to about `bytes`.
std::string repeated(const std::string& open, const std::string& item, const std::string& separator, const std::string& close,
                     std::size_t bytes = kAnswerBytes) {
    std::string text = open;
    text.reserve(bytes + item.size() + close.size());
    while (text.size() < bytes) {
        if (text.size() > open.size()) text += separator;
        text += item;
    }
    return text + close;
}

// A binary list whose root array refers to one long string over and over: a few bytes each
// that libplist copies into a whole string each time.
std::string sharedStringBinaryList() {
    const std::size_t references = kAnswerBytes / 2;
    const std::string string(4096, 's');
    std::string out = "bplist00";
    const std::size_t stringAt = out.size();
    out += "\x5F\x11";  // an ASCII string whose length follows as a two-byte integer
    out += static_cast<char>(string.size() >> 8);
    out += static_cast<char>(string.size() & 0xFF);
    out += string;
    const std::size_t arrayAt = out.size();
    out += "\xAF\x12";  // an array whose count follows as a four-byte integer
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((references >> shift) & 0xFF);
    out.append(references, '\x01');  // every element refers to object 1, the string
    const std::size_t table = out.size();
    for (std::size_t offset : {arrayAt, stringAt}) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((offset >> shift) & 0xFF);
    }
    out += std::string(6, '\0') + char(4) + char(1);
    for (std::uint64_t field : {std::uint64_t{2}, std::uint64_t{0}, std::uint64_t{table}}) {
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((field >> shift) & 0xFF);
    }
    return out;
}

std::string laughsDocument() {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 12; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doc += "&l" + std::to_string(i - 1) + ";";
        doc += "\">";
    }
    return doc + "]><lolz>&l11;</lolz>";
}

NSHTTPURLResponsePtr parseBoundsResponse(const std::string& contentType) {
    return std::make_shared<NSHTTPURLResponse>(NSURL::URLWithString("http://example.com/answer"), 200, "HTTP/1.1",
                                               NSHTTPHeaderFields{{"Content-Type", contentType}});
}

struct HostileAnswer {
    const char* name;
    std::shared_ptr<NKHTTPResponseSerializer> serializer;
    const char* contentType;
    std::function<std::string()> body;
    // What the reader made of it: "refused CODE" or a word about the object.
    std::function<std::string(const Value&, const NSErrorPtr&)> outcome;
    std::string expected;
    // Refused before anything is built: the peak holds no more than the text's copies.
    bool refused = true;
};

std::string refusedOr(const Value& object, const NSErrorPtr& error, const std::function<std::string(const Value&)>& described) {
    if (!object.isNull()) return described(object);
    const NSErrorPtr parse = error && error->underlyingError() ? error->underlyingError() : error;
    return parse ? "refused " + std::to_string(parse->code()) : "nothing";
}

std::string countOf(const Value& object) { return "count " + std::to_string(object.count()); }

TEST(NKAnswerParseBoundsTest, LargeAndHostileAnswersAreReadWithinABound) {
    auto counted = [](const Value& object, const NSErrorPtr& error) { return refusedOr(object, error, countOf); };
    const std::vector<HostileAnswer> answers = {
        {"JSON of small integers", NKJSONResponseSerializer::serializer(), "application/json",
         [] { return repeated("[", "0", ",", "]"); }, counted, "refused 3840"},
        {"JSON of empty objects", NKJSONResponseSerializer::serializer(), "application/json",
         [] { return repeated("[", "{}", ",", "]"); }, counted, "refused 3840"},
        {"JSON of short members", NKJSONResponseSerializer::serializer(), "application/json",
         [] {
             std::string text = "{";
             for (std::size_t i = 0; text.size() < kAnswerBytes; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":[]";
             return text + "}";
         },
         counted, "refused 3840"},
        {"JSON of one long string", NKJSONResponseSerializer::serializer(), "application/json",
         [] { return "[\"" + std::string(kAnswerBytes, 'x') + "\"]"; },
         [](const Value& object, const NSErrorPtr& error) {
             return refusedOr(object, error, [](const Value& v) { return "length " + std::to_string(v[0].string().size()); });
         },
         "length " + std::to_string(kAnswerBytes), false},
        {"JSON of ordinary records", NKJSONResponseSerializer::serializer(), "application/json",
         [] {
             return repeated("[", R"({"id":1234567,"name":"a record of some length","tags":["one","two"],"score":0.5})", ",", "]",
                             kOrdinaryAnswerBytes);
         },
         [](const Value& object, const NSErrorPtr& error) {
             return refusedOr(object, error, [](const Value& v) { return std::string(v.count() > 40000 ? "read" : "short"); });
         },
         "read", false},
        {"XML property list of booleans", NKPropertyListResponseSerializer::serializer(), "application/x-plist",
         [] { return repeated("<plist version=\"1.0\"><array>", "<true/>", "", "</array></plist>"); }, counted, "refused 3840"},
        {"XML property list of keys", NKPropertyListResponseSerializer::serializer(), "application/x-plist",
         [] {
             std::string text = "<plist version=\"1.0\"><dict>";
             for (std::size_t i = 0; text.size() < kAnswerBytes; ++i) text += "<key>" + std::to_string(i) + "</key><false/>";
             return text + "</dict></plist>";
         },
         counted, "refused 3840"},
        {"binary property list sharing one string", NKPropertyListResponseSerializer::serializer(), "application/x-plist",
         sharedStringBinaryList, counted, "refused 3840"},
        {"XML of nested entities", NKXMLParserResponseSerializer::serializer(), "text/xml", laughsDocument,
         [](const Value& object, const NSErrorPtr&) {
             auto parser = object.objectAs<NSXMLParser>();
             return parser ? (parser->parse() ? "parsed" : "refused") : "no parser";
         },
         "refused"},
        {"PNG declaring 6000 x 6000 pixels", NKImageResponseSerializer::serializer(), "image/png",
         [] {
             auto bytes = TestImages::png(6000, 6000, 8, TestImages::PNGColour::Gray);
             return std::string(bytes.begin(), bytes.end());
         },
         [](const Value& object, const NSErrorPtr&) { return object.objectAs<UIImage>() ? std::string("image") : std::string("no image"); },
         "no image"},
    };
    for (const HostileAnswer& answer : answers) {
        SCOPED_TRACE(answer.name);
        auto body = NSData::dataWithString(answer.body());
        const std::size_t built = answer.refused ? 0 : ParsedDocumentBound(body->length()).limit();
        const std::size_t bound = built + kTextCopies * body->length() + kParseSlack;
        NSErrorPtr error;
        PeakResident peak;
        {
            Value object = answer.serializer->responseObjectForResponse(parseBoundsResponse(answer.contentType), body, &error);
            EXPECT_EQ(answer.outcome(object, error), answer.expected);
        }
        if (peak.measured()) {
            EXPECT_LE(peak.grown(), bound) << "body of " << body->length() << " bytes";
        }
    }
}

} // namespace

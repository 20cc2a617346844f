/*
 * Exercises NKHTTPRequestSerializer and its JSON and property-list subclasses as they turn a
 * method, URL string and parameters into an NSURLRequest: where parameters go for each method, how
 * text outside the chosen encoding or nesting past the JSON writer's depth is refused, which
 * settings and headers reach the request, how Accept-Language and User-Agent come from the
 * environment and the main bundle, and what copies and archives keep. Most checks are synchronous;
 * spooling a multipart body to a file reports through a callback on the main run loop, so that
 * test spins the loop. The fixture's TearDown undoes what useBundle changes, so a test that
 * rebuilds the main bundle or the device profile does not leak it into later tests.
 */
#include "netkit/NKHTTPRequestSerializer.h"
#include "netkit/NKJSONRequestSerializer.h"
#include "netkit/NKPropertyListRequestSerializer.h"
#include "netkit/NKMultipartBodyStream.h"
#include "netkit/NKURLResponseSerialization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/testsupport/NestedValues.h"
#include "platform/net/NSURLError.h"
#include "platform/system/DeviceProfile.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

class NKHTTPRequestSerializerTest : public DeviceTest {
protected:
    // DeviceProfile::reset undoes the profile that useBundle installs.
    void TearDown() override {
        DeviceProfile::reset();
        // A test that named its own resources leaves the main bundle to be made again from the usual ones.
        unsetenv("TANDREL_RESOURCES");
        // The variable is unset first, so the bundle rebuilt here is made from the usual
        // resources.
        NSBundle::resetMainBundle();
        DeviceTest::TearDown();
    }
    static std::string body(const NSURLRequestPtr& request) {
        return request->HTTPBody() ? std::string(request->HTTPBody()->stringView()) : std::string("<none>");
    }
};

// Keys are given out of order and include a null, a nested dictionary, an array and a space, so
// one call exercises sorting, brackets, bare keys and percent-encoding.
Value sampleParameters() {
    return Value(Value::Dictionary{{"n", Value()},
                                   {"c", Value(Value::Dictionary{{"d", "e"}})},
                                   {"b", Value(Value::Array{"1", "2"})},
                                   {"a", "x y"}});
}

TEST_F(NKHTTPRequestSerializerTest, ParametersGoIntoTheQueryOrAFormBody) {
    struct Case {
        const char* name;
        const char* method;
        const char* url;
        Value parameters;
        const char* expectedURL;
        const char* expectedBody;
        const char* expectedContentType;
    };
    const Value nested(Value::Dictionary{
        {"user", Value(Value::Dictionary{{"tags", Value(Value::Array{"x", "y"})}, {"name", "a"}})}});
    // In the first case the output is sorted a, b, c, n: the array becomes "b[]=1&b[]=2", the
    // nested dictionary "c[d]=e", the null a bare "n", and the space becomes %20.
    const Case cases[] = {
        {"flattened in key order", "GET", "http://h/p", sampleParameters(), "http://h/p?a=x%20y&b[]=1&b[]=2&c[d]=e&n", "<none>", ""},
        {"nested", "DELETE", "http://h/p", nested, "http://h/p?user[name]=a&user[tags][]=x&user[tags][]=y", "<none>", ""},
        {"existing query", "HEAD", "http://h/p?z=1", Value(Value::Dictionary{{"q", "a&b=c"}}), "http://h/p?z=1&q=a%26b%3Dc", "<none>", ""},
        {"lower-case get", "get", "http://h/p", Value(Value::Dictionary{{"q", "1"}}), "http://h/p?q=1", "<none>", ""},
        {"empty GET", "GET", "http://h/p", Value(Value::Dictionary{}), "http://h/p?", "<none>", ""},
        {"no parameters", "POST", "http://h/p", Value(), "http://h/p", "<none>", ""},
        {"empty POST", "POST", "http://h/p", Value(Value::Dictionary{}), "http://h/p", "",
         "application/x-www-form-urlencoded; charset=utf-8"},
        {"form body", "PUT", "http://h/p", Value(Value::Dictionary{{"k[]", "\xc3\xa9/?"}, {"i", 3}}), "http://h/p",
         "i=3&k[]=%C3%A9%2F%3F", "application/x-www-form-urlencoded; charset=utf-8"},
    };
    // One serializer serves every case; nothing is changed on it between cases.
    auto serializer = NKHTTPRequestSerializer::serializer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        auto request = serializer->requestWithMethod(c.method, c.url, c.parameters, &error);
        ASSERT_TRUE(request);
        EXPECT_FALSE(error);
        EXPECT_EQ(request->URL()->absoluteString(), c.expectedURL);
        EXPECT_EQ(body(request), c.expectedBody);
        EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type"), c.expectedContentType);
    }
}

// A text goes out in the chosen encoding or the request is not made: never its bytes in another
// encoding under this one's name.
TEST_F(NKHTTPRequestSerializerTest, AParameterTheEncodingCannotHoldIsAnError) {
    auto serializer = NKHTTPRequestSerializer::serializer();
    serializer->setStringEncoding(NSISOLatin1StringEncoding);
    NSErrorPtr error;
    // The two-byte UTF-8 input comes out as the single byte %E9, showing the text really is
    // re-encoded and not just percent-encoded as UTF-8.
    auto held = serializer->requestWithMethod("GET", "http://h/p", Value(Value::Dictionary{{"x", "\xc3\xa9"}}), &error);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->URL()->absoluteString(), "http://h/p?x=%E9");
    held = serializer->requestWithMethod("POST", "http://h/p", Value(Value::Dictionary{{"x", "\xc3\xa9"}}), &error);
    ASSERT_TRUE(held);
    EXPECT_EQ(body(held), "x=%E9");
    // The charset in Content-Type names the encoding actually used for the body.
    EXPECT_EQ(held->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded; charset=iso-8859-1");
    // A multipart body's header text is UTF-8 whatever the parameters' encoding (the body declares
    // no charset of its own, and form-data names are UTF-8): the name is UTF-8, the value Latin-1.
    held = serializer->multipartFormRequestWithMethod("POST", "http://h/p", Value(Value::Dictionary{{"\xc3\xa9", "\xc3\xa9"}}), nullptr,
                                                      &error);
    ASSERT_TRUE(held);
    // The multipart Content-Type carries no charset parameter.
    EXPECT_EQ(held->valueForHTTPHeaderField("Content-Type").find("charset"), std::string::npos);
    std::string multipart;
    auto stream = held->HTTPBodyStream();
    stream->open();
    std::uint8_t buffer[4096];
    // Reads the opened stream in 4096-byte chunks until read returns zero or less, collecting the
    // whole body.
    for (long n; (n = stream->read(buffer, sizeof buffer)) > 0;) multipart.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    EXPECT_NE(multipart.find("form-data; name=\"\xc3\xa9\"\r\n\r\n\xe9\r\n"), std::string::npos) << multipart;

    struct Case {
        const char* name;
        const char* method;
        Value parameters;
        bool multipart;
        // In the "as a key" case the error shows the key's bytes escaped as \xNN.
        const char* field;  // as the error names it
    };
    const Value euro(Value::Dictionary{{"x", "\xc3\xa9\xe2\x82\xac"}});
    const Case cases[] = {
        {"in the query", "GET", euro, false, "\"x\""},
        {"in a form body", "POST", euro, false, "\"x\""},
        {"as a key", "POST", Value(Value::Dictionary{{"\xe2\x82\xac", "1"}}), false, "\"\\xE2\\x82\\xAC\""},
        {"in a multipart part", "POST", euro, true, "\"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so an error left by an earlier case cannot satisfy this case's checks.
        error.reset();
        auto request = c.multipart ? serializer->multipartFormRequestWithMethod(c.method, "http://h/p", c.parameters, nullptr, &error)
                                   : serializer->requestWithMethod(c.method, "http://h/p", c.parameters, &error);
        EXPECT_FALSE(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadURL);
        // The failure reason names the encoding that could not hold the text.
        EXPECT_NE(error->userInfo().at(NSLocalizedFailureReasonErrorKey).stringValue().find("iso-8859-1"), std::string::npos);
        // The description names the offending parameter, and for the key case that is the escaped
        // key itself.
        EXPECT_NE(error->localizedDescription().find(std::string("parameter ") + c.field), std::string::npos) << error->localizedDescription();
    }
}

// Every setting is moved off its default, so each check shows it was copied onto the request.
TEST_F(NKHTTPRequestSerializerTest, SettingsAndHeadersReachTheRequestButTheRequestsOwnHeadersWin) {
    auto serializer = NKHTTPRequestSerializer::serializer();
    serializer->setTimeoutInterval(12);
    serializer->setAllowsCellularAccess(false);
    serializer->setHTTPShouldUsePipelining(true);
    serializer->setNetworkServiceType(NSURLNetworkServiceTypeBackground);
    serializer->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    // The value comes before the field name in this setter.
    serializer->setValueForHTTPHeaderField("yes", "X-Default");
    auto request = serializer->requestWithMethod("POST", "http://h/p", Value());
    EXPECT_EQ(request->timeoutInterval(), 12);
    EXPECT_FALSE(request->allowsCellularAccess());
    EXPECT_TRUE(request->HTTPShouldUsePipelining());
    EXPECT_EQ(request->networkServiceType(), NSURLNetworkServiceTypeBackground);
    EXPECT_EQ(request->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_EQ(request->valueForHTTPHeaderField("X-Default"), "yes");

    auto own = NSURLRequest::requestWithURL(NSURL::URLWithString("http://h/p"));
    own->setHTTPMethod("POST");
    own->setValueForHTTPHeaderField("Mine/1.0", "User-Agent");
    own->setValueForHTTPHeaderField("text/plain", "Content-Type");
    // requestBySerializingRequest adds the serializer's headers only where the request lacks them:
    // User-Agent and Content-Type stay as set, X-Default is added, and the parameters are still
    // form-encoded into the body despite the text/plain type.
    auto serialized = serializer->requestBySerializingRequest(own, Value(Value::Dictionary{{"a", "b"}}), nullptr);
    EXPECT_EQ(serialized->valueForHTTPHeaderField("User-Agent"), "Mine/1.0");
    EXPECT_EQ(serialized->valueForHTTPHeaderField("Content-Type"), "text/plain");
    EXPECT_EQ(serialized->valueForHTTPHeaderField("X-Default"), "yes");
    EXPECT_EQ(body(serialized), "a=b");
}

// A URL string that cannot be parsed yields NSURLErrorDomain, unlike encoding and depth failures,
// which use NKNetworkingErrorDomain.
TEST_F(NKHTTPRequestSerializerTest, AnUnusableURLStringGivesNoRequestAndABadURLError) {
    NSErrorPtr error;
    EXPECT_FALSE(NKHTTPRequestSerializer::serializer()->requestWithMethod("GET", "http://bad host/", Value(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSURLErrorDomain);
    EXPECT_EQ(error->code(), NSURLErrorBadURL);
}

// Languages come from LANGUAGE first and then the LC_ALL locale, with "_" turned into "-", and the
// weights fall by 0.1 from q=1. With six entries in LANGUAGE the locale would be seventh, so en-US
// is dropped and the list stops at q=0.5; the "C" locale with no LANGUAGE gives an empty header.
TEST_F(NKHTTPRequestSerializerTest, AcceptLanguageWeighsAtMostSixLanguages) {
    struct Case {
        const char* name;
        const char* all;
        const char* language;
        const char* expected;
    };
    const Case cases[] = {
        {"none", "C", "", ""},
        {"two", "en_US.UTF-8", "fr", "fr;q=1, en-US;q=0.9"},
        {"seven", "en_US.UTF-8", "de:fr:it:es:nl:pt", "de;q=1, fr;q=0.9, it;q=0.8, es;q=0.7, nl;q=0.6, pt;q=0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument, 1, overwrites any value already set.
        setenv("LC_ALL", c.all, 1);
        setenv("LANGUAGE", c.language, 1);
        EXPECT_EQ(NKHTTPRequestSerializer::serializer()->HTTPRequestHeaders()["Accept-Language"], c.expected);
    }
    // TearDown does not restore these variables, so the test unsets them itself.
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
}

// The main bundle is made again from the folder.
void useBundle(const TemporaryFolder& folder, const std::string& executable) {
    std::ofstream(folder.path() + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>"
        << executable << "</string><key>CFBundleVersion</key><string>2.3</string></dict></plist>";
    setenv("TANDREL_RESOURCES", folder.path().c_str(), 1);
    NSBundle::resetMainBundle();
    DeviceProfile::update([](DeviceProfile& p) {
        p.model = "iPad";
        p.systemVersion = "7.1";
        p.screenScale = 2;
    });
}

TEST_F(NKHTTPRequestSerializerTest, UserAgentNamesTheAppAndTheDevice) {
    TemporaryFolder folder;
    useBundle(folder, "Sample");
    // The format is executable/version, then model, system version and the screen scale with two
    // decimals in parentheses.
    EXPECT_EQ(NKHTTPRequestSerializer::serializer()->HTTPRequestHeaders()["User-Agent"], "Sample/2.3 (iPad; iOS 7.1; Scale/2.00)");
}

TEST_F(NKHTTPRequestSerializerTest, UserAgentIsMadeASCII) {
    TemporaryFolder folder;
    // The expected header matches the plain-name test, so none of the executable name's non-ASCII
    // bytes may reach the header.
    useBundle(folder, "S\xc3\xa4mpl\xc3\xa9\xe6\x97\xa5");
    EXPECT_EQ(NKHTTPRequestSerializer::serializer()->HTTPRequestHeaders()["User-Agent"], "Sample/2.3 (iPad; iOS 7.1; Scale/2.00)");
}

// Basic credentials are Base64-encoded into the header; even an empty username and password still
// produce a Basic header rather than none.
TEST_F(NKHTTPRequestSerializerTest, AuthorizationHeaders) {
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{"", ""}, "Basic Og=="},
        {{"user", "pass"}, "Basic dXNlcjpwYXNz"},
        {{"\xc3\xbc", "p\xc3\xa4ssword"}, "Basic w7w6cMOkc3N3b3Jk"},
    };
    auto serializer = NKHTTPRequestSerializer::serializer();
    for (const auto& [credentials, expected] : cases) {
        serializer->setAuthorizationHeaderFieldWithUsernamePassword(credentials.first, credentials.second);
        EXPECT_EQ(serializer->HTTPRequestHeaders()["Authorization"], expected);
    }
    serializer->setAuthorizationHeaderFieldWithToken("abc");
    EXPECT_EQ(serializer->HTTPRequestHeaders()["Authorization"], "Token token=\"abc\"");
    // Clearing removes the key entirely; it does not leave it with an empty value.
    serializer->clearAuthorizationHeader();
    EXPECT_FALSE(serializer->HTTPRequestHeaders().count("Authorization"));
}

TEST_F(NKHTTPRequestSerializerTest, CopiesAndArchivesKeepHeadersButNotSettings) {
    auto serializer = NKHTTPRequestSerializer::serializer();
    serializer->setTimeoutInterval(30);
    serializer->setValueForHTTPHeaderField("v", "X-Kept");
    serializer->setQueryStringSerializationWithBlock([](const NSURLRequestPtr&, const Value&, NSErrorPtr*) {
        return std::optional<std::string>("custom");
    });
    // A copy keeps the headers and the custom query block (the URL gets "?custom"), but its
    // timeout is back to the default of 60, not the 30 that was set.
    auto copy = serializer->copy();
    EXPECT_EQ(copy->timeoutInterval(), 60);
    EXPECT_EQ(copy->HTTPRequestHeaders(), serializer->HTTPRequestHeaders());
    EXPECT_EQ(copy->requestWithMethod("GET", "http://h/", Value(Value::Dictionary{}))->URL()->absoluteString(), "http://h/?custom");

    // The serializer is switched from the custom block back to a style before it is archived.
    serializer->setQueryStringSerializationWithStyle(0);
    auto decoded = NSKeyedUnarchiver::unarchiveObjectWithData(*NSKeyedArchiver::archivedDataWithRootObject(Value(serializer)))
                       .objectAs<NKHTTPRequestSerializer>();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->HTTPRequestHeaders(), serializer->HTTPRequestHeaders());
    // As with the copy, the decoded serializer keeps the headers but not the timeout.
    EXPECT_EQ(decoded->timeoutInterval(), 60);
}

// Parameters are written as deep as the JSON writer writes and no deeper, through every writer of
// query strings and forms: past that depth the request is refused naming the parameter, never
// recursed into until the stack runs out.
TEST_F(NKHTTPRequestSerializerTest, ParametersNestedPastTheWritersDepthAreRefused) {
    // `containers` counts every container, the top-level dictionary included.
    auto nested = [](int containers, bool dictionaries) {
        // The top-level dictionary counts as one container, so "deep" holds containers minus one
        // levels; the sibling "a" checks that the error names the deep parameter and not just the
        // first one.
        Value value = nestedValue(containers, dictionaries, Value("x"));
        Value::Dictionary top;
        top.emplace("a", "1");
        top.emplace("deep", std::move(value));
        return Value(std::move(top));
    };
    struct Case {
        const char* name;
        std::shared_ptr<NKHTTPRequestSerializer> serializer;
        const char* method;
        bool multipart;
    };
    const Case cases[] = {
        {"query", NKHTTPRequestSerializer::serializer(), "GET", false},
        {"form body", NKHTTPRequestSerializer::serializer(), "POST", false},
        {"JSON serializer's query", NKJSONRequestSerializer::serializer(), "DELETE", false},
        {"property-list serializer's query", NKPropertyListRequestSerializer::serializer(), "HEAD", false},
        {"multipart parts", NKHTTPRequestSerializer::serializer(), "POST", true},
    };
    // The limit is taken from the JSON writer itself, so query, form and multipart writers all
    // refuse at the same depth as JSON output.
    const int deepest = NSJSONSerialization::maximumNestingDepth;
    for (const Case& c : cases) {
        // Both nesting shapes run for each serializer, because dictionaries and arrays take
        // different flattening paths.
        for (bool dictionaries : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (dictionaries ? " (dictionaries)" : " (arrays)"));
            auto make = [&](const Value& parameters, NSErrorPtr* error) {
                return c.multipart ? c.serializer->multipartFormRequestWithMethod(c.method, "http://h/p", parameters, nullptr, error)
                                   : c.serializer->requestWithMethod(c.method, "http://h/p", parameters, error);
            };
            NSErrorPtr error;
            // Exactly the limit must succeed, and one container more must fail, so the boundary is
            // checked on both sides.
            EXPECT_TRUE(make(nested(deepest, dictionaries), &error));
            EXPECT_FALSE(error);
            auto request = make(nested(deepest + 1, dictionaries), &error);
            EXPECT_FALSE(request);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
            EXPECT_EQ(error->code(), NSURLErrorBadURL);
            // The message quotes the limit as a number.
            EXPECT_NE(error->localizedDescription().find("parameter \"deep\" is nested deeper than 2048"), std::string::npos)
                << error->localizedDescription();
        }
    }
}

TEST_F(NKHTTPRequestSerializerTest, MultipartRequestsCarryParametersAsParts) {
    auto serializer = NKHTTPRequestSerializer::serializer();
    // Three parameters plus one file part make the four parts checked below; the parameter parts
    // come out in key order, so "d" is first and "n" second, ahead of the file.
    Value parameters(Value::Dictionary{{"n", Value()}, {"t", "text"}, {"d", Value(Value::Data{'\x01', '\x02'})}});
    auto request = serializer->multipartFormRequestWithMethod("POST", "http://h/up", parameters, [](NKMultipartFormData& form) {
        form.appendPartWithFileData(NSData::dataWithString("F"), "f", "f.txt", "text/plain");
    });
    ASSERT_TRUE(request);
    auto stream = std::dynamic_pointer_cast<NKMultipartBodyStream>(request->HTTPBodyStream());
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->HTTPBodyParts().size(), 4u);
    EXPECT_EQ(stream->HTTPBodyParts()[1]->headers()[0].second, "form-data; name=\"n\"");
    // A null parameter becomes a part with an empty body, not a missing part.
    EXPECT_EQ(stream->HTTPBodyParts()[1]->bodyContentLength(), 0u);
    EXPECT_EQ(stream->HTTPBodyParts()[0]->bodyContentLength(), 2u);
    // Content-Length is set from the body stream's total length, so it counts headers and
    // boundaries as well as the data.
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Length"), std::to_string(stream->contentLength()));
}

TEST_F(NKHTTPRequestSerializerTest, SpoolingWritesEveryByteOrReportsTheStreamError) {
    auto serializer = NKHTTPRequestSerializer::serializer();
    auto multipart = [&] {
        return serializer->multipartFormRequestWithMethod("POST", "http://h/up", Value(), [](NKMultipartFormData& form) {
            form.appendPartWithFileData(NSData::dataWithString(std::string(5000, 'z')), "f", "f.bin", "application/octet-stream");
        });
    };
    // The body is built once here to learn its full length, which the spooled file must match byte
    // for byte.
    auto request = multipart();
    auto expectedLength = std::dynamic_pointer_cast<NKMultipartBodyStream>(request->HTTPBodyStream())->contentLength();
    bool done = false;
    // A non-null placeholder, so a success check passes only if the callback really ran and set
    // the error to null.
    NSErrorPtr result = NSError::errorWithDomain("unset", 0);
    auto spooled = serializer->requestWithMultipartFormRequestWritingStreamContentsToFile(
        request, NSURL::fileURLWithPath("/tmp/spool.bin"), [&](const NSErrorPtr& error) {
            result = error;
            done = true;
        });
    // The returned request no longer has a body stream; the spooled file takes its place.
    EXPECT_FALSE(spooled->HTTPBodyStream());
    ASSERT_TRUE(runMainUntil([&] { return done; }));
    EXPECT_FALSE(result);
    EXPECT_EQ(readFile("/tmp/spool.bin").size(), expectedLength);

    done = false;
    serializer->requestWithMultipartFormRequestWritingStreamContentsToFile(
        multipart(), NSURL::fileURLWithPath("/no/such/folder/spool.bin"), [&](const NSErrorPtr& error) {
            result = error;
            done = true;
        });
    ASSERT_TRUE(runMainUntil([&] { return done; }));
    ASSERT_TRUE(result);
    // A folder that does not exist surfaces as the stream's own errno, ENOENT.
    EXPECT_EQ(result->code(), ENOENT);

    bool called = false;
    // A request with no multipart stream has nothing to spool: the same URL comes back, and the
    // callback is never called, even after the main loop drains.
    auto plain = serializer->requestWithMethod("POST", "http://h/", Value());
    auto same = serializer->requestWithMultipartFormRequestWritingStreamContentsToFile(
        plain, NSURL::fileURLWithPath("/tmp/x"), [&](const NSErrorPtr&) { called = true; });
    drainMain();
    EXPECT_FALSE(called);
    EXPECT_EQ(same->URL()->absoluteString(), "http://h/");
}

} // namespace

/*
 * Tests VTVersion at four levels: how version strings order, building a record from a parsed JSON
 * object or a reply body, opening the install address, and the local and remote lookups. The
 * comparison cases go through the small version() helper, so only the text differs between the two
 * sides. The last tests use the VTVersionServiceTest fixture: setLocalVersion sets the bundle
 * version, serve scripts the replies of a loopback server, and server_ records each request that
 * reaches it.
 */
#include "app/support/VTVersion.h"
#include "app/support/tests/VTVersionFixture.h"

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/uikit/UIApplication.h"

#include <gtest/gtest.h>

namespace {

// Builds a record from text alone. The empty address and the false flag keep install and mandatory
// out of the ordering cases.
VTVersion version(const std::string& text) { return VTVersion(text, "", false); }

TEST(VTVersionTest, ComparesVersions) {
    struct Case {
        const char* a;
        const char* b;
        NSComparisonResult result;
    };
    // Components compare as numbers, so "1.10" is newer than "1.9" and "2" is newer than "1.9.9".
    // A letter suffix ranks below the bare number ("1.2b" before "1.2") but not below a lower
    // number ("1.3b" after "1.2"). Letters order among themselves, and "b" sorts before the empty
    // string.
    const Case cases[] = {
        {"1.3", "1.2", NSOrderedDescending}, {"1.2", "1.3", NSOrderedAscending},  {"1.2", "1.2", NSOrderedSame},
        {"1.2b", "1.2", NSOrderedAscending}, {"1.2", "1.2b", NSOrderedDescending}, {"1.10", "1.9", NSOrderedDescending},
        {"1.9", "1.10", NSOrderedAscending}, {"2", "1.9.9", NSOrderedDescending},  {"1.2a", "1.2b", NSOrderedAscending},
        {"1.3b", "1.2", NSOrderedDescending}, {"b", "", NSOrderedAscending},       {"", "b", NSOrderedDescending},
    };
    for (const auto& c : cases) {
        // One assertion serves every case, so the trace names the pair that failed.
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(version(c.a).compare(version(c.b)), c.result);
    }
}

TEST(VTVersionTest, RecordsFromTheServicesVersionObject) {
    struct Case {
        const char* json;
        bool valid;
        std::string number = {};
        std::string installUrl = {};
        bool mandatory = false;
    };
    // A number may be JSON text or a JSON number (1.5 reads as "1.5"). The mandatory flag is true
    // only for true or 1: 2, false and null give false, and a string rejects the record. A null
    // install_url gives an empty address, while a non-string one rejects. A missing or null number
    // rejects, and so does any top level that is not an object.
    const Case cases[] = {
        {R"({"number":"1.3","install_url":"cydia://package/x","mandatory":true})", true, "1.3", "cydia://package/x", true},
        {R"({"number":2})", true, "2"},
        {R"({"number":1.5,"mandatory":1})", true, "1.5", "", true},
        {R"({"number":"1","mandatory":false})", true, "1"},
        {R"({"number":"1","mandatory":2})", true, "1"},
        {R"({"number":"1","mandatory":null,"install_url":null})", true, "1"},
        {R"({"number":"1","mandatory":"yes"})", false},
        {R"({"number":"1","install_url":5})", false},
        {R"({"number":null})", false},
        // A version is text or a number: any other shape would format as text that compares newer.
        {R"({"number":{}})", false},
        {R"({"number":{"major":9}})", false},
        {R"({"number":[]})", false},
        {R"({"number":["9"]})", false},
        {R"({"number":true})", false},
        {R"({"number":false})", false},
        // Nor is text with a NUL: "9\u0000x" would compare as the "9" before it.
        {R"({"number":"9\u0000x"})", false},
        {R"({"install_url":"x"})", false},
        {R"(["number"])", false},
        {R"("1.3")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        NSLogCapture log;
        // Fragments are allowed so that the bare-string and array cases parse and reach
        // initWithDictionary instead of stopping at the ASSERT.
        auto value = NSJSONSerialization::JSONObjectWithData(std::string_view(c.json), NSJSONReadingAllowFragments);
        ASSERT_TRUE(value);
        auto record = VTVersion::initWithDictionary(*value);
        ASSERT_EQ(bool(record), c.valid);
        if (!record) {
            // The message is matched verbatim.
            EXPECT_TRUE(log.contains("VTVersionTracker :: Attempted to created invalid version"));
            continue;
        }
        EXPECT_EQ(record->versionString(), c.number);
        EXPECT_EQ(record->installUrl(), c.installUrl);
        EXPECT_EQ(record->mandatory(), c.mandatory);
        // None of these objects yields description text.
        EXPECT_EQ(record->descriptionText(), "");
    }
}

TEST(VTVersionTest, RecordsFromReplyBodies) {
    // The version object sits under the "version" key of the body.
    EXPECT_EQ(VTVersion::versionFromServiceReply(R"({"version":{"number":"1.3"}})")->versionString(), "1.3");
    // An empty body, a truncated one, the wrong top-level type, a missing, null or string
    // "version", and raw non-text bytes all give no record.
    for (const char* body : {"", "{", "[1]", "{}", R"({"version":null})", R"({"version":"1.3"})", "\xff\xfe"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(VTVersion::versionFromServiceReply(body));
    }
}

TEST(VTVersionTest, InstallOpensTheAddressWhenThereIsOne) {
    auto app = UIApplication::sharedApplication();
    app->reset();
    // install reports false in both calls here; only openedURLs shows that the first call opened
    // its address and the second, with no address, opened nothing.
    EXPECT_FALSE(VTVersion("1.3", "cydia://package/org.harborstack.tandrel", true).install());
    ASSERT_EQ(app->openedURLs().size(), 1u);
    EXPECT_EQ(app->openedURLs()[0]->absoluteString(), "cydia://package/org.harborstack.tandrel");
    EXPECT_FALSE(VTVersion("1.3", "", true).install());
    EXPECT_EQ(app->openedURLs().size(), 1u);
    app->reset();
}

class VTLocalVersionTest : public VTVersionServiceTest {};

TEST_F(VTLocalVersionTest, TheBundleVersionOrZero) {
    setLocalVersion("1.2");
    // currentLocalVersion reads the bundle version that setLocalVersion set, and the local record
    // is never mandatory.
    EXPECT_EQ(VTVersion::currentLocalVersion()->versionString(), "1.2");
    EXPECT_FALSE(VTVersion::currentLocalVersion()->mandatory());
}

TEST_F(VTLocalVersionTest, ZeroWithoutABundleVersion) {
    setLocalVersion("");
    // An empty bundle version gives the text "0".
    EXPECT_EQ(VTVersion::currentLocalVersion()->versionString(), "0");
}

TEST_F(VTLocalVersionTest, LatestRemoteVersionAsksTheChannelWithoutTheCache) {
    serve({{200, R"({"version":{"number":"1.3","install_url":"cydia://x","mandatory":false}})"}});
    // Each lookup makes one GET to /Tandrel/track/<channel> under the base URL.
    auto latest = VTVersion::latestRemoteVersionForChannelWithBaseUrl("release", baseUrl());
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->versionString(), "1.3");
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].method, "GET");
    EXPECT_EQ(server_.requests()[0].target, "/Tandrel/track/release");

    // An empty channel or an empty base URL returns nothing without any request, so the count
    // stays at one.
    EXPECT_FALSE(VTVersion::latestRemoteVersionForChannelWithBaseUrl("", baseUrl()));
    EXPECT_FALSE(VTVersion::latestRemoteVersionForChannelWithBaseUrl("release", ""));
    EXPECT_EQ(server_.requestCount(), 1u);

    // A non-200 status fails even with a valid body, and a 200 with an empty body fails.
    for (const VTServiceReply& reply : std::vector<VTServiceReply>{{404, R"({"version":{"number":"9"}})"},
                                                                   {200, ""},
                                                                   {500, R"({"version":{"number":"9"}})"}}) {
        SCOPED_TRACE(reply.status);
        serve({reply});
        EXPECT_FALSE(VTVersion::latestRemoteVersionForChannelWithBaseUrl("release", baseUrl()));
    }
    // With the server stopped the request cannot connect, and the lookup gives no record.
    server_.stop();
    EXPECT_FALSE(VTVersion::latestRemoteVersionForChannelWithBaseUrl("release", baseUrl()));
}

} // namespace

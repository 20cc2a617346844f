/*
 * Tests the loader's fetch path. textOfBody turns a body's bytes into UTF-8 by the charset in its
 * Content-Type. A fetched page is rendered with the ad unit's values filled in and the ad URL as
 * its base. A failed or cancelled fetch ends the load with one error, and a takeover frame without
 * MRAID gets its close control once.
 */
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "sdk/adviews/tests/WebViewLoaderFixture.h"

// Bodies are raw bytes and expected texts are UTF-8. A quoted charset name is still read, and an
// unknown charset is treated like a missing one, so 0xE9 becomes C3 A9.
TEST(VuderuAdWebViewLoaderText, ReadsBodiesInTheirCharset) {
    struct Case {
        const char* body;
        const char* contentType;
        const char* text;
    } cases[] = {
        {"caf\xC3\xA9", "text/html; charset=iso-8859-1", "caf\xC3\xA9"},  // UTF-8 stays as it is
        {"caf\xE9", "text/html; charset=\"windows-1252\"", "caf\xC3\xA9"},
        {"\x80", "text/html; charset=windows-1252", "\xE2\x82\xAC"},       // the euro sign, not a C1 control
        {"caf\xE9", "text/html", "caf\xC3\xA9"},                           // no charset: Latin-1
        {"caf\xE9", "text/html; charset=no-such-set", "caf\xC3\xA9"},
    };
    // Streaming the content type names the failing case.
    for (const auto& c : cases) EXPECT_EQ(VuderuAdWebViewLoader::textOfBody(c.body, c.contentType), c.text) << c.contentType;
}

TEST_F(WebViewLoaderTest, FetchesThePageAndRendersItWithTheAdURLAsBase) {
    LoopbackHTTPServer server;
    // The body is windows-1252, so 0xE9 must reach the DOM as é, and {{v}} is filled from the
    // unit's JSON ("ok").
    server.route("/ad.html", LoopbackHTTPServer::fixed(200, {{"Content-Type", "text/html; charset=windows-1252"}},
                                                       "<body><p id='t'>caf\xE9 {{v}}</p></body>"));
    ad->addUnit("{\"v\":\"ok\"}");
    makeLoader();
    loader->loadURLDisablePreRendering(NSURL::URLWithString(server.url("/ad.html")), false);
    // Waits for either outcome, so a failure shows as an error rather than a timeout.
    ASSERT_TRUE(runMainUntil([&] { return completed > 0 || !errors.empty(); }));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(eval("document.getElementById('t').innerHTML"), "caf\xC3\xA9 ok");
    EXPECT_EQ(loader->webView()->pageURL(), server.url("/ad.html"));
    ASSERT_EQ(server.requests().size(), 1u);
    // The loader's single request is sent with application/octet-stream as its Content-Type.
    EXPECT_EQ(server.requests()[0].header("Content-Type").value_or(""), "application/octet-stream");
}

// A fetch's failure or cancel ends the ad's load, once: what the fetch reports after that is not
// reported again, and the next load ends on its own.
TEST_F(WebViewLoaderTest, AFailedFetchIsReportedOnce) {
    LoopbackHTTPServer server;
    server.route("/slow", LoopbackHTTPServer::silent());
    ad->addUnit("");
    makeLoader();
    // /missing has no route, so the fetch fails, and the cancel that follows must add no second
    // error.
    loader->loadURLDisablePreRendering(NSURL::URLWithString(server.url("/missing")), false);
    ASSERT_TRUE(runMainUntil([&] { return !errors.empty(); }));
    loader->requestDidCancelWithResponse(nullptr, nullptr);
    drainMain();
    EXPECT_EQ(errors, (std::vector<std::string>{"114 VuderuAds: Failed to load view with error."}));

    // /slow never answers, so the cancel ends this load, the later failure is dropped, and
    // completed stays 0.
    loader->loadURLDisablePreRendering(NSURL::URLWithString(server.url("/slow")), false);
    loader->requestDidCancelWithResponse(nullptr, nullptr);
    loader->requestDidFailWithResponse(nullptr, nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"114 VuderuAds: Failed to load view with error.", "114 VuderuAds: Cancelled Ad load."}));
    EXPECT_EQ(completed, 0);
}

TEST_F(WebViewLoaderTest, ATakeoverHTMLFrameWithoutMRAIDGetsTheNativeCloseControlOnce) {
    ad->addUnit("", 2, "takeover");
    makeLoader();
    EXPECT_FALSE(loader->supportMRAID());
    loadHTML("<body><p>ad</p></body>");
    // Without MRAID, finalizing adds the close control and reports the view state.
    loader->finalizeWindowOnLoadCalledAction();
    EXPECT_TRUE(loader->isMraidStatusChecked());
    EXPECT_FALSE(loader->isMraidAdLoaded());
    EXPECT_EQ(eval("document.getElementById('rtb_close').getElementsByTagName('img')[0].getAttribute('src')"),
              "http://" + VuderuAdWebViewLoader::contentHost() + "/adSpaceStyles.dev/images/bttn-close-bw.png");
    EXPECT_EQ(eval("document.getElementById('vuderu_interstitial_close').getElementsByTagName('a')[0].getAttribute('href')"),
              "vuderu://vuderucall?event=adWillClose");
    // After a reset, finalizing runs again: the page still has two divs, so no second control is
    // added, yet reportViewState is called a second time.
    loader->resetMraidStatus();
    loader->finalizeWindowOnLoadCalledAction();
    EXPECT_EQ(eval("document.getElementsByTagName('div').length"), "2");
    EXPECT_EQ(std::count(ad->calls.begin(), ad->calls.end(), "reportViewState"), 2);
}

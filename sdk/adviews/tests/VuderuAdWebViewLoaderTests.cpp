/*
 * Checks VuderuAd::getAdType over a table of bindings and formats, then drives a
 * VuderuAdWebViewLoader through the WebViewLoaderTest fixture. Each loader test adds units to the
 * recording ad and calls makeLoader. It then either loads HTML and reads the page back with eval,
 * or asks the navigation policy through policy() and checks what the ad and the fixture wrote
 * down. The ad and the loader last for the whole test, so several tests clear ad->calls between
 * steps to keep each expectation to the calls of its own step.
 */
#include "sdk/adviews/VuderuAd.h"
#include "sdk/adviews/tests/WebViewLoaderFixture.h"

TEST(VuderuAdType, FollowsBindingAndTakeover) {
    struct Case {
        std::int32_t binding;
        const char* format;
        std::int32_t type;
    } cases[] = {{1, "banner", 1}, {2, "takeover", 2}, {3, "banner", 4}, {3, "takeover", 3},
                 {4, "banner", 6}, {4, "takeover", 7}, {9, "banner", 4}, {9, "takeover", 5}};
    for (const auto& c : cases) {
        auto frame = std::make_shared<VuderuAdFrame>();
        auto layout = std::make_shared<VuderuAdSpaceLayout>();
        layout->setFormat(c.format);
        frame->setBinding(c.binding);
        frame->setAdSpaceLayout(layout);
        // Streaming the binding and format names the failing row in the message.
        EXPECT_EQ(VuderuAd::getAdType(frame), c.type) << c.binding << " " << c.format;
    }
}

TEST_F(WebViewLoaderTest, InjectsTheScriptsAndRendersTheBodyOverTheContent) {
    // The JSON keys fill the page's {{title}} and {{n}} placeholders, so the body renders as
    // "Hello x3".
    ad->addUnit("{\"title\":\"Hello\",\"n\":3}");
    makeLoader();
    loadHTML("<html><head></head><body><p>{{title}} x{{n}}</p></body></html>");
    // With content present, the assignment carries the frame's JSON as it was given, unquoted.
    EXPECT_EQ(loader->contentLine(), "content = {\"title\":\"Hello\",\"n\":3}");
    EXPECT_EQ(eval("typeof window.Hogan"), "object");
    EXPECT_EQ(eval("window.vuderuAdapterAvailable === true && typeof window.vuderuadapter === 'object'"), "true");
    EXPECT_EQ(eval("typeof oldOnLoad"), "object");  // the page had no onload of its own
    EXPECT_EQ(eval("window.onload"), "");  // the page's to set: the loader listens for the load instead
    EXPECT_EQ(eval("String(window.vuderuFullLoadListening)"), "true");
    EXPECT_EQ(eval("document.body.innerHTML"), "<p>Hello x3</p>");
    // The body margin and the viewport meta tag are written by the loader, since the page supplied
    // neither.
    EXPECT_EQ(eval("document.body.style.margin"), "0px");
    EXPECT_EQ(eval("document.getElementsByTagName('meta')[0].content"),
              "width = device-width; user-scalable = no; initial-scale = 1.0");
    // One load fires the completion handler exactly once, the loading count returns to zero and
    // the timeout timer exists.
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(loader->webViewLoading(), 0);
    EXPECT_TRUE(loader->mraidLoadTimeoutTimer());
}

TEST_F(WebViewLoaderTest, AFrameWithoutContentGetsNoTemplateEngine) {
    ad->addUnit("");
    makeLoader();
    // rfind with position 0 is a prefix test: the setup line must begin with the bridge
    // assignment.
    EXPECT_EQ(loader->setupLine().rfind(" window.vuderuadapter=vuderuBridgeCtor(window);", 0), 0u);
    loadHTML("<body><p>{{title}}</p></body>");
    // Empty content becomes the empty string literal, and with no template engine the placeholders
    // stay as typed.
    EXPECT_EQ(loader->contentLine(), "content = '';");
    EXPECT_EQ(eval("typeof window.Hogan"), "undefined");
    EXPECT_EQ(eval("content === ''"), "true");
    EXPECT_EQ(eval("document.body.innerHTML"), "<p>{{title}}</p>");
}

TEST_F(WebViewLoaderTest, CombinableUnitsShareOneContentList) {
    ad->addUnit("{\"a\":1}");
    // Marking the first unit combinable gathers the units' contents into one adComponents list.
    ad->units[0]->setCombinable(1);
    ad->addUnit("");
    ad->addUnit("{\"b\":2}");
    makeLoader();
    // The middle unit's empty content is left out, so the list holds two entries, not three.
    EXPECT_EQ(loader->contentLine(), "content = {\"adComponents\":[{\"a\":1},{\"b\":2}]}");
    ad->units[0]->adFrames()[0]->setContent("");
    ad->units[2]->adFrames()[0]->setContent("");
    // Once both contentful frames are emptied the list has nothing to hold, and content falls back
    // to ''.
    EXPECT_EQ(loader->contentLine(), "content = '';");
}

TEST_F(WebViewLoaderTest, NavigationRules) {
    ad->addUnit("");
    makeLoader();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* url;
        UIWebViewNavigationType type;
        bool allowed;
        bool external;
    } cases[] = {
        {"app url", [&] { ad->opensApp = true; }, "http://x.example/a", UIWebViewNavigationTypeLinkClicked, false, false},
        {"not rendered", [] {}, "http://x.example/a", UIWebViewNavigationTypeLinkClicked, true, false},
        {"other without http", [&] { ad->rendered = true; }, "about:blank", UIWebViewNavigationTypeOther, true, false},
        {"new ad request", [&] { ad->rendered = true; ad->newAdRequest = true; }, "http://x.example/a",
         UIWebViewNavigationTypeOther, true, false},
        // Asked outside the web view's question, a navigation follows no touch: no click-through.
        {"rendered link with no touch", [&] { ad->rendered = true; }, "http://x.example/a", UIWebViewNavigationTypeLinkClicked, false, false},
        {"rendered other http with no touch", [&] { ad->rendered = true; }, "http://x.example/a", UIWebViewNavigationTypeOther, false, false},
        {"ad url", [&] { ad->rendered = true; loader->loadURLDisablePreRendering(NSURL::URLWithString("http://x.example/ad"), true); },
         "http://x.example/ad/", UIWebViewNavigationTypeLinkClicked, true, false},
    };
    for (auto& c : cases) {
        // The ad and loader are shared by all cases, so flags and recorded external requests are
        // reset first; "not rendered" arranges nothing and relies on this.
        ad->opensApp = ad->rendered = ad->newAdRequest = false;
        external.clear();
        c.arrange();
        EXPECT_EQ(policy(c.url, c.type), c.allowed) << c.name;
        EXPECT_EQ(external.size(), c.external ? 1u : 0u) << c.name;
    }
}

TEST_F(WebViewLoaderTest, PageCallsBecomeEvents) {
    ad->addUnit("");
    // The call URLs write this guid as g+1, and setActiveAdUnit is expected to receive "g 1".
    ad->knownGuids = {"g 1"};
    makeLoader();
    loadHTML("<body></body>");
    // Replacing callComplete with a counter shows each call the loader answers in completes.
    eval("var completes = 0; vuderuadapter.callComplete = function () { completes++; };");
    // Drops the calls made during the load, so only those caused by the page calls are compared.
    ad->calls.clear();

    // A page call is never allowed as navigation; it becomes setActiveAdUnit, then the event with
    // its query string passed undecoded, then apply with the value the ad stored under seen.
    EXPECT_FALSE(policy("vuderu://vuderucall?event=note&guid=g+1&text=caf%E9%u20AC&plus=%2B"));
    EXPECT_EQ(ad->calls, (std::vector<std::string>{"setActiveAdUnit g 1", "event note event=note&guid=g+1&text=caf%E9%u20AC&plus=%2B",
                                                   "apply note note"}));
    EXPECT_EQ(eval("completes"), "1");

    // A call that opens, with no touch behind it: answered, and it goes no further.
    ad->calls.clear();
    EXPECT_FALSE(policy("vuderu://vuderucall?event=open&guid=g+1&url=http%3A//x.example/"));
    EXPECT_TRUE(ad->calls.empty());
    EXPECT_EQ(eval("completes"), "2");

    ad->calls.clear();
    // Both malformed calls are still answered, so completes goes from 2 to 4.
    EXPECT_FALSE(policy("vuderu://vuderucall"));         // no "?": answered and refused
    EXPECT_FALSE(policy("vuderu://vuderucall?guid=g+1")); // no event
    EXPECT_TRUE(ad->calls.empty());
    EXPECT_EQ(eval("completes"), "4");

    // The page told its full load as it loaded: another is answered and goes no further.
    EXPECT_FALSE(policy("vuderu://vuderucall?event=didCompleteFullLoad"));
    EXPECT_TRUE(ad->calls.empty());
    EXPECT_EQ(eval("completes"), "5");

    // With the ad declining the event, the call is recorded but no apply follows, and completes
    // stays at 5.
    ad->handlesEvents = false;
    EXPECT_FALSE(policy("vuderu://vuderucall?event=close"));
    EXPECT_EQ(ad->calls, (std::vector<std::string>{"event close event=close"}));
    EXPECT_EQ(eval("completes"), "5");
}

TEST_F(WebViewLoaderTest, AnUnknownUnitIsReportedAndStopsTheCallUnlessTheHandlerGoesOn) {
    ad->addUnit("");
    makeLoader();
    // An unknown guid makes setActiveAdUnit return false, and the render-failed handler is called
    // with code 112. Because the handler returns false, the call stops before the event.
    EXPECT_FALSE(policy("vuderu://vuderucall?event=note&guid=nope"));
    EXPECT_EQ(errors, (std::vector<std::string>{"112 VuderuAds: Could not find reference to ad unit"}));
    EXPECT_EQ(ad->calls, (std::vector<std::string>{"setActiveAdUnit nope"}));
    // With the handler returning true, the same call goes on through event and apply.
    errorsGoOn = true;
    ad->calls.clear();
    EXPECT_FALSE(policy("vuderu://vuderucall?event=note&guid=nope"));
    EXPECT_EQ(ad->calls.back(), "apply note note");
}

TEST_F(WebViewLoaderTest, AFailedLoadIsReportedAndNeverCountsBelowZero) {
    ad->addUnit("");
    makeLoader();
    // The failure arrives with no load in progress, yet the loading count stays at 0 and exactly
    // one error with code 114 is recorded.
    loader->webViewDidFailLoadWithError(*loader->webView(), NSError::errorWithDomain("NSURLErrorDomain", -1004));
    EXPECT_EQ(loader->webViewLoading(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("114 VuderuAds: Failed to load view with error [", 0), 0u);
}

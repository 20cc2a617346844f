/*
 * Supplies RecordingLoaderAd, which plays both the ad and the loader's connector, and the
 * WebViewLoaderTest fixture that builds a loader over it. The ad answers from plain fields the
 * test sets and appends one text line to calls per connector call, so tests compare call sequences
 * as strings. The fixture makes a fresh ad per test and makes the loader on demand through
 * makeLoader. That loader's completion, error and external-request handlers feed counters and
 * lists, and TearDown invalidates the loader. loadHTML returns once the main loop has seen a
 * completion or an error.
 */
#pragma once
// A recording ad for the web view loader: one unit with one frame (content, binding, layout set
// by the test), the connector's answers set by the test, and every connector call written down.

#include "platform/web/tests/WebViewTestSupport.h"
#include "sdk/adviews/VuderuAdWebViewLoader.h"
#include "sdk/ads/VuderuAdSpaceLayout.h"

#include <gtest/gtest.h>

class RecordingLoaderAd : public IVuderuAd, public IVuderuAdWebViewLoaderConnector {
public:
    std::vector<VuderuAdUnitPtr> units;
    std::vector<std::string> calls;
    // The page's events the web view said came on the user's touch.
    std::vector<std::string> eventsOnTouch;
    bool rendered = false;
    bool newAdRequest = false;
    bool opensApp = false;
    bool handlesEvents = true;
    std::vector<std::string> knownGuids;

    // The first unit is always the active one; with no units the answer is null.
    VuderuAdUnitPtr activeAdUnit() const override { return units.empty() ? nullptr : units.front(); }
    std::vector<VuderuAdUnitPtr> allAdUnitsList() const override { return units; }
    // These answers are fixed, so no guid is ever active and the ad is never ready for display.
    bool isGuidActive(const std::string&) const override { return false; }
    bool readyForDisplay() const override { return false; }
    std::string adSpaceName() const override { return "space"; }
    bool adRendered() const override { return rendered; }

    // Records the URL, then returns opensApp; true means the ad took the URL, and NavigationRules
    // expects the navigation to be refused.
    bool openAppUrlFromExWebView(const NSURLPtr& url, bool) override {
        calls.push_back("openApp " + url->absoluteString());
        return opensApp;
    }
    bool isWebViewNewAdRequest(bool) override { return newAdRequest; }
    // Every guid asked for is recorded, known or not, but only those in knownGuids succeed.
    bool setActiveAdUnit(const std::string& guid) override {
        calls.push_back("setActiveAdUnit " + guid);
        return std::find(knownGuids.begin(), knownGuids.end(), guid) != knownGuids.end();
    }
    void setIsLoadingAdComponents(bool loading) override { calls.push_back(std::string("loading ") + (loading ? "YES" : "NO")); }
    bool processWebLoaderEventParamsStringParams(const std::string& event, const std::string& paramsString, bool followsTouch,
                                                 std::map<std::string, std::string>& processed) override {
        // The params string is recorded exactly as the loader passes it, so tests can see what
        // decoding, if any, took place.
        calls.push_back("event " + event + " " + paramsString);
        if (followsTouch) eventsOnTouch.push_back(event);
        // applyProcessedParamsForEvent reads this entry back, so a recorded apply names the event
        // twice, as in "apply note note".
        processed["seen"] = event;
        // Returning false tells the loader the ad did not handle the event, and the page then gets
        // no callComplete.
        return handlesEvents;
    }
    void applyProcessedParamsForEvent(const std::map<std::string, std::string>& processed, const std::string& event) override {
        // at() throws std::out_of_range if the map reaching here lacks "seen".
        calls.push_back("apply " + event + " " + processed.at("seen"));
    }
    void reportCurrentViewStateToAd() override { calls.push_back("reportViewState"); }

    // Adds a unit whose one frame has this content, binding and layout format.
    VuderuAdFramePtr addUnit(const std::string& content, std::int32_t binding = 2, const std::string& format = "banner") {
        // Binding 2 with a banner layout by default; tests that need another type pass their own.
        auto unit = std::make_shared<VuderuAdUnit>();
        auto frame = std::make_shared<VuderuAdFrame>();
        auto layout = std::make_shared<VuderuAdSpaceLayout>();
        layout->setFormat(format);
        frame->setContent(content);
        frame->setBinding(binding);
        frame->setAdSpaceLayout(layout);
        unit->addAdFrame(frame);
        units.push_back(unit);
        return frame;
    }
};

class WebViewLoaderTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ad = std::make_shared<RecordingLoaderAd>();
    }
    void TearDown() override {
        // The loader is invalidated while the DeviceTest state still exists, before the base
        // teardown runs.
        if (loader) loader->invalidate();
        DeviceTest::TearDown();
    }
    // Makes the loader and records its completion and errors.
    void makeLoader() {
        loader = VuderuAdWebViewLoader::initWithAd(ad);
        // Each handler captures this, which stays valid because TearDown invalidates the loader
        // before the fixture goes.
        loader->setAdLoadCompleteHandler([this] { ++completed; });
        loader->setRenderFailedErrorHandler([this](const NSErrorPtr& e) {
            // Stored as code, a space, then the description, for example "112 VuderuAds: Could not
            // find reference to ad unit".
            errors.push_back(std::to_string(e->code()) + " " + e->localizedDescription());
            // The returned flag tells the loader whether to go on with the call after reporting;
            // tests set errorsGoOn to choose.
            return errorsGoOn;
        });
        loader->setExternalRequestHandler([this](const NSURLRequestPtr& r) { external.push_back(r->URL()->absoluteString()); });
    }
    void loadHTML(const std::string& html) {
        loader->loadHTMLDisablePreRendering(html, false);
        // An ASSERT inside this helper only returns from loadHTML, not from the test, so a
        // timed-out load lets the test's later expectations run and fail on their own.
        ASSERT_TRUE(runMainUntil([&] { return completed > 0 || !errors.empty(); }));
    }
    std::string eval(const std::string& script) { return loader->webView()->stringByEvaluatingJavaScriptFromString(script); }
    bool policy(const std::string& url, UIWebViewNavigationType type = UIWebViewNavigationTypeLinkClicked) {
        // Asks the loader directly, outside any navigation the web view started, so no user touch
        // is behind the request.
        return loader->webViewShouldStartLoadWithRequestNavigationType(
            *loader->webView(), NSURLRequest::requestWithURL(NSURL::URLWithNavigationText(url)), type);
    }

    std::shared_ptr<RecordingLoaderAd> ad;
    std::shared_ptr<VuderuAdWebViewLoader> loader;
    int completed = 0;
    bool errorsGoOn = false;
    std::vector<std::string> errors;
    std::vector<std::string> external;
};

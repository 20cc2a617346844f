// The ad-space view as the handler of ad events: the page bridge's events and their flags, the
// failure roads, the user's alert answers and delayed frame switches.

#include "sdk/adviews/tests/AdSpaceViewFixture.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplicationLifeCycle.h"
#include "sdk/ads/VuderuAdError.h"

#include <algorithm>

namespace {

using Calls = std::vector<std::string>;
using Flags = std::map<std::string, std::string>;

// The landing URL sits percent-encoded inside the action's query. Bound to an event that followed
// the touch, it opens one URL and sets processClick, closeProcessed and spaceWillLeaveApplication,
// as the cases below expect.
const char* const kOpenNative = "directOpen?url=http%3A%2F%2Fexample.com%2Fland&native=true";

// The five flags, "1" for each one named.
Flags flags(std::initializer_list<const char*> set) {
    // Every flag starts at "0", so a comparison always covers all five. A name outside the five
    // adds a sixth key instead of setting one; flags({"reportClick"}) gives reportClick "1" and
    // the other four "0".
    Flags all{{"reportClick", "0"}, {"processClick", "0"}, {"closeProcessed", "0"}, {"spaceWillCollapse", "0"},
              {"spaceWillLeaveApplication", "0"}};
    for (const char* name : set) all[name] = "1";
    return all;
}

// Keeps only the five flag keys of what the ad processed, dropping keys such as "event". A flag
// the ad never wrote stays absent, so an action that fails compares equal to an empty map, not to
// five zeros.
Flags onlyFlags(const Flags& processed) {
    Flags out;
    // flags({}) serves only as the list of the five names; its "0" values are ignored.
    for (const auto& [key, value] : flags({}))
        if (auto found = processed.find(key); found != processed.end()) out[key] = found->second;
    return out;
}

} // namespace

// Events reach the ad-space view directly through its process and apply calls, so the flags the ad
// writes can be checked apart from the host callbacks they later become.
class AdSpaceViewEventsTest : public AdSpaceViewTest {
protected:
    // A loaded banner "g1" followed by "g2" and takeover "g3", frames that load no page.
    VuderuAdPtr loadedAd(std::vector<std::pair<std::string, std::vector<std::string>>> callbacks = {}) {
        // Frames bound to kNothing load no page, so the first frame's load finishes at once
        // without any web content.
        constexpr std::int32_t none = VuderuAdFrame::kNothing;
        // The callbacks go on g1 only, the frame shown first; g2 and g3 are there as targets for
        // frame switches and the takeover case.
        unit = makeUnit({{.guid = "g1", .binding = none, .callbacks = std::move(callbacks)},
                         {.guid = "g2", .binding = none},
                         {.guid = "g3", .binding = none, .format = "takeover"}});
        auto ad = makeAd({unit});
        // g1 must be the loaded frame before any event is sent, or the events and their logs would
        // belong to no frame.
        EXPECT_TRUE(ad->loadAdFrameError(unit->curAdFrame(), nullptr));
        return ad;
    }
    // Kept so a test can move the unit's current frame, mark it expanded or read its frame after
    // the ad acted.
    VuderuAdUnitPtr unit;
};

TEST_F(AdSpaceViewEventsTest, BridgeClickMarksTheFrameBeforeItsActionsRun) {
    auto ad = loadedAd({{"clicked", {kOpenNative}}, {"open", {kOpenNative}}});
    Flags processed;
    // "clicked" yields closeProcessed and spaceWillLeaveApplication but no processClick, and the
    // click is logged on g1 by the event itself.
    ASSERT_TRUE(ad->processWebLoaderEventParamsStringParams("clicked", "event=clicked", true, processed));
    EXPECT_EQ(onlyFlags(processed), flags({"closeProcessed", "spaceWillLeaveApplication"}));
    ad->applyProcessedParamsForEvent(processed, "clicked");
    // Without processClick the host hears only that the application is left, not a second click.
    EXPECT_EQ(delegate->calls, (Calls{"spaceWillLeaveApplication(space)"}));
    EXPECT_EQ(events("g1"), (Calls{"clicked"}));

    // The same action bound only to "open" sets processClick, so applying it reports the click
    // before the leave.
    auto other = loadedAd({{"open", {kOpenNative}}});
    delegate->calls.clear();
    processed.clear();
    ASSERT_TRUE(other->processWebLoaderEventParamsStringParams("open", "event=open", true, processed));
    EXPECT_EQ(onlyFlags(processed), flags({"processClick", "closeProcessed", "spaceWillLeaveApplication"}));
    other->applyProcessedParamsForEvent(processed, "open");
    EXPECT_EQ(delegate->calls, (Calls{"spaceDidReceiveClick(space)", "spaceWillLeaveApplication(space)"}));
    // Each ad's directOpen opened one URL; the application's list is put back only before each
    // test, so both count.
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), 2u);
}

TEST_F(AdSpaceViewEventsTest, EachActionSetsItsBridgeFlags) {
    struct Case {
        const char* action;
        Flags expected;
        // Most actions succeed; only the directOpen with the unknown "nosuch" scheme returns false
        // and writes no flags.
        bool result = true;
    };
    const Case cases[] = {
        {"notifyUser?message=Hi", flags({"closeProcessed"})},
        {"closeAd", flags({"closeProcessed"})},
        {"verifyUrl?url=http%3A%2F%2Fexample.com", flags({"closeProcessed"})},
        {"processRedirect?url=http%3A%2F%2Fexample.com&native=true",
         flags({"reportClick", "closeProcessed", "spaceWillLeaveApplication"})},
        {"nextFrame?offset=next", flags({"reportClick", "closeProcessed"})},
        {"doExpand", flags({"reportClick", "closeProcessed"})},
        {"nextAdUnit?delay=30", flags({})},
        {"doCollapse", flags({"closeProcessed"})},
        {kOpenNative, flags({"processClick", "closeProcessed", "spaceWillLeaveApplication"})},
        {"openSKAppStore?id=123", flags({"reportClick"})},
        {"directOpenNonAC?url=http://example.com/x", flags({"processClick", "closeProcessed"})},
        {"sendAdLogs", flags({})},
        {"directOpen?url=nosuch%3A%2F%2Fx&native=true", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // A fresh ad for each case, so a flag or alert left by one action cannot reach the next.
        auto ad = loadedAd({{"open", {c.action}}});
        Flags processed;
        EXPECT_EQ(ad->processWebLoaderEventParamsStringParams("open", "event=open", true, processed), c.result);
        EXPECT_EQ(onlyFlags(processed), c.expected);
        // notifyUser leaves an alert up; it is answered with button 1 so it does not stay over the
        // next case's windows.
        if (auto alert = ad->alertView()) alert->dismissWithClickedButtonIndexAnimated(1, false);
        ad->removeAd();
    }
    // After every case's alert and ad are gone, a key window below the alerts still remains.
    EXPECT_NE(UIApplication::sharedApplication()->keyWindowUnderAlerts(), nullptr);
}

// A page's event that did not follow the user's touch, whatever its name, runs none of the actions
// its frame binds to it that open anything or report a click, also through an event one of its
// actions raises; the other actions still run.
TEST_F(AdSpaceViewEventsTest, WithoutTheTouchAPageEventOpensNothingAndReportsNoClick) {
    struct Case {
        std::vector<std::pair<std::string, std::vector<std::string>>> callbacks;
        Flags expected;
    };
    const Case cases[] = {
        {{{"adTapped", {kOpenNative}}}, flags({})},
        {{{"adTapped", {"directOpen?url=http%3A%2F%2Fexample.com%2Fland"}}}, flags({})},
        {{{"adTapped", {"directOpenNonAC?url=http://example.com/x"}}}, flags({})},
        {{{"adTapped", {"processRedirect?url=http%3A%2F%2Fexample.com&native=true"}}}, flags({})},
        {{{"adTapped", {"openSKAppStore?appID=123"}}}, flags({})},
        {{{"adTapped", {"doExpand"}}}, flags({})},
        {{{"adTapped", {"nextFrame?offset=next"}}}, flags({})},
        {{{"adTapped", {"checkCap?idHash=h"}}, {"capNotExhausted", {kOpenNative}}}, flags({})},
        {{{"adTapped", {kOpenNative, "verifyUrl?url=http%3A%2F%2Fexample.com"}}}, flags({"closeProcessed"})},
    };
    // Counted once so each case proves it opened nothing beyond what was already there.
    const auto openedBefore = UIApplication::sharedApplication()->openedURLs().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callbacks.front().second.front());
        auto ad = loadedAd(c.callbacks);
        delegate->calls.clear();
        Flags processed;
        // false is the touch argument: the event did not follow the user.
        EXPECT_TRUE(ad->processWebLoaderEventParamsStringParams("adTapped", "event=adTapped", false, processed));
        EXPECT_EQ(onlyFlags(processed), c.expected);
        ad->applyProcessedParamsForEvent(processed, "adTapped");
        EXPECT_EQ(delegate->calls, Calls{});
        EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), openedBefore);
        // The blocked nextFrame leaves g1 shown, and the blocked doExpand leaves the unit
        // unexpanded.
        EXPECT_EQ(unit->curAdFrame()->adLogGUID(), "g1");
        EXPECT_FALSE(unit->expandedMRAID());
        const auto logged = events("g1");
        EXPECT_EQ(std::count(logged.begin(), logged.end(), "clicked"), 0);
        ad->removeAd();
    }

    // The same event on the touch opens the landing page and is one click.
    auto ad = loadedAd({{"adTapped", {kOpenNative}}});
    delegate->calls.clear();
    Flags processed;
    EXPECT_TRUE(ad->processWebLoaderEventParamsStringParams("adTapped", "event=adTapped", true, processed));
    ad->applyProcessedParamsForEvent(processed, "adTapped");
    EXPECT_EQ(delegate->calls, (Calls{"spaceDidReceiveClick(space)", "spaceWillLeaveApplication(space)"}));
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), openedBefore + 1);
}

TEST_F(AdSpaceViewEventsTest, ProcessedFlagsBecomeHostCallbacksAndRemoval) {
    struct Case {
        Flags processed;
        std::string event;
        Calls calls;
    };
    const Case cases[] = {
        {flags({"reportClick"}), "open", {"spaceDidReceiveClick(space)"}},
        {flags({"processClick"}), "open", {"spaceDidReceiveClick(space)"}},
        {flags({"spaceWillLeaveApplication"}), "open", {"spaceWillLeaveApplication(space)"}},
        {flags({"closeProcessed"}), "adWillClose", {}},
        {flags({}), "adWillClose", {"spaceWillDismiss(space,NO)", "spaceDidDismiss(space,NO)"}},
        {flags({"spaceWillCollapse"}), "adWillClose",
         {"spaceWillCollapse(space)", "spaceWillDismiss(space,NO)", "spaceDidDismiss(space,NO)", "spaceDidCollapse(space)"}},
    };
    for (const auto& c : cases) {
        auto ad = loadedAd();
        delegate->calls.clear();
        const auto before = events("g1").size();
        ad->applyProcessedParamsForEvent(c.processed, c.event);
        EXPECT_EQ(delegate->calls, c.calls);
        // "clicked" is logged on g1 only when processClick is "1"; reportClick alone reaches the
        // host but logs no click.
        const bool clicked = events("g1").size() > before && events("g1").back() == "clicked";
        EXPECT_EQ(clicked, c.processed.at("processClick") == "1");
    }
}

TEST_F(AdSpaceViewEventsTest, RenderFailureHandledByNextAdUnitReachesNoHost) {
    auto ad = loadedAd({{"renderFailed", {"nextAdUnit?delay=30"}}});
    VuderuAdManager::instance()->addPendingAd(ad);
    // The render failure is handled by the bound nextAdUnit: it returns true, tells the host
    // nothing and takes the ad off the pending list.
    EXPECT_TRUE(ad->processRenderFailedError(VuderuAdError::adErrorWithCodeDescription(114, "x")));
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(VuderuAdManager::instance()->pendingAdArray().empty());
}

TEST_F(AdSpaceViewEventsTest, UnhandledRenderFailureReportsByWhetherTheAdWasRendered) {
    auto ad = loadedAd();
    // Unhandled, it returns false; before renderView the host hears the ad was not received,
    // afterwards that it failed to render.
    EXPECT_FALSE(ad->processRenderFailedError(VuderuAdError::adErrorWithCodeDescription(114, "x")));
    ad->renderView();
    EXPECT_FALSE(ad->processRenderFailedError(VuderuAdError::adErrorWithCodeDescription(114, "x")));
    // The host calls below hold exactly two entries, so this report adds none.
    EXPECT_FALSE(ad->processRenderFailureSendReport(VuderuAdError::adErrorWithCodeDescription(114, "x"), false));
    EXPECT_EQ(delegate->calls, (Calls{"spaceDidFailToReceiveAd(space,114)", "spaceDidFailToRender(space,114)"}));
}

TEST_F(AdSpaceViewEventsTest, AdComponentsThatCannotLoadFailWith113) {
    auto ad = loadedAd({{"open", {"loadAdComponents"}}});
    Flags processed;
    // With "min=3" the loadAdComponents action fails the event and reports code 113 to the host.
    EXPECT_FALSE(ad->processWebLoaderEventParamsStringParams("open", "event=open&min=3", true, processed));
    EXPECT_EQ(delegate->calls, (Calls{"spaceDidFailToReceiveAd(space,113)"}));
}

TEST_F(AdSpaceViewEventsTest, DelayedSwitchesFollowTheirOffset) {
    struct Case {
        std::string offset;
        bool stale;
        std::string guid;  // the frame shown afterwards
        Calls calls;
    };
    const Case cases[] = {
        {"next", false, "g2", {}},
        {"next", true, "g1", {}},
        {"2x", false, "g1", {}},
        {"current", false, "g1", {}},
        {"2", false, "g3", {"spaceWillExpand(space)"}},
    };
    // A manual clock, so each delayed switch fires exactly when the test advances time.
    ManualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto ad = loadedAd();
        delegate->calls.clear();
        // The offset is passed as a string the call may write to, so each case copies its own.
        std::string offset = c.offset;
        ad->loadAdFrameWithDelayFrameOffset(2, offset);
        EXPECT_FALSE(ad->refreshTimerPaused());
        // Moving the unit to g2 while the switch waits makes it stale: when it fires, g1 stays
        // shown.
        if (c.stale) unit->setCurAdFrameIndex(1);
        // One second of the two-second delay: nothing has switched yet.
        clock.advance(1);
        EXPECT_EQ(ad->adFrame()->adLogGUID(), "g1");
        clock.advance(1);
        // "2x" and "current" leave g1; "2" picks index 2, the takeover g3, which the host hears as
        // an expand.
        EXPECT_EQ(ad->adFrame()->adLogGUID(), c.stale ? "g1" : c.guid);
        EXPECT_EQ(delegate->calls, c.calls);
        // The refresh timer runs while the switch waits and is paused once it fired or was
        // dropped; no delayed switch remains afterwards.
        EXPECT_TRUE(ad->refreshTimerPaused());
        EXPECT_FALSE(ad->nextAdFrameWithDelayParams());
    }
    auto ad = loadedAd();
    // Showing g2 first gives "previous" a frame to go back to: g1 after a one-second delay.
    unit->setCurAdFrameIndex(1);
    ASSERT_TRUE(ad->loadAdFrameError(unit->curAdFrame(), nullptr));
    std::string previous = "previous";
    ad->loadAdFrameWithDelayFrameOffset(1, previous);
    clock.advance(1);
    EXPECT_EQ(ad->adFrame()->adLogGUID(), "g1");
}

TEST_F(AdSpaceViewEventsTest, AlertAnswersRaiseConfirmedOrCanceled) {
    // Button 0 confirms and button 1 cancels; the event is logged on g1 only after the main loop
    // runs.
    for (long button : {0L, 1L}) {
        auto ad = loadedAd({{"clicked", {"notifyUser?message=Sure%3F"}}});
        ad->processClick();
        auto alert = ad->alertView();
        ASSERT_TRUE(alert);
        alert->clickButtonAtIndex(button);
        drainMain();
        EXPECT_FALSE(ad->alertView());
        EXPECT_EQ(events("g1").back(), button == 0 ? "userConfirmed" : "userCanceled");
    }
}

TEST_F(AdSpaceViewEventsTest, MRAIDCloseOnABannerNeverExpandedDoesNothing) {
    auto ad = loadedAd({{"collapse", {"closeAd"}}, {"adWillClose", {"closeAd"}}});
    // An unexpanded banner ignores the MRAID close: false, and no event is logged.
    EXPECT_FALSE(ad->processMRAIDCloseEvent());
    EXPECT_TRUE(events("g1").empty());
    unit->setExpandedMRAID(true);
    // Once expanded, the close raises only "collapse", not adWillClose.
    EXPECT_TRUE(ad->processMRAIDCloseEvent());
    EXPECT_EQ(events("g1"), (Calls{"collapse"}));
}

TEST_F(AdSpaceViewEventsTest, ReturningToTheForegroundClosesAClickedTakeover) {
    unit = makeUnit({{.guid = "t", .format = "takeover"}});
    auto ad = makeAd({unit});
    ASSERT_TRUE(ad->loadAdFrameError(unit->curAdFrame(), nullptr));
    // Coming back to the foreground leaves an unclicked takeover in place; only the clicked frame
    // is dismissed.
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillEnterForegroundNotification);
    EXPECT_TRUE(delegate->calls.empty());
    unit->curAdFrame()->setFrameClicked(true);
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(delegate->calls, (Calls{"spaceWillDismiss(space,YES)", "spaceDidDismiss(space,YES)"}));
}

TEST_F(AdSpaceViewEventsTest, OnlyTheThreeViewStatesReachThePage) {
    unit = makeUnit({{.guid = "m",
                      .display = "<html><head><script>window.states='';window.mraid={stateChange:function(s){window.states+=s+';';}};"
                                 "</script></head><body>ad</body></html>"}});
    auto ad = makeAd({unit});
    prepareUntilReady(ad);
    auto states = [&] { return ad->webView()->stringByEvaluatingJavaScriptFromString("window.states"); };
    // States the page received while being prepared are kept aside, so only the ones reported here
    // are compared.
    const std::string before = states();
    // State 1 is none of the three the page takes, so the page gets nothing from it.
    ad->setCurrentViewState(1);
    ad->reportCurrentViewStateToAd();
    EXPECT_EQ(states(), before);
    ad->setCurrentViewState(VuderuAd::kViewStateHidden);
    ad->reportCurrentViewStateToAd();
    ad->reportCurrentViewStateToAdAsExpanded();
    ad->reportCurrentViewStateToAdAsDefault();
    EXPECT_EQ(states(), before + "hidden;expanded;default;");
}

// A creative's inline handlers reach the ad: a tap on an MRAID banner's element whose onclick
// calls mraid.expand() expands the ad, and its "#" link keeps the page instead of opening it.
TEST_F(AdSpaceViewEventsTest, AnMRAIDBannerExpandsFromItsInlineOnclick) {
    unit = makeUnit({{.guid = "m",
                      .display = "<html><head><script src='mraid.js'></script></head><body><div id='expand' onclick='mraid.expand()'>Expand</div><a href='#'>Top</a></body></html>",
                      .callbacks = {{"expand", {"doExpand"}}, {"didCompleteFullLoad", {"adFullyLoaded"}}}}});
    unit->setSupportMRAID(true);
    auto ad = makeAd({unit});
    prepareUntilReady(ad);
    ad->renderView();
    host->addSubview(ad);
    auto page = ad->webView();
    auto state = [&] { return page->stringByEvaluatingJavaScriptFromString("mraid.getState()"); };
    // The page's MRAID must be in its default state before the taps, or expand could not apply.
    ASSERT_TRUE(runMainUntil([&] { return state() == "default"; })) << state();
    drainMain();
    const std::string url = page->pageURL();
    delegate->calls.clear();

    UIScreenReply reply;
    // The "#" link only adds a fragment to the page's URL; the page stays and the host hears
    // nothing.
    ASSERT_TRUE(page->clickNamed("Top", reply)) << reply.error;
    drainMain();
    EXPECT_EQ(page->pageURL(), url + "#");
    EXPECT_EQ(page->visibleText(), "Expand Top");
    EXPECT_TRUE(delegate->calls.empty()) << delegate->calls.front();

    ASSERT_TRUE(page->clickNamed("expand", reply)) << reply.error;
    // The expand from the inline onclick arrives through the main loop; the host's first call is
    // the expand notice, and the page's state is "expanded".
    ASSERT_TRUE(runMainUntil([&] { return !delegate->calls.empty(); }));
    EXPECT_EQ(delegate->calls.front(), "spaceWillExpand(space)");
    EXPECT_EQ(state(), "expanded");
    EXPECT_TRUE(hasEvent("m", "expand"));
}

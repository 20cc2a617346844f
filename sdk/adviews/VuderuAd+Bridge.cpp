// The page bridge's events as the ad-space view handles them, closing from the view's side, and
// the MRAID view state pushed into the page.

#include "sdk/adviews/VuderuAd.h"

#include "platform/foundation/NSString.h"
#include "sdk/adviews/VuderuAdWebViewLoader.h"
#include "sdk/ads/VuderuAdAction.h"
#include "sdk/ads/VuderuAdError.h"
#include "sdk/ads/VuderuAdEvent.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuEventController.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {

// The value of a result's "callback" parameter that marks the action as taking the user out of the
// app.
const char* const kWillLeaveApplication = "willLeaveApplication";
// Keys under which runBridgeEvent writes its five flags into `processed`. Their order must match
// BridgeFlags::all and the argument order of applyProcessedFlags, because both are read by index.
const char* const kFlagNames[] = {"reportClick", "processClick", "closeProcessed", "spaceWillCollapse", "spaceWillLeaveApplication"};

// An absent key gives an empty string, so comparisons such as `status == "ok"` are simply false.
std::string textOf(const Value::Dictionary& params, const std::string& key) {
    auto found = params.find(key);
    return found == params.end() ? std::string() : found->second.stringValue();
}

// Five flags that the controller's actions raise during one bridge event. `all` points at them in
// kFlagNames order so they can be written out in a loop.
struct BridgeFlags {
    bool reportClick = false;
    bool processClick = false;
    bool closeProcessed = false;
    bool spaceWillCollapse = false;
    bool spaceWillLeaveApplication = false;
    bool* all[5] = {&reportClick, &processClick, &closeProcessed, &spaceWillCollapse, &spaceWillLeaveApplication};
};

// The components' text a combinable ad hands its page: every unit's current content, or nothing.
std::optional<std::string> adComponentsText(const std::vector<VuderuAdUnitPtr>& units) {
    // Units with no current frame or with empty content are skipped. For example, contents
    // `{"a":1}` and `{"b":2}` give `{"adComponents":[{"a":1},{"b":2}]}`.
    std::string joined;
    bool any = false;
    for (const auto& unit : units) {
        auto frame = unit ? unit->curAdFrame() : nullptr;
        if (!frame || frame->content().empty()) continue;
        if (any) joined += ",";
        joined += frame->content();
        any = true;
    }
    if (!any) return std::nullopt;
    return "{\"adComponents\":[" + joined + "]}";
}

} // namespace

// The active unit's current frame becomes adFrame_. Click and expand marks are set only when the
// event followed a touch.
bool VuderuAd::runBridgeEvent(const std::string& event, const std::string& paramsString, bool followsTouch, Value::Dictionary* processed) {
    // Holds a strong reference so the view outlives any action in the loop that removes it.
    auto keep = self<VuderuAd>();
    auto unit = activeAdUnit();
    adFrame_ = unit ? unit->curAdFrame() : nullptr;
    if (event == "clicked" && adFrame_ && followsTouch) adFrame_->setFrameClicked(true);
    if (event == "expand" && unit && followsTouch) unit->setExpandedMRAID(true);
    BridgeFlags flags;
    Value::Dictionary scratch;
    // The caller's dictionary is both the controller's input and its output. Without one, a
    // scratch dictionary stands in and the flags are discarded.
    Value::Dictionary& params = processed ? *processed : scratch;
    // For example, event "clicked" with "url=x" gives "clicked?url=x".
    const std::string text = NSString::stringWithFormat("%@?%@", event, paramsString);
    // Reads adFrame_ when called, so it sees the frame that is current at that action.
    auto frameClicked = [this] { return adFrame_ && adFrame_->frameClicked(); };
    VuderuEventController controller;
    controller.setFollowsTouch(followsTouch);
    std::int32_t action = 0;
    // Each pass yields one action id and refills `params`. Status and callback are therefore read
    // again on every pass.
    while (controller.processEventForEventHandlerCurrentFrameWithResultActionParams(text, keep, adFrame_, &action, params)) {
        const std::string status = textOf(params, "status");
        const bool leaving = textOf(params, "callback") == kWillLeaveApplication;
        VuderuLog("Result Action %d with Param Status %@ with Params %@", action, status, Value(params).description());
        switch (action) {
        case VuderuAdAction::kNotifyUser:
        case VuderuAdAction::kCloseAd:
        // These actions only mark the close as already handled.
        case VuderuAdAction::kVerifyUrl: flags.closeProcessed = true; break;
        case VuderuAdAction::kProcessRedirect:
            if (leaving) flags.spaceWillLeaveApplication = true;
            flags.reportClick = flags.closeProcessed = true;
            // The loading view appears only for an ok status that carries a "connection" entry. On
            // a failure, the early return leaves the flags unwritten, so
            // applyProcessedParamsForEvent reads them as absent.
            if (status == "ok" && params.count("connection")) showLoadingView();
            if (status == "fail") {
                showPageAlert();
                return false;
            }
            break;
        case VuderuAdAction::kNextFrame:
        case VuderuAdAction::kDoExpand: flags.reportClick = flags.closeProcessed = true; break;
        case VuderuAdAction::kNextAdUnit:
            if (textOf(params, "callback") == "willCollapse") flags.spaceWillCollapse = true;
            break;
        case VuderuAdAction::kLoadAdComponents:
            if (status == "ok") {
                auto active = activeAdUnit();
                // Component content is injected into the page only for an active unit whose
                // combinable() is 1. prepareView runs on any ok status.
                if (active && active->combinable() == 1)
                    if (auto components = adComponentsText(allAdUnitsList()))
                        if (auto web = webView()) web->stringByEvaluatingJavaScriptFromString(NSString::stringWithFormat("content = %@", *components));
                prepareView();
            } else if (!processRenderFailedError(VuderuAdError::adErrorWithCodeDescription(kVuderuAdErrorCannotLoadUnits,
                                                                                          "VuderuAds: Unable to load ad units"))) {
                return false;
            }
            break;
        case VuderuAdAction::kDoCollapse:
            if (webViewLoader_) webViewLoader_->resetMraidStatus();
            // The collapse resets the loader's MRAID status and drops readiness, which the ad
            // manager reads on other threads.
            readyForDisplay_ = false;
            flags.closeProcessed = true;
            break;
        case VuderuAdAction::kDirectOpen:
            // A privacy event, or a frame already marked clicked (for example by a touched
            // "clicked" event), does not process another click.
            if (event != "privacy" && !frameClicked()) flags.processClick = true;
            if (leaving) flags.spaceWillLeaveApplication = true;
            flags.closeProcessed = true;
            if (status == "fail") {
                showPageAlert();
                return false;
            }
            break;
        case VuderuAdAction::kOpenSKAppStore: flags.reportClick = true; break;
        case VuderuAdAction::kDirectOpenNonAC:
            // Unlike kDirectOpen, this applies no privacy exemption and never sets the leave flag.
            if (!frameClicked()) flags.processClick = true;
            flags.closeProcessed = true;
            if (status == "fail") {
                showPageAlert();
                return false;
            }
            break;
        default: break;
        }
    }
    if (processed)
        for (std::size_t i = 0; i < 5; ++i) (*processed)[kFlagNames[i]] = Value(*flags.all[i]);
    return true;
}

// Strings go in as Values, and bool flags come back as "1" or "0". Any other Value comes back as
// its stringValue.
bool VuderuAd::processWebLoaderEventParamsStringParams(const std::string& event, const std::string& paramsString, bool followsTouch,
                                                       std::map<std::string, std::string>& processed) {
    Value::Dictionary params;
    for (const auto& [key, value] : processed) params[key] = value;
    const bool result = runBridgeEvent(event, paramsString, followsTouch, &params);
    for (const auto& [key, value] : params) processed[key] = value.isBool() ? (value.boolValue() ? "1" : "0") : value.stringValue();
    return result;
}

void VuderuAd::applyProcessedParamsForEvent(const std::map<std::string, std::string>& processed, const std::string& event) {
    // Only an exact "1" counts. A missing key counts as false.
    auto flag = [&](const char* name) {
        auto found = processed.find(name);
        return found != processed.end() && found->second == "1";
    };
    applyProcessedFlags(flag(kFlagNames[0]), flag(kFlagNames[1]), flag(kFlagNames[2]), flag(kFlagNames[3]), flag(kFlagNames[4]), event);
}

// Clicks are reported first. An "adWillClose" that no action already handled removes the ad,
// wrapped in will/did collapse reports when the collapse flag is set. Leaving the application is
// reported last.
void VuderuAd::applyProcessedFlags(bool reportClickFlag, bool processClickFlag, bool closeProcessed, bool willCollapse, bool willLeave,
                                   const std::string& event) {
    auto keep = self<VuderuAd>();
    if (reportClickFlag) reportClick();
    if (processClickFlag) processClick();
    if (event == "adWillClose" && !closeProcessed) {
        if (willCollapse) reportSpaceWillCollapse();
        removeAd();
        if (willCollapse) reportSpaceDidCollapse();
    }
    if (willLeave) reportSpaceWillLeaveApplication();
}

void VuderuAd::processAdWillClose() {
    auto keep = self<VuderuAd>();
    VuderuUtil::incrementCounterLocationName("adWillClose", "-[VuderuAd processAdWillClose]");
    std::map<std::string, std::string> processed;
    // The SDK's own close runs as though it followed a touch, so its actions may open things and
    // report clicks.
    processWebLoaderEventParamsStringParams("adWillClose", "event=adWillClose", true, processed);
    applyProcessedParamsForEvent(processed, "adWillClose");
    // A modally shown ad also gives up its registration for the space.
    if (isShownModallyForViewController()) VuderuAdManager::instance()->deRegisterAdForSpace(space_);
}

bool VuderuAd::processMRAIDCloseEvent() {
    auto keep = self<VuderuAd>();
    auto unit = activeAdUnit();
    adFrame_ = unit ? unit->curAdFrame() : nullptr;
    // A takeover closes through the adWillClose event. An expanded MRAID unit collapses instead.
    // Neither passes `processed`, so only the loop's own actions take effect, not the flags.
    if (activeFrameTakeover()) return runBridgeEvent("adWillClose", "event=adWillClose", true, nullptr);
    if (unit && unit->expandedMRAID()) return runBridgeEvent("collapse", "event=adWillClose", true, nullptr);
    return false;
}

void VuderuAd::resumeSession() {
    // The loading view stays while the view is actively responding to an action.
    if (!activelyRespondingToAction_) removeLoadingView();
    auto unit = activeAdUnit();
    // The ad is closed on resume only when it covers the screen (takeover or modal), its frame was
    // clicked, the unit's adType is nonzero, and the frame is not a video.
    if ((activeFrameTakeover() || isShownModallyForViewController()) && adFrame_ && adFrame_->frameClicked() && unit &&
        unit->adType() != 0 && adFrame_->binding() != VuderuAdFrame::kVideo)
        processAdWillClose();
}

void VuderuAd::reportCurrentViewStateToAd() {
    const char* name = nullptr;
    switch (currentViewState()) {
    case kViewStateHidden: name = "hidden"; break;
    case kViewStateDefault: name = "default"; break;
    case kViewStateExpanded: name = "expanded"; break;
    // Any other state sends nothing to the page.
    default: return;
    }
    VuderuLog("Reporting state %@ to ad", name);
    if (auto web = webView())
        web->stringByEvaluatingJavaScriptFromString(NSString::stringWithFormat(
            "if(window.mraid && typeof window.mraid.stateChange === 'function'){window.mraid.stateChange(\"%@\");}", name));
}

void VuderuAd::reportCurrentViewStateToAdAsExpanded() {
    // The state is stored before it is reported, because reportCurrentViewStateToAd reads it back.
    setCurrentViewState(kViewStateExpanded);
    reportCurrentViewStateToAd();
}

void VuderuAd::reportCurrentViewStateToAdAsDefault() {
    setCurrentViewState(kViewStateDefault);
    reportCurrentViewStateToAd();
}

bool VuderuAd::processExpandAction(const std::map<std::string, std::string>& params) { return viewStateExpand(params); }

bool VuderuAd::processCollapseAction() {
    // MRAID loading is stopped before the view state collapses.
    if (webViewLoader_) webViewLoader_->stopMraidLoading();
    return viewStateCollapse();
}

void VuderuAd::windowOnLoadCalledAction() {
    if (webViewLoader_) webViewLoader_->finalizeWindowOnLoadCalledAction();
}

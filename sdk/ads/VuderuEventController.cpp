/*
 * Turns an event string sent by an ad into logged ad events, VAST tracking pings and one action
 * per call. The string is split into a name, parameter text and pairs, and the name is mapped to
 * an event id. The first call fires the VAST tracking URLs, and the first call while event_ is 0
 * binds the handler, frame and event id for later calls. While curActionIndex_ is 0, the event is
 * logged to the ad log of the frame's GUID. Each call then runs the action at curActionIndex_ from
 * the frame's callback for the event name, or a default action, and advances the index. Repeated
 * calls on one controller therefore step through a callback's action list.
 */
#include "sdk/ads/VuderuEventController.h"

#include "sdk/ads/AdLogManager.h"
#include "sdk/ads/IVuderuVASTTracking.h"
#include "sdk/ads/VuderuAdAction.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuFieldLookup.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuNetworkUtil.h"
#include "sdk/analytics/VuderuUtil.h"

#include <charconv>

namespace {

// Event ids, compared with what VuderuAdEvent::adEventStringToEnum returns.
enum : std::int32_t {
    kRequested = 1, kFilled = 3, kUnfilled = 4, kRendered = 5, kRenderFailed = 6, kVideoStart = 8, kVideoCompleted = 9,
    kAdClosed = 19, kExpand = 20, kCollapse = 21, kOpen = 22, kEventListenerAdded = 23, kDidCompleteFullLoad = 26,
    kVideoFirstQuartile = 30, kVideoMidpoint = 31, kVideoThirdQuartile = 32, kVideoClicked = 33,
};

// A missing field reads as "0". from_chars parses only leading digits: "42abc" gives 42, and text
// with no leading digit leaves 0.
std::int64_t fieldNumber(const char* field) {
    auto text = VuderuFieldLookup::getStringValueForFieldEncodeForUrl(field, false).value_or("0");
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The log of a GUID, made for the session and stored when there is none.
VuderuAdLogPtr adLogFor(const std::string& guid, std::int64_t sessionId) {
    // An existing log is returned as is; the session id is used only when a new log is made.
    auto manager = AdLogManager::instance();
    if (auto log = manager->getAdLog(guid)) return log;
    auto log = std::make_shared<VuderuAdLog>(sessionId, guid);
    manager->storeAdLog(log);
    return log;
}

// A null frame or a frame without a callback table gives null.
VuderuAdCallbackPtr callbackFor(const VuderuAdFramePtr& frame, const std::string& name) {
    auto& table = frame ? frame->adCallbacks() : nullptr;
    if (!table) return nullptr;
    auto found = table->find(name);
    return found == table->end() ? nullptr : found->second;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    // Each search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) text.replace(at, what.size(), with);
}

// One row of kTrackedEvents: the event id, the log format and the getter for that event's URLs.
struct TrackedEvent {
    std::int32_t eventId;
    const char* message;
    std::vector<std::string> (*urls)(const IVuderuVASTTracking&);
};

// An absent list reads as empty.
std::vector<std::string> listOf(const IVuderuVASTTracking::UrlList& list) { return list ? *list : std::vector<std::string>{}; }

std::vector<std::string> trackingUrls(const IVuderuVASTTracking& vast, std::int32_t trackingEvent) {
    return vast.getTrackingEventUrls(trackingEvent).value_or(std::vector<std::string>{});
}

// fireVASTTracking scans every row and fires all rows whose id matches; each id appears in one
// row.
const TrackedEvent kTrackedEvents[] = {
    {kRenderFailed, "VAST VIDEO ERROR LINK: %@", [](const IVuderuVASTTracking& v) { return listOf(v.getErrorUrls()); }},
    {kVideoStart, "VAST VIDEO IMPRESSION LINK: %@", [](const IVuderuVASTTracking& v) { return listOf(v.getImpressionUrls()); }},
    {kVideoCompleted, "VAST VIDEO COMPLETED LINK: %@",
     [](const IVuderuVASTTracking& v) { return trackingUrls(v, IVuderuVASTTracking::kTrackingComplete); }},
    {kAdClosed, "VAST VIDEO CLOSED LINK: %@", [](const IVuderuVASTTracking& v) { return trackingUrls(v, IVuderuVASTTracking::kTrackingClose); }},
    {kVideoFirstQuartile, "VAST VIDEO FIRST QUARTILE LINK: %@",
     [](const IVuderuVASTTracking& v) { return trackingUrls(v, IVuderuVASTTracking::kTrackingFirstQuartile); }},
    {kVideoMidpoint, "VAST VIDEO MIDPOINT LINK: %@",
     [](const IVuderuVASTTracking& v) { return trackingUrls(v, IVuderuVASTTracking::kTrackingMidpoint); }},
    {kVideoThirdQuartile, "VAST VIDEO THIRD QUARTILE LINK: %@",
     [](const IVuderuVASTTracking& v) { return trackingUrls(v, IVuderuVASTTracking::kTrackingThirdQuartile); }},
    {kVideoClicked, "VAST VIDEO CLICKED LINK: %@",
     [](const IVuderuVASTTracking& v) {
         // Only the click-tracking URL is fired, at most one.
         auto url = v.getVideoClickUrl(IVuderuVASTTracking::kClickTracking);
         return url ? std::vector<std::string>{*url} : std::vector<std::string>{};
     }},
};

// The default action string of an event, nil for events without one.
std::optional<std::string> defaultAction(std::int32_t eventId, const std::optional<std::string>& paramString,
                                         const Value::Dictionary& params) {
    // For example, kExpand with parameter text "w=300" gives "doExpand?w=300". A video click
    // ignores the suffix and uses params["url"], giving "directOpenNonAC?url=" when that is
    // missing.
    std::string suffix = paramString ? "?" + *paramString : std::string();
    switch (eventId) {
    case kExpand: return "doExpand" + suffix;
    case kCollapse: return "doCollapse" + suffix;
    case kOpen: return "directOpen" + suffix;
    case kDidCompleteFullLoad: return "adFullyLoaded" + suffix;
    case kVideoClicked: {
        auto url = params.find("url");
        return "directOpenNonAC?url=" + (url == params.end() ? std::string() : url->second.stringValue());
    }
    default: return std::nullopt;
    }
}

} // namespace

// One event string taken apart: the raw text, the name, the text after it, the parsed pairs and
// the mapped id.
struct VuderuEventController::Split {
    std::string eventString;
    std::string name;
    std::optional<std::string> paramString;
    std::shared_ptr<VuderuAdEvent::ParamMap> pairs;
    std::int32_t eventId = 0;
};

bool VuderuEventController::processEventForEventHandlerCurrentFrameWithResultActionParams(const std::optional<std::string>& event,
                                                                                         const IVuderuEventControllerHandlerPtr& handler,
                                                                                         const VuderuAdFramePtr& frame,
                                                                                         std::int32_t* resultAction,
                                                                                         Value::Dictionary& params) {
    // A missing event reports status ok and runs nothing.
    if (!event) {
        VuderuLog("No event specified");
        params["status"] = "ok";
        return false;
    }
    Split split{*event, {}, {}, nullptr, 0};
    // The parser fills name and paramString. pairs stays null when the parser returns none.
    if (auto pairs = VuderuUtil::createParamKeysDictFromUrlParams(*event, &split.name, &split.paramString))
        split.pairs = std::make_shared<VuderuAdEvent::ParamMap>(std::move(*pairs));
    split.eventId = VuderuAdEvent::adEventStringToEnum(split.name);

    // Tracking fires once per controller, for the id of the first event seen.
    if (!trackingFired_) {
        trackingFired_ = true;
        fireVASTTracking(split.eventId, frame, params);
    }
    // The first event binds the handler and frame. Later calls keep them, even if they pass
    // others.
    if (event_ == 0) {
        event_ = split.eventId;
        ad_ = handler;
        adFrame_ = frame;
    }
    // The handler is held weakly. Once it is gone, every call reports ok and runs nothing.
    auto boundHandler = ad_.lock();
    if (curActionIndex_ == 0 && boundHandler && adFrame_) logEvent(split, boundHandler, params);
    if (!boundHandler || !adFrame_) {
        params["status"] = "ok";
        return false;
    }

    // A render failure while the network looks unreachable returns false without setting a status.
    if (split.eventId == kRenderFailed && VuderuNetworkUtil::isNetworkLikelyNotReachable()) return false;
    // The callback is looked up by this call's name, but the default action below uses the bound
    // event_.
    auto callback = callbackFor(adFrame_, split.name);
    std::vector<std::string> defaults;
    auto* actions = callback ? &callback->mutableActions() : nullptr;
    // With no callback, or with its actions used up, only a first call falls back. A
    // listener-added event marks the MRAID ad loaded, and other events try a default action.
    if (!actions || static_cast<std::size_t>(curActionIndex_) >= actions->size()) {
        if (curActionIndex_ != 0) {
            params["status"] = "ok";
            return false;
        }
        if (event_ == kEventListenerAdded) {
            boundHandler->setMraidAdLoaded(true);
            return false;
        }
        auto fallback = defaultAction(event_, split.paramString, params);
        if (!fallback) {
            params["status"] = "ok";
            return false;
        }
        // With a callback present, the default is appended to the callback's own list and stays
        // there for later calls; otherwise it goes into a local list.
        if (!actions) actions = &defaults;
        actions->push_back(*fallback);
    }
    // Advancing the index makes the next call on this controller run the next action.
    std::string action = (*actions)[static_cast<std::size_t>(curActionIndex_++)];
    replaceAll(action, "%{eventParams}", split.paramString.value_or(""));
    // The action runs with adEvent_, the event most recently recorded by logEvent or
    // logCombinableRendered.
    VuderuAdAction::executeActionFromAdEventForEventHandlerWithResultActionParams(action, adEvent_, boundHandler, resultAction, params,
                                                                                followsTouch_);
    return true;
}

void VuderuEventController::fireVASTTracking(std::int32_t eventId, const VuderuAdFramePtr& frame, const Value::Dictionary& params) const {
    if (!frame) return;
    // The VAST manager is found by the frame's log GUID. One without tracking support fires
    // nothing.
    auto vast = std::dynamic_pointer_cast<IVuderuVASTTracking>(VuderuAdManager::instance()->vastManagerForAdGuid(frame->adLogGUID()));
    if (!vast) return;
    // A click whose params already hold "vasturlclicked" fires no tracking URLs.
    if (eventId == kVideoClicked && params.count("vasturlclicked")) return;
    for (auto& tracked : kTrackedEvents) {
        if (tracked.eventId != eventId) continue;
        auto eventName = VuderuAdEvent::adEventEnumToString(eventId);
        for (auto& url : tracked.urls(*vast)) {
            VuderuLog(tracked.message, url);
            // Each URL is sent fire-and-forget, with no log GUID.
            VuderuAdAction::asyncNotifyAdStateCompletedWithLogGuidForEventAsFireForget(url, std::nullopt, eventName, false);
        }
    }
}

void VuderuEventController::logEvent(const Split& split, const IVuderuEventControllerHandlerPtr& handler, Value::Dictionary& params) {
    auto unit = handler->activeAdUnit();
    // A rendered event on a combinable unit is logged for every unit instead.
    if (unit && unit->combinable() && split.eventId == kRendered) return logCombinableRendered(split, handler, params);
    std::int64_t sessionId = fieldNumber("sid");
    auto log = adLogFor(adFrame_->adLogGUID(), sessionId);
    auto adEvent = std::make_shared<VuderuAdEvent>(split.eventId, split.eventString, split.pairs, fieldNumber("so"));
    // Request, fill and unfill events are flagged to be sent and also set the log's session id.
    if (split.eventId == kRequested || split.eventId == kFilled || split.eventId == kUnfilled) {
        adEvent->setToBeSent(true);
        log->setSessionId(sessionId);
    }
    // Kept so that the action run later in this call carries this event.
    adEvent_ = adEvent;
    log->logAdEvent(adEvent);
    // The log is stored back after each event.
    AdLogManager::instance()->storeAdLog(log);
}

// Every unit that has a frame gets its own rendered event, flagged to be sent, in the log of its
// frame's GUID. The active unit's event becomes adEvent_, so its action runs later in the caller.
// Each other unit runs its callback's action at curActionIndex_ right away.
void VuderuEventController::logCombinableRendered(const Split& split, const IVuderuEventControllerHandlerPtr& handler,
                                                  Value::Dictionary& params) {
    auto active = handler->activeAdUnit();
    for (auto& unit : handler->allAdUnitsList()) {
        auto frame = unit ? unit->curAdFrame() : nullptr;
        if (!frame) continue;
        auto log = adLogFor(frame->adLogGUID(), fieldNumber("sid"));
        auto adEvent = std::make_shared<VuderuAdEvent>(kRendered, split.eventString, split.pairs, fieldNumber("so"));
        adEvent->setToBeSent(true);
        if (unit == active) {
            adEvent_ = adEvent;
        } else if (auto callback = callbackFor(frame, split.name);
                   callback && static_cast<std::size_t>(curActionIndex_) < callback->actions().size()) {
            // The action's result is discarded.
            std::int32_t result = VuderuAdAction::kUnknown;
            VuderuAdAction::executeActionFromAdEventForCombinableAdUnitWithResultActionParams(
                callback->actions()[static_cast<std::size_t>(curActionIndex_)], adEvent, unit, &result, params);
        }
        log->logAdEvent(adEvent);
        AdLogManager::instance()->storeAdLog(log);
    }
}

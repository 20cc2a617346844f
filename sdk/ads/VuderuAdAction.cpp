/*
 * Runs ad action strings. Each string is split into a name, a raw parameter string and key/value
 * pairs. The name's position in the name table becomes the action number, and that same number
 * indexes the step table. Before dispatch, unknown names are rejected, user-only actions are
 * refused unless they follow a touch, and frame actions are reported ok without running once the
 * frame is closed. Each step receives a Call bundling the event, handler, parameters and params.
 * URL parameters can carry %{field} templates, which are filled from field lookup.
 */
#include "sdk/ads/VuderuAdAction.h"

#include "sdk/ads/AdLogManager.h"
#include "sdk/ads/VuderuAdActionCall.h"
#include "sdk/ads/VuderuAdCache.h"
#include "sdk/ads/VuderuFieldLookup.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <array>

namespace {

using Call = VuderuAdActionCall;
using namespace VuderuAdActionSteps;

// Without an event, the step reports neither ok nor fail.
void logEvent(const Call& call) {
    if (!call.event) return;
    call.event->setToBeSent(true);
    call.event->addParams(std::make_shared<VuderuAdEvent::ParamMap>(call.pairs));
    call.ok();
}

// Fails when the url parameter is absent, does not parse as a URL, or cannot be opened.
void verifyUrl(const Call& call) {
    auto url = call.templateParameter("url");
    if (!url) return call.fail();
    auto nsurl = NSURL::URLWithString(*url);
    nsurl && UIApplication::sharedApplication()->canOpenURL(nsurl) ? call.ok() : call.fail();
}

// ok is reported as soon as the request is handed off, not when it completes. Event id 0 is used
// when there is no event.
void sendUrlAsync(const Call& call) {
    auto url = call.templateParameter("url");
    if (!url) return call.fail();
    auto eventName = VuderuAdEvent::adEventEnumToString(call.event ? call.event->eventId() : 0);
    VuderuAdAction::asyncNotifyAdStateCompletedWithLogGuidForEventAsFireForget(*url, call.activeFrameGuid(), eventName, false);
    call.ok();
}

// The send only starts here, and no ok is reported.
void sendAdLogs(const Call&) { AdLogManager::instance()->sendAdLogsAsync(); }

void doExpand(const Call& call) {
    if (call.handler) call.handler->processExpandAction(call.pairs);
}

void doCollapse(const Call& call) {
    if (call.handler) call.handler->processCollapseAction();
}

void adFullyLoaded(const Call& call) {
    if (call.handler) call.handler->windowOnLoadCalledAction();
}

void deleteAds(const Call& call) {
    auto groupId = call.pair("groupId");
    // An empty groupId is treated as missing.
    if (groupId && !groupId->empty()) {
        VuderuAdCache::removeAdUnitsForGroupIDWithSpace(*groupId, call.space());
    } else {
        VuderuLog("VuderuAdAction: no groupId parameter found for delete ads action");
    }
}

void openSKAppStore(const Call& call) {
    // A missing appID, or one yielding no leading integer, opens id 0.
    if (call.handler) call.handler->openSKAppstore(Value(leadingInteger(call.pair("appID").value_or("")).value_or(0)));
}

using Step = void (*)(const Call&);
// The slot order must match the name order in adEventArrayInstance. Slot 0, "unknown", has no
// step; the range check in the dispatcher keeps ids outside kNotifyUser..kDirectOpenNonAC away
// from this table.
constexpr std::array<Step, 20> kSteps = {
    nullptr, notifyUser, logEvent, processRedirect, nextFrame, nextAdUnit, closeAd, verifyUrl, sendUrlAsync, sendAdLogs,
    loadAdComponents, doExpand, doCollapse, directOpen, adFullyLoaded, deleteAds, openSKAppStore, checkCap, updateViewCount,
    directOpenNonAC,
};

// Actions that act on the frame shown do nothing once it is closed.
bool skipsClosedFrame(std::int32_t id) {
    using A = VuderuAdAction;
    return id == A::kProcessRedirect || id == A::kNextFrame || id == A::kNextAdUnit || id == A::kCloseAd || id == A::kDirectOpen ||
           id == A::kDirectOpenNonAC;
}

} // namespace

// The actions that may run only when the event followed the user's touch.
bool VuderuAdAction::isUsersAct(std::int32_t id) {
    return id == kProcessRedirect || id == kNextFrame || id == kDoExpand || id == kDirectOpen || id == kOpenSKAppStore ||
           id == kDirectOpenNonAC;
}

namespace {

struct ParsedAction {
    std::string name;
    std::optional<std::string> paramString;
    std::map<std::string, std::string> pairs;
};

ParsedAction parse(const std::string& action) {
    ParsedAction parsed;
    // The name and raw parameter string come back through the out-pointers. When no pairs are
    // returned, the map stays empty.
    auto pairs = VuderuUtil::createParamKeysDictFromUrlParams(action, &parsed.name, &parsed.paramString);
    if (pairs) parsed.pairs = std::move(*pairs);
    return parsed;
}

// Decodes a parameter value: "+" stands for a space.
std::optional<std::string> decodeValue(std::string value) {
    // Each '+' becomes %20 before percent-decoding, so an encoded plus still decodes to '+'. For
    // example, "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c".
    std::string spaced;
    for (char c : value) {
        if (c == '+') spaced.append("%20");
        else spaced.push_back(c);
    }
    return VuderuUtil::decodeFromPercentEscapeString(spaced);
}

bool checkedArguments(const std::optional<std::string>& paramString, const std::string* urlString) {
    if (!paramString) {
        VuderuLog("No parameters specified for sending url");
        return false;
    }
    if (!urlString) {
        VuderuLog("newUrl must be allocated");
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> VuderuAdActionCall::templateParameter(const std::string& key) const {
    std::string value;
    // Returns nullopt when the key is absent or its value does not decode; a found value is
    // template-expanded.
    if (!VuderuAdAction::getUrlFromParamStringWithUrlKeyToUrlStringForEventHandlerAdEvent(paramString, key, &value, handler.get(), event.get()))
        return std::nullopt;
    return value;
}

std::optional<std::string> VuderuAdActionCall::pair(const std::string& key) const {
    auto found = pairs.find(key);
    return found == pairs.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::string VuderuAdActionCall::activeFrameGuid() const {
    auto unit = handler ? handler->activeAdUnit() : nullptr;
    auto frame = unit ? unit->curAdFrame() : nullptr;
    // Returns an empty string when the handler, its active unit or the unit's frame is missing.
    return frame ? frame->adLogGUID() : std::string();
}

const std::vector<std::string>& VuderuAdAction::adEventArrayInstance() {
    // Each name's index is its action number. "delete" is the name that reaches deleteAds.
    static const std::vector<std::string> names = {
        "unknown", "notifyUser", "logEvent", "processRedirect", "nextFrame", "nextAdUnit", "closeAd",
        "verifyUrl", "sendUrlAsync", "sendAdLogs", "loadAdComponents", "doExpand", "doCollapse", "directOpen",
        "adFullyLoaded", "delete", "openSKAppStore", "checkCap", "updateViewCount", "directOpenNonAC",
    };
    return names;
}

// at() throws std::out_of_range for a number past the table.
const std::string& VuderuAdAction::adActionEnumToString(std::int32_t action) { return adEventArrayInstance().at(action); }

std::int32_t VuderuAdAction::adActionStringToEnum(const std::optional<std::string>& name) {
    if (!name) return kUnknown;
    auto& names = adEventArrayInstance();
    // Matching is exact and case-sensitive. A nil or unlisted name gives kUnknown.
    auto found = std::find(names.begin(), names.end(), *name);
    return found == names.end() ? kUnknown : static_cast<std::int32_t>(found - names.begin());
}

void VuderuAdAction::executeActionFromAdEventForEventHandlerWithResultActionParams(const std::optional<std::string>& action,
                                                                                  const VuderuAdEventPtr& event,
                                                                                  const IVuderuEventControllerHandlerPtr& handler,
                                                                                  std::int32_t* resultAction, Params& params,
                                                                                  bool followsTouch) {
    std::int32_t ignored = 0;
    // A null resultAction is redirected to a local, so the writes below need no checks.
    if (!resultAction) resultAction = &ignored;
    *resultAction = kUnknown;
    if (!action) return;
    auto parsed = parse(*action);
    std::int32_t id = adActionStringToEnum(parsed.name);
    *resultAction = id;
    VuderuLog("Action is %@ for actionString %@", adActionEnumToString(id), parsed.name);
    if (id < kNotifyUser || id > kDirectOpenNonAC) {
        VuderuLog("Unknown Action %@", parsed.name);
        *resultAction = kUnknown;
        return;
    }
    // A refused user act writes status "fail" into params, which an unknown action does not.
    if (!followsTouch && isUsersAct(id)) {
        VuderuLog("Action %@ refused: its event did not follow the user's touch", parsed.name);
        *resultAction = kUnknown;
        params["status"] = "fail";
        return;
    }
    Call call{id, parsed.name, std::move(parsed.paramString), std::move(parsed.pairs), event, handler, params, followsTouch};
    if (skipsClosedFrame(id)) {
        auto frame = handler ? handler->adFrame() : nullptr;
        // A closed frame reports ok without running the step.
        if (frame && frame->frameClosed()) return call.ok();
    }
    // The range check above keeps id inside the table and away from slot 0.
    kSteps[static_cast<std::size_t>(id)](call);
}

void VuderuAdAction::executeActionFromAdEventForCombinableAdUnitWithResultActionParams(const std::optional<std::string>& action,
                                                                                      const VuderuAdEventPtr& event, const VuderuAdUnitPtr&,
                                                                                      std::int32_t* resultAction, Params& params) {
    std::int32_t ignored = 0;
    if (!resultAction) resultAction = &ignored;
    *resultAction = kUnknown;
    if (!action) return;
    auto parsed = parse(*action);
    *resultAction = adActionStringToEnum(parsed.name);
    // A combinable unit runs only logEvent, and without a handler.
    if (*resultAction != kLogEvent) {
        VuderuLog("Unknown Action %@", parsed.name);
        *resultAction = kUnknown;
        return;
    }
    Call call{kLogEvent, parsed.name, std::move(parsed.paramString), std::move(parsed.pairs), event, nullptr, params};
    logEvent(call);
}

bool VuderuAdAction::getUrlFromParamStringWithUrlKeyToUrlStringForEventHandlerAdEvent(const std::optional<std::string>& paramString,
                                                                                     const std::string& key, std::string* urlString,
                                                                                     const IVuderuAd* handler, const VuderuAdEvent* event) {
    if (!checkedArguments(paramString, urlString)) return false;
    std::size_t start = 0;
    // Pieces are split on '&'; find returning npos is clamped to the end, and the <= lets a
    // trailing empty piece be read. With "a=1&url=x%20y" and key "url", the second piece gives "x
    // y". The first match wins, and pieces without '=' are skipped.
    while (start <= paramString->size()) {
        auto end = std::min(paramString->find('&', start), paramString->size());
        std::string_view piece(paramString->data() + start, end - start);
        start = end + 1;
        auto equals = piece.find('=');
        if (equals == std::string_view::npos || piece.substr(0, equals) != key) continue;
        auto decoded = decodeValue(std::string(piece.substr(equals + 1)));
        if (!decoded) {
            VuderuLog("No URL specified for sending notification");
            return false;
        }
        // The expanded value is appended to urlString; it does not replace it.
        urlString->append(processTemplateForEventHandlerAdEvent(*decoded, handler, event));
        return true;
    }
    return false;
}

bool VuderuAdAction::getUrlFromNonACParamStringWithUrlKeyToUrlStringForEventHandlerAdEvent(const std::optional<std::string>& paramString,
                                                                                          const std::string& key, std::string* urlString,
                                                                                          const IVuderuAd*, const VuderuAdEvent*) {
    if (!checkedArguments(paramString, urlString)) return false;
    // The whole parameter string is one key=value with no '&' splitting, so "url=a&b=c" yields
    // "a&b=c". No template expansion follows.
    auto equals = paramString->find('=');
    if (equals == std::string::npos || paramString->compare(0, equals, key) != 0) return false;
    auto decoded = decodeValue(paramString->substr(equals + 1));
    if (!decoded) {
        VuderuLog("No URL specified for sending notification");
        return false;
    }
    urlString->append(*decoded);
    return true;
}

std::string VuderuAdAction::processTemplateForEventHandlerAdEvent(const std::string& text, const IVuderuAd* handler,
                                                                 const VuderuAdEvent* event) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto open = text.find("%{", at);
        // The closing brace is searched only after the "%{".
        auto close = open == std::string::npos ? std::string::npos : text.find('}', open + 2);
        // An unmatched "%{" stops expansion, and the rest is copied verbatim below. For example,
        // "a%{x}b%{y" becomes "a", x's value, then "b%{y".
        if (close == std::string::npos) break;
        out.append(text, at, open - at);
        auto field = text.substr(open + 2, close - open - 2);
        // Values are URL-encoded. A field with no value is dropped from the output and only
        // logged.
        if (auto value = VuderuFieldLookup::getStringValueForFieldForAdAdEventEncodeForUrl(field, handler, event, true)) {
            out.append(*value);
        } else {
            VuderuLog("Couldn't find replacement for %@", field);
        }
        at = close + 1;
    }
    if (at < text.size()) out.append(text, at, std::string::npos);
    return out;
}

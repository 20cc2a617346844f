// The frequency-cap actions: whether a cap is exhausted (run as its own event) and counting a
// view.

#include "sdk/ads/VuderuAdActionCall.h"
#include "sdk/ads/VuderuAdCache.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuEventController.h"
#include "sdk/ads/VuderuFreqCapManager.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {

constexpr const char* kCheckCapLocation = "+[VuderuAdAction executeAction:fromAdEvent:forEventHandler:withResultAction:params:]";

} // namespace

namespace VuderuAdActionSteps {

// Without an "idHash" template parameter the action fails at once: no cap is checked and no event
// runs.
void checkCap(const VuderuAdActionCall& call) {
    auto idHash = call.templateParameter("idHash");
    if (!idHash) return call.fail();
    // The cap manager answers with an event id, which is turned into its name and then run as an
    // event of its own through a fresh controller.
    auto eventName = VuderuAdEvent::adEventEnumToString(VuderuFreqCapManager::checkCap(*idHash));
    auto controller = std::make_shared<VuderuEventController>();
    // The new controller inherits the touch flag, so a user's act raised by the cap event is
    // refused unless the checkCap action itself followed a touch.
    controller->setFollowsTouch(call.followsTouch);
    // "maxAds" is the count of valid cached units for the space in the current orientation; with
    // no handler the space name is empty.
    VuderuAdAction::Params params{{"maxAds", Value(static_cast<unsigned long>(VuderuAdManager::instance()->adUnitCountForSpace(call.space())))}};
    VuderuUtil::incrementCounterLocationName(eventName, kCheckCapLocation);
    auto unit = call.handler ? call.handler->activeAdUnit() : nullptr;
    auto frame = unit ? unit->curAdFrame() : nullptr;
    std::int32_t resultAction = VuderuAdAction::kUnknown;
    // The controller runs the event's actions one per pass and answers true while it ran one; the
    // local dictionary is shared across passes, so "status" holds the latest action's result.
    while (controller->processEventForEventHandlerCurrentFrameWithResultActionParams(eventName, call.handler, frame, &resultAction, params)) {
        auto status = params.count("status") ? params.at("status").stringValue() : std::string();
        VuderuLog("Result Action %@ with Param Status %@ with Params %@", VuderuAdAction::adActionEnumToString(resultAction), status,
                  Value(params));
    }
    // The status goes into the caller's dictionary, not the local one, so checkCap reports "ok"
    // whatever the cap event's actions reported.
    call.ok();
}

void updateViewCount(const VuderuAdActionCall& call) {
    auto idHash = call.templateParameter("idHash");
    if (!idHash) return call.fail();
    // "ok" is set before the view is counted, so the status does not depend on the cap manager's
    // update.
    call.ok();
    VuderuFreqCapManager::updateViewCount(*idHash, call.space());
}

} // namespace VuderuAdActionSteps

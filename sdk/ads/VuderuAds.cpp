/*
 * Gives the host the ad SDK's static entry points, backed by a process-wide state and the
 * VuderuAdsImpl singleton. Queries run at once and answer NO when anything inside throws. Calls
 * that change state go to VuderuAdsImpl::forward, which holds them until set-up has finished and
 * then runs them in order, each one guarded. Show calls read the space's generation when the host
 * calls, before queuing, so a removal made in between is seen when the show replays. Removal,
 * cookies, keywords, custom networks and server addresses skip the queue and take effect at once.
 */
#include "sdk/ads/VuderuAds.h"

#include "platform/foundation/NSObjCRuntime.h"
#include "sdk/ads/VuderuAdProperties.h"
#include "sdk/ads/VuderuAdsImpl.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuNetworkUtil.h"
#include "sdk/analytics/VuderuUtil.h"

#include <atomic>
#include <mutex>

namespace {

// Shared by every call. The mutex guards only the weak delegate pointer; the test flag and the
// handler are atomics read without it.
struct FacadeState {
    std::mutex lock;
    // Held weakly because the host owns its delegate. Once the host drops it, getAdDelegate
    // answers null and the failure reports in VuderuAdsImpl are skipped.
    std::weak_ptr<VuderuAdDelegate> delegate;
    std::atomic<bool> testAds{false};
    std::atomic<VuderuAds::CustomAdNetworkHandler> customAdNetworkHandler{nullptr};
};

FacadeState& state() {
    // A function-local static is built on first use with thread-safe initialization, so any thread
    // may make the first call.
    static FacadeState shared;
    return shared;
}

// Nothing thrown inside the ad system or by the host's delegate reaches the host: the call ends
// without effect, and a query answers NO.
template <class Query>
bool answered(Query&& query) {
    // Starts false, so a query that throws before assigning answers NO.
    bool answer = false;
    VuderuUtil::guarded([&] { answer = query(); });
    return answer;
}

// A state-changing call: it runs once set-up has ended, guarded where it finally runs.
template <class Call>
void queued(Call&& call) {
    // The outer guard covers getting the instance and queuing. The inner guard covers the call
    // itself, which may run later on another thread, after the outer guard has returned.
    VuderuUtil::guarded([&] {
        auto impl = VuderuAdsImpl::instance();
        // The call is moved into the stored closure, and the instance is held by shared pointer,
        // so both outlive the host's call. This is why callers capture their arguments by value.
        impl->forward([impl, call = std::forward<Call>(call)] { VuderuUtil::guarded([&] { call(*impl); }); });
    });
}

} // namespace

void VuderuAds::setAdDelegate(const std::shared_ptr<VuderuAdDelegate>& delegate) {
    std::lock_guard guard(state().lock);
    state().delegate = delegate;
}

std::shared_ptr<VuderuAdDelegate> VuderuAds::getAdDelegate() {
    std::lock_guard guard(state().lock);
    return state().delegate.lock();
}

void VuderuAds::enableTestAds(bool enabled) {
    state().testAds = enabled;
    if (enabled) VuderuLogAbove(0, "Test ads are set. This call MUST be removed prior submitting to App Store.");
}

bool VuderuAds::isTestDevice() { return state().testAds; }

void VuderuAds::initialize(const std::shared_ptr<UIViewController>& rootViewController) {
    // A null root controller is refused before queuing, so nothing is held or replayed for it.
    if (!rootViewController) {
        VuderuLog("rvc can not be nil");
        return;
    }
    queued([rootViewController](VuderuAdsImpl& impl) { impl.forwarded_initialize(rootViewController); });
}

void VuderuAds::fetchAdForSpaceFrameSize(const Space& space, const CGRect& frame, std::int32_t size) {
    queued([space, frame, size](VuderuAdsImpl& impl) { impl.forwarded_fetchAdForSpaceFrameSize(space, frame, size); });
}

bool VuderuAds::adReadyForSpace(const Space& space) {
    return answered([&] { return VuderuAdsImpl::instance()->adReadyForSpace(space); });
}

void VuderuAds::displayAdForSpaceOnView(const Space& space, const std::shared_ptr<UIView>& view) {
    // The generation is read now, not when the held call runs, so a removeAdFromSpace that returns
    // after this call ends the show.
    const auto askedAt = VuderuAdsImpl::showAskedNow(space);
    queued([space, view, askedAt](VuderuAdsImpl& impl) { impl.forwarded_displayAdForSpaceOnView(space, view, askedAt); });
}

void VuderuAds::displayAdForSpaceModallyForViewController(const Space& space, const std::shared_ptr<UIViewController>& controller) {
    const auto askedAt = VuderuAdsImpl::showAskedNow(space);
    queued([space, controller, askedAt](VuderuAdsImpl& impl) {
        impl.forwarded_displayAdForSpaceModallyForViewController(space, controller, askedAt);
    });
}

bool VuderuAds::isAdAvailableForSpaceViewSizeTimeout(const Space& space, const std::shared_ptr<UIView>& view, std::int32_t size,
                                                     std::int64_t timeout) {
    return answered([&] { return VuderuAdsImpl::instance()->isAdAvailableForSpaceViewSizeTimeout(space, view, size, timeout); });
}

bool VuderuAds::showAdForSpaceViewSizeTimeout(const Space& space, const std::shared_ptr<UIView>& view, std::int32_t size, std::int64_t timeout) {
    return answered([&] { return VuderuAdsImpl::instance()->showAdForSpaceViewSizeTimeout(space, view, size, timeout); });
}

void VuderuAds::fetchAndDisplayAdForSpaceViewSize(const Space& space, const std::shared_ptr<UIView>& view, std::int32_t size) {
    const auto askedAt = VuderuAdsImpl::showAskedNow(space);
    queued([space, view, size, askedAt](VuderuAdsImpl& impl) { impl.forwarded_fetchAndDisplayAdForSpaceViewSize(space, view, size, askedAt); });
}

void VuderuAds::removeAdFromSpace(const Space& space) {
    // Not kept for the replay: the removal holds from its return, and the shows asked before it,
    // replayed later or under way, find the space's generation moved on.
    VuderuUtil::guarded([&] { VuderuAdsImpl::instance()->forwarded_removeAdFromSpace(space); });
}

void VuderuAds::setUserCookies(const std::optional<Dictionary>& cookies) {
    VuderuUtil::guarded([&] {
        if (!cookies) {
            VuderuLog("User cookies can not be nil. If you would like to clear cookies, please call clearUserCookies.");
            return;
        }
        VuderuAdProperties::setUserCookies(cookies);
    });
}

void VuderuAds::clearUserCookies() {
    VuderuUtil::guarded([] { VuderuAdProperties::clearUserCookies(); });
}

void VuderuAds::setKeywordsForTargeting(const std::optional<Dictionary>& keywords) {
    VuderuUtil::guarded([&] {
        if (!keywords) {
            VuderuLog("Keywords can not be nil. If you would like to clear keywords, please call clearKeywords.");
            return;
        }
        VuderuAdProperties::setKeywords(keywords);
    });
}

void VuderuAds::clearKeywords() {
    VuderuUtil::guarded([] { VuderuAdProperties::clearKeywords(); });
}

void VuderuAds::setCustomAdNetworkHandler(CustomAdNetworkHandler handler) { state().customAdNetworkHandler = handler; }

void VuderuAds::addCustomAdNetworkWithProperties(const std::optional<std::string>& networkClass, const std::shared_ptr<NSObject>& properties) {
    VuderuUtil::guarded([&] {
        // A name no class is registered under is no class at all.
        Class classObject = networkClass ? NSClassFromString(*networkClass) : nullptr;
        if (!classObject) {
            VuderuLog("Custom ad network is nil. Network will not be added.");
            return;
        }
        if (!properties) {
            VuderuLog("Custom ad network properties is nil. Ad Network can not be instantiated without properties. Network will not be added.");
            return;
        }
        // The handler is read once, atomically. With no handler set, the network is logged as
        // unavailable and dropped.
        if (auto handler = state().customAdNetworkHandler.load()) {
            handler(classObject, properties);
            return;
        }
        VuderuLog("VuderuAdNetworkPluginManager: custom ad network %@ is not available", *networkClass);
    });
}

// These two setters are neither guarded nor queued; they pass straight to VuderuNetworkUtil.
void VuderuAds::setAdLogServerUrl(const std::string& url) { VuderuNetworkUtil::setAdLogServerUrl(url); }
void VuderuAds::setAdServerUrl(const std::string& url) { VuderuNetworkUtil::setAdServerUrl(url); }

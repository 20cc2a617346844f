/*
 * Carries out the ad SDK's calls for VuderuAds. The constructor creates the ad singletons on a
 * serial queue and then has the main queue run setUpFinished, which replays every call forward
 * held in the meantime before letting later calls run directly. Work on views moves to the main
 * thread. Shows compare the space generation read when the host asked with the current one, so a
 * removal since then ends them without a report. Invalid input, an ad that is not ready and an
 * alert over the key window are reported through the host's delegate as receive and/or render
 * failures.
 */
#include "sdk/ads/VuderuAdsImpl.h"

#include "platform/foundation/NSThread.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "sdk/ads/AdLogManager.h"
#include "sdk/ads/VuderuAdError.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuAdUtil.h"
#include "sdk/ads/VuderuAds.h"
#include "sdk/ads/VuderuContentLoadingManager.h"
#include "sdk/ads/VuderuFreqCapManager.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {

// Text for logs and delegate calls: a null space appears as "(null)", an empty one as it is.
std::string shown(const VuderuAdsImpl::Space& space) { return space ? *space : std::string("(null)"); }
// Both a null and an empty space are refused by every entry point that checks.
bool invalid(const VuderuAdsImpl::Space& space) { return !space || space->empty(); }

std::string described(const std::shared_ptr<NSObject>& object) { return object ? object->description() : std::string("(null)"); }

NSErrorPtr adError(unsigned code, const std::string& text) { return VuderuAdError::adErrorWithCodeDescription(code, text); }

void failReceive(const std::string& space, const NSErrorPtr& error) {
    if (auto delegate = VuderuAds::getAdDelegate()) delegate->spaceDidFailToReceiveAdError(space, error);
}

void failRender(const std::string& space, const NSErrorPtr& error) {
    if (auto delegate = VuderuAds::getAdDelegate()) delegate->spaceDidFailToRenderError(space, error);
}

// Reports one error as both a receive and a render failure, in that order.
void failBoth(const std::string& space, const NSErrorPtr& error) {
    failReceive(space, error);
    failRender(space, error);
}

// Names the key window's class in the message, or "(null)" when there is no key window.
NSErrorPtr keyWindowError(const std::string& space) {
    auto window = UIApplication::sharedApplication()->keyWindow();
    return adError(kVuderuAdErrorCannotDisplay, NSString::stringWithFormat("VuderuAds: space [%@] cannot be displayed on current key window [%@]",
                                                                           space, window ? window->className() : std::string("(null)")));
}

// Touches each singleton so it is built during set-up instead of on first use.
void createSingletons() {
    AdLogManager::instance();
    VuderuFreqCapManager::setup();
    VuderuContentLoadingManager::instance();
}

} // namespace

std::shared_ptr<VuderuAdsImpl> VuderuAdsImpl::instance() {
    // Built once, on first use, and shared by every caller.
    static const auto shared = std::make_shared<VuderuAdsImpl>();
    return shared;
}

VuderuAdsImpl::VuderuAdsImpl() {
    VuderuAdUtil::initUserAgent();
    // When the system version as an integer is below 40000, set-up runs here synchronously and the
    // object starts initialized, so forward never holds a call.
    if (VuderuUtil::getSystemVersionAsAnInteger() < 40000) {
        createSingletons();
        std::lock_guard guard(lock_);
        stateInitialized_ = true;
        return;
    }
    queue_ = dispatch_queue_create("com.Vuderu.AdsImpl", DISPATCH_QUEUE_SERIAL);
    // Set-up runs on the serial queue, and its end is posted to the main queue, so the replay of
    // held calls runs on the main thread.
    dispatch_async(queue_, [] {
        createSingletons();
        dispatch_async(dispatch_get_main_queue(), [] { VuderuAdsImpl::instance()->setUpFinished(); });
    });
}

bool VuderuAdsImpl::isStateInitialized() const {
    std::lock_guard guard(lock_);
    return stateInitialized_;
}

// Runs the call at once after set-up; before that, it appends the call to the held list in arrival
// order.
void VuderuAdsImpl::forward(std::function<void()> call) {
    {
        std::lock_guard guard(lock_);
        if (!stateInitialized_) {
            pendingInvocations_.push_back(std::move(call));
            return;
        }
    }
    // Runs after the lock is released, so a call that itself calls forward does not deadlock on
    // the non-recursive mutex.
    call();
}

void VuderuAdsImpl::setUpFinished() {
    // Calls that arrive while the replay runs (from other threads, or from the replayed calls
    // themselves) join the list and run after it; only an empty list ends the replay.
    while (true) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard guard(lock_);
            if (pendingInvocations_.empty()) {
                // Set under the same lock that found the list empty. No call can then be held
                // after the replay's last check, or run directly ahead of calls still held.
                stateInitialized_ = true;
                return;
            }
            // Swapping takes the batch and leaves an empty list for the calls that arrive while
            // the batch runs.
            batch.swap(pendingInvocations_);
        }
        for (auto& call : batch) call();
    }
}

void VuderuAdsImpl::forwarded_initialize(const std::shared_ptr<UIViewController>& rootViewController) {
    // The root controller's view (loaded on first use) is the main thread's, as every view is.
    if (NSThread::isMainThread()) {
        VuderuAdManager::instance()->initialize(rootViewController);
        return;
    }
    dispatch_async(dispatch_get_main_queue(), [rootViewController] {
        // Guarded here because this block runs after the queued call's guard has returned.
        VuderuUtil::guarded([&] { VuderuAdManager::instance()->initialize(rootViewController); });
    });
}

void VuderuAdsImpl::forwarded_fetchAdForSpaceFrameSize(const Space& space, const CGRect& frame, std::int32_t size) {
    // An invalid space is reported only as a receive failure, since no render was asked for.
    if (invalid(space)) {
        std::string text = NSString::stringWithFormat("VuderuAds: invalid space [%@] passed in", shown(space));
        VuderuLog("%@", text);
        failReceive(shown(space), adError(kVuderuAdErrorInvalidSpace, text));
        return;
    }
    // The space's defaults for this size are set on the calling thread, before the fetch.
    VuderuAdManager::setupDefaultsForAdSpaceSize(*space, size);
    // The view made for the frame is the main thread's, as every view is; a fetch waits for nothing
    // and answers through the delegate, so another thread's fetch is handed over whole.
    auto fetch = [name = *space, frame] {
        // The closure copies the name and frame, so it holds its own values if it runs later on
        // the main thread. The view is built inside the closure, so it is always made on the main
        // thread.
        VuderuAdManager::instance()->prepareAdForSpaceViewContainerNotification(name, std::make_shared<UIView>(frame), 2);
    };
    if (NSThread::isMainThread()) {
        fetch();
        return;
    }
    // Guarded again because this block runs after the queued call's guard has returned.
    dispatch_async(dispatch_get_main_queue(), [fetch] { VuderuUtil::guarded(fetch); });
}

VuderuAdsImpl::Generation VuderuAdsImpl::showAskedNow(const Space& space) {
    // A null space is looked up under the empty name.
    return VuderuAdManager::instance()->spaceGeneration(space.value_or(""));
}

// Shared by the on-view and modal shows. It checks the generation, readiness and, for views only,
// an alert over the key window, then takes the pending ad and shows it on the main thread.
void VuderuAdsImpl::displayPendingAd(const std::string& space, const std::shared_ptr<NSObject>& container, bool checkKeyWindow,
                                     Generation askedAt) {
    auto manager = VuderuAdManager::instance();
    // Asked before a removal of the space that has returned since: it ends as every such show does.
    if (askedAt < manager->spaceGeneration(space)) return;
    if (!VuderuAds::adReadyForSpace(space)) {
        failRender(space, adError(kVuderuAdErrorNotReady, NSString::stringWithFormat("VuderuAds: Ad is not ready for display for space [%@]", space)));
        return;
    }
    // Refused only when there is a delegate to tell; with none, the show goes ahead over the
    // alert.
    if (checkKeyWindow && VuderuUtil::isKeyWindowAlertView() && VuderuAds::getAdDelegate()) {
        failRender(space, keyWindowError(space));
        return;
    }
    auto ad = manager->fetchPendingAdForSpace(space);
    // With no pending ad, the show ends without a delegate call.
    if (!ad) return;
    // A removal of the space before the show runs ends it.
    // The ad is pointed at the view where it is shown: on the main thread (VuderuAdManager::displayAd).
    auto show = [ad, container, askedAt] {
        auto manager = VuderuAdManager::instance();
        // Checked again on the main thread, because a removal can come between the hop and the
        // show.
        if (askedAt < manager->spaceGeneration(ad->space())) return;
        ad->updateViewContainer(container);
        manager->displayAd(ad, askedAt);
    };
    if (NSThread::isMainThread()) show();
    else dispatch_async(dispatch_get_main_queue(), show);
}

void VuderuAdsImpl::forwarded_displayAdForSpaceOnView(const Space& space, const std::shared_ptr<UIView>& view, Generation askedAt) {
    displayPendingAd(space.value_or(""), view, true, askedAt);
}

void VuderuAdsImpl::forwarded_displayAdForSpaceModallyForViewController(const Space& space,
                                                                      const std::shared_ptr<UIViewController>& controller,
                                                                      Generation askedAt) {
    // Modal shows skip the key-window check.
    displayPendingAd(space.value_or(""), controller, false, askedAt);
}

void VuderuAdsImpl::forwarded_fetchAndDisplayAdForSpaceViewSize(const Space& space, const std::shared_ptr<UIView>& view, std::int32_t size,
                                                                Generation askedAt) {
    // An invalid request is reported as both a receive and a render failure, since this call asks
    // for both.
    if (invalid(space) || !view) {
        std::string text = NSString::stringWithFormat("VuderuAds: invalid space [%@] or view [%@] passed in", shown(space), described(view));
        VuderuLog("%@", text);
        failBoth(shown(space), adError(kVuderuAdErrorInvalidSpace, text));
        return;
    }
    auto manager = VuderuAdManager::instance();
    // Asked before a removal of the space that has returned since: it ends as every such show does.
    if (askedAt < manager->spaceGeneration(*space)) return;
    if (VuderuUtil::isKeyWindowAlertView()) {
        failBoth(*space, keyWindowError(*space));
        return;
    }
    VuderuAdManager::setupDefaultsForAdSpaceSize(*space, size);
    // Passes a timeout of 0, the same value showAdForSpaceViewSizeTimeout passes for any timeout
    // below 1.
    manager->showNewAdForSpaceViewContainerTimeout(*space, view, 0, askedAt);
}

void VuderuAdsImpl::forwarded_removeAdFromSpace(const Space& space) {
    if (invalid(space)) {
        VuderuLog("VuderuAds: invalid space [%@]", shown(space));
        return;
    }
    // The shown ad goes with notification value -1, and what is under way to show in the space
    // ends with it; an ad the host fetched stays for its own display call.
    VuderuAdManager::instance()->removeSpace(*space);
}

bool VuderuAdsImpl::adReadyForSpace(const Space& space) {
    // An invalid space answers NO without a delegate call.
    if (invalid(space)) {
        VuderuLog("VuderuAds: invalid space [%@] passed in", shown(space));
        return false;
    }
    auto ad = VuderuAdManager::instance()->fetchPendingAdForSpace(*space);
    // A pending ad that is not ready for display answers NO, as does no pending ad at all.
    return ad && ad->readyForDisplay();
}

bool VuderuAdsImpl::isAdAvailableForSpaceViewSizeTimeout(const Space& space, const std::shared_ptr<UIView>& view, std::int32_t size,
                                                        std::int64_t timeout) {
    if (invalid(space) || !view) {
        std::string text = NSString::stringWithFormat("VuderuAds: invalid space [%@] or view [%@] passed in", shown(space), described(view));
        VuderuLog("%@", text);
        failReceive(shown(space), adError(kVuderuAdErrorInvalidSpace, text));
        return false;
    }
    // Answered at once rather than held, so before set-up ends the host gets NO and an
    // init-in-progress failure through the delegate.
    if (!isStateInitialized()) {
        VuderuLog("VuderuAds: Init in progress");
        failBoth(*space, adError(kVuderuAdErrorInitInProgress, "VuderuAds: Init in progress"));
        return false;
    }
    VuderuAdManager::setupDefaultsForAdSpaceSize(*space, size);
    return VuderuAdManager::instance()->isAdAvailableForSpaceViewTimeout(*space, view, timeout);
}

bool VuderuAdsImpl::showAdForSpaceViewSizeTimeout(const Space& space, const std::shared_ptr<UIView>& view, std::int32_t size,
                                                 std::int64_t timeout) {
    if (invalid(space) || !view) {
        std::string text = NSString::stringWithFormat("VuderuAds: invalid space [%@] or view [%@] passed in", shown(space), described(view));
        VuderuLog("%@", text);
        failBoth(shown(space), adError(kVuderuAdErrorInvalidSpace, text));
        return false;
    }
    if (!isStateInitialized()) {
        VuderuLog("VuderuAds: Init in progress");
        failBoth(*space, adError(kVuderuAdErrorInitInProgress, "VuderuAds: Init in progress"));
        return false;
    }
    if (VuderuUtil::isKeyWindowAlertView()) {
        failBoth(*space, keyWindowError(*space));
        return false;
    }
    VuderuAdManager::setupDefaultsForAdSpaceSize(*space, size);
    // 1, 2 and 3 are notification values, never waits: anything below a second waits a second.
    const std::int64_t wait = timeout < 1 ? 0 : (timeout < 1000 ? 1000 : timeout);
    // The call succeeds only when the manager returns an ad; nullptr answers NO.
    return VuderuAdManager::instance()->showNewAdForSpaceViewContainerTimeout(*space, view, wait) != nullptr;
}

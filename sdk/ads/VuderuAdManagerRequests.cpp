// The ad manager's requests for the next ad of a space: taking a unit, preparing its view,
// reporting what could not be had, and the cache's reports.

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/NSCondition.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSThread.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "sdk/ads/AdLogManager.h"
#include "sdk/ads/VuderuAdCache.h"
#include "sdk/ads/VuderuAdError.h"
#include "sdk/ads/VuderuAdLog.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuAdUtil.h"
#include "sdk/ads/VuderuAds.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {

struct Makers {
    Mutex lock;
    VuderuAdManager::AdViewMaker maker TD_GUARDED_BY(lock);
    VuderuAdManager::AdTypeOf adType TD_GUARDED_BY(lock);
};

Makers& makers() {
    static Makers shared;
    return shared;
}

VuderuAdManager::AdViewMaker adViewMaker() {
    MutexLock guard(makers().lock);
    return makers().maker;
}

const char* const kNoAdsForSpace = "VuderuAds: No ads available for this space.";
const char* const kNoAdsFromServer = "VuderuAds: No ads available from server for this space.";
// The smallest value that is a waiting take's time-out in milliseconds (below it: notification values).
constexpr std::int64_t kFirstWaitingValue = 1000;
// How long another thread's request without a wait of its own waits for the main thread to take
// up its view work (platform clock).
constexpr double kMainThreadTakeUpSeconds = 1.0;

} // namespace

void VuderuAdManager::registerAdViewMaker(AdViewMaker maker, AdTypeOf adType) {
    MutexLock guard(makers().lock);
    makers().maker = std::move(maker);
    makers().adType = std::move(adType);
}

std::int32_t VuderuAdManager::getAdType(const VuderuAdFramePtr& frame) {
    VuderuAdManager::AdTypeOf adType;
    {
        MutexLock guard(makers().lock);
        adType = makers().adType;
    }
    return adType ? adType(frame) : 0;
}

std::size_t VuderuAdManager::adUnitCountForSpace(const std::string& space) const {
    return VuderuAdCache::validatedCacheCountForKey(VuderuCacheKey(space, VuderuAdUtil::getScreenOrientation()));
}

void VuderuAdManager::initialize(const std::shared_ptr<UIViewController>& rootViewController) {
    setRvc(rootViewController);
    VuderuAdCache::refreshCache(rootViewController ? std::shared_ptr<NSObject>(rootViewController->view()) : nullptr);
}

IVuderuAdPtr VuderuAdManager::prepareAdForSpaceViewContainerNotification(const std::string& space, const std::shared_ptr<NSObject>& container,
                                                                         std::int64_t notification) {
    return takeAndPrepare(space, container, notification, false, spaceGeneration(space));
}

IVuderuAdPtr VuderuAdManager::showNewAdForSpaceViewContainerTimeout(const std::string& space, const std::shared_ptr<NSObject>& container,
                                                                    std::int64_t timeout) {
    return takeAndPrepare(space, container, timeout, true, spaceGeneration(space));
}

IVuderuAdPtr VuderuAdManager::showNewAdForSpaceViewContainerTimeout(const std::string& space, const std::shared_ptr<NSObject>& container,
                                                                    std::int64_t timeout, Generation askedAt) {
    return takeAndPrepare(space, container, timeout, true, askedAt);
}

IVuderuAdPtr VuderuAdManager::takeAndPrepare(const std::string& space, const std::shared_ptr<NSObject>& container, std::int64_t value,
                                             bool show, Generation askedAt) {
    // A waiting take ends by its time-out, the main thread's part of it included.
    auto deadline = value >= kFirstWaitingValue ? NSDate::dateWithTimeIntervalSinceNow(static_cast<double>(value) / 1000.0) : nullptr;
    primeVideoCacheForSpace(space);
    if (auto ready = fetchPendingAdForSpace(space)) {
        handReadyPendingAd(ready, container, value, show, askedAt);
        return ready;
    }
    const VuderuCacheKey key = VuderuCacheKey::withSpace(space);
    bool waiting = false;
    NSErrorPtr refusal;
    VuderuAdUnitPtr unit = fetchCachedAdUnitForKeyViewContainerTimeoutWaitingOnAdUnit(key, container, value, &waiting, askedAt, &refusal);
    // A take may have waited for the server meanwhile: when the space was removed since, its unit
    // goes back to the front of the key for the next request, and nothing is reported.
    if (endedByRemoval(space, value, askedAt)) {
        if (unit) VuderuAdCache::addAdUnitForKeyAtIndex(unit, key, 0);
        return nullptr;
    }
    if (!unit) {
        reportNoUnit(key, value, waiting, show, refusal);
        return nullptr;
    }
    auto frame = unit->curAdFrame();
    if (frame && frame->binding() == VuderuAdFrame::kNothing) {
        // Resolved by the server when it is about to be shown; it waits at the front meanwhile.
        VuderuAdCache::instance()->fetchRealTimeAdFromserverRelatedToAdWithViewContainerTimeout(unit, container, value, askedAt);
        VuderuAdCache::addAdUnitForKeyAtIndex(unit, key, 0);
        return nullptr;
    }
    return prepareOnMainThread(key, container, unit, value, show, askedAt, deadline);
}

void VuderuAdManager::handReadyPendingAd(const IVuderuAdPtr& ready, const std::shared_ptr<NSObject>& container, std::int64_t value,
                                        bool show, Generation askedAt) {
    auto self = std::static_pointer_cast<VuderuAdManager>(shared_from_this());
    auto point = [self, ready, container, value, show, askedAt] {
        if (!show) return true;
        // A removal of the space since the show was asked ends it: the ad stays pending as it was.
        if (self->endedByRemoval(ready->space(), value, askedAt)) return false;
        ready->setDisplayWhenReady(true);
        ready->updateViewContainer(container);
        self->setShowAskedAt(ready, askedAt);
        return true;
    };
    if (NSThread::isMainThread()) {
        point();
        dispatch_async(dispatch_get_main_queue(), [self, ready] { self->adReadyForDisplay(ready); });
        return;
    }
    dispatch_async(dispatch_get_main_queue(), [self, ready, point] {
        if (point()) self->adReadyForDisplay(ready);
    });
}

IVuderuAdPtr VuderuAdManager::prepareOnMainThread(const VuderuCacheKey& key, const std::shared_ptr<NSObject>& container,
                                                  const VuderuAdUnitPtr& unit, std::int64_t value, bool show, Generation askedAt,
                                                  const std::shared_ptr<NSDate>& deadline) {
    const std::string space = key.adSpace();
    auto self = std::static_pointer_cast<VuderuAdManager>(shared_from_this());
    auto prepare = [self, key, space, container, unit, value, show, askedAt] {
        // A removal of the space while the work was handed over ends it as the take's own check does.
        if (self->endedByRemoval(space, value, askedAt)) {
            VuderuAdCache::addAdUnitForKeyAtIndex(unit, key, 0);
            return IVuderuAdPtr();
        }
        return self->prepareTakenUnit(space, container, unit, value, show, askedAt);
    };
    if (NSThread::isMainThread()) return prepare();

    // Queued: not yet taken up; given up: the asker stopped waiting before it was; abandoned: the
    // asker stopped waiting while it ran, and the main thread ends the request when it is done.
    enum class Step { kQueued, kRunning, kDone, kGivenUp, kAbandoned };
    struct Handover {
        NSCondition condition;
        Step step = Step::kQueued;
        IVuderuAdPtr ad;
    };
    auto handover = std::make_shared<Handover>();
    dispatch_async(dispatch_get_main_queue(), [self, handover, prepare, key, unit, value, show, askedAt] {
        handover->condition.lock();
        const bool givenUp = handover->step == Step::kGivenUp;
        if (!givenUp) handover->step = Step::kRunning;
        handover->condition.unlock();
        if (givenUp) return;
        IVuderuAdPtr ad;
        // Whatever the preparation throws ends it here, with its waiter told.
        VuderuUtil::guarded([&] { ad = prepare(); });
        handover->condition.lock();
        const bool abandoned = handover->step == Step::kAbandoned;
        if (!abandoned) {
            handover->ad = ad;
            handover->step = Step::kDone;
            handover->condition.broadcast();
        }
        handover->condition.unlock();
        if (abandoned) VuderuUtil::guarded([&] { self->endAbandonedPreparation(key, unit, ad, value, show, askedAt); });
    });
    const auto limit = deadline ? deadline : NSDate::dateWithTimeIntervalSinceNow(kMainThreadTakeUpSeconds);
    handover->condition.lock();
    while (handover->step != Step::kDone) {
        if (!handover->condition.waitUntilDate(limit) && handover->step != Step::kDone) {
            handover->step = handover->step == Step::kQueued ? Step::kGivenUp : Step::kAbandoned;
            break;
        }
    }
    const Step step = handover->step;
    IVuderuAdPtr ad = handover->ad;
    handover->condition.unlock();
    if (step == Step::kDone) return ad;
    if (step == Step::kAbandoned) {
        VuderuLogAbove(0, "VuderuAdManager: the main thread did not prepare the ad for space %@ in time; it ends the request", space);
        return nullptr;
    }
    VuderuLogAbove(0, "VuderuAdManager: the main thread did not take up the ad for space %@ in time; its unit stays cached", space);
    VuderuAdCache::addAdUnitForKeyAtIndex(unit, key, 0);
    if (!endedByRemoval(space, value, askedAt)) reportNoUnit(key, value, false, show);
    return nullptr;
}

void VuderuAdManager::endAbandonedPreparation(const VuderuCacheKey& key, const VuderuAdUnitPtr& unit, const IVuderuAdPtr& ad,
                                              std::int64_t value, bool show, Generation askedAt) {
    // A preparation that failed has reported (or ended silently) as it does for any caller.
    if (!ad) return;
    removePendingAd(ad);
    ad->withdraw();
    VuderuAdCache::addAdUnitForKeyAtIndex(unit, key, 0);
    if (!endedByRemoval(key.adSpace(), value, askedAt)) reportNoUnit(key, value, false, show);
}

IVuderuAdPtr VuderuAdManager::prepareTakenUnit(const std::string& space, const std::shared_ptr<NSObject>& container,
                                               const VuderuAdUnitPtr& unit, std::int64_t value, bool show, Generation askedAt) {
    IVuderuAdPtr ad;
    NSErrorPtr error;
    if (auto maker = adViewMaker()) ad = maker(container, space);
    if (ad) {
        ad->setInitialOrientation(static_cast<std::int64_t>(UIApplication::sharedApplication()->statusBarOrientation()));
        ad->addAdUnit(unit);
        ad->setNotificationFlag(value);
        const bool displayWhenReady = show || value == 0 || value == 3;
        if (displayWhenReady) ad->setDisplayWhenReady(true);
        addPendingAd(ad, displayWhenReady ? std::optional<Generation>(askedAt) : std::nullopt);
        if (ad->prepareAdForDisplay(&error)) return ad;
        removePendingAd(ad);
    } else {
        VuderuLogAbove(0, "VuderuAdManager: no ad view can be made for space %@", space);
    }
    if (endedByRemoval(space, value, askedAt)) return nullptr;
    auto registered = adForSpace(space);
    if (value == 3 && registered && registered->adRendered()) return nullptr;
    auto delegate = VuderuAds::getAdDelegate();
    if (!delegate) return nullptr;
    if (!show || !ad || !error) error = VuderuAdError::adErrorWithCodeDescription(kVuderuAdErrorNoAds, kNoAdsForSpace);
    delegate->spaceDidFailToReceiveAdError(space, error);
    return nullptr;
}

void VuderuAdManager::reportNoUnit(const VuderuCacheKey& key, std::int64_t value, bool waiting, bool show, const NSErrorPtr& refusal) {
    if (value != 0) AdLogManager::instance()->storeAdLog(VuderuAdLog::adLogWithAdEventId(VuderuAdEvent::kUnfilled, std::nullopt));
    auto delegate = VuderuAds::getAdDelegate();
    if (!delegate) return;
    if (!show) {
        // With no valid unit left the cache has started a fetch, whose outcome reports later,
        // unless it refused to start one: then nothing else will answer the request.
        const bool answered = refusal || VuderuAdCache::validatedCacheCountForKey(key) > 0;
        if (answered && !waiting && value != 3) delegate->spaceDidFailToReceiveAdError(key.adSpace(), refusal);
    } else if ((value != 0 || refusal) && value != 3) {
        delegate->spaceDidFailToReceiveAdError(key.adSpace(), refusal);
        delegate->spaceDidFailToRenderError(key.adSpace(), VuderuAdError::adErrorWithCodeDescription(kVuderuAdErrorNoAds, kNoAdsFromServer));
    }
}

bool VuderuAdManager::timerStartedForSpace(const std::string& space) const {
    MutexLock guard(lock_);
    return adSpaceToTimerMap_.count(space) > 0;
}

void VuderuAdManager::adsAvailableForSpaceViewContainerTimeout(const std::string& space, const std::shared_ptr<NSObject>& container,
                                                               std::int64_t timeout, std::optional<Generation> askedAt) {
    const Generation asked = askedAt.value_or(spaceGeneration(space));
    if (endedByRemoval(space, timeout, asked)) {
        VuderuLog("VuderuAds: space [%@] was removed after its ad was asked for; the ad is not shown", space);
        return;
    }
    takeAndPrepare(space, container, timeout, false, asked);
}

void VuderuAdManager::adsNotAvailableForSpaceViewContainerTimeoutError(const std::string& space, const std::shared_ptr<NSObject>&,
                                                                       std::int64_t timeout, const NSErrorPtr& error,
                                                                       std::optional<Generation> askedAt) {
    if (askedAt && endedByRemoval(space, timeout, *askedAt)) return;
    auto delegate = VuderuAds::getAdDelegate();
    if (!delegate) return;
    delegate->spaceDidFailToReceiveAdError(space, error);
    if (timeout == 0) delegate->spaceDidFailToRenderError(space, error);
}

bool VuderuAdManager::isAdAvailableForSpaceViewTimeout(const std::string& space, const std::shared_ptr<NSObject>& view, std::int64_t timeout) {
    NSErrorPtr error;
    bool available = VuderuAdCache::isAdAvailableForKeyViewTimeoutError(VuderuCacheKey::withSpace(space), view, timeout, &error);
    if (!available && error) {
        if (auto delegate = VuderuAds::getAdDelegate()) delegate->spaceDidFailToReceiveAdError(space, error);
    }
    return available;
}

std::shared_ptr<std::vector<VuderuAdUnitPtr>> VuderuAdManager::fetchAdUnitsForSpaceMinimumMaximum(const std::string& space, std::int32_t minimum,
                                                                                                 std::int32_t maximum) {
    const VuderuCacheKey key = VuderuCacheKey::withSpace(space);
    const auto count = static_cast<std::int64_t>(VuderuAdCache::validatedCacheCountForKey(key));
    if (minimum < 1 || count < minimum - 1) return nullptr;
    auto units = std::make_shared<std::vector<VuderuAdUnitPtr>>();
    auto policy = VuderuCacheRetrievalPolicy::defaultPolicy();
    policy->setRemoveFromCache(true);
    const std::int64_t wanted = std::min<std::int64_t>(maximum, count);
    // From the cache only: without a container no fetch may start, so the takes stop when it runs dry.
    for (std::int64_t i = 0; i < wanted; ++i) {
        auto unit = VuderuAdCache::cachedAdUnitForKeyCacheRetrievalPolicy(key, *policy);
        if (!unit) break;
        units->push_back(unit);
    }
    return units;
}

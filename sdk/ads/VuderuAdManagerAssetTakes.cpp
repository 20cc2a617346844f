// The ad manager's asset-gated takes: units whose video must be in the asset cache before they
// are shown are passed over or held back, held-back takes are replayed when the asset cache
// reports, and upcoming videos are downloaded ahead of need.

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "sdk/ads/VuderuAdCache.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuAdUtil.h"
#include "sdk/ads/VuderuAds.h"
#include "sdk/ads/VuderuContentLoadingManager.h"
#include "sdk/analytics/VuderuLog.h"

namespace {

// Tag that marks assets fetched by primeVideoCacheForSpace, and the tag isAssetCached looks for
// when it checks the cache.
const char* const kLruRemovable = "lruRemovable";

// Only caching values 1 and 2 count as cacheable: 1 is always used, and 2 is used only when the
// caller does not restrict to cache-only assets.
bool isCacheableValue(std::int32_t caching) { return caching == 1 || caching == 2; }

// Runs on the main thread: at once there, else queued on the main run loop.
void onMainThread(std::function<void()> block) {
    NSRunLoop::mainRunLoop()->performBlock(std::move(block));
}

} // namespace

// Asks the content loading manager whether the URL is already pre-cached under the lruRemovable
// tag, which is the tag primeVideoCacheForSpace gives its downloads.
bool VuderuAdManager::isAssetCached(const std::string& url) {
    return VuderuContentLoadingManager::sharedInstance()->isAssetPreCached(url, std::nullopt, true, std::nullopt, kLruRemovable);
}

// Picks the one frame to look at. For ad type 0 that is the first frame, whatever its binding. For
// other types it is the first frame with a video binding. With restrictCacheOnly true, a frame
// whose caching is 2 yields nothing; with it false, that frame yields its media URL.
std::optional<std::string> VuderuAdManager::getCacheableAssetFromAdUnitRestrictCacheOnly(const VuderuAdUnitPtr& unit, bool restrictCacheOnly) {
    // A null unit, or a disk the loading manager reports as not free, gives no asset, so the unit
    // is treated as needing nothing cached.
    if (!unit || VuderuContentLoadingManager::sharedInstance()->diskNotFree()) return std::nullopt;
    VuderuAdFramePtr examined;
    if (unit->adType() == 0) {
        if (!unit->adFrames().empty()) examined = unit->adFrames().front();
    } else {
        for (const auto& frame : unit->adFrames()) {
            if (frame && frame->binding() == VuderuAdFrame::kVideo) {
                examined = frame;
                break;
            }
        }
    }
    if (!examined) return std::nullopt;
    if (examined->cachingEnum() == 1 || (examined->cachingEnum() == 2 && !restrictCacheOnly)) return getMediaAssetUrlFromAdFrame(examined);
    return std::nullopt;
}

// Takes a unit from the cache, but a unit whose cache-only video is missing is either passed over
// or held back. A held-back unit is parked by asset URL and nullptr is returned with *waiting set.
// The caller then learns of it later, through the asset callbacks or the timeout.
VuderuAdUnitPtr VuderuAdManager::fetchCachedAdUnitForKeyViewContainerTimeoutWaitingOnAdUnit(const VuderuCacheKey& key,
                                                                                            const std::shared_ptr<NSObject>& container,
                                                                                            std::int64_t timeout, bool* waiting,
                                                                                            std::optional<Generation> askedAt,
                                                                                            NSErrorPtr* refusal) {
    // With no askedAt, the space's current generation is recorded, so later replays can tell
    // whether the space was removed after this ask.
    const Generation asked = askedAt.value_or(spaceGeneration(key.adSpace()));
    auto policy = VuderuCacheRetrievalPolicy::defaultPolicy();
    policy->setTimeout(timeout);
    policy->setRemoveFromCache(true);
    policy->setSpaceGeneration(asked);
    struct FilterState {
        std::optional<std::string> skipGroup;
        std::string assetUrl;
        bool waiting = false;
    };
    auto state = std::make_shared<FilterState>();
    auto* policyRef = policy.get();
    auto self = std::static_pointer_cast<VuderuAdManager>(shared_from_this());
    // Runs once per candidate unit. Setting *stop takes the current unit; returning without it
    // moves on to the next unit.
    policy->setAdUnitFilter([state, policyRef, self](const VuderuAdUnitPtr& unit, std::size_t, bool* stop) {
        // Once a unit of a group has been passed over, the other units of that group are passed
        // over too.
        if (state->skipGroup && unit->groupId() == *state->skipGroup) return;
        auto asset = getCacheableAssetFromAdUnitRestrictCacheOnly(unit, true);
        // A unit with no cache-only asset, or whose asset is already cached, is ready, so it is
        // taken as it stands.
        if (!asset || isAssetCached(*asset)) {
            *stop = true;
            return;
        }
        const std::int32_t limit = unit->preCacheAdSkippableTimeLimit();
        // A limit of 0 means the unit is not waited for: it is passed over and the next unit is
        // tried.
        if (limit == 0) {
            // An empty group id is no group: the units after it are not its fellows.
            if (!unit->groupId().empty()) state->skipGroup = unit->groupId();
            return;
        }
        *stop = true;
        state->waiting = true;
        state->assetUrl = *asset;
        // The held-back unit stays in the ad cache, because the parked request refers to it and it
        // is shown once its asset arrives.
        policyRef->setRemoveFromCache(false);
        // A negative limit holds the unit with no timer: only the asset cache's report releases
        // it. For example, a limit of 2500 fires the timeout after 2 seconds.
        if (limit > 0) {
            // Whole seconds, the remainder dropped. On the main run loop: a waiting take's own
            // thread may run none.
            const std::string url = *asset;
            NSRunLoop::mainRunLoop()->performAfterDelay(static_cast<double>(limit / 1000), self.get(),
                                                        "assetDownloadTimeoutForAsset:" + url,
                                                        [self, url] { self->assetDownloadTimeoutForAsset(url); });
        }
    });
    auto unit = VuderuAdCache::adUnitForKeyViewContainerCacheRetrievalPolicyError(key, container, *policy, refusal);
    if (waiting) *waiting = state->waiting;
    // When waiting, nullptr is returned even if a unit came back. The unit is parked under its
    // asset URL, together with the container, the timeout and the generation at the time of
    // asking.
    if (state->waiting) {
        if (unit) addToPendingAssetToPrepareAdRequestsMap(state->assetUrl, unit, key, container, timeout, asked);
        return nullptr;
    }
    return unit;
}

void VuderuAdManager::addToPendingAssetToPrepareAdRequestsMap(const std::string& assetUrl, const VuderuAdUnitPtr& unit,
                                                              const VuderuCacheKey& key, const std::shared_ptr<NSObject>& container,
                                                              std::int64_t timeout, std::optional<Generation> askedAt) {
    const Generation asked = askedAt.value_or(spaceGeneration(key.adSpace()));
    MutexLock guard(lock_);
    pendingAssetsToAdPrepareRequests_[assetUrl].push_back(PrepareRequest{unit, key, container, timeout, asked});
}

// Returns a copy of the list, taken under the lock; the table itself is left as it was.
std::vector<VuderuAdManager::PrepareRequest> VuderuAdManager::pendingAssetRequests(const std::string& assetUrl) const {
    MutexLock guard(lock_);
    auto found = pendingAssetsToAdPrepareRequests_.find(assetUrl);
    return found == pendingAssetsToAdPrepareRequests_.end() ? std::vector<PrepareRequest>{} : found->second;
}

// Removes the whole list as it returns it, so the first of done, failed, cancelled or timeout to
// arrive gets the requests. Any later event for the same URL finds nothing.
std::vector<VuderuAdManager::PrepareRequest> VuderuAdManager::takePendingAssetRequests(const std::string& assetUrl) {
    MutexLock guard(lock_);
    auto found = pendingAssetsToAdPrepareRequests_.find(assetUrl);
    if (found == pendingAssetsToAdPrepareRequests_.end()) return {};
    auto requests = std::move(found->second);
    pendingAssetsToAdPrepareRequests_.erase(found);
    return requests;
}

// Drops only the requests of this space whose timeout satisfies showsByItself; other requests of
// the space stay parked. A URL whose list becomes empty is erased, so the table never holds empty
// lists.
void VuderuAdManager::removeAllPendingRequestsForSpace(const std::string& space) {
    MutexLock guard(lock_);
    for (auto list = pendingAssetsToAdPrepareRequests_.begin(); list != pendingAssetsToAdPrepareRequests_.end();) {
        std::erase_if(list->second, [&](const PrepareRequest& request) {
            return request.cacheKey.adSpace() == space && showsByItself(request.timeout);
        });
        list = list->second.empty() ? pendingAssetsToAdPrepareRequests_.erase(list) : std::next(list);
    }
}

// The asset cache may report on any thread. Each report is moved to the main thread, and the
// captured shared pointer keeps the manager alive until it runs.
void VuderuAdManager::assetPreCachingDone(const VuderuCachedAssetPtr& asset) {
    auto self = std::static_pointer_cast<VuderuAdManager>(shared_from_this());
    onMainThread([self, asset] { self->assetPreCachingDoneMainThread(asset); });
}

void VuderuAdManager::assetPreCachingFailed(const VuderuCachedAssetPtr& asset) {
    auto self = std::static_pointer_cast<VuderuAdManager>(shared_from_this());
    onMainThread([self, asset] { self->assetPreCachingFailedMainThread(asset); });
}

void VuderuAdManager::assetPreCachingCancelled(const VuderuCachedAssetPtr& asset) {
    auto self = std::static_pointer_cast<VuderuAdManager>(shared_from_this());
    onMainThread([self, asset] { self->assetPreCachingCancelledMainThread(asset); });
}

// Replays each parked request as an availability report, using its original generation. The unit
// itself is left in the cache to be taken again.
void VuderuAdManager::assetPreCachingDoneMainThread(const VuderuCachedAssetPtr& asset) {
    if (!asset) return;
    for (const auto& request : takePendingAssetRequests(asset->assetUrlPath())) {
        adsAvailableForSpaceViewContainerTimeout(request.cacheKey.adSpace(), request.viewContainer, request.timeout, request.askedAt);
    }
}

// Shared by failure and timeout. Each held unit is removed from the cache. If the space was
// removed after the ask, nothing is reported. Otherwise availability is reported if validated
// units remain, and failure with a null error if none do.
void VuderuAdManager::dropHeldBackUnits(const std::string& assetUrl) {
    for (const auto& request : takePendingAssetRequests(assetUrl)) {
        VuderuAdCache::removeAdUnit(request.adUnit);
        if (endedByRemoval(request.cacheKey.adSpace(), request.timeout, request.askedAt)) continue;
        if (VuderuAdCache::validatedCacheCountForKey(request.cacheKey) > 0) {
            adsAvailableForSpaceViewContainerTimeout(request.cacheKey.adSpace(), request.viewContainer, request.timeout, request.askedAt);
        } else if (auto delegate = VuderuAds::getAdDelegate()) {
            delegate->spaceDidFailToReceiveAdError(request.cacheKey.adSpace(), nullptr);
        }
    }
}

void VuderuAdManager::assetPreCachingFailedMainThread(const VuderuCachedAssetPtr& asset) {
    if (asset) dropHeldBackUnits(asset->assetUrlPath());
}

void VuderuAdManager::assetDownloadTimeoutForAsset(const std::string& assetUrl) {
    VuderuLogAbove(1, "%s: asset to pre-cache %@", "assetDownloadTimeoutForAsset", assetUrl);
    dropHeldBackUnits(assetUrl);
}

// Unlike failure, cancellation never checks the cache for other units: every surviving request is
// reported as a failure.
void VuderuAdManager::assetPreCachingCancelledMainThread(const VuderuCachedAssetPtr& asset) {
    if (!asset) return;
    for (const auto& request : takePendingAssetRequests(asset->assetUrlPath())) {
        VuderuAdCache::removeAdUnit(request.adUnit);
        if (endedByRemoval(request.cacheKey.adSpace(), request.timeout, request.askedAt)) continue;
        if (auto delegate = VuderuAds::getAdDelegate()) delegate->spaceDidFailToReceiveAdError(request.cacheKey.adSpace(), nullptr);
    }
}

// Downloads ahead of need the videos of the space's cached units.
void VuderuAdManager::primeVideoCacheForSpace(const std::string& space) {
    auto cache = VuderuContentLoadingManager::sharedInstance();
    const auto units = VuderuAdCache::allCachedAdUnitsForKey(VuderuCacheKey::withSpace(space));
    struct Selected {
        std::string url;
        std::int64_t expiry;
    };
    std::vector<Selected> selected;
    // Counts qualifying frames across all units, including those already cached or lacking a URL.
    // After two, no more frames are examined, so two already-cached videos at the front mean
    // nothing is downloaded.
    int qualifying = 0;
    for (const auto& unit : units) {
        for (const auto& frame : unit ? unit->adFrames() : std::vector<VuderuAdFramePtr>{}) {
            if (qualifying >= 2) break;
            if (!frame || !isCacheableValue(frame->cachingEnum())) continue;
            const bool hasVast = vastManagerForAdGuid(frame->adLogGUID()) != nullptr;
            // A frame qualifies if it has a VAST manager or a video binding.
            if (!hasVast && frame->binding() != VuderuAdFrame::kVideo) continue;
            ++qualifying;
            auto url = getMediaAssetUrlFromAdFrame(frame);
            if (!url || url->empty()) continue;
            // Skips assets that are already cached or whose load is already pending, so the same
            // URL is not fetched twice.
            if (isAssetCached(*url) || cache->isLoadPending(cache->getResourceId(*url))) continue;
            selected.push_back({*url, frame->assetExpiration()});
        }
    }
    const Value::Dictionary tags{{"removalType", Value(std::string(kLruRemovable))}};
    auto self = std::static_pointer_cast<VuderuAdManager>(shared_from_this());
    for (const auto& s : selected) {
        // The download uses the unit's asset expiry. The manager is handed over as a weak
        // delegate, so a pending download does not keep it alive.
        cache->cachedAssetForPath(s.url, std::nullopt, true, true, std::nullopt, static_cast<double>(s.expiry), tags,
                                  std::weak_ptr<VuderuPreCachingDelegate>(self));
    }
}

// True only when the active unit has a cache-only asset that is not in the cache. A null ad, or a
// unit needing no cached asset, gives false.
bool VuderuAdManager::activeAssetMissing(const IVuderuAdPtr& ad) const {
    auto asset = getCacheableAssetFromAdUnitRestrictCacheOnly(ad ? ad->activeAdUnit() : nullptr, true);
    return asset && !isAssetCached(*asset);
}

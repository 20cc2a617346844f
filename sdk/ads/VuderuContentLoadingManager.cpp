/*
 * Keeps a disk cache of ad assets, each keyed by a resource id derived from its URL, with an
 * in-memory index that is mirrored to a property-list file in the cache folder. cachedAssetForPath
 * checks the index entry, the file on disk and the stored cache key. On a hit it builds an asset
 * from the entry; on a miss it evicts old assets, starts a load and returns null. loadAsset
 * records one pending load per resource id, writes an in-progress index entry and queues an HTTP
 * or local file operation. When that operation calls back, endLoad clears the pending load and
 * tells every distinct live delegate that joined it. stateLock_ guards the disk flag and the
 * pending loads, indexLock_ guards the index, and sizeLock_ guards the stored byte counts.
 */
#include "sdk/ads/VuderuContentLoadingManager.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/foundation/WholeFile.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuAdUtil.h"
#include "sdk/ads/VuderuFileLoadOperation.h"
#include "sdk/ads/VuderuHttpLoadOperation.h"
#include "sdk/analytics/VuderuUtil.h"

#include <algorithm>

// Removal types read from an asset's tags. pathForAsset puts LRU and expiry assets under
// asset_cache/<id>/, update-only assets under sdk_cache/<id>/, and any other type directly in the
// cache folder.
const std::string kLRURemovableFileType = "lruRemovable";
const std::string kExpiryOnlyRemovalFileType = "expirationRemovable";
const std::string kUpdateOnlyRemovableFileType = "updateRemovable";
const std::string kVuderuFileDownloadInProgress = "downloadInProgress";
const std::string kVuderuFileDownloadCompleted = "downloadCompleted";
const std::string kLocalAssetLookup = "local_asset_info_lookup.plist";
const std::string kLocalAssetCacheDirectory = "asset_cache";
const std::string kSDKAssetCacheDirectory = "sdk_cache";
// Cache key stored in an index entry when a load has no key of its own. It is also passed as the
// key when the asset's key is neither embedded nor given.
const std::string VUDERU_BURNED_IN_CACHE_BUSTER = "c3f9a41d07be52e68f1d4a9c20b7e53d";
const std::string kVuderuSDKAssetsResourceId = "sdk_player_assets";

namespace {

// Tag consulted by removalTypeOf: a missing or non-string value counts as LRU.
const std::string kRemovalTypeTag = "removalType";
// How far the launch's sweep reaches beneath the cache folder: its stores' folders, each asset's
// folder and what an unpacked bundle holds.
constexpr unsigned kCacheSweepDepth = 8;
// Limits handed to the launch sweep along with the depth, one on folders and one on entries (1 <<
// 17 is 131072).
constexpr std::size_t kCacheSweepFolders = 4096;
constexpr std::size_t kCacheSweepEntries = 1 << 17;

// The text after the last "//" of a URL, or the whole URL.
std::string urlTail(const std::string& url) {
    auto at = url.rfind("//");
    return at == std::string::npos ? url : url.substr(at + 2);
}

std::string lastComponent(const std::string& text) {
    auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string fileNameOf(const std::string& url) { return lastComponent(urlTail(url)); }

// Takes the text before the first dot, so "img.v2.png" gives "img". A name without a dot is
// returned whole.
std::string embeddedKeyOf(const std::string& url) {
    std::string name = fileNameOf(url);
    return name.substr(0, name.find('.'));
}

std::string removalTypeOf(const Value::Dictionary& tags) {
    auto found = tags.find(kRemovalTypeTag);
    return found != tags.end() && found->second.isString() ? found->second.string() : kLRURemovableFileType;
}

std::string stringOf(const Value::Dictionary& entry, const std::string& key) {
    auto found = entry.find(key);
    return found != entry.end() && found->second.isString() ? found->second.string() : std::string();
}

// Returns null when the key is missing or its value is not a date.
std::shared_ptr<NSDate> dateOf(const Value::Dictionary& entry, const std::string& key) {
    auto found = entry.find(key);
    return found != entry.end() && found->second.isDate() ? NSDate::dateWithTimeIntervalSince1970(found->second.date().secondsSince1970)
                                                           : nullptr;
}

} // namespace

// Only forces creation of the shared instance.
void VuderuContentLoadingManager::setup() { sharedInstance(); }

std::shared_ptr<VuderuContentLoadingManager> VuderuContentLoadingManager::sharedInstance() {
    // Built once, since initialization of a function-local static happens only once.
    // registerForNotifications is posted to the main thread rather than called inline.
    static const auto manager = [] {
        auto made = std::make_shared<VuderuContentLoadingManager>();
        NSThread::mainThread()->performBlock([made] { made->registerForNotifications(); });
        return made;
    }();
    return manager;
}

VuderuContentLoadingManager::VuderuContentLoadingManager()
    : cachesDirectoryPath_(VuderuAdUtil::cachePathDirectory()),
      indexPath_(NSString::stringByAppendingPathComponent(cachesDirectoryPath_, kLocalAssetLookup)),
      httpLoadOperationsQueue_(std::make_shared<NSOperationQueue>()),
      fileLoadOperationsQueue_(std::make_shared<NSOperationQueue>()),
      indexQueue_(dispatch_queue_create("com.Vuderu.ContentLoadingManager.index")),
      assetFolderPrefix_(NSString::stringByAppendingPathComponent(cachesDirectoryPath_, kLocalAssetCacheDirectory) + "/") {
    // Creates kAssetSyncLanes serial queues, all with the same label.
    for (std::size_t i = 0; i < kAssetSyncLanes; ++i) {
        assetSyncLanes_.push_back(dispatch_queue_create("com.Vuderu.ContentLoadingManager.sync"));
    }
    httpLoadOperationsQueue_->setName("ContentFileHttpLoadingQueue");
    // Each queue runs at most kQueueWidth loads at once.
    httpLoadOperationsQueue_->setMaxConcurrentOperationCount(kQueueWidth);
    fileLoadOperationsQueue_->setName("ContentFileLocalLoadingQueue");
    fileLoadOperationsQueue_->setMaxConcurrentOperationCount(kQueueWidth);
    // Cache writes of a run killed half-way leave their temporaries behind: in the cache's own
    // folder, in the assets' folders and in the folders a bundle was being unpacked into.
    NSSweepTemporaryFilesBeneath(cachesDirectoryPath_, NSTemporaryNames::WritersAndEarlierStores,
                                 {kCacheSweepDepth, kCacheSweepFolders, kCacheSweepEntries});
    // A missing or unreadable index is an empty one.
    auto index = NSPropertyListSerialization::propertyListWithContentsOfFile(indexPath_);
    // An index whose root is not a dictionary also leaves the index empty.
    if (index && index->isDictionary()) localAssetInfo_ = index->dictionary();
    // Whatever an earlier run left in asset_cache counts, listed in the index or not.
    std::map<std::string, std::uint64_t> sizes;
    // Fills per-path sizes and returns their sum; both are published together under sizeLock_.
    std::uint64_t total = walkAssetFolder(NSString::stringByAppendingPathComponent(cachesDirectoryPath_, kLocalAssetCacheDirectory), &sizes);
    std::lock_guard guard(sizeLock_);
    storedBytesByPath_ = std::move(sizes);
    storedBytes_ = total;
}

std::string VuderuContentLoadingManager::getResourceId(const std::string& url) const {
    std::string joined = urlTail(url);
    std::replace(joined.begin(), joined.end(), '/', '_');
    std::replace(joined.begin(), joined.end(), '.', '_');
    return VuderuUtil::md5String(joined);
}

std::string VuderuContentLoadingManager::pathForAsset(const std::string& resourceId, const std::string& fileName,
                                                      const std::string& removalType) const {
    if (removalType == kLRURemovableFileType || removalType == kExpiryOnlyRemovalFileType) {
        return NSString::stringWithFormat("%@/%@/%@/%@", cachesDirectoryPath_, kLocalAssetCacheDirectory, resourceId, fileName);
    }
    if (removalType == kUpdateOnlyRemovableFileType) {
        return NSString::stringWithFormat("%@/%@/%@/%@", cachesDirectoryPath_, kSDKAssetCacheDirectory, resourceId, fileName);
    }
    return NSString::stringWithFormat("%@/%@", cachesDirectoryPath_, fileName);
}

VuderuCachedAssetPtr VuderuContentLoadingManager::cachedAssetForPath(const std::string& url, double expiryTime,
                                                                     const Value::Dictionary& tags, const DelegateRef& delegate) {
    return cachedAssetForPath(url, std::nullopt, true, true, std::nullopt, expiryTime, tags, delegate);
}

VuderuCachedAssetPtr VuderuContentLoadingManager::cachedAssetForPath(const std::string& url, const OptionalKey& givenResourceId,
                                                                     bool startDownloadIfNotCached, bool cbEmbedded,
                                                                     const OptionalKey& altCBKey, double expiryTime,
                                                                     const Value::Dictionary& tags, const DelegateRef& delegate) {
    // An empty URL returns at once, before the disk flag is updated.
    if (url.empty()) return nullptr;
    auto adManager = VuderuAdManager::instance();
    // A max asset size below zero is clamped to 0, so it never counts as full. The flag is
    // rewritten on every call, hit or miss.
    bool full = VuderuUtil::getFreeDiskspace() < static_cast<std::uint64_t>(std::max<std::int32_t>(adManager->maxAssetSize(), 0));
    {
        std::lock_guard guard(stateLock_);
        diskNotFree_ = full;
    }
    if (full) return nullptr;
    const std::string removalType = removalTypeOf(tags);
    const std::string resourceId = givenResourceId ? *givenResourceId : getResourceId(url);
    // Update-only assets skip the lookup and always load again, even when startDownloadIfNotCached
    // is false.
    if (removalType != kUpdateOnlyRemovableFileType) {
        if (isAssetPreCached(url, resourceId, cbEmbedded, altCBKey, removalType)) {
            Value entry = localAssetInfoForResourceId(resourceId);
            // If the entry is gone by now, the call falls through to the download decision.
            if (entry.isDictionary()) return assetFromEntry(url, entry.dictionary(), tags);
        }
        if (!startDownloadIfNotCached) return nullptr;
    }
    setDelegate(delegate);
    // Removes at most kMaxEvictionsPerDownload oldest assets, stopping as soon as the cache is
    // within its limits.
    for (int i = 0; i < kMaxEvictionsPerDownload && !isCachedFilesSizeInLimits(); ++i) removeOldestAsset();
    // A given alternate key always wins. An embedded key with no alternate gives an empty key, so
    // none is passed. Otherwise the burned-in key is used.
    const std::string cacheKey = altCBKey ? *altCBKey : (cbEmbedded ? std::string() : VUDERU_BURNED_IN_CACHE_BUSTER);
    const std::string savePath = pathForAsset(resourceId, fileNameOf(url), removalType);
    loadAsset(resourceId, url, expiryTime, cbEmbedded, cacheKey.empty() ? OptionalKey() : OptionalKey(cacheKey), tags, savePath,
              removalType, delegate);
    // A miss always returns null; the asset reaches the delegate through the load callbacks.
    return nullptr;
}

bool VuderuContentLoadingManager::isAssetPreCached(const std::string& url, const OptionalKey& givenResourceId, bool cbEmbedded,
                                                   const OptionalKey& altCBKey, const std::string& removalType) {
    const std::string resourceId = givenResourceId ? *givenResourceId : getResourceId(url);
    const std::string path = pathForAsset(resourceId, fileNameOf(url), removalType);
    // With an embedded key, the expected key is the file name's prefix before the first dot.
    // Otherwise it is the alternate key, and when both keys are absent they compare equal.
    const OptionalKey expected = cbEmbedded ? OptionalKey(embeddedKeyOf(url)) : altCBKey;
    OptionalKey stored;
    {
        std::lock_guard guard(indexLock_);
        auto found = localAssetInfo_.find(resourceId);
        if (found == localAssetInfo_.end() || !found->second.isDictionary()) return false;
        const auto& entry = found->second.dictionary();
        // Entries whose download is still in progress are never hits.
        if (stringOf(entry, "downloadStatus") != kVuderuFileDownloadCompleted) return false;
        if (!NSFileManager::defaultManager()->fileExistsAtPath(path)) {
            // The index file follows with the next change.
            localAssetInfo_.erase(found);
            return false;
        }
        auto key = entry.find("cbKey");
        if (key != entry.end() && key->second.isString()) stored = key->second.string();
    }
    // A match refreshes lastAccessTime, which keeps the entry from being evicted soon, and counts
    // as cached.
    if (stored == expected) {
        touchEntry(resourceId);
        return true;
    }
    // On a key mismatch only LRU assets are deleted. Other types keep their file, and the caller's
    // load writes over it.
    if (removalType == kLRURemovableFileType) deleteAssetForPath(path, resourceId);
    return false;
}

// Every touch rewrites the whole index file.
void VuderuContentLoadingManager::touchEntry(const std::string& resourceId) {
    std::lock_guard guard(indexLock_);
    auto found = localAssetInfo_.find(resourceId);
    if (found == localAssetInfo_.end() || !found->second.isDictionary()) return;
    found->second.dictionary()["lastAccessTime"] = Value(Value::Date{PlatformClock::now()});
    writeAssetsInfoToDisk();
}

// Missing fields become empty strings or null dates. The tags come from the caller, not from the
// index.
VuderuCachedAssetPtr VuderuContentLoadingManager::assetFromEntry(const std::string& url, const Value::Dictionary& entry,
                                                                 const Value::Dictionary& tags) const {
    auto asset = std::make_shared<VuderuCachedAsset>();
    asset->setAssetUrlPath(url);
    asset->setCbKey(stringOf(entry, "cbKey"));
    asset->setAdResourceId(stringOf(entry, "resourceId"));
    asset->setCachedTime(dateOf(entry, "cachedTime"));
    asset->setExpiryTime(dateOf(entry, "expiryTime"));
    asset->setCachedAssetPath(stringOf(entry, "cachedAssetPath"));
    asset->setTags(tags);
    return asset;
}

bool VuderuContentLoadingManager::loadAsset(const std::string& resourceId, const std::string& url, double expiryTime, bool cbEmbedded,
                                            const OptionalKey& altCBKey, const Value::Dictionary& tags, const std::string& savePath,
                                            const std::string& removalType, const DelegateRef& delegate) {
    if (url.empty()) return false;
    auto schemeEnd = url.find("://");
    // The scheme is the text before "://", or empty when the URL has none.
    const std::string scheme = schemeEnd == std::string::npos ? std::string() : url.substr(0, schemeEnd);
    const std::string cacheKey = cbEmbedded ? embeddedKeyOf(url) : altCBKey.value_or(std::string());
    // Only a scheme spelled exactly "http" takes the network path. Any other URL containing a
    // slash, "https" included, is refused below.
    const bool http = scheme == "http";
    std::string loadUrl;
    if (http) {
        loadUrl = cbEmbedded ? url : NSString::stringWithFormat(url.find('?') == std::string::npos ? "%@?cb=%@" : "%@&cb=%@", url, cacheKey);
    } else if (scheme == "file") {
        // A file URL is loaded by its last path component only.
        loadUrl = fileNameOf(url);
    } else if (url.find('/') == std::string::npos) {
        // A bare name without a slash goes to the file operation unchanged.
        loadUrl = url;
    } else {
        // A refused URL gets no index entry and no pending load; only the delegate hears of it.
        refuseLoad(url, resourceId, tags, delegate);
        return false;
    }
    auto self = this->self<VuderuContentLoadingManager>();
    // Read before taking the state lock: the ad manager asks whether the disk is free while it
    // holds its own lock, so the two locks are never taken in the other order.
    const std::int32_t maxAssetSize = VuderuAdManager::instance()->maxAssetSize();
    std::shared_ptr<VuderuLoadOperation> operation;
    {
        std::lock_guard guard(stateLock_);
        auto running = pendingLoads_.find(resourceId);
        if (running != pendingLoads_.end()) {
            // Joins the download already running: a second one would write the same file.
            running->second.delegates.push_back(delegate);
            return false;
        }
        if (http) {
            auto load = std::make_shared<VuderuHttpLoadOperation>(resourceId, loadUrl, expiryTime, tags, self, savePath, cacheKey);
            load->setMaxAssetSize(maxAssetSize);
            operation = load;
        } else {
            operation = std::make_shared<VuderuFileLoadOperation>(resourceId, loadUrl, expiryTime, tags, self, savePath);
        }
        // Recorded under the lock before the operation is queued, so endLoad always finds this
        // entry.
        pendingLoads_[resourceId] = PendingLoad{url, cbEmbedded, cacheKey, http, {delegate}, savePath, operation};
    }
    // A download begins with an empty file at its path: what was stored there no longer counts.
    if (http) forgetStoredFile(savePath);
    {
        const Value now(Value::Date{PlatformClock::now()});
        std::lock_guard guard(indexLock_);
        // Replaces any earlier entry for this id. The in-progress entry expires
        // kInProgressExpirySeconds from now and stores the burned-in key when no key was given.
        localAssetInfo_[resourceId] = Value::Dictionary{
            {"cachedAssetPath", savePath}, {"cbKey", cacheKey.empty() ? VUDERU_BURNED_IN_CACHE_BUSTER : cacheKey},
            {"resourceId", resourceId}, {"cachedTime", now},
            {"expiryTime", Value(Value::Date{PlatformClock::now() + kInProgressExpirySeconds})}, {"lastAccessTime", now},
            {"removalType", removalType}, {"downloadStatus", kVuderuFileDownloadInProgress}};
        startedThisRun_.insert(resourceId);
        writeAssetsInfoToDisk();
    }
    if (http) {
        httpLoadOperationsQueue_->addOperation(operation);
        // Priority is set after the operation has been added to the queue.
        operation->setQueuePriority(NSOperationQueuePriorityHigh);
    } else {
        fileLoadOperationsQueue_->addOperation(operation);
    }
    return true;
}

void VuderuContentLoadingManager::refuseLoad(const std::string& url, const std::string& resourceId, const Value::Dictionary& tags,
                                             const DelegateRef& delegate) {
    auto asset = std::make_shared<VuderuCachedAsset>();
    asset->setAssetUrlPath(url);
    asset->setAdResourceId(resourceId);
    asset->setTags(tags);
    // The failure is reported on the main thread, and only if the delegate still exists.
    NSThread::mainThread()->performBlock([delegate, asset] {
        if (auto target = delegate.lock()) target->assetPreCachingFailed(asset);
    });
}

VuderuCachedAssetPtr VuderuContentLoadingManager::assetFromOperation(const std::shared_ptr<VuderuLoadOperation>& operation) const {
    auto asset = std::make_shared<VuderuCachedAsset>();
    auto http = std::dynamic_pointer_cast<VuderuHttpLoadOperation>(operation);
    // The operation's URL is the load URL, so for HTTP it may carry the appended cb query.
    asset->setAssetUrlPath(operation->assetUrl() ? operation->assetUrl()->absoluteString() : std::string());
    asset->setCachedAssetPath(operation->savePath());
    asset->setCbKey(http ? http->cbKey() : std::string());
    asset->setAdResourceId(operation->resourceId());
    asset->setCachedTime(NSDate::date());
    // expiryTime is read as seconds since 1970. cachedTime is the moment of completion, not the
    // time of the request.
    asset->setExpiryTime(NSDate::dateWithTimeIntervalSince1970(operation->expiryTime()));
    asset->setTags(operation->tags());
    return asset;
}

void VuderuContentLoadingManager::loadOperationDidFinishLoading(const std::shared_ptr<VuderuLoadOperation>& operation) {
    // The index is marked completed before any delegate hears of the result.
    saveAssetCachingInfo(operation, kVuderuFileDownloadCompleted);
    endLoad(operation, Outcome::Done);
}

void VuderuContentLoadingManager::loadOperationDidFailLoading(const std::shared_ptr<VuderuLoadOperation>& operation) {
    endLoad(operation, Outcome::Failed);
}

void VuderuContentLoadingManager::loadOperationDidCancel(const std::shared_ptr<VuderuLoadOperation>& operation) {
    endLoad(operation, Outcome::Cancelled);
}

// Shared tail of the three callbacks. Only failure or cancellation drops the size record and the
// index entry, and the index file is rewritten only when an entry was actually erased.
void VuderuContentLoadingManager::endLoad(const std::shared_ptr<VuderuLoadOperation>& operation, Outcome outcome) {
    const std::string& resourceId = operation->resourceId();
    if (outcome != Outcome::Done) {
        // The load removed its file.
        forgetStoredFile(operation->savePath());
        std::lock_guard guard(indexLock_);
        if (localAssetInfo_.erase(resourceId) > 0) writeAssetsInfoToDisk();
        startedThisRun_.erase(resourceId);
    }
    auto asset = assetFromOperation(operation);
    std::vector<DelegateRef> delegates;
    {
        std::lock_guard guard(stateLock_);
        // If no pending load matches the id, no delegate is told.
        auto found = pendingLoads_.find(resourceId);
        if (found != pendingLoads_.end()) {
            delegates = std::move(found->second.delegates);
            pendingLoads_.erase(found);
        }
    }
    std::vector<std::shared_ptr<VuderuPreCachingDelegate>> told;
    for (const auto& weak : delegates) {
        auto target = weak.lock();
        // Skips delegates that have been released and delegates already told, so a delegate that
        // joined twice hears once.
        if (!target || std::find(told.begin(), told.end(), target) != told.end()) continue;
        told.push_back(target);
        switch (outcome) {
        case Outcome::Done: target->assetPreCachingDone(asset); break;
        case Outcome::Failed: target->assetPreCachingFailed(asset); break;
        case Outcome::Cancelled: target->assetPreCachingCancelled(asset); break;
        }
    }
}

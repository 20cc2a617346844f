// The upload side of the ad-log manager: transfers, blocks, posting, replies and resends.
#include "sdk/ads/AdLogManager.h"

#include "platform/foundation/NSString.h"
#include "sdk/ads/VuderuAdLogRequest.h"
#include "sdk/ads/VuderuAdLogResponse.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuNetworkUtil.h"
#include "sdk/analytics/VuderuUtil.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kAvroBinary = "avro/binary";
constexpr const char* kChecksumHeader = "fm-checksum";

bool senderHasDispatch() {
    return VuderuUtil::getSystemVersionAsAnInteger() >= VuderuUtil::kSystemVersionDispatch;
}

std::int32_t checksumOf(const NSData& data) { return VuderuUtil::dataChecksum(data.bytes(), data.length()); }

} // namespace

// The block is made before the lock is taken so that its identifier can tag events. If no block
// can be made, nothing is tagged and every event stays pending.
void AdLogManager::sendAdLogsAsync() {
    auto block = VuderuDataSenderBlockInfo::initWithData(nullptr);
    if (!block) return;
    std::vector<VuderuAdLogPtr> copies;
    {
        MutexLock guard(lock_);
        // A server that never confirms must not get one more block file per send.
        if (dataBlocksMap_.size() + encodingBlocks_ >= kMaximumUnconfirmedBlocks) {
            // The message appears once per stretch of refused sends. reportedFull_ is cleared when
            // a send gets through, so the next full stretch logs again. For example, 48 stored
            // blocks plus 2 still encoding makes 50, and the send is refused.
            if (!reportedFull_) VuderuLog("AdLogManager: %d blocks await confirmation; events stay pending", static_cast<int>(kMaximumUnconfirmedBlocks));
            reportedFull_ = true;
            return;
        }
        reportedFull_ = false;
        // The block counts against the bound while it is encoded, before it enters dataBlocksMap_.
        // A second send from another thread therefore sees it.
        ++encodingBlocks_;
        // Tagging and copying under one lock makes the copies hold exactly this transfer's events.
        // Events stored after this point stay pending for a later send.
        for (const auto& [guid, log] : adLogsMap_) {
            log->pushEventsForTransferWithIdentifier(block->identifier());
            copies.push_back(log->copy());
        }
    }
    auto manager = self<AdLogManager>();
    // The manager is captured as a shared pointer, so it outlives the queued encoding.
    performOnQueue([manager, copies, block] { manager->performSendAdLogs(copies, block); });
}

void AdLogManager::performSendAdLogs(const std::vector<VuderuAdLogPtr>& copies, const VuderuDataSenderBlockInfoPtr& block) {
    NSDataPtr bytes;
    try {
        // If encoding throws, bytes stays null and is handled below like an empty encoding.
        bytes = VuderuAdLogRequest(copies, block->identifier()).dataRepresentation();
    } catch (...) {
        VuderuUtil::handleException(std::current_exception());
    }
    {
        MutexLock guard(lock_);
        // The encoding slot is released on both outcomes, so a failed encoding never holds a place
        // under the bound.
        --encodingBlocks_;
        if (!bytes || bytes->length() == 0) {
            // No upload will ever carry this transfer: its events go back to their logs.
            for (const auto& [guid, log] : adLogsMap_) log->restoreEventsWithTransferIdentifier(block->identifier());
            return;
        }
        // setData fails when the block's file cannot be written. The bytes then stay in memory
        // under the identifier, and bytesOfBlock reads them first.
        if (!block->setData(bytes)) unstoredBytes_[block->identifier()] = bytes;
        dataBlocksMap_[block->identifier()] = block;
    }
    // The block is indexed and archived before it is posted. A restart during the upload then
    // finds the block together with the events tagged for it.
    saveLogManagerSync();
    // Without an open task window the block is not posted now; retransmitNotSentBlocks posts it
    // later.
    if (hasOngoingTasksWindow()) sendSerializedAdLogsData(bytes, block->identifier());
}

void AdLogManager::sendSerializedAdLogsData(const NSDataPtr& data, const std::string& identifier) {
    if (!data) return;
    // The signed CRC-32 is sent as a decimal. The reply is checked the same way, against its own
    // header.
    const std::string checksum = NSString::stringWithFormat("%d", checksumOf(*data));
    NSHTTPHeaderFields headers{{"content-type", kAvroBinary}, {"accept", kAvroBinary}, {kChecksumHeader, checksum}};
    // The manager is the task's delegate, so replies come back to the callbacks below. Reading of
    // the reply stops at kMaximumReplyBytes.
    auto task = VuderuHttpAsyncTask::sendMethod("POST", VuderuNetworkUtil::adLogServerUrl(), data, headers,
                                                static_cast<long>(VuderuHttpAsyncTaskDefaultTimeoutInterval),
                                                NSURLRequestReloadIgnoringLocalAndRemoteCacheData,
                                                std::dynamic_pointer_cast<VuderuHttpAsyncTaskDelegate>(self<AdLogManager>()), false,
                                                kMaximumReplyBytes);
    // The tag is the block identifier. It ties the reply to its block and lets
    // retransmitNotSentBlocks skip blocks already in flight.
    task->setTag(identifier);
    registerNewTask(task);
    if (!senderHasDispatch()) {
        task->startInRunLoop(NSRunLoop::currentRunLoop());
        return;
    }
    // Tasks are started on the main queue, so they run on the main run loop whatever queue called
    // this.
    dispatch_async(dispatch_get_main_queue(), [task] { task->startInRunLoop(NSRunLoop::currentRunLoop()); });
}

void AdLogManager::requestSuccessfulWithResponse(const VuderuHttpAsyncTaskPtr& task, const VuderuHTTPResponsePtr& response) {
    auto manager = self<AdLogManager>();
    // Replies are handled on the serial queue, in order with encoding and resends.
    performOnQueue([manager, task, response] { manager->handleSuccessfulRequest(task, response); });
}

void AdLogManager::requestDidFailWithResponse(const VuderuHttpAsyncTaskPtr& task, const VuderuHTTPResponsePtr& response) {
    VuderuLog("AdLogReponse: could not connect to server error %@",
              response && response->error() ? response->error()->description() : std::string("(null)"));
    auto manager = self<AdLogManager>();
    // A failed or cancelled post leaves its block in dataBlocksMap_. The block is posted again on
    // a later trigger.
    performOnQueue([manager, task] { manager->unregisterTaskCompletedSuccessfuly(task, false); });
}

void AdLogManager::requestDidCancelWithResponse(const VuderuHttpAsyncTaskPtr& task, const VuderuHTTPResponsePtr&) {
    auto manager = self<AdLogManager>();
    performOnQueue([manager, task] { manager->unregisterTaskCompletedSuccessfuly(task, false); });
}

// Only a verified "success" confirms the block; every other reply leaves it for the next trigger
// and ends the task as not successful, so that it is not posted again at once.
void AdLogManager::handleSuccessfulRequest(const VuderuHttpAsyncTaskPtr& task, const VuderuHTTPResponsePtr& response) {
    auto confirmed = [&]() -> bool {
        if (!response || !response->isSuccess()) {
            VuderuLog("AdLogReponse: Could not connect to server");
            return false;
        }
        const auto& body = response->body();
        // An empty body confirms nothing, even with a success status.
        if (!body || body->length() == 0) return false;
        VuderuLog("AdLogReponse of len %lu", static_cast<unsigned long>(body->length()));
        std::int64_t received = 0;
        if (const auto& headers = response->headers()) {
            auto found = headers->find(kChecksumHeader);
            // If the header is missing or unreadable, received stays 0. It then matches only a
            // body whose checksum is 0.
            if (found != headers->end()) received = std::strtoll(found->second.c_str(), nullptr, 10);
        }
        // The int32 checksum widens to int64, so a negative header value such as "-5" compares
        // correctly.
        if (received != checksumOf(*body)) {
            VuderuLog("AdLogReponse:Computed Checksum and Response checksum do not match. Not processing ad log response.");
            return false;
        }
        auto parsed = std::make_shared<VuderuAdLogResponse>()->parseAdLogResponse(*body);
        return parsed && parsed->isResultSuccess();
    }();
    // The block is removed before the task is unregistered. Anything the end of the task sets off
    // no longer sees the confirmed block.
    if (confirmed) removeAdLogsWithTransferIdentifier(task->tag());
    unregisterTaskCompletedSuccessfuly(task, confirmed);
}

void AdLogManager::removeAdLogsWithTransferIdentifier(const std::string& identifier) {
    // The block goes at once on this queue. Pruning the logs, which asks other locks, runs on the
    // main queue.
    deleteBlock(identifier);
    auto manager = self<AdLogManager>();
    auto remove = [manager, identifier] { manager->performRemoveAdLogsWithTransferIdentifier(identifier); };
    if (senderHasDispatch()) dispatch_async(dispatch_get_main_queue(), remove);
    else remove();
}

void AdLogManager::performRemoveAdLogsWithTransferIdentifier(const std::string& identifier) {
    std::vector<VuderuAdLogPtr> confirmed;
    {
        MutexLock guard(lock_);
        for (const auto& [guid, log] : adLogsMap_) {
            // Only logs for which the discard reports true are checked for completeness.
            if (log->discardEventsWithTransferIdentifier(identifier)) confirmed.push_back(log);
        }
    }
    // Whether a log is complete asks the ads on screen and the unit cache, under their own locks:
    // never while this manager's lock is held.
    std::vector<VuderuAdLogPtr> complete;
    for (const auto& log : confirmed) {
        if (log->isComplete()) complete.push_back(log);
    }
    {
        MutexLock guard(lock_);
        for (const auto& log : complete) {
            // The log is looked up again because storeAdLog may have replaced it under the same
            // GUID while the lock was free. A replacement is kept.
            auto found = adLogsMap_.find(log->GUID());
            if (found == adLogsMap_.end() || found->second != log) continue;
            VuderuLog("AdLogManager: remove %@", log->description());
            adLogsMap_.erase(found);
        }
    }
    saveLogManager();
}

// Bytes kept in memory after a failed file write take precedence over the block's file.
NSDataPtr AdLogManager::bytesOfBlock(const VuderuDataSenderBlockInfoPtr& block) const {
    {
        MutexLock guard(lock_);
        auto found = unstoredBytes_.find(block->identifier());
        if (found != unstoredBytes_.end()) return found->second;
    }
    return block->data();
}

void AdLogManager::dropBlockReturningEvents(const std::string& identifier) {
    {
        // The lock is recursive, so deleteBlock may take it again inside. The block and its events
        // change together.
        MutexLock guard(lock_);
        deleteBlock(identifier);
        for (const auto& [guid, log] : adLogsMap_) log->restoreEventsWithTransferIdentifier(identifier);
    }
    saveLogManagerSync();
}

void AdLogManager::retransmitNotSentBlocks() {
    if (!hasOngoingTasksWindow()) return;
    std::vector<std::string> running;
    // The tags of running tasks are snapshotted so that a block already in flight is not posted a
    // second time.
    for (const auto& task : runningTasks()) running.push_back(task->tag());
    for (const auto& block : dataBlocks()) {
        if (std::find(running.begin(), running.end(), block->identifier()) != running.end()) continue;
        // The window is checked again before each post, so a window that closes partway stops the
        // remaining posts.
        if (!hasOngoingTasksWindow()) return;
        try {
            auto bytes = bytesOfBlock(block);
            // With neither memory nor file holding the bytes, the block cannot be posted. Its
            // events rejoin the next send instead.
            if (!bytes) {
                VuderuLog("AdLogManager: block %@ has no bytes left; its events are pending again", block->identifier());
                dropBlockReturningEvents(block->identifier());
                continue;
            }
            sendSerializedAdLogsData(bytes, block->identifier());
        } catch (...) {
            VuderuUtil::handleException(std::current_exception());
        }
    }
}

// Old logs are trimmed only once no upload is running.
void AdLogManager::didCompleteAllTasks() { discardOldAdLogs(); }

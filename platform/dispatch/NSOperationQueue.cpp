/*
 * Keeps one entry for each added operation, with observers on isReady, which calls schedule, and
 * on isFinished, which calls operationFinished. operationFinished drops the entry, frees its slot
 * and schedules again. Under the mutex, schedule picks ready entries that have not started, by
 * priority, within maxConcurrent_. It then dispatches start onto the main or a global dispatch
 * queue, with the thread-local current queue set around the call. running_ counts the started
 * entries that have not finished, and emptied_ wakes waitUntilAllOperationsAreFinished.
 */
#include "platform/dispatch/NSOperationQueue.h"

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/PlatformClock.h"

#include <algorithm>

namespace {
// Set only while one of a queue's operations runs start on this thread. It is weak, so it does not
// keep the queue alive.
thread_local std::weak_ptr<NSOperationQueue> tCurrentQueue;
}

NSOperationQueue::NSOperationQueue() = default;

NSOperationQueue::~NSOperationQueue() {
    for (auto& entry : entries_) {
        entry.operation->removeObserver(entry.readyToken);
        entry.operation->removeObserver(entry.finishedToken);
    }
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    static std::shared_ptr<NSOperationQueue> queue = [] {
        auto q = std::make_shared<NSOperationQueue>();
        // isMain_ sends starts to the main dispatch queue, and maxConcurrent_ of 1 runs one
        // operation at a time.
        q->isMain_ = true;
        q->maxConcurrent_ = 1;
        q->name_ = "NSOperationQueue Main Queue";
        return q;
    }();
    return queue;
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::currentQueue() { return tCurrentQueue.lock(); }

void NSOperationQueue::addOperation(const NSOperationPtr& operation) {
    if (!operation) return;
    // The observers capture the queue weakly, so an operation that outlives its queue calls
    // nothing.
    std::weak_ptr<NSOperationQueue> weakQueue = self<NSOperationQueue>();
    // Used only to find the entry by address.
    NSOperation* raw = operation.get();
    Entry entry;
    entry.operation = operation;
    entry.readyToken = operation->addObserverForKeyPath("isReady", [weakQueue](const std::string&, bool) {
        if (auto queue = weakQueue.lock()) queue->schedule();
    });
    entry.finishedToken = operation->addObserverForKeyPath("isFinished", [weakQueue, raw](const std::string&, bool) {
        if (auto queue = weakQueue.lock()) queue->operationFinished(raw);
    });
    {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(entry));
    }
    // An operation that is not ready yet stays waiting until its isReady notification schedules
    // again.
    schedule();
}

void NSOperationQueue::addOperations(const std::vector<NSOperationPtr>& operations, bool waitUntilFinished) {
    for (const auto& operation : operations) addOperation(operation);
    if (waitUntilFinished) {
        for (const auto& operation : operations) operation->waitUntilFinished();
    }
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(NSBlockOperation::blockOperationWithBlock(std::move(block)));
}

std::vector<NSOperationPtr> NSOperationQueue::operations() const {
    std::lock_guard guard(mutex_);
    std::vector<NSOperationPtr> out;
    for (const auto& entry : entries_) out.push_back(entry.operation);
    return out;
}

std::size_t NSOperationQueue::operationCount() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

long NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard guard(mutex_);
    return maxConcurrent_;
}

void NSOperationQueue::setMaxConcurrentOperationCount(long count) {
    {
        std::lock_guard guard(mutex_);
        // A negative count removes the limit, because schedule checks the limit only when
        // maxConcurrent_ is at least 0.
        maxConcurrent_ = count;
    }
    schedule();
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard guard(mutex_);
    return suspended_;
}

void NSOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard guard(mutex_);
        // Suspending stops only new starts, and operations already dispatched run on.
        suspended_ = suspended;
    }
    schedule();
}

std::string NSOperationQueue::name() const {
    std::lock_guard guard(mutex_);
    return name_;
}

void NSOperationQueue::setName(const std::string& name) {
    std::lock_guard guard(mutex_);
    name_ = name;
}

void NSOperationQueue::cancelAllOperations() {
    // Cancels a snapshot without holding mutex_, because cancel's isReady notification calls
    // schedule, which takes that mutex.
    for (const auto& operation : operations()) operation->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    const PlatformClock::BlockedWait blocked;
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [this] { return entries_.empty(); });
}

void NSOperationQueue::schedule() {
    std::vector<NSOperationPtr> toStart;
    {
        std::lock_guard guard(mutex_);
        if (suspended_) return;
        // Higher priorities first, otherwise in the order added.
        std::vector<Entry*> waiting;
        for (auto& entry : entries_) {
            if (!entry.started) waiting.push_back(&entry);
        }
        // A stable sort keeps the order of addition among equal priorities. For example, A(0),
        // B(4), C(0) becomes B, A, C.
        std::stable_sort(waiting.begin(), waiting.end(), [](const Entry* a, const Entry* b) {
            return a->operation->queuePriority() > b->operation->queuePriority();
        });
        for (Entry* entry : waiting) {
            // When the limit is reached, the loop stops. An entry that is not ready is skipped
            // (continue), so entries of lower priority can still start.
            if (maxConcurrent_ >= 0 && running_ >= maxConcurrent_) break;
            if (!entry->operation->isReady()) continue;
            // Marked under the lock, so a concurrent schedule cannot start the same entry twice.
            entry->started = true;
            ++running_;
            toStart.push_back(entry->operation);
        }
    }
    if (toStart.empty()) return;
    // The block holds the queue strongly until the operation has run.
    auto queue = self<NSOperationQueue>();
    dispatch_queue_t target = isMain_ ? dispatch_get_main_queue() : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    for (auto& operation : toStart) {
        dispatch_async(target, [queue, operation] {
            // The previous value is restored afterwards, so a start nested inside another queue's
            // operation leaves that queue current again.
            auto previous = tCurrentQueue;
            tCurrentQueue = queue;
            operation->start();
            tCurrentQueue = previous;
        });
    }
}

void NSOperationQueue::operationFinished(NSOperation* operation) {
    // isFinished notifications that arrive while the operation is not finished are ignored.
    if (!operation->isFinished()) return;
    NSOperationPtr keep;
    {
        std::lock_guard guard(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [operation](const Entry& e) { return e.operation.get() == operation; });
        if (it == entries_.end()) return;
        // keep holds the operation alive while its observers are removed and its entry erased.
        keep = it->operation;
        // An entry that this queue never started took no slot, so it frees none.
        if (it->started) --running_;
        keep->removeObserver(it->readyToken);
        keep->removeObserver(it->finishedToken);
        entries_.erase(it);
        if (entries_.empty()) emptied_.notify_all();
    }
    // Fills the freed slot with the next waiting operation.
    schedule();
}

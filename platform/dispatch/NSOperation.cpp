/*
 * Runs an operation whose state flags change only between willChangeValueForKey and
 * didChangeValueForKey calls, so that key-value observers, such as a queue or a dependent
 * operation, hear every transition. Each dependency is stored with the token of an observer on its
 * isFinished key. When a dependency finishes, the dependent announces isReady again. The
 * overridden didChangeValueForKey runs the completion block once and wakes waitUntilFinished.
 * NSBlockOperation's main runs its blocks inline when it has one, or through dispatch_apply when
 * it has more.
 */
#include "platform/dispatch/NSOperation.h"

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/PlatformClock.h"

NSOperation::~NSOperation() {
    // Removes the observer this operation put on each dependency, so no dependency keeps a
    // registration for it.
    for (auto& dependency : dependencies_) dependency.operation->removeObserver(dependency.token);
}

void NSOperation::start() {
    // An operation that is not ready returns with no change, and it starts only when start is
    // called again later.
    if (isFinished() || isExecuting()) return;
    if (isCancelled()) {
        willChangeValueForKey("isFinished");
        finished_ = true;
        didChangeValueForKey("isFinished");
        return;
    }
    if (!isReady()) return;
    willChangeValueForKey("isExecuting");
    executing_ = true;
    didChangeValueForKey("isExecuting");
    // main runs synchronously on the thread that called start.
    main();
    // Both flags change inside nested pairs, so an observer of isExecuting already sees finished_
    // set, and the isFinished handling runs last.
    willChangeValueForKey("isFinished");
    willChangeValueForKey("isExecuting");
    executing_ = false;
    finished_ = true;
    didChangeValueForKey("isExecuting");
    didChangeValueForKey("isFinished");
}

void NSOperation::cancel() {
    // Cancelling twice, or after finishing, sends no notifications. A main that is already running
    // is not stopped.
    if (isFinished() || cancelled_) return;
    willChangeValueForKey("isCancelled");
    cancelled_ = true;
    didChangeValueForKey("isCancelled");
    // A cancelled operation no longer waits for its dependencies.
    willChangeValueForKey("isReady");
    didChangeValueForKey("isReady");
}

bool NSOperation::isReady() const {
    // Read without the lock, because a cancelled operation ignores its dependencies.
    if (cancelled_) return true;
    std::lock_guard guard(mutex_);
    for (const auto& dependency : dependencies_) {
        if (!dependency.operation->isFinished()) return false;
    }
    return true;
}

void NSOperation::addDependency(const NSOperationPtr& operation) {
    // A null dependency, or the operation itself, is ignored.
    if (!operation || operation.get() == this) return;
    {
        std::lock_guard guard(mutex_);
        for (const auto& dependency : dependencies_) {
            if (dependency.operation == operation) return;
        }
    }
    // The observer holds only a weak reference, so a dependency does not keep its dependents
    // alive.
    std::weak_ptr<NSOperation> weakSelf = self<NSOperation>();
    ObserverToken token = operation->addObserverForKeyPath("isFinished", [weakSelf](const std::string&, bool) {
        if (auto self = weakSelf.lock()) self->dependencyChanged();
    });
    willChangeValueForKey("isReady");
    {
        std::lock_guard guard(mutex_);
        dependencies_.push_back({operation, token});
    }
    didChangeValueForKey("isReady");
}

void NSOperation::removeDependency(const NSOperationPtr& operation) {
    // The isReady notifications are sent even when the operation was not a dependency.
    willChangeValueForKey("isReady");
    {
        std::lock_guard guard(mutex_);
        std::erase_if(dependencies_, [&](const Dependency& dependency) {
            if (dependency.operation != operation) return false;
            operation->removeObserver(dependency.token);
            return true;
        });
    }
    didChangeValueForKey("isReady");
}

std::vector<NSOperationPtr> NSOperation::dependencies() const {
    std::lock_guard guard(mutex_);
    std::vector<NSOperationPtr> out;
    for (const auto& dependency : dependencies_) out.push_back(dependency.operation);
    return out;
}

void NSOperation::dependencyChanged() {
    willChangeValueForKey("isReady");
    didChangeValueForKey("isReady");
}

void NSOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard guard(mutex_);
    completionBlock_ = std::move(block);
}

std::function<void()> NSOperation::completionBlock() const {
    std::lock_guard guard(mutex_);
    return completionBlock_;
}

void NSOperation::waitUntilFinished() {
    // Marks a blocked platform wait, which the worker pool does not count as computing.
    const PlatformClock::BlockedWait blocked;
    std::unique_lock lock(mutex_);
    // finishedChanged_ is notified under the same mutex that guards this predicate, so a finish
    // between the check and the wait still wakes it.
    finishedChanged_.wait(lock, [this] { return isFinished(); });
}

std::string NSOperation::name() const {
    std::lock_guard guard(mutex_);
    return name_;
}

void NSOperation::setName(const std::string& name) {
    std::lock_guard guard(mutex_);
    name_ = name;
}

void NSOperation::didChangeValueForKey(const std::string& key) {
    NSKeyValueObserving::didChangeValueForKey(key);
    // Only a change to isFinished that leaves the operation finished goes on.
    if (key != "isFinished" || !isFinished()) return;
    std::function<void()> block;
    {
        std::lock_guard guard(mutex_);
        // completionRan_ lets the completion block run at most once, even if isFinished is
        // announced again.
        if (!completionRan_) {
            completionRan_ = true;
            block = completionBlock_;
        }
        finishedChanged_.notify_all();
    }
    if (block) {
        // The block keeps the operation alive until it has run, as the platform's does.
        auto self = this->self<NSOperation>();
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, block] { block(); });
    }
}

// MARK: - NSBlockOperation

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto operation = std::make_shared<NSBlockOperation>();
    operation->addExecutionBlock(std::move(block));
    return operation;
}

void NSBlockOperation::addExecutionBlock(std::function<void()> block) {
    std::lock_guard guard(blocksMutex_);
    // A null block is dropped, so main never calls an empty function.
    if (block) blocks_.push_back(std::move(block));
}

std::vector<std::function<void()>> NSBlockOperation::executionBlocks() const {
    std::lock_guard guard(blocksMutex_);
    return blocks_;
}

void NSBlockOperation::main() {
    // Works on a copy, so blocks added while main runs are not run.
    auto blocks = executionBlocks();
    if (blocks.size() <= 1) {
        for (auto& block : blocks) block();
        return;
    }
    // dispatch_apply returns only after every block has run, so start marks the operation finished
    // only after all of them.
    dispatch_apply(blocks.size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&blocks](std::size_t i) { blocks[i](); });
}

/*
 * Runs a URL connection as an NSOperation. All connection work goes to one shared service thread's
 * run loop. start, cancel, pause and resume change a state (ready, executing, paused, finished)
 * under a recursive lock and queue the matching step onto that run loop, while start and finish
 * notifications are posted on the main queue. Completion blocks are wrapped to run in a dispatch
 * group on the operation's queue. batchOfRequestOperations builds on those groups to report
 * progress and call one final block after every operation has completed.
 */
#include "netkit/NKURLConnectionOperation.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSURLError.h"

// The operation's life: the network thread, the state machine, start, cancel, pause and resume,
// the completion block, copies and batches. Its properties, its transfer on the network thread
// and its archiving are in NKURLConnectionOperationProperties.cpp, NKURLConnectionOperationTransfer.cpp
// and NKURLConnectionOperationCoding.cpp.

const std::string NKNetworkingOperationDidStartNotification = "com.netkit.networking.operation.start";
const std::string NKNetworkingOperationDidFinishNotification = "com.netkit.networking.operation.finish";

namespace {

const char* const kNetworkThreadName = "NetKit";
const char* const kOperationLockName = "com.netkit.networking.operation.lock";
const char* const kCompletionQueueLabel = "com.netkit.networking.operation.queue";

// The concurrent queue is created once, on first use, and is shared by every operation.
dispatch_queue_t url_request_operation_completion_queue() {
    static dispatch_queue_t queue = dispatch_queue_create(kCompletionQueueLabel, DISPATCH_QUEUE_CONCURRENT);
    return queue;
}

// This is the group a completion block joins when its operation has none of its own.
dispatch_group_t url_request_operation_completion_group() {
    static dispatch_group_t group = dispatch_group_create();
    return group;
}

struct NetworkThread {
    std::shared_ptr<NSThread> thread;
    std::shared_ptr<NSRunLoop> runLoop;
};

const NetworkThread& networkThread() {
    // The thread is started on the first call only; every later call returns the same thread and
    // run loop.
    static NetworkThread network = [] {
        NetworkThread made;
        made.thread = NSThread::startServiceThread(kNetworkThreadName);
        made.runLoop = made.thread->runLoop();
        return made;
    }();
    return network;
}

// Allowed moves: ready to paused or executing, and ready to finished only when cancelled;
// executing to paused or finished; paused back to ready only; finished to nothing. For example,
// resume goes paused to ready, then start goes ready to executing.
bool isLegalStateTransition(NKConnectionOperationState from, NKConnectionOperationState to, bool cancelled) {
    switch (from) {
    case NKOperationReadyState:
        switch (to) {
        case NKOperationPausedState:
        case NKOperationExecutingState: return true;
        case NKOperationFinishedState: return cancelled;
        default: return false;
        }
    case NKOperationExecutingState: return to == NKOperationPausedState || to == NKOperationFinishedState;
    case NKOperationFinishedState: return false;
    case NKOperationPausedState: return to == NKOperationReadyState;
    default:
        return to == NKOperationPausedState || to == NKOperationReadyState || to == NKOperationExecutingState ||
               to == NKOperationFinishedState;
    }
}


void NKPostOperationNotification(const std::string& name, const std::shared_ptr<NKURLConnectionOperation>& operation) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, Value(operation));
}

} // namespace

// These names are the keys whose changes setState announces to observers; an unknown state maps to
// "state".
std::string NKURLConnectionOperation::keyPathFromOperationState(NKConnectionOperationState state) {
    switch (state) {
    case NKOperationReadyState: return "isReady";
    case NKOperationExecutingState: return "isExecuting";
    case NKOperationFinishedState: return "isFinished";
    case NKOperationPausedState: return "isPaused";
    default: return "state";
    }
}

NKURLConnectionOperation::NKURLConnectionOperation(NSURLRequestPtr request)
    : lock_(std::make_shared<NSRecursiveLock>()), runLoopModes_{NSRunLoopCommonModes}, request_(std::move(request)),
      securityPolicy_(NKSecurityPolicy::defaultPolicy()) {
    lock_->setName(kOperationLockName);
}

NKURLConnectionOperation::~NKURLConnectionOperation() {
    // A background task still held at destruction is ended here.
    if (outputStream_) outputStream_->close();
    if (backgroundTaskIdentifier_ != UIBackgroundTaskInvalid) {
        UIApplication::sharedApplication()->endBackgroundTask(backgroundTaskIdentifier_);
    }
}

void NKURLConnectionOperation::setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    MutexLock guard(*lock_);
    // Only the first request takes effect; a later handler is ignored while a task is held.
    if (backgroundTaskIdentifier_ != UIBackgroundTaskInvalid) return;
    auto application = UIApplication::sharedApplication();
    // A weak reference keeps the application's expiry handler from keeping the operation alive.
    std::weak_ptr<NKURLConnectionOperation> weakOperation = self<NKURLConnectionOperation>();
    backgroundTaskIdentifier_ = application->beginBackgroundTaskWithExpirationHandler([application, weakOperation, handler] {
        if (handler) handler();
        if (auto operation = weakOperation.lock()) {
            operation->cancel();
            UIBackgroundTaskIdentifier task;
            {
                MutexLock guard(*operation->lock_);
                // The identifier is read and cleared under the lock, so a second expiry of this
                // operation finds it invalid and does not end the task twice.
                task = operation->backgroundTaskIdentifier_;
                operation->backgroundTaskIdentifier_ = UIBackgroundTaskInvalid;
            }
            if (task != UIBackgroundTaskInvalid) application->endBackgroundTask(task);
        }
    });
}

NKURLConnectionOperationPtr NKURLConnectionOperation::initWithRequest(const NSURLRequestPtr& request) {
    if (!request) return nullptr;
    return std::make_shared<NKURLConnectionOperation>(request);
}

std::shared_ptr<NSThread> NKURLConnectionOperation::networkRequestThread() { return networkThread().thread; }

std::shared_ptr<NSRunLoop> NKURLConnectionOperation::networkRequestRunLoop() { return networkThread().runLoop; }

void NKURLConnectionOperation::performOnNetworkThread(void (NKURLConnectionOperation::*work)()) {
    auto self = this->self<NKURLConnectionOperation>();
    // The operation is captured strongly, so it lives until its step has run on the network
    // thread.
    networkRequestRunLoop()->performBlock([self, work] { ((*self).*work)(); });
}

void NKURLConnectionOperation::postNotification(const std::string& name, const std::shared_ptr<NKURLConnectionOperation>& operation) {
    // Observers get the notification on the main queue, whatever thread the caller was on.
    dispatch_async(dispatch_get_main_queue(), [name, operation] { NKPostOperationNotification(name, operation); });
}

// MARK: - State

void NKURLConnectionOperation::setState(NKConnectionOperationState state) {
    // The legality test and the change happen under the lock: two threads moving the state at
    // once must not both pass the test on the same old state.
    MutexLock guard(*lock_);
    // An illegal move is dropped silently; for example, a second move to finished changes nothing.
    if (!isLegalStateTransition(state_, state, isCancelled())) return;
    std::string oldKey = keyPathFromOperationState(state_);
    std::string newKey = keyPathFromOperationState(state);
    // The will calls go new key then old key, and the did calls come back in reverse, so each pair
    // nests inside the other.
    willChangeValueForKey(newKey);
    willChangeValueForKey(oldKey);
    state_ = state;
    didChangeValueForKey(oldKey);
    didChangeValueForKey(newKey);
}

// Dependencies still count: NSOperation's readiness must also hold.
bool NKURLConnectionOperation::isReady() const { return state_ == NKOperationReadyState && NSOperation::isReady(); }

void NKURLConnectionOperation::start() {
    MutexLock guard(*lock_);
    // A cancelled operation that is started still goes through cancelConnection, so it finishes
    // with a cancel error. Only a ready, uncancelled operation begins executing.
    if (isCancelled()) {
        performOnNetworkThread(&NKURLConnectionOperation::cancelConnection);
    } else if (isReady()) {
        setState(NKOperationExecutingState);
        performOnNetworkThread(&NKURLConnectionOperation::operationDidStart);
    }
}

void NKURLConnectionOperation::operationDidStart() {
    auto self = this->self<NKURLConnectionOperation>();
    {
        MutexLock guard(*lock_);
        // A cancel that lands between start and this step leaves no connection; the start
        // notification is posted all the same.
        if (!isCancelled()) {
            auto stream = outputStream();
            // An answer gathered into memory is bounded as the loader's own gathered answers are
            // (past the bound it fails with NSURLErrorDataLengthExceedsMaximum, read no further);
            // one written into the caller's file is not.
            NSURLRequestPtr sent = stream->writesToMemory() ? NSURLConnection::gatheredRequest(request_) : request_;
            auto connection = std::make_shared<NSURLConnection>(sent, std::static_pointer_cast<NSURLConnectionDataDelegate>(self));
            connection_ = connection;
            // The per-transfer flags are reset so that a resumed operation starts from a clean
            // transfer.
            connectionAbandoned_ = false;
            finishing_ = false;
            bodyDiscarded_ = false;
            answerStart_ = -1;
            partialContent_ = NSHTTPPartialContent();
            // This step runs on the network thread, so the current run loop is that thread's, and
            // the connection and the stream are scheduled there in every mode.
            auto runLoop = NSRunLoop::currentRunLoop();
            for (const std::string& mode : runLoopModes_) {
                connection->scheduleInRunLoop(runLoop, mode);
                stream->scheduleInRunLoop(runLoop, mode);
            }
            connection->start();
        }
    }
    postNotification(NKNetworkingOperationDidStartNotification, self);
}

void NKURLConnectionOperation::finish() {
    {
        MutexLock guard(*lock_);
        // The move goes through setState's legality check; the notification is posted afterwards,
        // outside the lock.
        setState(NKOperationFinishedState);
    }
    postNotification(NKNetworkingOperationDidFinishNotification, self<NKURLConnectionOperation>());
}

void NKURLConnectionOperation::cancel() {
    MutexLock guard(*lock_);
    // Only the first cancel has any effect.
    if (isFinished() || isCancelled()) return;
    NSOperation::cancel();
    // An operation that is not executing is only marked cancelled; its start then goes to
    // cancelConnection.
    if (isExecuting()) performOnNetworkThread(&NKURLConnectionOperation::cancelConnection);
}

void NKURLConnectionOperation::cancelConnection() {
    Value::Dictionary userInfo;
    NSURLRequestPtr request = this->request();
    if (request && request->URL()) userInfo[NSURLErrorFailingURLErrorKey] = Value(request->URL());
    // The error carries the failing URL when the request has one.
    auto error = NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorCancelled, userInfo);
    if (isFinished()) return;
    // With a connection, endTransfer ends the operation with the error; without one, the error is
    // stored and the operation finishes directly.
    if (auto connection = this->connection()) {
        connection->cancel();
        endTransfer(error, false);
    } else {
        {
            MutexLock guard(*lock_);
            error_ = error;
        }
        finish();
    }
}

void NKURLConnectionOperation::pause() {
    if (isPaused() || isFinished() || isCancelled()) return;
    MutexLock guard(*lock_);
    // The transfer already ended and the operation is finishing: there is nothing left to pause.
    if (finishing_) return;
    if (isExecuting()) {
        // Whatever the paused connection still reports before it is cancelled on the network
        // thread (or after a resume) belongs to no transfer any more.
        connectionAbandoned_ = true;
        // The connection is cancelled on the network thread. Observers get the finish notification
        // here, even though the operation is only paused.
        performOnNetworkThread(&NKURLConnectionOperation::operationDidPause);
        postNotification(NKNetworkingOperationDidFinishNotification, self<NKURLConnectionOperation>());
    }
    // An operation that is still ready can be paused too, without any connection work.
    setState(NKOperationPausedState);
}

void NKURLConnectionOperation::operationDidPause() {
    MutexLock guard(*lock_);
    if (connection_) connection_->cancel();
    // A chunk written while the pause took its offset: the stream ends where the pause said.
    if (strayBytes_ && outputStream_) outputStream_->setPropertyForKey(Value(streamOffset_.load()), NSStreamFileCurrentOffsetKey);
    // Cleared so that a later pause does not reposition the stream again.
    strayBytes_ = false;
}

void NKURLConnectionOperation::resume() {
    if (!isPaused()) return;
    MutexLock guard(*lock_);
    // The move from paused to ready lets start reach operationDidStart again, which opens a new
    // connection.
    setState(NKOperationReadyState);
    start();
}

// MARK: - Completion

void NKURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    MutexLock guard(*lock_);
    // A null block clears the wrapper too, which is how the cycle is broken after a run.
    if (!block) {
        NSOperation::setCompletionBlock(nullptr);
        return;
    }
    // The stored wrapper holds the operation weakly; if the operation is gone when it runs, the
    // caller's block is skipped.
    std::weak_ptr<NKURLConnectionOperation> weakSelf = self<NKURLConnectionOperation>();
    NSOperation::setCompletionBlock([weakSelf, block] {
        auto strongSelf = weakSelf.lock();
        if (!strongSelf) return;
        dispatch_group_t group = strongSelf->completionGroup();
        // With no group or queue of its own, the block uses the shared group and the main queue.
        if (!group) group = url_request_operation_completion_group();
        dispatch_queue_t queue = strongSelf->completionQueue();
        if (!queue) queue = dispatch_get_main_queue();
        dispatch_group_async(group, queue, block);
        // Clearing the block breaks the cycle operation - wrapper - block once it has run.
        dispatch_group_notify(group, url_request_operation_completion_queue(),
                              [strongSelf] { strongSelf->setCompletionBlock(nullptr); });
    });
}

// MARK: - Copying, batches, description

NKURLConnectionOperationPtr NKURLConnectionOperation::makeWithRequest(const NSURLRequestPtr& request) const {
    return initWithRequest(request);
}

NKURLConnectionOperationPtr NKURLConnectionOperation::copy() const {
    // The copy starts in a fresh state with the same request; only the fields below are carried
    // over.
    auto copy = makeWithRequest(request());
    if (!copy) return nullptr;
    MutexLock guard(*lock_);
    // The copy is not shared yet; its lock is taken for the analysis' sake.
    MutexLock copyGuard(*copy->lock_);
    copy->uploadProgress_ = uploadProgress_;
    copy->downloadProgress_ = downloadProgress_;
    copy->authenticationChallenge_ = authenticationChallenge_;
    copy->cacheResponse_ = cacheResponse_;
    copy->redirectResponse_ = redirectResponse_;
    copy->completionQueue_ = completionQueue_;
    copy->completionGroup_ = completionGroup_;
    return copy;
}

std::vector<NSOperationPtr> NKURLConnectionOperation::batchOfRequestOperations(
    const std::vector<NKURLConnectionOperationPtr>& operations, std::function<void(std::size_t, std::size_t)> progressBlock,
    std::function<void(const std::vector<NKURLConnectionOperationPtr>&)> completionBlock) {
    // With no operations, a single block operation calls the completion block with an empty list
    // on the main queue.
    if (operations.empty()) {
        return {NSBlockOperation::blockOperationWithBlock([completionBlock] {
            dispatch_async(dispatch_get_main_queue(), [completionBlock] {
                if (completionBlock) completionBlock({});
            });
        })};
    }
    dispatch_group_t batchGroup = dispatch_group_create();
    // The batch operation depends on every operation, so it runs after all of them. It then waits
    // for the group to empty before calling the completion block on the main queue.
    auto batchOperation = NSBlockOperation::blockOperationWithBlock([batchGroup, operations, completionBlock] {
        dispatch_group_notify(batchGroup, dispatch_get_main_queue(), [operations, completionBlock] {
            if (completionBlock) completionBlock(operations);
        });
    });
    for (const auto& operation : operations) {
        operation->setCompletionGroup(batchGroup);
        // Any completion block already set runs first inside the new wrapper.
        auto earlier = operation->completionBlock();
        std::weak_ptr<NKURLConnectionOperation> weakOperation = operation;
        operation->setCompletionBlock([weakOperation, earlier, operations, progressBlock, batchGroup] {
            auto strongOperation = weakOperation.lock();
            dispatch_queue_t queue = strongOperation ? strongOperation->completionQueue() : nullptr;
            if (!queue) queue = dispatch_get_main_queue();
            dispatch_group_async(batchGroup, queue, [earlier, operations, progressBlock, batchGroup] {
                if (earlier) earlier();
                std::size_t finished = 0;
                // The count is taken when each block runs; for example, the progress block may see
                // 2 of 5 finished.
                for (const auto& op : operations) finished += op->isFinished() ? 1 : 0;
                if (progressBlock) progressBlock(finished, operations.size());
                // Each leave matches the one enter per operation below, so the group empties only
                // after every wrapped block has run.
                dispatch_group_leave(batchGroup);
            });
        });
        dispatch_group_enter(batchGroup);
        batchOperation->addDependency(operation);
    }
    // The operations come first and the batch operation last; the caller queues them all.
    std::vector<NSOperationPtr> all(operations.begin(), operations.end());
    all.push_back(batchOperation);
    return all;
}

std::string NKURLConnectionOperation::description() const {
    return NSString::stringWithFormat("<%@: %p, state: %@, cancelled: %@ request: %@, response: %@>", className(),
                                      static_cast<const void*>(this), keyPathFromOperationState(state_),
                                      std::string(isCancelled() ? "YES" : "NO"), request(), response());
}

// The manager's life, its task factories and its bookkeeping of task delegates.

#include "netkit/NKURLSessionManager.h"

#include "netkit/NKHTTPResponseSerializer.h"
#include "netkit/NKJSONResponseSerializer.h"
#include "netkit/NKNetworkReachabilityManager.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSURLConnection.h"

#include <cstdio>

// Builds a manager around one URL session whose delegate is the manager itself, creates its data,
// upload and download tasks, and pairs each task with a task delegate kept in a map keyed by the
// task's identifier. setUp must run on an object already owned by a shared_ptr, since it hands
// self<NKURLSessionManager>() to the session and to weak captures. Each factory asks the session
// for a task and, when one comes back, registers a delegate holding the caller's handler and
// progress. Each map entry also holds the task weakly and a "state" observation that posts resume
// or suspend notifications on the main queue. Settings are guarded by settingsMutex_ and the
// delegate map by lock_.
const std::string NKNetworkingTaskDidResumeNotification = "com.netkit.networking.task.resume";
const std::string NKNetworkingTaskDidSuspendNotification = "com.netkit.networking.task.suspend";
const std::string NKURLSessionDidInvalidateNotification = "com.netkit.networking.session.invalidate";

// The object is owned by a shared_ptr before setUp runs, because setUp takes
// self<NKURLSessionManager>() for the session delegate and for the task-adopting callback.
std::shared_ptr<NKURLSessionManager> NKURLSessionManager::managerWithSessionConfiguration(const NSURLSessionConfigurationPtr& configuration) {
    std::shared_ptr<NKURLSessionManager> manager(new NKURLSessionManager());
    manager->setUp(configuration);
    return manager;
}

// Only the configuration stored by encodeWithCoder is read back; a null configuration makes setUp
// fall back to the default one.
std::shared_ptr<NKURLSessionManager> NKURLSessionManager::managerWithCoder(const NSCoder& coder) {
    return managerWithSessionConfiguration(coder.decodeObjectForKey("sessionConfiguration").objectAs<NSURLSessionConfiguration>());
}

NKURLSessionManager::~NKURLSessionManager() = default;

// Returns an unconfigured manager; copy() calls setUp on it right away.
std::shared_ptr<NKURLSessionManager> NKURLSessionManager::makeEmpty() const {
    return std::shared_ptr<NKURLSessionManager>(new NKURLSessionManager());
}

void NKURLSessionManager::setUp(const NSURLSessionConfigurationPtr& configuration) {
    // A caller may pass nullptr and get the default configuration instead.
    auto chosen = configuration ? configuration : NSURLSessionConfiguration::defaultSessionConfiguration();
    operationQueue_ = std::make_shared<NSOperationQueue>();
    operationQueue_->setMaxConcurrentOperationCount(NSOperationQueueDefaultMaxConcurrentOperationCount);
    {
        MutexLock guard(settingsMutex_);
        // Written under settingsMutex_ like every other access to it, since completion work reads
        // it through responseSerializer() from other threads.
        responseSerializer_ = NKJSONResponseSerializer::serializer();
    }
    sessionConfiguration_ = chosen;
    // The session takes the manager as its delegate and operationQueue_ as the queue for its
    // callbacks, so the queue has to be created first.
    session_ = NSURLSession::sessionWithConfiguration(sessionConfiguration_, std::static_pointer_cast<NSURLSessionDelegate>(self<NKURLSessionManager>()),
                                                      operationQueue_);
    securityPolicy = NKSecurityPolicy::defaultPolicy();
    reachabilityManager = NKNetworkReachabilityManager::sharedManager();
    lock_->setName("com.netkit.networking.session.manager.lock");
    std::weak_ptr<NKURLSessionManager> weakSelf = self<NKURLSessionManager>();
    // Adopts tasks the session already holds, giving each a delegate with no handler and no
    // progress out-parameter; the weak capture lets the manager be released before this callback
    // runs.
    session_->getTasksWithCompletionHandler([weakSelf](const auto& data, const auto& uploads, const auto& downloads) {
        auto self = weakSelf.lock();
        if (!self) return;
        for (const auto& task : data) self->addDelegateForDataTask(task, nullptr);
        for (const auto& task : uploads) self->addDelegateForUploadTask(task, nullptr, nullptr);
        for (const auto& task : downloads) self->addDelegateForDownloadTask(task, nullptr, nullptr, nullptr);
    });
}

// Only the live session's configuration is stored; the serializer, completion queue and group, and
// task delegates are not.
void NKURLSessionManager::encodeWithCoder(NSCoder& coder) const {
    coder.encodeObjectForKey(Value(session_->configuration()), "sessionConfiguration");
}

// The copy gets a fresh session from this session's configuration and the default JSON serializer
// from setUp; tasks and the completion queue and group are not carried over.
std::shared_ptr<NKURLSessionManager> NKURLSessionManager::copy() const {
    auto copy = makeEmpty();
    copy->setUp(session_->configuration());
    return copy;
}

std::string NKURLSessionManager::description() const {
    char address[32];
    // The pointer's text, such as "0x1234abcd", fits well within 32 bytes for a 64-bit address.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ", session: " + session_->description() + ", operationQueue: " + operationQueue_->description() + ">";
}

std::shared_ptr<NKURLResponseSerialization> NKURLSessionManager::responseSerializer() const {
    MutexLock guard(settingsMutex_);
    return responseSerializer_;
}

void NKURLSessionManager::setResponseSerializer(std::shared_ptr<NKURLResponseSerialization> serializer) {
    MutexLock guard(settingsMutex_);
    responseSerializer_ = std::move(serializer);
}

dispatch_queue_t NKURLSessionManager::completionQueue() const {
    MutexLock guard(settingsMutex_);
    return completionQueue_;
}

void NKURLSessionManager::setCompletionQueue(dispatch_queue_t queue) {
    MutexLock guard(settingsMutex_);
    completionQueue_ = std::move(queue);
}

dispatch_group_t NKURLSessionManager::completionGroup() const {
    MutexLock guard(settingsMutex_);
    return completionGroup_;
}

void NKURLSessionManager::setCompletionGroup(dispatch_group_t group) {
    MutexLock guard(settingsMutex_);
    completionGroup_ = std::move(group);
}

// true cancels outstanding tasks at once; false lets them finish before the session becomes
// invalid.
void NKURLSessionManager::invalidateSessionCancelingTasks(bool cancelPendingTasks) {
    if (cancelPendingTasks) {
        session_->invalidateAndCancel();
    } else {
        session_->finishTasksAndInvalidate();
    }
}

// Recognizes "dataTasks", "uploadTasks", "downloadTasks" and "tasks"; any other key path returns
// nullopt, while a recognized kind with no tasks returns an empty vector.
std::optional<std::vector<NSURLSessionTaskPtr>> NKURLSessionManager::tasksForKeyPath(const std::string& keyPath) {
    auto semaphore = dispatch_semaphore_create(0);
    std::optional<std::vector<NSURLSessionTaskPtr>> picked;
    session_->getTasksWithCompletionHandler([&](const auto& data, const auto& uploads, const auto& downloads) {
        std::vector<NSURLSessionTaskPtr> tasks;
        if (keyPath == "dataTasks" || keyPath == "tasks") tasks.insert(tasks.end(), data.begin(), data.end());
        if (keyPath == "uploadTasks" || keyPath == "tasks") tasks.insert(tasks.end(), uploads.begin(), uploads.end());
        if (keyPath == "downloadTasks" || keyPath == "tasks") tasks.insert(tasks.end(), downloads.begin(), downloads.end());
        // Example: "uploadTasks" with two upload tasks yields a vector of two; "tasks" joins data,
        // upload and download tasks in that order; "foo" leaves picked empty.
        if (keyPath == "dataTasks" || keyPath == "uploadTasks" || keyPath == "downloadTasks" || keyPath == "tasks") picked = std::move(tasks);
        dispatch_semaphore_signal(semaphore);
    });
    // The callback captures keyPath and picked by reference, which is valid only because this
    // frame waits here, without timeout, until the callback signals.
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
    return picked;
}

// MARK: - Factories

// A data or upload task's answer is gathered whole in memory (the task delegate's data), so its
// request carries the loader's gathered bound; a download task's goes to a file and does not.

NSURLSessionDataTaskPtr NKURLSessionManager::dataTaskWithRequest(const NSURLRequestPtr& request, CompletionHandler handler) {
    auto task = session_->dataTaskWithRequest(NSURLConnection::gatheredRequest(request));
    // A null task gets no delegate and is returned to the caller as is.
    if (task) addDelegateForDataTask(task, std::move(handler));
    return task;
}

NSURLSessionUploadTaskPtr NKURLSessionManager::uploadTaskWithRequestFromFile(const NSURLRequestPtr& request, const NSURLPtr& fileURL,
                                                                             NSProgressPtr* progress, CompletionHandler handler) {
    auto task = session_->uploadTaskWithRequestFromFile(NSURLConnection::gatheredRequest(request), fileURL);
    if (task) addDelegateForUploadTask(task, progress, std::move(handler));
    return task;
}

NSURLSessionUploadTaskPtr NKURLSessionManager::uploadTaskWithRequestFromData(const NSURLRequestPtr& request, const NSDataPtr& body,
                                                                             NSProgressPtr* progress, CompletionHandler handler) {
    auto task = session_->uploadTaskWithRequestFromData(NSURLConnection::gatheredRequest(request), body);
    if (task) addDelegateForUploadTask(task, progress, std::move(handler));
    return task;
}

NSURLSessionUploadTaskPtr NKURLSessionManager::uploadTaskWithStreamedRequest(const NSURLRequestPtr& request, NSProgressPtr* progress,
                                                                             CompletionHandler handler) {
    auto task = session_->uploadTaskWithStreamedRequest(NSURLConnection::gatheredRequest(request));
    if (task) addDelegateForUploadTask(task, progress, std::move(handler));
    return task;
}

NSURLSessionDownloadTaskPtr NKURLSessionManager::downloadTaskWithRequest(const NSURLRequestPtr& request, NSProgressPtr* progress,
                                                                         DestinationBlock destination, CompletionHandler handler) {
    auto task = session_->downloadTaskWithRequest(request);
    if (task) addDelegateForDownloadTask(task, progress, std::move(destination), std::move(handler));
    return task;
}

NSURLSessionDownloadTaskPtr NKURLSessionManager::downloadTaskWithResumeData(const NSDataPtr& resumeData, NSProgressPtr* progress,
                                                                            DestinationBlock destination, CompletionHandler handler) {
    auto task = session_->downloadTaskWithResumeData(resumeData);
    if (task) addDelegateForDownloadTask(task, progress, std::move(destination), std::move(handler));
    return task;
}

// nullptr when the task is null or has no registered delegate, for example after
// removeDelegateForTask.
NSProgressPtr NKURLSessionManager::uploadProgressForTask(const NSURLSessionTaskPtr& task) const {
    auto delegate = delegateForTask(task);
    return delegate ? delegate->uploadProgress() : nullptr;
}

NSProgressPtr NKURLSessionManager::downloadProgressForTask(const NSURLSessionTaskPtr& task) const {
    auto delegate = delegateForTask(task);
    return delegate ? delegate->downloadProgress() : nullptr;
}

// MARK: - Bookkeeping

std::shared_ptr<NKURLSessionManagerTaskDelegate> NKURLSessionManager::delegateForTask(const NSURLSessionTaskPtr& task) const {
    if (!task) return nullptr;
    MutexLock guard(*lock_);
    auto it = mutableTaskDelegatesKeyedByTaskIdentifier_.find(task->taskIdentifier());
    return it == mutableTaskDelegatesKeyedByTaskIdentifier_.end() ? nullptr : it->second.delegate;
}

// A null task or delegate is ignored. The weak pointers are made before taking lock_ and go into
// the observer, so the observation keeps neither the manager nor the task alive.
void NKURLSessionManager::setDelegateForTask(const std::shared_ptr<NKURLSessionManagerTaskDelegate>& delegate, const NSURLSessionTaskPtr& task) {
    if (!task || !delegate) return;
    std::weak_ptr<NKURLSessionManager> weakSelf = self<NKURLSessionManager>();
    std::weak_ptr<NSURLSessionTask> weakTask = task;
    MutexLock guard(*lock_);
    // operator[] creates an empty entry for a new identifier, so the same path handles first
    // registration and replacement.
    auto& entry = mutableTaskDelegatesKeyedByTaskIdentifier_[task->taskIdentifier()];
    // A previous task under the same identifier loses its observer before the entry is
    // overwritten; if that task is already gone, its observation is just dropped.
    if (auto old = entry.task.lock(); old && entry.observation) old->removeObserver(entry.observation);
    entry.delegate = delegate;
    entry.task = task;
    // Each change of "state" calls taskStateChanged with the live task; once the manager or the
    // task is released, the callback does nothing.
    entry.observation = task->addObserverForKeyPath("state", [weakSelf, weakTask](const std::string&, bool) {
        auto self = weakSelf.lock();
        auto task = weakTask.lock();
        if (self && task) self->taskStateChanged(task);
    });
}

// The observer is removed before the entry is erased, so no state callback is left for an
// unregistered task; null or unknown tasks are ignored.
void NKURLSessionManager::removeDelegateForTask(const NSURLSessionTaskPtr& task) {
    if (!task) return;
    MutexLock guard(*lock_);
    auto it = mutableTaskDelegatesKeyedByTaskIdentifier_.find(task->taskIdentifier());
    if (it == mutableTaskDelegatesKeyedByTaskIdentifier_.end()) return;
    task->removeObserver(it->second.observation);
    mutableTaskDelegatesKeyedByTaskIdentifier_.erase(it);
}

// Tasks already released have no observer left to remove and are dropped together with the map.
void NKURLSessionManager::removeAllDelegates() {
    MutexLock guard(*lock_);
    for (auto& [identifier, entry] : mutableTaskDelegatesKeyedByTaskIdentifier_) {
        if (auto task = entry.task.lock()) task->removeObserver(entry.observation);
    }
    mutableTaskDelegatesKeyedByTaskIdentifier_.clear();
}

void NKURLSessionManager::taskStateChanged(const NSURLSessionTaskPtr& task) {
    NSURLSessionTaskState state = task->state();
    // Only Suspended and Running map to a notification; any other state, such as canceling or
    // completed, posts nothing.
    const std::string* name = state == NSURLSessionTaskStateSuspended ? &NKNetworkingTaskDidSuspendNotification
                              : state == NSURLSessionTaskStateRunning ? &NKNetworkingTaskDidResumeNotification
                                                                      : nullptr;
    if (!name) return;
    // name points at a global constant, so it is still valid when the block runs; the task is
    // captured strongly so the notification can carry it.
    dispatch_async(dispatch_get_main_queue(), [name, task] { NSNotificationCenter::defaultCenter()->postNotificationName(*name, Value(task)); });
}

void NKURLSessionManager::addDelegateForDataTask(const NSURLSessionDataTaskPtr& task, CompletionHandler handler) {
    auto delegate = std::make_shared<NKURLSessionManagerTaskDelegate>();
    // The delegate locks manager at completion, so it holds the manager weakly and registration
    // creates no ownership cycle.
    delegate->manager = self<NKURLSessionManager>();
    delegate->completionHandler = std::move(handler);
    setDelegateForTask(delegate, task);
}

void NKURLSessionManager::addDelegateForUploadTask(const NSURLSessionUploadTaskPtr& task, NSProgressPtr* progress, CompletionHandler handler) {
    auto delegate = std::make_shared<NKURLSessionManagerTaskDelegate>();
    delegate->manager = self<NKURLSessionManager>();
    delegate->completionHandler = std::move(handler);
    // When the session does not know the body size, the request's Content-Length header supplies
    // it: an unknown size and a header of "1048576" give a total of 1048576, while an empty header
    // leaves the unknown value.
    long long total = task->countOfBytesExpectedToSend();
    if (total == NSURLSessionTransferSizeUnknown && task->originalRequest()) {
        std::string length = task->originalRequest()->valueForHTTPHeaderField("Content-Length");
        if (!length.empty()) total = NSString::longLongValue(length);
    }
    // This new progress replaces the delegate's default upload progress; pausing it suspends the
    // task and cancelling it cancels the task, through a weak pointer so the progress does not
    // keep the task alive.
    auto upload = NSProgress::progressWithTotalUnitCount(total);
    std::weak_ptr<NSURLSessionTask> weakTask = std::static_pointer_cast<NSURLSessionTask>(task);
    upload->setPausingHandler([weakTask] {
        if (auto task = weakTask.lock()) task->suspend();
    });
    upload->setCancellationHandler([weakTask] {
        if (auto task = weakTask.lock()) task->cancel();
    });
    delegate->setUploadProgress(upload);
    // The out-parameter is filled only when the caller passed one.
    if (progress) *progress = upload;
    setDelegateForTask(delegate, task);
}

void NKURLSessionManager::addDelegateForDownloadTask(const NSURLSessionDownloadTaskPtr& task, NSProgressPtr* progress,
                                                     DestinationBlock destination, CompletionHandler handler) {
    auto delegate = std::make_shared<NKURLSessionManagerTaskDelegate>();
    delegate->manager = self<NKURLSessionManager>();
    delegate->completionHandler = std::move(handler);
    // At finish, the caller's block picks the destination from the temporary location and the
    // response; with no block, the temporary location is returned, which the task delegate treats
    // as needing no move.
    delegate->downloadTaskDidFinishDownloading = [destination](const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr& task,
                                                               const NSURLPtr& location) -> NSURLPtr {
        return destination ? destination(location, task->response()) : location;
    };
    // Downloads hand out the delegate's own download progress rather than a new object, as uploads
    // do.
    if (progress) *progress = delegate->downloadProgress();
    setDelegateForTask(delegate, task);
}

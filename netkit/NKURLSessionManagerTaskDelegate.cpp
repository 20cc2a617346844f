/*
 * Follows one session task from its callbacks to its completion: body bytes are appended to data_,
 * the upload and download progress objects follow the session's byte counts, and a finished
 * download is moved where the manager's block chooses. On completion it gathers the serializer,
 * the body or file URL and any error into a userInfo dictionary. It parses the body on a shared
 * concurrent queue unless an error already decided the outcome, then calls the handler on the
 * completion queue within the completion group and posts the completion notification on the main
 * queue. data_, downloadFileURL_ and moveError_ are read and written under mutex_.
 */
#include "netkit/NKURLSessionManagerTaskDelegate.h"

#include "netkit/NKURLSessionManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLError.h"

const std::string NKNetworkingTaskDidCompleteNotification = "com.netkit.networking.task.complete";
const std::string NKNetworkingTaskDidCompleteResponseSerializerKey = "com.netkit.networking.task.complete.responseserializer";
const std::string NKNetworkingTaskDidCompleteResponseDataKey = "com.netkit.networking.complete.finish.responsedata";
const std::string NKNetworkingTaskDidCompleteSerializedResponseKey = "com.netkit.networking.task.complete.serializedresponse";
const std::string NKNetworkingTaskDidCompleteAssetPathKey = "com.netkit.networking.task.complete.assetpath";
const std::string NKNetworkingTaskDidCompleteErrorKey = "com.netkit.networking.task.complete.error";
const std::string NKURLSessionDownloadTaskDidFailToMoveFileNotification = "com.netkit.networking.session.download.file-manager-error";

// Created once, as a function-local static, and shared by every delegate of every manager.
dispatch_queue_t url_session_manager_processing_queue() {
    static dispatch_queue_t queue = dispatch_queue_create("com.netkit.networking.session.manager.processing", DISPATCH_QUEUE_CONCURRENT);
    return queue;
}

// The group used whenever the manager is gone or has no completion group set.
dispatch_group_t url_session_manager_completion_group() {
    static dispatch_group_t group = dispatch_group_create();
    return group;
}

// Both progress objects start with no parent and an empty dictionary; an upload delegate's
// progress is replaced by the manager.
NKURLSessionManagerTaskDelegate::NKURLSessionManagerTaskDelegate()
    : data_(NSData::data()), uploadProgress_(std::make_shared<NSProgress>(nullptr, Value::Dictionary{})),
      downloadProgress_(std::make_shared<NSProgress>(nullptr, Value::Dictionary{})) {}

NSURLPtr NKURLSessionManagerTaskDelegate::downloadFileURL() const {
    MutexLock guard(mutex_);
    return downloadFileURL_;
}

NSDataPtr NKURLSessionManagerTaskDelegate::mutableData() const {
    MutexLock guard(mutex_);
    return data_;
}

void NKURLSessionManagerTaskDelegate::URLSessionTaskDidSendBodyData(const NSURLSessionPtr&, const NSURLSessionTaskPtr&, long long,
                                                                    long long totalBytesSent, long long totalBytesExpectedToSend) {
    // The session reports running totals, so each call overwrites the counts rather than adding to
    // them; the per-call byte count is ignored.
    uploadProgress_->setTotalUnitCount(totalBytesExpectedToSend);
    uploadProgress_->setCompletedUnitCount(totalBytesSent);
}

void NKURLSessionManagerTaskDelegate::URLSessionDataTaskDidReceiveData(const NSURLSessionPtr&, const NSURLSessionDataTaskPtr&,
                                                                       const NSDataPtr& data) {
    {
        MutexLock guard(mutex_);
        data_->appendData(*data);
    }
    // No total arrives for a data task, so completion is summed from chunk sizes: chunks of 1000
    // and 500 bytes leave completedUnitCount at 1500.
    downloadProgress_->setCompletedUnitCount(downloadProgress_->completedUnitCount() + static_cast<long long>(data->length()));
}

void NKURLSessionManagerTaskDelegate::URLSessionDownloadTaskDidWriteData(const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr&, long long,
                                                                         long long totalBytesWritten, long long totalBytesExpectedToWrite) {
    downloadProgress_->setTotalUnitCount(totalBytesExpectedToWrite);
    downloadProgress_->setCompletedUnitCount(totalBytesWritten);
}

void NKURLSessionManagerTaskDelegate::URLSessionDownloadTaskDidResumeAtOffset(const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr&,
                                                                              long long fileOffset, long long expectedTotalBytes) {
    // A resumed download starts at the bytes already on disk: resuming at 4096 of 10000 shows 4096
    // of 10000.
    downloadProgress_->setTotalUnitCount(expectedTotalBytes);
    downloadProgress_->setCompletedUnitCount(fileOffset);
}

void NKURLSessionManagerTaskDelegate::URLSessionDownloadTaskDidFinishDownloadingToURL(const NSURLSessionPtr& session,
                                                                                      const NSURLSessionDownloadTaskPtr& task,
                                                                                      const NSURLPtr& location) {
    // With no finish block there is no destination and no move, and downloadFileURL_ stays null,
    // so completion reports body data instead of a file path.
    NSURLPtr destination = downloadTaskDidFinishDownloading ? downloadTaskDidFinishDownloading(session, task, location) : nullptr;
    NSErrorPtr moveError;
    // A destination that is the file's own place needs no move.
    if (destination && destination->path() != location->path() &&
        !NSFileManager::defaultManager()->moveItemAtPath(location->path(), destination->path(), &moveError)) {
        // A move that failed without setting an error still gets one, so moveError_ is non-null
        // whenever the move failed.
        if (!moveError) moveError = NSError::errorWithDomain(NSCocoaErrorDomain, 4);
        NSNotificationCenter::defaultCenter()->postNotificationName(NKURLSessionDownloadTaskDidFailToMoveFileNotification, Value(task),
                                                                    moveError->userInfo());
    }
    // The destination is recorded even when the move failed; completion then reports moveError_ as
    // the failure.
    MutexLock guard(mutex_);
    downloadFileURL_ = destination;
    moveError_ = moveError;
}

void NKURLSessionManagerTaskDelegate::URLSessionTaskDidCompleteWithError(const NSURLSessionPtr&, const NSURLSessionTaskPtr& task,
                                                                         const NSErrorPtr& error) {
    // If the manager is already gone there is no serializer, and the default group and the main
    // queue are used.
    auto strongManager = manager.lock();
    // The processing block holds this strong pointer so the delegate lives until parsing finishes.
    auto self = this->self<NKURLSessionManagerTaskDelegate>();
    auto userInfo = std::make_shared<Value::Dictionary>();
    std::shared_ptr<NKURLResponseSerialization> serializer = strongManager ? strongManager->responseSerializer() : nullptr;
    if (auto object = std::dynamic_pointer_cast<NSObject>(serializer)) (*userInfo)[NKNetworkingTaskDidCompleteResponseSerializerKey] = Value(object);
    NSURLPtr fileURL;
    NSErrorPtr moveError;
    NSDataPtr data;
    {
        MutexLock guard(mutex_);
        fileURL = downloadFileURL_;
        moveError = moveError_;
        // An answer stopped at the gathered bound is no answer: nothing of it is handed on.
        const bool overBound = error && error->domain() == NSURLErrorDomain && error->code() == NSURLErrorDataLengthExceedsMaximum;
        // The task is over and nothing is appended any more: the gathered body is handed on itself,
        // not copied.
        data = overBound ? NSData::data() : data_;
    }
    // A download reports its file path; any other task reports its body, which is empty when the
    // bound was exceeded.
    if (fileURL) {
        (*userInfo)[NKNetworkingTaskDidCompleteAssetPathKey] = Value(fileURL);
    } else {
        (*userInfo)[NKNetworkingTaskDidCompleteResponseDataKey] = Value(data);
    }
    dispatch_group_t group = strongManager && strongManager->completionGroup() ? strongManager->completionGroup()
                                                                                : url_session_manager_completion_group();
    dispatch_queue_t queue = strongManager && strongManager->completionQueue() ? strongManager->completionQueue() : dispatch_get_main_queue();
    // Copied so the blocks below still have the handler whatever happens to the delegate
    // afterwards.
    auto handler = completionHandler;
    // The handler is given the object the notification carries: a parsed answer is held once.
    auto finish = [group, queue, handler, task, userInfo](NSErrorPtr failure) {
        // The handler runs on the completion queue inside the group, and the notification is
        // queued only after the handler returns, with the same userInfo.
        dispatch_group_async(group, queue, [handler, task, userInfo, failure] {
            auto object = userInfo->find(NKNetworkingTaskDidCompleteSerializedResponseKey);
            if (handler) handler(task->response(), object == userInfo->end() ? Value() : object->second, failure);
            dispatch_async(dispatch_get_main_queue(), [task, userInfo] {
                NSNotificationCenter::defaultCenter()->postNotificationName(NKNetworkingTaskDidCompleteNotification, Value(task), *userInfo);
            });
        });
    };
    // A transport error, or a download that could not be put where it was asked: no serialization.
    if (NSErrorPtr failure = error ? error : moveError) {
        (*userInfo)[NKNetworkingTaskDidCompleteErrorKey] = Value(failure);
        // An error skips the processing queue entirely, so the handler gets no parsed object.
        finish(failure);
        return;
    }
    dispatch_async(url_session_manager_processing_queue(), [self, serializer, task, data, fileURL, userInfo, finish] {
        NSErrorPtr serializationError;
        // Without a serializer the object stays null.
        Value object = serializer ? serializer->responseObjectForResponse(task->response(), data, &serializationError) : Value();
        // For a download, the file URL replaces whatever the serializer produced and becomes the
        // handler's object.
        if (fileURL) object = Value(fileURL);
        // A null result is left out of userInfo, so the handler receives an empty Value.
        if (!object.isNull()) (*userInfo)[NKNetworkingTaskDidCompleteSerializedResponseKey] = std::move(object);
        // A serialization error reaches the handler as the failure, alongside any object the
        // serializer still returned.
        if (serializationError) (*userInfo)[NKNetworkingTaskDidCompleteErrorKey] = Value(serializationError);
        finish(serializationError);
    });
}

// The task's transfer, on the session's network thread: the task is the transfer's client, and
// asks its delegate (on the delegate queue) whatever the transfer must wait for.

#include "platform/net/NSURLSessionAsk.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSURLError.h"
#include "platform/net/URLLoader.h"
#include "platform/net/URLRedirect.h"
#include "platform/net/URLResume.h"

// MARK: - Starting

void NSURLSessionTask::startOnLoop() {
    // A task cancelled before its turn on the loop starts no transfer and does nothing more here.
    if (isCanceled()) return;
    auto session = this->session();
    // Without a loader the task fails at once, and only when it still has a session.
    if (session && !session->loaderOnLoop()) {
        finishOnLoop(errorFor(NSURLErrorUnknown, kURLLoaderOutOfMemoryDescription));
        return;
    }
    // A download resumed from resume data carries the path of its partial file; if that file is
    // gone there is nothing to append a range to, so the task fails rather than asking for one.
    if (kind_ == Kind::Download && !filePath_.empty() &&
        !NSFileManager::defaultManager()->fileExistsAtPath(filePath_)) {
        finishOnLoop(errorFor(NSURLErrorCannotOpenFile, "The resume data's file is gone."));
        return;
    }
    // The first transfer always uses the original request; redirects come back through
    // beginTransfer with their follow-up request.
    beginTransfer(originalRequest_);
}

// Works on a copy, so the request kept as currentRequest_ never gets the session's headers or
// body. Returns null when a file body's attributes cannot be read or no new body stream is
// obtained; beginTransfer turns that null into an error.
NSURLRequestPtr NSURLSessionTask::prepare(const NSURLRequestPtr& request) {
    auto session = this->session();
    auto prepared = request->mutableCopy();
    const auto& configuration = session->configuration();
    for (const auto& [name, value] : configuration->HTTPAdditionalHeaders()) {
        // Session headers only fill fields the request left empty: a request that sets its own
        // "User-Agent" keeps it.
        if (prepared->valueForHTTPHeaderField(name).empty()) prepared->setValueForHTTPHeaderField(value, name);
    }
    // A zero or negative timeout takes the configuration's request timeout.
    if (prepared->timeoutInterval() <= 0) prepared->setTimeoutInterval(configuration->timeoutIntervalForRequest());
    // A redirect that turned the request into a GET carries no body.
    bool keepsBody = prepared->HTTPMethod() != "GET" && prepared->HTTPMethod() != "HEAD";
    if (keepsBody && bodySource_ == BodySource::Data) prepared->setHTTPBody(bodyData_);
    if (keepsBody && bodySource_ == BodySource::File) {
        auto attributes = NSFileManager::defaultManager()->attributesOfItemAtPath(bodyFile_, nullptr);
        if (!attributes) return nullptr;
        // A file size the attributes do not give counts as 0, so Content-Length becomes "0".
        long long size = static_cast<long long>(attributes->fileSize.value_or(0));
        prepared->setHTTPBodyStream(NSInputStream::inputStreamWithFileAtPath(bodyFile_));
        prepared->setValueForHTTPHeaderField(std::to_string(size), "Content-Length");
        std::lock_guard guard(mutex_);
        // The upload total is known here from the file; transferDidSendBodyData only adopts the
        // transfer's own total while this is still 0 or less.
        expectedToSend_ = size;
    }
    if (keepsBody && bodySource_ == BodySource::Stream) {
        std::shared_ptr<NSInputStream> stream;
        if (auto delegate = session->responder(NSURLSessionSelector::NeedNewBodyStream)) {
            auto self = strongSelf();
            // A stream can be read only once, so each transfer, the first or one after a redirect,
            // asks the delegate for a fresh stream; null is the fallback value passed to ask.
            stream = session->ask<std::shared_ptr<NSInputStream>>(*this, nullptr, [session, self, delegate](auto handler) {
                delegate->URLSessionTaskNeedNewBodyStream(session, self, handler);
            });
        }
        // No delegate, or a null stream, ends preparation; beginTransfer reports it as
        // NSURLErrorRequestBodyStreamExhausted.
        if (!stream) return nullptr;
        prepared->setHTTPBodyStream(stream);
    }
    // Resume data whose validator offers no range (a weak tag) starts the download again: its
    // whole answer replaces the file.
    if (kind_ == Kind::Download && resumeOffset_ > 0) URLResume::askForTheRest(*prepared, resumeOffset_, validator_);
    return prepared;
}

void NSURLSessionTask::beginTransfer(const NSURLRequestPtr& request) {
    auto prepared = prepare(request);
    // A cancel that came while prepare was waiting on the delegate ends here without reporting
    // anything.
    if (isCanceled()) return;
    if (!prepared) {
        // prepare returns null only for a file source or a stream source, so any source other than
        // a file here is the stream case.
        bool file = bodySource_ == BodySource::File;
        finishOnLoop(errorFor(file ? NSURLErrorFileDoesNotExist : NSURLErrorRequestBodyStreamExhausted,
                              file ? "The file to upload does not exist." : "The request's body stream is missing."));
        return;
    }
    {
        std::lock_guard guard(mutex_);
        // currentRequest_ holds the request before preparation; the redirect computation in
        // transferDidReceiveHead starts from it, not from the prepared copy.
        currentRequest_ = request;
    }
    // Partial-content checks start over for each transfer, so a range judged on an earlier answer,
    // such as a redirect, does not carry into the next.
    partialContent_ = NSHTTPPartialContent();
    URLTransferOutcome refusal;
    // make can refuse the request and fill refusal, whose code and description then become the
    // task's error.
    transfer_ = URLTransfer::make(prepared, std::static_pointer_cast<URLTransferClient>(strongSelf()), &refusal);
    if (!transfer_) {
        finishOnLoop(errorFor(refusal.code, refusal.description));
        return;
    }
    transfer_->start(session()->loader());
    // A task suspended before its transfer existed pauses the new transfer right after it starts,
    // so the suspension is kept.
    if (state() == NSURLSessionTaskStateSuspended) transfer_->setPaused(true);
}

void NSURLSessionTask::setPausedOnLoop(bool paused) {
    if (transfer_) transfer_->setPaused(paused);
}

// MARK: - The response

URLTransferClient::HeadDisposition NSURLSessionTask::transferDidReceiveHead(URLTransfer& transfer,
                                                                            const std::shared_ptr<NSHTTPURLResponse>& response) {
    auto session = this->session();
    if (isCanceled() || !session) return HeadDisposition::Abort;
    // Only a redirect answer sets a follow-up; clearing it keeps a stale one from an earlier head
    // from steering transferDidComplete.
    followUp_.reset();
    // The delegate may return the proposed request, another one or null; null means the redirect
    // answer itself is delivered. Skip leaves the redirect's body undelivered and lets
    // transferDidComplete start the follow-up.
    if (auto next = URLRedirectRequest(currentRequest(), response)) {
        if (auto delegate = session->responder(NSURLSessionSelector::WillPerformHTTPRedirection)) {
            auto self = strongSelf();
            next = session->ask<NSURLRequestPtr>(*this, nullptr, [session, self, delegate, response, next](auto handler) {
                delegate->URLSessionTaskWillPerformHTTPRedirection(session, self, response, next, handler);
            });
        }
        // The task may have been cancelled while the delegate was deciding.
        if (isCanceled()) return HeadDisposition::Abort;
        if (next) {
            followUp_ = next;
            return HeadDisposition::Skip;
        }
    }
    {
        std::lock_guard guard(mutex_);
        // The response and its expected length are stored before the refusal check, so even a
        // refused answer is visible as the task's response.
        response_ = response;
        long long length = response->expectedContentLength();
        expectedToReceive_ = length;
    }
    // An answer that is not the one asked for reaches neither the delegate nor a file.
    if (std::string refusal = answerRefusal(transfer, *response); !refusal.empty()) {
        transfer.setClientError(errorFor(NSURLErrorBadServerResponse, refusal));
        return HeadDisposition::Abort;
    }
    // openDownloadFile sets the transfer's client error itself when the file cannot be opened, so
    // Abort carries that error.
    if (kind_ == Kind::Download) return openDownloadFile(response) ? HeadDisposition::Deliver : HeadDisposition::Abort;
    return receiveDataHead(response);
}

// Every answer goes through judgeHead; only a download resumed at a positive offset gets the
// further checks. Example: begun on a resource of 1000 bytes, an answer whose range gives a
// complete length of 1200 is refused with "it now has 1200 bytes, not 1000".
std::string NSURLSessionTask::answerRefusal(URLTransfer& transfer, const NSHTTPURLResponse& response) {
    std::string refusal = partialContent_.judgeHead(*transfer.request(), response);
    const auto& part = partialContent_.range();
    if (!refusal.empty() || kind_ != Kind::Download || resumeOffset_ <= 0) return refusal;
    if (std::string notTheRest = URLResume::partRefusal(response, validator_); !notTheRest.empty()) return notTheRest;
    // An answer without a range, such as a full answer, passes here; openDownloadFile then starts
    // a fresh file for it.
    if (!part) return "";
    // A negative completeLength_ (length not known when the download began) skips the length
    // comparison.
    if (completeLength_ >= 0 && part->completeLength != completeLength_) {
        return NSString::stringWithFormat("The resource changed since the download began: it now has %lld bytes, not %lld",
                                          part->completeLength, completeLength_);
    }
    auto etag = response.valueForHTTPHeaderField("ETag");
    auto modified = response.valueForHTTPHeaderField("Last-Modified");
    // ETag is preferred over Last-Modified; the comparison below is skipped when either validator
    // is empty.
    const std::string validator = etag ? *etag : modified ? *modified : std::string();
    if (!validator_.empty() && !validator.empty() && validator != validator_) {
        return NSString::stringWithFormat("The resource changed since the download began: it is now %@, not %@", validator, validator_);
    }
    return "";
}

// Without a DidReceiveResponse delegate the answer is delivered at once; with one, the fallback
// passed to ask is a cancel.
URLTransferClient::HeadDisposition NSURLSessionTask::receiveDataHead(const std::shared_ptr<NSHTTPURLResponse>& response) {
    auto session = this->session();
    auto delegate = session->responder(NSURLSessionSelector::DidReceiveResponse);
    if (!delegate) return HeadDisposition::Deliver;
    auto self = std::static_pointer_cast<NSURLSessionDataTask>(strongSelf());
    auto disposition = session->ask<NSURLSessionResponseDisposition>(*this, NSURLSessionResponseCancel,
                                                                     [session, self, delegate, response](auto handler) {
                                                                         delegate->URLSessionDataTaskDidReceiveResponse(session, self, response, handler);
                                                                     });
    if (isCanceled()) return HeadDisposition::Abort;
    if (disposition == NSURLSessionResponseCancel) {
        // Ends like cancel(): the transfer stops here and the task completes as cancelled.
        if (moveState(NSURLSessionTaskStateCanceling)) {
            auto keep = strongSelf();
            session->performOnLoop([keep] {
                keep->transfer_.reset();
                keep->finishOnLoop(keep->errorFor(NSURLErrorCancelled, "cancelled"));
            });
        }
        return HeadDisposition::Abort;
    }
    // A task that cannot become a download (the session is being invalidated) goes on as it is.
    if (disposition == NSURLSessionResponseBecomeDownload) becomeDownload(response);
    return HeadDisposition::Deliver;
}

bool NSURLSessionTask::transferDidReceiveData(URLTransfer& transfer, const NSDataPtr& data) {
    // The range check runs before forwarding, so every chunk counts against the promised range
    // even after the task became a download.
    if (std::string refusal = partialContent_.judgeBody(static_cast<long long>(data->length())); !refusal.empty()) {
        transfer.setClientError(errorFor(NSURLErrorBadServerResponse, refusal));
        return false;
    }
    if (becameDownload_) return becameDownload_->transferDidReceiveData(transfer, data);
    auto session = this->session();
    if (isCanceled() || !session) return false;
    {
        std::lock_guard guard(mutex_);
        received_ += static_cast<long long>(data->length());
    }
    if (kind_ == Kind::Download) return writeDownload(data);
    if (auto delegate = session->responder(NSURLSessionSelector::DidReceiveData)) {
        auto self = std::static_pointer_cast<NSURLSessionDataTask>(strongSelf());
        // Data reaches the delegate through the queue, sharing the same NSData object.
        session->enqueue([session, self, delegate, data] { delegate->URLSessionDataTaskDidReceiveData(session, self, data); });
    }
    return true;
}

bool NSURLSessionTask::transferDidSendBodyData(URLTransfer&, long long totalSent, long long totalExpected) {
    auto session = this->session();
    if (isCanceled() || !session) return false;
    long long bytes = 0, expected = 0;
    {
        std::lock_guard guard(mutex_);
        // Totals are cumulative: after 4096 bytes, a report of 10000 gives a delta of 5904, while
        // a total not above the last is ignored.
        if (totalSent <= sent_) return true;
        bytes = totalSent - sent_;
        sent_ = totalSent;
        if (expectedToSend_ <= 0 && totalExpected > 0) expectedToSend_ = totalExpected;
        expected = expectedToSend_;
    }
    if (auto delegate = session->responder(NSURLSessionSelector::DidSendBodyData)) {
        auto self = strongSelf();
        session->enqueue([session, self, delegate, bytes, totalSent, expected] {
            delegate->URLSessionTaskDidSendBodyData(session, self, bytes, totalSent, expected);
        });
    }
    return true;
}

// MARK: - The end

void NSURLSessionTask::transferDidComplete(URLTransfer& transfer, const URLTransferOutcome& ended) {
    auto self = strongSelf();
    URLTransferOutcome outcome = ended;
    // A partial answer that ended before its range did is a piece, not the answer.
    if (outcome.succeeded() && !followUp_) {
        if (std::string refusal = partialContent_.judgeEnd(); !refusal.empty()) outcome = {NSURLErrorBadServerResponse, refusal, nullptr};
    }
    // Moving the pointer out drops this data task's link to its download task, and the download
    // task completes the transfer instead.
    if (auto download = std::move(becameDownload_)) {
        download->transferDidComplete(transfer, outcome);
        return;
    }
    // The finished transfer is released before any follow-up; beginTransfer makes a new one.
    transfer_.reset();
    if (isCanceled()) return;
    if (outcome.succeeded() && followUp_) {
        // Each followed redirect counts; exceeding kURLMaximumRedirects fails the task instead of
        // starting another transfer.
        if (++redirects_ > kURLMaximumRedirects) {
            finishOnLoop(errorFor(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects"));
            return;
        }
        auto next = std::move(followUp_);
        beginTransfer(next);
    } else if (outcome.succeeded()) {
        completeSuccessfully();
    } else {
        // A ready-made error in the outcome is preferred over one built from its code and
        // description.
        finishOnLoop(outcome.error ? outcome.error : errorFor(outcome.code, outcome.description));
    }
}

void NSURLSessionTask::completeSuccessfully() {
    auto session = this->session();
    if (kind_ == Kind::Download) {
        finishDownload();
        return;
    }
    auto response = this->response();
    if (auto delegate = session->responder(NSURLSessionSelector::WillCacheResponse); delegate && response) {
        auto self = std::static_pointer_cast<NSURLSessionDataTask>(strongSelf());
        // The proposed cached response carries empty data, and finishOnLoop runs only after ask
        // returns.
        auto proposed = std::make_shared<NSCachedURLResponse>(response, NSData::data());
        session->ask<NSCachedURLResponsePtr>(*this, nullptr, [session, self, delegate, proposed](auto handler) {
            delegate->URLSessionDataTaskWillCacheResponse(session, self, proposed, handler);
        });
    }
    finishOnLoop(nullptr);
}

void NSURLSessionTask::finishOnLoop(const NSErrorPtr& error) {
    auto self = strongSelf();
    // Finishing twice does nothing: the first completion's error and delegate call stand.
    if (state() == NSURLSessionTaskStateCompleted) return;
    auto session = this->session();
    NSErrorPtr reported = error;
    if (kind_ == Kind::Download && error) {
        // A failed download that can go on later says so in its error; not one whose coded bytes
        // were not what their coding said (what was decoded from them is not known to be the
        // resource's).
        Value resume = resumeDataValue();
        // Resume data is attached unless it is null or the error is a cancel or a decoding
        // failure. keepFile_ makes discardDownloadFile keep the partial file the resume data
        // refers to.
        if (!resume.isNull() && error->code() != NSURLErrorCancelled && error->code() != NSURLErrorCannotDecodeContentData) {
            keepFile_ = true;
            auto info = error->userInfo();
            info[NSURLSessionDownloadTaskResumeData] =
                NSPropertyListSerialization::dataWithPropertyList(resume, NSPropertyListBinaryFormat_v1_0);
            reported = NSError::errorWithDomain(error->domain(), error->code(), info);
        }
        discardDownloadFile();
    }
    {
        std::lock_guard guard(mutex_);
        // The error is stored before the state becomes Completed, so the task never shows
        // Completed without its error.
        error_ = reported;
    }
    moveState(NSURLSessionTaskStateCompleted);
    // A task with no session completes without any delegate call.
    if (!session) return;
    if (auto delegate = session->responder(NSURLSessionSelector::DidComplete)) {
        session->enqueue([session, self, delegate, reported] { delegate->URLSessionTaskDidCompleteWithError(session, self, reported); });
    }
    {
        std::lock_guard guard(mutex_);
        // The task drops its session before telling the session it completed.
        session_.reset();
    }
    session->taskDidComplete(self);
}

/*
 * Runs one URL load as a sequence of run-loop passes. start() queues beginOnLoop(), which lets the
 * delegate replace the first request and then hands it to startTransfer(). That builds a
 * URLTransfer with the connection as its client, and the transfer reports back through the
 * transfer* methods. transferDidComplete() then follows the follow-up request if one is set,
 * finishes, or fails. Every state change goes through setState(), where Finished and Cancelled are
 * final. fail() and finishCleanly() copy the delegate before setState() because reaching Finished
 * drops delegate_.
 */
#include "platform/net/NSURLConnection.h"

#include "platform/foundation/NSString.h"
#include "platform/net/NSCachedURLResponse.h"
#include "platform/net/NSHTTPURLResponse.h"
#include "platform/net/URLLoader.h"
#include "platform/net/URLRedirect.h"

#include <new>

namespace {

// A head with this status goes to authenticate() before it is checked for a redirect.
constexpr long kHTTPStatusUnauthorized = 401;

} // namespace

bool NSURLConnection::canHandleRequest(const NSURLRequestPtr& request) {
    // A nil request or a nil URL cannot be handled.
    if (!request || !request->URL()) return false;
    // The scheme is lowercased first, so "HTTPS" is accepted like "https".
    const std::string scheme = NSString::lowercaseString(request->URL()->scheme());
    return scheme == "http" || scheme == "https" || scheme == "file";
}

NSURLConnection::NSURLConnection(NSURLRequestPtr request, std::shared_ptr<NSURLConnectionDataDelegate> delegate)
    : originalRequest_(std::move(request)), request_(originalRequest_), delegate_(std::move(delegate)) {}

NSURLConnection::~NSURLConnection() = default;

NSURLConnectionPtr NSURLConnection::initWithRequestDelegateStartImmediately(
    const NSURLRequestPtr& request, const std::shared_ptr<NSURLConnectionDataDelegate>& delegate, bool startImmediately) {
    auto connection = std::make_shared<NSURLConnection>(request, delegate);
    if (startImmediately) {
        connection->scheduleInRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
        connection->start();
    }
    return connection;
}

NSURLConnectionPtr NSURLConnection::connectionWithRequest(const NSURLRequestPtr& request,
                                                          const std::shared_ptr<NSURLConnectionDataDelegate>& delegate) {
    return initWithRequestDelegateStartImmediately(request, delegate, true);
}

void NSURLConnection::scheduleInRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const std::string&) {
    // A later call does not replace the run loop kept here, and the mode is ignored.
    if (!runLoop_) runLoop_ = runLoop;
}

void NSURLConnection::unscheduleFromRunLoop(const std::shared_ptr<NSRunLoop>&, const std::string&) {}

NSURLRequestPtr NSURLConnection::currentRequest() const { return request_; }

bool NSURLConnection::setState(State state) {
    State current = state_.load();
    // compare_exchange_weak can fail spuriously or because another thread moved the state. It
    // reloads `current`, so the checks run again against the new value.
    do {
        if (current == State::Finished || current == State::Cancelled) return false;
        // Started is reachable only from Created, so a second start() does nothing.
        if (state == State::Started && current != State::Created) return false;
    } while (!state_.compare_exchange_weak(current, state));
    // The connection holds its delegate only while it loads.
    if (state == State::Finished) delegate_.reset();
    return true;
}

void NSURLConnection::start() {
    if (!setState(State::Started)) return;
    if (!runLoop_) runLoop_ = NSRunLoop::currentRunLoop();
    // The queued blocks hold this strong reference, which keeps the connection alive until they
    // run.
    auto self = strongSelf();
    try {
        loader_ = URLLoader::forRunLoop(runLoop_);
    } catch (const std::bad_alloc&) {
        // Out of memory is this request's failure, not the process's; the delegate hears of it in
        // a later pass like of any other outcome.
        auto error = errorFor(NSURLErrorUnknown, kURLLoaderOutOfMemoryDescription);
        runLoop_->performBlock([self, error] { self->fail(error); });
        return;
    }
    // Even on its own run loop the connection begins in a later pass: the delegate hears nothing
    // while the code that started it (which may hold its own locks) is still running.
    runLoop_->performBlock([self] { self->beginOnLoop(); });
}

void NSURLConnection::beginOnLoop() {
    // A cancel() that lands between start() and this pass leaves the state Cancelled, and the load
    // never begins.
    if (state_ != State::Started) return;
    auto self = strongSelf();
    auto delegate = delegate_;
    // The redirect response is nil for the first request. A nil answer from the delegate cancels
    // the connection.
    NSURLRequestPtr first = delegate ? delegate->connectionWillSendRequestRedirectResponse(self, request_, nullptr) : request_;
    // The delegate may cancel from inside its own callback.
    if (isCancelled()) return;
    if (!first) {
        cancel();
        return;
    }
    if (!setState(State::Loading)) return;
    request_ = first;
    startTransfer(first);
}

// The failing URL comes from request_, so after a redirect it names the redirect target, not the
// original URL.
NSErrorPtr NSURLConnection::errorFor(long code, const std::string& description) const {
    Value::Dictionary userInfo;
    if (request_ && request_->URL()) {
        userInfo[NSURLErrorFailingURLErrorKey] = Value(request_->URL());
        userInfo[NSURLErrorFailingURLStringErrorKey] = request_->URL()->absoluteString();
    }
    if (!description.empty()) userInfo[NSLocalizedDescriptionKey] = description;
    return NSError::errorWithDomain(NSURLErrorDomain, code, userInfo);
}

void NSURLConnection::startTransfer(const NSURLRequestPtr& request) {
    URLTransferOutcome refusal;
    // Clearing followUp_ keeps an earlier redirect from being followed again. Resetting
    // bodyBytesSent_ makes progress deltas start from zero for each transfer.
    followUp_.reset();
    bodyBytesSent_ = 0;
    transfer_ = URLTransfer::make(request, std::static_pointer_cast<URLTransferClient>(strongSelf()), &refusal);
    // make() returns nil when it refuses the request and then fills `refusal` with the code and
    // description.
    if (!transfer_) {
        fail(errorFor(refusal.code, refusal.description));
        return;
    }
    transfer_->start(loader_);
}

// MARK: - The transfer's reports

URLTransferClient::HeadDisposition NSURLConnection::transferDidReceiveHead(URLTransfer&, const std::shared_ptr<NSHTTPURLResponse>& response) {
    // Skip drops the body, and the follow-up request is then sent from transferDidComplete().
    // Abort stops the transfer.
    if (isCancelled()) return HeadDisposition::Abort;
    if (response->statusCode() == kHTTPStatusUnauthorized) {
        switch (authenticate(response)) {
        case AuthenticationOutcome::Retry: return HeadDisposition::Skip;
        case AuthenticationOutcome::Abort: return HeadDisposition::Abort;
        case AuthenticationOutcome::Deliver: break;
        }
    }
    if (auto next = redirectFor(response)) {
        followUp_ = next;
        return HeadDisposition::Skip;
    }
    // The redirect callback may have cancelled the connection.
    if (isCancelled()) return HeadDisposition::Abort;
    response_ = response;
    if (auto delegate = delegate_) delegate->connectionDidReceiveResponse(strongSelf(), response);
    // Within this callback the delegate may cancel, or it may fail the exchange through
    // failFromDelegateCallback(), which sets failing_.
    return isCancelled() || failing_ ? HeadDisposition::Abort : HeadDisposition::Deliver;
}

NSURLRequestPtr NSURLConnection::redirectFor(const std::shared_ptr<NSHTTPURLResponse>& response) {
    auto next = URLRedirectRequest(request_, response);
    if (!next) return nullptr;
    auto delegate = delegate_;
    NSURLRequestPtr answer = delegate ? delegate->connectionWillSendRequestRedirectResponse(strongSelf(), next, response) : next;
    // A cancel made inside the delegate's answer counts as not followed, and
    // transferDidReceiveHead() then aborts.
    return isCancelled() ? nullptr : answer;
}

bool NSURLConnection::transferDidReceiveData(URLTransfer&, const NSDataPtr& data) {
    if (isCancelled() || failing_) return false;
    if (auto delegate = delegate_) delegate->connectionDidReceiveData(strongSelf(), data);
    // Returning false stops the transfer.
    return !isCancelled() && !failing_;
}

bool NSURLConnection::failFromDelegateCallback(const NSErrorPtr& error) {
    // Without a loading transfer nothing can carry the error, and the caller has to report the
    // failure itself.
    if (state_ != State::Loading || !transfer_) return false;
    failing_ = true;
    transfer_->setClientError(error);
    return true;
}

bool NSURLConnection::transferDidSendBodyData(URLTransfer&, long long totalSent, long long totalExpected) {
    if (isCancelled()) return false;
    // For example, totals of 100 and then 250 give callbacks with 100 and then 150 bytes written.
    // A repeated or smaller total gives no callback.
    if (totalSent > bodyBytesSent_) {
        long long written = totalSent - bodyBytesSent_;
        bodyBytesSent_ = totalSent;
        if (auto delegate = delegate_) delegate->connectionDidSendBodyData(strongSelf(), written, totalSent, totalExpected);
    }
    return !isCancelled();
}

void NSURLConnection::transferDidComplete(URLTransfer&, const URLTransferOutcome& outcome) {
    // This reference keeps the connection alive for the rest of the method, whatever goes away
    // with transfer_.
    auto self = strongSelf();
    transfer_.reset();
    if (state_ != State::Loading) return;
    if (outcome.succeeded() && followUp_) {
        // The count is incremented first, so the redirect after the kURLMaximumRedirects-th one
        // fails.
        if (++redirects_ > kURLMaximumRedirects) {
            fail(errorFor(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects"));
            return;
        }
        request_ = followUp_;
        startTransfer(request_);
    } else if (outcome.succeeded()) {
        finishCleanly();
    } else {
        // An error the transfer carries, such as one set by setClientError(), is preferred to one
        // built from the outcome's code.
        fail(outcome.error ? outcome.error : errorFor(outcome.code, outcome.description));
    }
}

// MARK: - The end

void NSURLConnection::finishCleanly() {
    auto self = strongSelf();
    auto delegate = delegate_;
    if (delegate && response_) {
        // The cached response is paired with an empty data object.
        auto cached = std::make_shared<NSCachedURLResponse>(response_, NSData::data());
        delegate->connectionWillCacheResponse(self, cached);
    }
    // The caching callback may have cancelled the connection, and then no finish is reported.
    if (!setState(State::Finished)) return;
    if (delegate) delegate->connectionDidFinishLoading(self);
}

void NSURLConnection::fail(const NSErrorPtr& error) {
    auto self = strongSelf();
    auto delegate = delegate_;
    // The delegate is copied above because reaching Finished resets delegate_.
    if (!setState(State::Finished)) return;
    if (delegate) delegate->connectionDidFailWithError(self, error);
}

void NSURLConnection::cancel() {
    if (!setState(State::Cancelled)) return;
    // When no loader was ever made there is no transfer to stop, so dropping the delegate is
    // enough.
    if (!runLoop_ || !loader_) {
        delegate_.reset();
        return;
    }
    auto self = strongSelf();
    auto stop = [self] {
        // transfer_ is moved out and abandoned on the loop thread, where the transfer's callbacks
        // run.
        if (auto transfer = std::move(self->transfer_)) transfer->abandon();
        self->delegate_.reset();
    };
    // On the loop thread the transfer stops before cancel() returns. From any other thread the
    // stop is queued, and callbacks in between see isCancelled().
    if (runLoop_->isCurrent()) {
        stop();
    } else {
        runLoop_->performBlock(stop);
    }
}

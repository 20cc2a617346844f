#include "platform/net/NSURLConnection.h"

#include "platform/dispatch/NSOperationQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSHTTPPartialContent.h"
#include "platform/net/NSURLError.h"
#include "platform/net/URLLoader.h"
#include "platform/net/URLTransfer.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// Gathers one whole answer for the synchronous and asynchronous requests; a partial answer counts
// only as the range its request asked for.
//
// The answer is handed over in the buffer it was gathered in, which never holds much more than the
// request's bound: one the head gives the length of is reserved at that length with its first
// bytes; one of unknown length (coded, chunked, ended by the close) grows by doubling while it is
// small, then reserves the bound in one step. Memory the body has not reached is only reserved, not used, so a
// large answer takes about its own size, where growing by copies would take twice that.
class GatheringDelegate : public NSURLConnectionDataDelegate {
public:
    using Done = std::function<void(const NSURLResponsePtr&, const NSDataPtr&, const NSErrorPtr&)>;
    // Past this, an answer of unknown length reserves the bound rather than grow by copies.
    static constexpr std::size_t kGrowthByCopiesLimit = 4u << 20;

    GatheringDelegate(std::size_t bound, Done done) : bound_(bound), done_(std::move(done)) {}

    void connectionDidReceiveResponse(const NSURLConnectionPtr& connection, const NSURLResponsePtr& response) override {
        response_ = response;
        data_ = NSData::data();
        expectedLength_ = response ? response->expectedContentLength() : NSURLResponseUnknownLength;
        NSURLRequestPtr sent = connection ? connection->currentRequest() : nullptr;
        if (sent && response) {
            std::string refusal = partialContent_.judgeHead(*sent, *response);
            if (!refusal.empty()) return failBadAnswer(connection, refusal);
        }
    }
    void connectionDidReceiveData(const NSURLConnectionPtr& connection, const NSDataPtr& data) override {
        if (finished_) return;
        if (!data_) data_ = NSData::data();
        if (std::string refusal = partialContent_.judgeBody(static_cast<long long>(data->length())); !refusal.empty()) {
            return failBadAnswer(connection, refusal);
        }
        auto& gathered = data_->mutableVector();
        const std::size_t needed = gathered.size() + data->length();
        if (needed > gathered.capacity()) {
            // A length the head gives is reserved with the first bytes (a head without a body
            // reserves nothing); the transfer ends the body there.
            const auto expected = static_cast<unsigned long long>(expectedLength_);
            if (gathered.empty() && expectedLength_ >= 0 && expected >= needed && (bound_ == 0 || expected <= bound_)) {
                reserve(static_cast<std::size_t>(expected));
            } else if (needed > kGrowthByCopiesLimit && bound_ > 0 && needed <= bound_) {
                reserve(bound_);
            }
        }
        data_->appendData(*data);
    }
    void connectionDidFinishLoading(const NSURLConnectionPtr& connection) override {
        if (finished_) return;
        if (std::string refusal = partialContent_.judgeEnd(); !refusal.empty()) return failBadAnswer(connection, refusal);
        finished_ = true;
        if (data_) {
            // The room reserved past a body that stayed small goes back, for the price of a copy of
            // it; a large body keeps it rather than be held twice.
            auto& gathered = data_->mutableVector();
            if (gathered.capacity() - gathered.size() > kGrowthByCopiesLimit && gathered.size() <= bound_ / 2) gathered.shrink_to_fit();
        }
        done_(response_, data_ ? data_ : NSData::data(), nullptr);
    }
    void connectionDidFailWithError(const NSURLConnectionPtr&, const NSErrorPtr& error) override {
        if (finished_) return;
        finished_ = true;
        data_.reset();
        done_(response_, nullptr, error);
    }

private:
    // Room for `length` bytes, when memory allows (else the buffer grows as it must).
    void reserve(std::size_t length) {
        try {
            data_->mutableVector().reserve(length);
        } catch (const std::bad_alloc&) {
        }
    }
    // Refused while the answer comes, the exchange ends through the connection, as a failure of
    // its own would (connectionDidFailWithError follows); after its end, or without a transfer,
    // the failure is reported here.
    void failBadAnswer(const NSURLConnectionPtr& connection, const std::string& refusal) {
        data_.reset();
        const std::string url = response_ && response_->URL() ? response_->URL()->absoluteString() : std::string();
        auto error = NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorBadServerResponse,
                                              {{NSLocalizedDescriptionKey, Value(refusal)}, {NSURLErrorFailingURLStringErrorKey, Value(url)}});
        if (connection && connection->failFromDelegateCallback(error)) return;
        if (connection) connection->cancel();
        connectionDidFailWithError(connection, error);
    }

    std::size_t bound_;  // 0: none
    Done done_;
    long long expectedLength_ = NSURLResponseUnknownLength;
    NSHTTPPartialContent partialContent_;
    bool finished_ = false;
    NSURLResponsePtr response_;
    NSDataPtr data_;
};

std::atomic<std::size_t> gatheredLimit{NSURLConnection::kDefaultGatheredBodyLimit};

} // namespace

NSURLRequestPtr NSURLConnection::gatheredRequest(const NSURLRequestPtr& request) {
    if (!request) return request;
    auto bounded = request->mutableCopy();
    const std::size_t own = request->maximumBodyLength();
    const std::size_t limit = gatheredBodyLimit();
    bounded->setMaximumBodyLength(own > 0 && own < limit ? own : limit);
    return bounded;
}

std::size_t NSURLConnection::gatheredBodyLimit() { return gatheredLimit.load(); }

void NSURLConnection::setGatheredBodyLimit(std::size_t bytes) {
    gatheredLimit = bytes == 0 ? kDefaultGatheredBodyLimit : bytes;
}

std::shared_ptr<NSRunLoop> NSURLConnection::loaderRunLoop() {
    static std::shared_ptr<NSRunLoop> runLoop = NSThread::startServiceThread("com.apple.NSURLConnectionLoader")->runLoop();
    return runLoop;
}

namespace {

// The loader thread's run loop, or nil with the request's error when no thread could be started
// for it (no memory for its stack, say): a later request tries again.
std::shared_ptr<NSRunLoop> loaderRunLoopOrError(const NSURLRequestPtr& request, NSErrorPtr* error) {
    try {
        return NSURLConnection::loaderRunLoop();
    } catch (const std::exception&) {
        Value::Dictionary userInfo{{NSLocalizedDescriptionKey, Value(kURLLoaderOutOfMemoryDescription)}};
        if (request && request->URL()) userInfo[NSURLErrorFailingURLStringErrorKey] = request->URL()->absoluteString();
        *error = NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorUnknown, userInfo);
        return nullptr;
    }
}

} // namespace

NSDataPtr NSURLConnection::sendSynchronousRequest(const NSURLRequestPtr& request, NSURLResponsePtr* response, NSErrorPtr* error) {
    NSErrorPtr unstarted;
    auto loop = loaderRunLoopOrError(request, &unstarted);
    if (!loop) {
        if (response) response->reset();
        NSErrorSet(error, unstarted);
        return nullptr;
    }
    assert(!loop->isCurrent() && "a synchronous request on the loader thread would never finish");
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool lookingUp = false;
        NSURLResponsePtr response;
        NSDataPtr data;
        NSErrorPtr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto bounded = gatheredRequest(request);
    auto delegate = std::make_shared<GatheringDelegate>(bounded ? bounded->maximumBodyLength() : 0,
                                                        [outcome](const NSURLResponsePtr& r, const NSDataPtr& d, const NSErrorPtr& e) {
        std::lock_guard guard(outcome->mutex);
        outcome->response = r;
        outcome->data = d;
        outcome->error = e;
        outcome->finished = true;
        outcome->done.notify_all();
    });
    auto connection = std::make_shared<NSURLConnection>(bounded, delegate);
    connection->lookupObserver_ = [outcome](bool lookingUp) {
        std::lock_guard guard(outcome->mutex);
        outcome->lookingUp = lookingUp;
        outcome->done.notify_all();
    };
    // On the main thread, the script clock cannot move while it waits: the answer is not held for it.
    URLTransfer::MainThreadWait mainThreadWait;
    connection->scheduleInRunLoop(loop, NSDefaultRunLoopMode);
    connection->start();
    // A name lookup takes as long as the outside takes (an unanswered one, seconds): the caller's
    // queue does not count as busy with it meanwhile.
    auto& pool = WorkerPool::shared();
    bool outsideWait = false;
    std::unique_lock lock(outcome->mutex);
    while (!outcome->finished) {
        outcome->done.wait(lock, [&] { return outcome->finished || outcome->lookingUp != outsideWait; });
        if (outcome->finished || outcome->lookingUp == outsideWait) continue;
        outsideWait = outcome->lookingUp;
        if (outsideWait) pool.beginOutsideWait();
        else pool.endOutsideWait();
    }
    if (outsideWait) pool.endOutsideWait();
    if (response) *response = outcome->response;
    NSErrorSet(error, outcome->error);
    return outcome->data;
}

void NSURLConnection::sendAsynchronousRequest(const NSURLRequestPtr& request, const std::shared_ptr<NSOperationQueue>& queue,
                                              CompletionHandler handler) {
    auto bounded = gatheredRequest(request);
    auto delegate = std::make_shared<GatheringDelegate>(
        bounded ? bounded->maximumBodyLength() : 0, [queue, handler](const NSURLResponsePtr& response, const NSDataPtr& data, const NSErrorPtr& error) {
            if (!handler) return;
            auto run = [handler, response, data, error] { handler(response, data, error); };
            if (queue) {
                queue->addOperationWithBlock(run);
            } else {
                run();
            }
        });
    NSErrorPtr unstarted;
    auto loop = loaderRunLoopOrError(request, &unstarted);
    if (!loop) {
        delegate->connectionDidFailWithError(nullptr, unstarted);
        return;
    }
    auto connection = std::make_shared<NSURLConnection>(bounded, delegate);
    connection->scheduleInRunLoop(loop, NSDefaultRunLoopMode);
    connection->start();
}

#include "platform/net/URLTransfer.h"

#include <algorithm>

#include "platform/foundation/NSString.h"
#include "platform/foundation/OwnThreads.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/foundation/SharedInstance.h"
#include "platform/net/NSURLError.h"
#include "platform/net/URLBodyDecoder.h"
#include "platform/net/URLLoader.h"
#include "platform/net/URLTransferCurl.h"
#include "platform/security/SecPolicy.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>

namespace {

const char* const kTransferUndecodableDescription = "cannot decode content data";
const char* const kTransferTooLargeDescription = "resource exceeds maximum size";
const char* const kTransferUntrustedDescription = "The certificate for this server is invalid.";

std::string statusLineVersion(const std::string& line) {
    std::size_t space = line.find(' ');
    return space == std::string::npos ? line : line.substr(0, space);
}

} // namespace

std::shared_ptr<URLTransfer> URLTransfer::make(const NSURLRequestPtr& request, const std::shared_ptr<URLTransferClient>& client,
                                               URLTransferOutcome* refusal) {
    // Out of memory while the transfer is made is this request's failure, not its thread's.
    try {
        std::shared_ptr<URLTransfer> transfer(new URLTransfer(request, client));
        if (!transfer->configure(refusal)) return nullptr;
        return transfer;
    } catch (const std::bad_alloc&) {
        if (refusal) *refusal = {NSURLErrorUnknown, kURLLoaderOutOfMemoryDescription, nullptr};
        return nullptr;
    }
}

URLTransfer::URLTransfer(NSURLRequestPtr request, std::shared_ptr<URLTransferClient> client)
    : request_(std::move(request)), client_(std::move(client)), curl_(std::make_unique<Curl>()) {}

URLTransfer::~URLTransfer() = default;

namespace {
std::atomic<int> gInFlight{0};
// The count's changes from 0 and back to 0 are few: a lock keeps the stretch whole.
std::mutex gStretchLock;
URLTransfer::InFlightStretch gStretch;
// The stretch the script clock follows (number 0: none) and where the clock stood as it began.
std::uint64_t gFollowedStretch = 0;
double gFollowedClockAtStart = 0;

void countTransfer(int change) {
    std::lock_guard guard(gStretchLock);
    const int before = gInFlight.fetch_add(change);
    if (before == 0 && change > 0) {
        ++gStretch.number;
        gStretch.began = std::chrono::steady_clock::now();
        gStretch.clockAtBegin = PlatformClock::monotonic();
        gStretch.over = false;
    } else if (before + change == 0) {
        gStretch.ended = std::chrono::steady_clock::now();
        gStretch.over = true;
    }
}
} // namespace

int URLTransfer::inFlightCount() { return gInFlight.load(); }

URLTransfer::InFlightStretch URLTransfer::inFlightStretch() {
    std::lock_guard guard(gStretchLock);
    return gStretch;
}

void URLTransfer::setFollowedStretch(std::uint64_t number, double clockAtStart) {
    std::lock_guard guard(gStretchLock);
    gFollowedStretch = number;
    gFollowedClockAtStart = clockAtStart;
}

namespace {
// The clock time the script clock dates a real moment of the stretch it follows at; nullopt when
// it follows none (or another: the moment is then past, or not yet looked at).
std::optional<double> followedClockTime(std::chrono::steady_clock::time_point moment) {
    std::lock_guard guard(gStretchLock);
    if (gFollowedStretch == 0 || gFollowedStretch != gStretch.number || moment < gStretch.began) return std::nullopt;
    return gFollowedClockAtStart + std::chrono::duration<double>(moment - gStretch.began).count();
}
} // namespace

namespace {
// The real-time bound of held outcomes: one thread, started with the first hold, ends each hold
// that is still there at its deadline.
class HeldOutcomeDeadlines {
public:
    static HeldOutcomeDeadlines& shared() {
        static NeverDestroyed<HeldOutcomeDeadlines> deadlines;
        return *deadlines;
    }

    using Time = std::chrono::steady_clock::time_point;
    void add(std::weak_ptr<URLTransfer> transfer) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard guard(mutex_);
        deadlines_.emplace(now + realSeconds(URLTransfer::kHeldOutcomeRealSeconds), Held{std::move(transfer), now});
        if (!started_) {
            started_ = true;
            vdsys_start_own_thread([this] { run(); }).detach();
        }
        changed_.notify_one();
    }

private:
    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (deadlines_.empty()) {
                changed_.wait(lock);
                continue;
            }
            auto first = deadlines_.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                changed_.wait_until(lock, first->first);
                continue;
            }
            const Held held = first->second;
            deadlines_.erase(first);
            const auto now = std::chrono::steady_clock::now();
            if (PlatformClock::isScriptTime() && !PlatformClock::isMainThreadInAWaitOfItsOwn() &&
                now - held.since < realSeconds(URLTransfer::kHeldOutcomeLongestRealSeconds)) {
                deadlines_.emplace(now + realSeconds(URLTransfer::kHeldOutcomeRealSeconds), held);
                continue;
            }
            auto transfer = held.transfer.lock();
            lock.unlock();
            if (transfer) transfer->releaseHeld();
            transfer.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    static std::chrono::steady_clock::duration realSeconds(double seconds) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
    struct Held {
        std::weak_ptr<URLTransfer> transfer;
        Time since;
    };
    std::multimap<Time, Held> deadlines_;
    bool started_ = false;
};
} // namespace

bool URLTransfer::setState(URLTransferState state) {
    if (!live()) return false;
    const bool started = state_ != URLTransferState::Created;
    state_ = state;
    if (!started && live()) countTransfer(1);
    if (!live()) {
        if (started) countTransfer(-1);
        client_.reset();  // the client is held only while the exchange runs
        if (curl_ && curl_->bodyPump) curl_->bodyPump->stop();
        if (idleTimer_) idleTimer_->invalidate();
        idleTimer_.reset();
        if (heldOutcomeTimer_) heldOutcomeTimer_->invalidate();
        heldOutcomeTimer_.reset();
        heldOutcome_.reset();
    }
    return true;
}

void URLTransfer::start(const std::shared_ptr<URLLoader>& loader) {
    if (state_ != URLTransferState::Created) return;
    loader_ = loader;
    setState(URLTransferState::Sending);
    loader_->add(shared_from_this());
}

bool URLTransfer::launch() {
    try {
        prepareCurl();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;  // no thread for the body stream
    }
    // The time-out counts from here: a wait in the loader's queue is no silence of the server's.
    if (!paused_) {
        noteActivity();
        armIdleTimer(timeout_);
    }
    return true;
}

void URLTransfer::noteActivity() { lastActivity_ = PlatformClock::monotonic(); }

void URLTransfer::armIdleTimer(double delay) {
    std::weak_ptr<URLTransfer> weakSelf = shared_from_this();
    idleTimer_ = loader_->runLoop()->performAfterDelay(delay, [weakSelf] {
        if (auto self = weakSelf.lock()) self->idleTimerFired();
    });
}

void URLTransfer::idleTimerFired() {
    if (!live() || paused_) return;
    double idle = PlatformClock::monotonic() - lastActivity_;
    if (idle < timeout_) {
        armIdleTimer(timeout_ - idle);
        return;
    }
    stopWith({NSURLErrorTimedOut, "The request timed out.", nullptr});
}

void URLTransfer::stopWith(URLTransferOutcome reason) {
    if (!live()) return;
    if (!stopReason_) stopReason_ = std::move(reason);
    pending_ = {};
    auto keepAlive = shared_from_this();
    if (loader_) loader_->remove(keepAlive);
    // Inside curl's callbacks the client hears of it once curl has returned: it may start another
    // exchange on this loader.
    if (loader_ && loader_->insideCurl()) {
        loader_->finishAfterCurl(keepAlive);
        return;
    }
    finish(*stopReason_);
}

URLTransferOutcome URLTransfer::clientStop() const {
    if (clientError_) return {0, "", clientError_};
    return {NSURLErrorCancelled, "cancelled", nullptr};
}

void URLTransfer::abandon() {
    auto keepAlive = shared_from_this();
    if (!setState(URLTransferState::Abandoned)) return;
    pending_ = {};
    if (loader_) loader_->remove(keepAlive);
}

void URLTransfer::setPaused(bool paused) {
    // An exchange whose outcome is held for the clock has ended on the wire.
    if (!live() || paused == paused_ || state_ == URLTransferState::Created || heldOutcome_) return;
    auto keepAlive = shared_from_this();
    paused_ = paused;
    // One still waiting for its connection is held as it launches.
    if (!curl_->easy) return;
    {
        // Letting go hands over what curl held back, through the callbacks: a stop they decide is
        // carried out once curl has returned.
        URLLoader::CurlCall inside(*loader_);
        curl_easy_pause(curl_->easy, paused ? CURLPAUSE_ALL : CURLPAUSE_CONT);
    }
    if (stopReason_ && live()) {
        finish(*stopReason_);
        return;
    }
    if (paused) {
        if (idleTimer_) idleTimer_->invalidate();
        idleTimer_.reset();
    } else if (live()) {
        noteActivity();
        armIdleTimer(timeout_);
    }
}

// MARK: - The head

bool URLTransfer::headerLine(const char* data, std::size_t length) {
    if (!running()) return false;
    noteActivity();
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (NSString::hasPrefix(line, "HTTP/")) {
        status_ = 0;
        fields_.clear();
        version_ = statusLineVersion(line);
        std::size_t space = line.find(' ');
        if (space != std::string::npos) status_ = std::atol(line.c_str() + space + 1);
        return true;
    }
    if (line.empty()) return endOfHead();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return true;
    std::string name = line.substr(0, colon);
    std::string value = NSString::stringByTrimmingWhitespace(line.substr(colon + 1));
    auto it = fields_.find(name);
    if (it == fields_.end()) {
        fields_.emplace(name, value);
    } else {
        it->second += ", " + value;
    }
    return true;
}

bool URLTransfer::bodyCodingIsReadable(const NSHTTPURLResponse& response) const {
    // A head without a body to read (HEAD, 204, 304) or whose body is followed elsewhere carries
    // no content to decode.
    if (request_->HTTPMethod() == "HEAD" || status_ == 204 || status_ == 304 || (status_ >= 300 && status_ < 400)) return true;
    // A transfer coding curl leaves in place (gzip, say) would pass its coded bytes for the body.
    if (auto framing = response.valueForHTTPHeaderField("Transfer-Encoding"); framing && !URLBodyDecoder::canTransferDecode(*framing))
        return false;
    auto coding = response.valueForHTTPHeaderField("Content-Encoding");
    return !coding || URLBodyDecoder::canDecode(*coding);
}

bool URLTransfer::endOfHead() {
    // An interim (1xx) head is followed by another.
    if (status_ >= 100 && status_ < 200) return true;
    auto keepAlive = shared_from_this();
    auto client = client_;
    auto response = std::make_shared<NSHTTPURLResponse>(request_->URL(), status_, version_, fields_);
    if (!bodyCodingIsReadable(*response)) {
        // A body in a coding nobody here reads would be taken for the content itself: the
        // exchange fails before its client hears of the head.
        stopWith({NSURLErrorCannotDecodeContentData, kTransferUndecodableDescription, nullptr});
        return false;
    }
    bodyBytesExpected_ = response->expectedContentLength();
    switch (client->transferDidReceiveHead(*this, response)) {
    case URLTransferClient::HeadDisposition::Deliver:
        if (!setState(URLTransferState::ReceivingBody)) return false;
        // curl hands over the body as it came; its codings are undone here, where their end is seen.
        if (auto coding = response->valueForHTTPHeaderField("Content-Encoding"); coding && URLBodyDecoder::isCoded(*coding))
            decoder_ = std::make_unique<URLBodyDecoder>(*coding);
        // A body announced past the request's bound is not read at all.
        if (maximumBodyLength_ > 0 && bodyBytesExpected_ > static_cast<long long>(maximumBodyLength_)) {
            stopWith({NSURLErrorDataLengthExceedsMaximum, kTransferTooLargeDescription, nullptr});
            return false;
        }
        return running();
    case URLTransferClient::HeadDisposition::Skip: return setState(URLTransferState::SkippingBody) && running();
    case URLTransferClient::HeadDisposition::Abort: stopWith(clientStop()); return false;
    }
    return false;
}

// MARK: - The body

bool URLTransfer::bodyData(const char* data, std::size_t length) {
    if (!running()) return false;
    noteActivity();
    if (state_ != URLTransferState::ReceivingBody || length == 0) return true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (!decoder_) return takeBody(bytes, length);
    switch (decoder_->decode(bytes, length, [this](const std::uint8_t* decoded, std::size_t n) { return takeBody(decoded, n); })) {
    case URLBodyDecoder::Result::Decoding: return running();
    case URLBodyDecoder::Result::Stopped: return false;
    case URLBodyDecoder::Result::Undecodable:
        stopWith({NSURLErrorCannotDecodeContentData, kTransferUndecodableDescription, nullptr});
        return false;
    case URLBodyDecoder::Result::OutOfMemory:
        stopWith({NSURLErrorUnknown, kURLLoaderOutOfMemoryDescription, nullptr});
        return false;
    }
    return false;
}

bool URLTransfer::bodyCodingEnded() const { return !decoder_ || state_ != URLTransferState::ReceivingBody || decoder_->whole(); }

bool URLTransfer::takeBody(const std::uint8_t* bytes, std::size_t length) {
    if (!running()) return false;
    // The bound counts the bytes as they come out of the content coding, a step at a time, so a
    // small coded body that unpacks without end stops within a step of it.
    if (maximumBodyLength_ > 0 && bodyBytesReceived_ + static_cast<long long>(length) > static_cast<long long>(maximumBodyLength_)) {
        stopWith({NSURLErrorDataLengthExceedsMaximum, kTransferTooLargeDescription, nullptr});
        return false;
    }
    if (pending_.empty()) {
        // A read's worth, or what the head says is left when that is less: a small body takes no
        // more than itself (a buffer of a read's size per exchange, freed when it is handed on,
        // is what the allocator keeps the most of when many small bodies arrive at once).
        long long room = kURLTransferReceiveBufferSize;
        if (bodyBytesExpected_ >= 0)
            room = std::min(room, std::max(bodyBytesExpected_ - bodyBytesReceived_, static_cast<long long>(length)));
        pending_.reserve(static_cast<std::size_t>(room));
        loader_->needsFlush(shared_from_this());
    }
    bodyBytesReceived_ += static_cast<long long>(length);
    pending_.insert(pending_.end(), bytes, bytes + length);
    // A full buffer goes at once, so that what waits here never exceeds one read.
    if (pending_.size() >= static_cast<std::size_t>(kURLTransferReceiveBufferSize)) deliverPending();
    return running();
}

void URLTransfer::deliverPending() {
    if (state_ != URLTransferState::ReceivingBody || pending_.empty()) return;
    auto keepAlive = shared_from_this();
    auto client = client_;
    auto data = std::make_shared<NSData>(std::move(pending_));
    pending_ = {};
    if (!client->transferDidReceiveData(*this, data)) stopWith(clientStop());
}

bool URLTransfer::uploadProgress(long long uploaded, long long total) {
    if (!running()) return false;
    if (curl_->bodyStream) uploaded = std::min(uploaded, streamedBytes_);
    if (uploaded > uploaded_) {
        uploaded_ = uploaded;
        noteActivity();
    }
    auto keepAlive = shared_from_this();
    auto client = client_;
    if (!client->transferDidSendBodyData(*this, uploaded, total > 0 ? total : -1)) stopWith(clientStop());
    return running();
}

long URLTransfer::readBody(std::uint8_t* buffer, std::size_t length) {
    if (!running()) return -1;
    auto& pump = curl_->bodyPump;
    long n = pump->take(buffer, length);
    if (n == URLBodyStreamPump::kNotYet) {
        // curl holds the sending until the stream has more (bodyStreamReady); the time-out runs.
        awaitingBody_ = true;
        return n;
    }
    if (n < 0) {
        stopWith({0, "", pump->error()});
        return -1;
    }
    streamedBytes_ += n;
    return n;
}

void URLTransfer::bodyStreamReady() {
    if (!awaitingBody_ || !running() || !curl_ || !curl_->easy) return;
    awaitingBody_ = false;
    // A client's pause holds it still; its resume lets curl read again.
    if (paused_) return;
    auto keepAlive = shared_from_this();
    {
        URLLoader::CurlCall inside(*loader_);
        curl_easy_pause(curl_->easy, CURLPAUSE_CONT);
    }
    if (stopReason_ && live()) finish(*stopReason_);
}

// MARK: - Trust

bool URLTransfer::evaluateTrust(std::vector<SecCertificateRef> chain) {
    if (!running()) return false;
    std::string host = request_->URL()->host();
    SecTrustRef trust;
    if (chain.empty() || SecTrustCreateWithCertificates(chain, SecPolicyCreateSSL(true, host), &trust) != errSecSuccess) {
        stopWith({NSURLErrorServerCertificateUntrusted, kTransferUntrustedDescription, nullptr});
        return false;
    }
    auto keepAlive = shared_from_this();
    auto client = client_;
    long refusal = NSURLErrorServerCertificateUntrusted;
    if (!client->transferShouldTrustServer(*this, trust, &refusal)) {
        stopWith({refusal, refusal == NSURLErrorUserCancelledAuthentication ? "cancelled" : kTransferUntrustedDescription, nullptr});
    }
    trustDecided_ = running();
    return trustDecided_;
}

// MARK: - The outcome

void URLTransfer::complete(int curlCode) {
    const auto endedAt = std::chrono::steady_clock::now();
    auto keepAlive = shared_from_this();
    if (!live()) return;
    auto code = static_cast<CURLcode>(curlCode);
    URLTransferOutcome outcome;
    // The body of a head that is followed elsewhere matters to nobody: its end need not be clean.
    bool skipped = state_ == URLTransferState::SkippingBody && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                                                                code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR);
    if (stopReason_) {
        outcome = *stopReason_;
    } else if (code == CURLE_OK && !bodyCodingEnded()) {
        // The framing ended before the coding did: what decoded is a piece of the body, whatever
        // the framing says, not the body.
        outcome = {NSURLErrorCannotDecodeContentData, kTransferUndecodableDescription, nullptr};
    } else if (code == CURLE_OK || skipped) {
        outcome = {};
    } else {
        outcome = URLTransferOutcomeForCurlCode(curlCode);
    }
    decoder_.reset();
    finishWhenTheClockHasCome(outcome, endedAt);
}

void URLTransfer::finishWhenTheClockHasCome(const URLTransferOutcome& outcome, std::chrono::steady_clock::time_point endedAt) {
    const auto due = PlatformClock::isManual() && !PlatformClock::isMainThreadBlocked() ? followedClockTime(endedAt) : std::nullopt;
    const double delay = due ? *due - PlatformClock::monotonic() : 0;
    if (!(delay > 0) || !loader_) {
        finish(outcome);
        return;
    }
    // Still in flight meanwhile, so that the clock goes on following it; nothing of the server's
    // can end it now, nor a time-out.
    if (idleTimer_) idleTimer_->invalidate();
    idleTimer_.reset();
    heldOutcome_ = outcome;
    auto keepAlive = shared_from_this();
    heldOutcomeTimer_ = loader_->runLoop()->performAfterDelay(delay, [keepAlive] { keepAlive->finishHeld(); });
    HeldOutcomeDeadlines::shared().add(keepAlive);
}

void URLTransfer::finishHeld() {
    if (!heldOutcome_) return;
    const URLTransferOutcome outcome = *heldOutcome_;
    finish(outcome);
}

void URLTransfer::releaseHeld() {
    std::weak_ptr<URLTransfer> weakSelf = shared_from_this();
    loader_->runLoop()->performBlock([weakSelf] {
        if (auto self = weakSelf.lock()) self->finishHeld();
    });
}

void URLTransfer::setLookingUpName(bool lookingUp) {
    if (lookingUpName_ == lookingUp || !live()) return;
    lookingUpName_ = lookingUp;
    auto keepAlive = shared_from_this();
    auto client = client_;
    client->transferLookingUpServerName(*this, lookingUp);
}

void URLTransfer::finish(const URLTransferOutcome& outcome) {
    auto keepAlive = shared_from_this();
    auto client = client_;
    if (!setState(URLTransferState::Completed)) return;
    client->transferDidComplete(*this, outcome);
}


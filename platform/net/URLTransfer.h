#pragma once
// One request/response exchange of the URL loader: a request sent on a connection of the loader's
// run loop, its response head read line by line, its body passed on as it arrives, and one
// outcome at the end. The transfer knows HTTP framing and the wire; its client (a connection, a
// session task) decides what a head means — deliver it, follow it elsewhere, send again — and
// what the outcome becomes.
//
// Trust belongs to the exchange, not to the TLS connection it happens to run on: before any byte
// of a TLS connection is used for this request, the client is asked about the chain that
// connection's server presented, whether the connection was opened for this request or reused
// from an earlier one (which its own client may have judged by another rule).

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/net/NSHTTPURLResponse.h"
#include "platform/net/NSURLRequest.h"
#include "platform/security/SecTrust.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSTimer;
class URLBodyDecoder;
class URLLoader;
class URLTransfer;

enum class URLTransferState {
    Created,        // configured, not yet on a loader
    Sending,        // on the loader: connecting, sending, waiting for a final head
    ReceivingBody,  // the client took the head; body bytes go to it
    SkippingBody,   // the head is followed elsewhere (a redirect, a retry); its body is read and dropped
    Completed,      // ended; the client has its outcome
    Abandoned,      // stopped by the client before it ended; nothing more reaches the client
};

struct URLTransferOutcome {
    long code = 0;  // 0 on success, else the NSURLErrorDomain code
    std::string description;
    NSErrorPtr error;  // a failure of the client's own (a body stream, a refused challenge), reported as it is
    bool succeeded() const { return code == 0 && !error; }
};

class URLTransferClient {
public:
    enum class HeadDisposition { Deliver, Skip, Abort };
    virtual ~URLTransferClient() = default;

    // The chain presented by the server of the TLS connection this exchange is about to use. False
    // refuses it; `refusal` then holds the NSURLErrorDomain code to fail with.
    virtual bool transferShouldTrustServer(URLTransfer& transfer, const SecTrustRef& trust, long* refusal) = 0;
    // A final (non-1xx) response head. Skip reads its body without passing it on.
    virtual HeadDisposition transferDidReceiveHead(URLTransfer& transfer, const std::shared_ptr<NSHTTPURLResponse>& response) = 0;
    // False stops the exchange.
    virtual bool transferDidReceiveData(URLTransfer& transfer, const NSDataPtr& data) = 0;
    virtual bool transferDidSendBodyData(URLTransfer& transfer, long long totalSent, long long totalExpected) = 0;
    virtual void transferDidComplete(URLTransfer& transfer, const URLTransferOutcome& outcome) = 0;
    // The exchange starts or stops waiting for its server's name to be looked up.
    virtual void transferLookingUpServerName(URLTransfer&, bool) {}
};

class URLTransfer : public std::enable_shared_from_this<URLTransfer> {
public:
    // Nil, with the reason in *refusal, for a request that cannot be sent (no URL, not HTTP).
    static std::shared_ptr<URLTransfer> make(const NSURLRequestPtr& request, const std::shared_ptr<URLTransferClient>& client,
                                             URLTransferOutcome* refusal);
    ~URLTransfer();
    URLTransfer(const URLTransfer&) = delete;
    URLTransfer& operator=(const URLTransfer&) = delete;

    // Hands the exchange to the loader; the transfer holds its client until the outcome.
    void start(const std::shared_ptr<URLLoader>& loader);
    // Stops the exchange without an outcome; safe inside the client's own callbacks.
    void abandon();
    // Holds the exchange where it is (no bytes either way, no time-out) until resumed. On the
    // loader's run loop, outside the client's callbacks.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    URLTransferState state() const { return state_; }
    // Whether the exchange waits for its server's name to be looked up: until that ends, nothing of
    // the request can have reached the server. On the loader's run loop.
    bool lookingUpServerName() const { return lookingUpName_ && live(); }
    // Transfers started and not yet ended, in the whole process (the driver's settle waits on it).
    static int inFlightCount();
    // A stretch of real time during which some transfer of the process was in flight: from the
    // start that made the count 1 to the end that brought it back to 0. The script clock follows
    // it, counting from its beginning and dating what comes after it at its end.
    struct InFlightStretch {
        std::uint64_t number = 0;  // 0 before the first; one more for each stretch
        std::chrono::steady_clock::time_point began{};
        std::chrono::steady_clock::time_point ended{};  // meaningful once it is over
        // Where the platform clock stood as it began: a clock that moved meanwhile (the main
        // thread blocked, the clock following real time) counts its stretch from there.
        double clockAtBegin = 0;
        bool over = true;
    };
    // The stretch under way, or the last one.
    static InFlightStretch inFlightStretch();
    // The script clock follows stretch `number` (0: none), from the clock time it stood at when the
    // stretch began. It catches up with real time in steps, so a client reading it on its own
    // thread could find its answer earlier than it came: meanwhile an exchange that ends is heard
    // by its client once the clock has reached the time it ended at (the loader's run loop holds
    // the outcome until then).
    static void setFollowedStretch(std::uint64_t number, double clockAtStart);
    // An outcome is never held while the main thread waits in a blocked wait of the platform's (a
    // synchronous request made on it, say: the clock then follows real time, and the exchange's
    // own time-out fires at its time; PlatformClock::isMainThreadBlocked), and a hold that outlasts
    // kHeldOutcomeRealSeconds of real time (the main thread waiting some other way) ends then.
    // Under a script's clock a hold goes on unless the main thread waits some way of its own (not
    // a primitive of the platform's, under which the clock follows it): busy with commands that
    // take real time but let no time pass, such as screenshots, the next step that lets time pass
    // dates the outcome; up to kHeldOutcomeLongestRealSeconds.
    static constexpr double kHeldOutcomeRealSeconds = 1.0;
    static constexpr double kHeldOutcomeLongestRealSeconds = 30.0;
    // Ends a held outcome's hold from any thread (past its real-time bound): it is reported on the
    // loader's run loop, if it is still held then.
    void releaseHeld();
    class MainThreadWait {
    public:
        MainThreadWait() = default;
        MainThreadWait(const MainThreadWait&) = delete;
        MainThreadWait& operator=(const MainThreadWait&) = delete;

    private:
        PlatformClock::BlockedWait blocked_;
    };
    const NSURLRequestPtr& request() const { return request_; }
    // The failure to report when the client stops the exchange from one of its callbacks (false,
    // Abort); a client that stops it without one has cancelled it. Either way the client hears the
    // outcome: only abandon() ends an exchange without one.
    void setClientError(NSErrorPtr error) { clientError_ = std::move(error); }

private:
    friend class URLLoader;
    struct Curl;
    friend struct URLTransferCallbacks;

    URLTransfer(NSURLRequestPtr request, std::shared_ptr<URLTransferClient> client);
    // The one place the state changes; a finished state (completed, abandoned) is final.
    bool setState(URLTransferState state);
    bool configure(URLTransferOutcome* refusal);
    // Sets up curl's handle for the request; throws std::bad_alloc when memory runs out, and
    // std::system_error when no thread can be started for a body stream.
    void prepareCurl();
    // Called by the loader as the exchange gets its connection; false when its handle could not
    // be made.
    bool launch();
    // Scheme, host and port: the exchanges that share a server's connections.
    const std::string& hostKey() const { return hostKey_; }
    bool live() const { return state_ != URLTransferState::Completed && state_ != URLTransferState::Abandoned; }
    // Live and not stopped: what curl's callbacks answer, so that curl ends a stopped exchange.
    bool running() const { return live() && !stopReason_; }

    // The one way an exchange fails from this side (a refused head or body, a client that stops
    // it, a refused server, a time-out): the first reason holds and is the outcome. Inside curl's
    // callbacks the caller answers curl false and curl's end reports it (complete); elsewhere the
    // exchange leaves the loader and reports it at once.
    void stopWith(URLTransferOutcome reason);
    // Why the client stopped the exchange from one of its callbacks.
    URLTransferOutcome clientStop() const;
    // Reports the reason of an exchange stopped inside curl's callbacks (the loader, after curl):
    // what the server sent ended it, so it is dated as curl's own end is.
    void finishStopped() {
        if (stopReason_) finishWhenTheClockHasCome(*stopReason_, std::chrono::steady_clock::now());
    }

    // The curl callbacks' work.
    bool headerLine(const char* data, std::size_t length);
    bool endOfHead();
    // Whether the body is in no content coding or only in those the transfer decodes (gzip,
    // deflate): the client then gets the decoded bytes, as a device's loading gives them.
    bool bodyCodingIsReadable(const NSHTTPURLResponse& response) const;
    // Coded body bytes as curl hands them over, undone by the decoder when the body has a coding.
    bool bodyData(const char* data, std::size_t length);
    // Decoded body bytes: counted against the bound and gathered for the client.
    bool takeBody(const std::uint8_t* bytes, std::size_t length);
    // Whether the body delivered ended where its coding did (always, for a body without one).
    bool bodyCodingEnded() const;
    void deliverPending();
    bool uploadProgress(long long uploaded, long long total);
    // The next body bytes read from the body stream, or URLBodyStreamPump::kNotYet.
    long readBody(std::uint8_t* buffer, std::size_t length);
    // The body stream has more after a read found none: curl sends again (on the loader's loop).
    void bodyStreamReady();
    bool evaluateTrust(std::vector<SecCertificateRef> chain);
    bool checkReusedConnection();
    void nameLookupStarted() { setLookingUpName(true); }
    void connectionSocketOpened() { setLookingUpName(false); }
    void setLookingUpName(bool lookingUp);
    // Called by the loader once curl has ended the exchange.
    void complete(int curlCode);
    // finish(), at once or, while the script clock follows the exchange, when it reaches the time
    // the exchange ended at (`endedAt`, real time).
    void finishWhenTheClockHasCome(const URLTransferOutcome& outcome, std::chrono::steady_clock::time_point endedAt);
    // Reports the held outcome, if one is still held (on the loader's run loop).
    void finishHeld();
    void finish(const URLTransferOutcome& outcome);
    // The request's time-out is the longest time without a byte either way, on the platform clock.
    void noteActivity();
    void armIdleTimer(double delay);
    void idleTimerFired();

    NSURLRequestPtr request_;
    std::string hostKey_;
    std::shared_ptr<URLTransferClient> client_;
    std::shared_ptr<URLLoader> loader_;
    std::unique_ptr<Curl> curl_;
    URLTransferState state_ = URLTransferState::Created;
    // The head being read.
    long status_ = 0;
    std::string version_;
    NSHTTPHeaderFields fields_;
    // Whether this exchange's own client has judged the TLS connection it runs on.
    bool trustDecided_ = false;
    // Why this side stopped the exchange (stopWith), once it did.
    std::optional<URLTransferOutcome> stopReason_;
    // The request's bound on the decoded body (0: none).
    std::size_t maximumBodyLength_ = 0;
    // Undoes the content codings of a delivered body (nil when it has none).
    std::unique_ptr<URLBodyDecoder> decoder_;
    NSErrorPtr clientError_;
    double timeout_ = 0;
    double lastActivity_ = 0;
    std::shared_ptr<NSTimer> idleTimer_;
    // The outcome held until the script clock has come to it (finishWhenTheClockHasCome), and the
    // timer that reports it then.
    std::optional<URLTransferOutcome> heldOutcome_;
    std::shared_ptr<NSTimer> heldOutcomeTimer_;
    bool paused_ = false;
    bool lookingUpName_ = false;
    long long streamedBytes_ = 0;
    bool awaitingBody_ = false;  // curl's sending is held until the body stream has more
    long long uploaded_ = 0;  // body bytes read from a body stream (curl's count includes chunk framing)
    // Body bytes curl handed over in its small pieces since the last delivery: one delivery per
    // read from the network, not one per piece.
    std::vector<std::uint8_t> pending_;
    // The body's length as the head gives it (-1 when it does not), and what has come of it.
    long long bodyBytesExpected_ = -1;
    long long bodyBytesReceived_ = 0;
};

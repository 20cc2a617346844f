/*
 * Exercises the session networking layer end to end against a loopback HTTP server, using a
 * delegate that records each callback as a short text line in arrival order. The fixture adds
 * extra trust anchors in SetUp and builds each session with the recorder as its delegate. In
 * TearDown it invalidates any session it still holds and waits for the invalidation callback
 * before clearing the anchors. Tests resume tasks and block on the recorder's condition variable
 * until a completion count or event appears, then compare recorded events, bodies, errors and
 * server-side counts. Loops that run several cases replace the recorder per pass and invalidate
 * and reset the session themselves.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLSession.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/HostileRequestTexts.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/TestCertificates.h"
#include "platform/testsupport/LoopbackRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <condition_variable>
#include <mutex>

namespace {
using namespace loopback_requests;

// Upper bound for every wait in the file: a wait that runs out returns false, and the tests turn
// that into an assertion failure instead of hanging.
constexpr auto kWaitFor = std::chrono::seconds(10);

// Records the delegate calls as text, in order, and answers as configured.
class Recorder : public NSURLSessionDelegate {
public:
    // Guards every field below, since delegate callbacks arrive on session threads while the test
    // thread reads the same fields.
    std::mutex mutex;
    // Notified after each recorded change so that waitFor re-evaluates its predicate.
    std::condition_variable changed;
    // Ordered callback log; runs of data or write callbacks collapse into one entry, so the way a
    // body is split into chunks does not change the expected list.
    std::vector<std::string> events;
    std::string body;
    // Completion error per task identifier, null on success; tests look up the first task's entry
    // even when a later task has completed too.
    std::map<unsigned long, NSErrorPtr> errors;
    std::string downloaded;  // the file's contents when the download finished
    // Path the finished download was handed over at, kept so a test can check afterwards that the
    // file is gone.
    std::string location;
    // Total completion callbacks across all tasks on this recorder, not per task.
    int completed = 0;
    bool invalid = false;
    // While false, the session-level challenge selector is reported as unimplemented, so trust
    // challenges must go to the task-level callback.
    bool sessionChallenges = false;
    // When false, the redirect handler answers null, and the session is expected to deliver the
    // 3xx response itself.
    bool followRedirects = true;
    NSURLSessionResponseDisposition disposition = NSURLSessionResponseAllow;
    NSURLSessionAuthChallengeDisposition trustAnswer = NSURLSessionAuthChallengePerformDefaultHandling;
    bool acceptTrust = false;  // answer with a trust credential

    // Only the session-level challenge selector is conditional; every other selector is claimed,
    // so sessionChallenges alone decides which challenge level the session uses.
    bool respondsToSelector(std::string_view selector) const override {
        return selector != NSURLSessionSelector::DidReceiveChallenge || sessionChallenges;
    }
    // Appends under the lock and wakes waiters; used by callbacks that log one entry per call.
    void note(const std::string& event) {
        std::lock_guard guard(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    // The predicate runs with the mutex held, so it may read fields directly; the result is false
    // if kWaitFor passes without the condition holding.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWaitFor, done);
    }
    // Counts are cumulative, so a second task on the same recorder waits for 2, a third for 3.
    bool waitForCompletions(int count) { return waitFor([&] { return completed >= count; }); }

    // Shared by both challenge levels: passes the configured disposition, with a credential built
    // from the protection space's server trust only when acceptTrust is set, otherwise null.
    void answerChallenge(const NSURLAuthenticationChallengePtr& challenge, const ChallengeHandler& handler) {
        auto trust = challenge->protectionSpace()->serverTrust();
        handler(trustAnswer, acceptTrust ? NSURLCredential::credentialForTrust(trust) : nullptr);
    }
    void URLSessionDidReceiveChallenge(const NSURLSessionPtr&, const NSURLAuthenticationChallengePtr& challenge, ChallengeHandler handler) override {
        note("session challenge");
        answerChallenge(challenge, handler);
    }
    void URLSessionTaskDidReceiveChallenge(const NSURLSessionPtr&, const NSURLSessionTaskPtr&, const NSURLAuthenticationChallengePtr& challenge,
                                           ChallengeHandler handler) override {
        note("task challenge");
        answerChallenge(challenge, handler);
    }
    void URLSessionTaskWillPerformHTTPRedirection(const NSURLSessionPtr&, const NSURLSessionTaskPtr&, const std::shared_ptr<NSHTTPURLResponse>& response,
                                                  const NSURLRequestPtr& request, RedirectHandler handler) override {
        // Joins the redirect status and the path of the proposed request, e.g. "redirect 302 /new"
        // for a 302 pointing at /new.
        note("redirect " + std::to_string(response->statusCode()) + " " + request->URL()->path());
        handler(followRedirects ? request : nullptr);
    }
    void URLSessionDataTaskDidReceiveResponse(const NSURLSessionPtr&, const NSURLSessionDataTaskPtr&, const NSURLResponsePtr& response,
                                              ResponseHandler handler) override {
        // The cast assumes an HTTP response, which holds for every loopback route used here.
        note("response " + std::to_string(std::static_pointer_cast<NSHTTPURLResponse>(response)->statusCode()));
        handler(disposition);
    }
    void URLSessionDataTaskDidReceiveData(const NSURLSessionPtr&, const NSURLSessionDataTaskPtr&, const NSDataPtr& data) override {
        std::lock_guard guard(mutex);
        // Appends "data" only when the last entry is not already "data", so three chunks in a row
        // log once while body still gathers all of them.
        if (events.empty() || events.back() != "data") events.push_back("data");
        body += std::string(data->stringView());
        changed.notify_all();
    }
    void URLSessionTaskNeedNewBodyStream(const NSURLSessionPtr&, const NSURLSessionTaskPtr&, BodyStreamHandler handler) override {
        note("stream");
        // Each call builds a new stream over the same 8-byte text, so a resend after a 307 can
        // read the whole body again.
        handler(NSInputStream::inputStreamWithData(NSData::dataWithString("streamed")));
    }
    void URLSessionDidFinishEventsForBackgroundURLSession(const NSURLSessionPtr&) override { note("background done"); }
    void URLSessionDataTaskDidBecomeDownloadTask(const NSURLSessionPtr&, const NSURLSessionDataTaskPtr& data,
                                                 const NSURLSessionDownloadTaskPtr& download) override {
        // Logs the download task's identifier minus the data task's, e.g. "became download 1" when
        // the download takes the next identifier.
        note("became download " + std::to_string(download->taskIdentifier() - data->taskIdentifier()));
    }
    void URLSessionTaskDidSendBodyData(const NSURLSessionPtr&, const NSURLSessionTaskPtr&, long long, long long total, long long expected) override {
        // Logs cumulative bytes sent over expected, e.g. "sent 7/7" when a 7-byte body goes out in
        // one piece.
        note("sent " + std::to_string(total) + "/" + std::to_string(expected));
    }
    void URLSessionDownloadTaskDidWriteData(const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr&, long long, long long, long long) override {
        std::lock_guard guard(mutex);
        // Same collapsing as for data: one "write" entry per run of write callbacks.
        if (events.empty() || events.back() != "write") events.push_back("write");
        changed.notify_all();
    }
    void URLSessionDownloadTaskDidResumeAtOffset(const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr&, long long offset,
                                                 long long expected) override {
        // Logs the offset the download resumed at over the expected total, e.g. "resume 0/200000"
        // when a server restarts from the beginning.
        note("resume " + std::to_string(offset) + "/" + std::to_string(expected));
    }
    void URLSessionDownloadTaskDidFinishDownloadingToURL(const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr&, const NSURLPtr& url) override {
        // The file is read inside the callback, before the lock is taken, because the test for
        // temporary files expects it to be gone once the task has completed.
        auto data = NSData::dataWithContentsOfFile(url->path());
        std::lock_guard guard(mutex);
        events.push_back("finished");
        location = url->path();
        // When the read fails, downloaded holds a text that no test body equals, so the body
        // comparison fails.
        downloaded = data ? std::string(data->stringView()) : "<unreadable>";
    }
    void URLSessionTaskDidCompleteWithError(const NSURLSessionPtr&, const NSURLSessionTaskPtr& task, const NSErrorPtr& error) override {
        std::lock_guard guard(mutex);
        // Failed completions carry their error code, e.g. "complete -999" in the cancellation
        // tests.
        events.push_back(error ? "complete " + std::to_string(error->code()) : "complete");
        errors[task->taskIdentifier()] = error;
        ++completed;
        changed.notify_all();
    }
    void URLSessionDidBecomeInvalidWithError(const NSURLSessionPtr&, const NSErrorPtr&) override {
        std::lock_guard guard(mutex);
        // invalid is what TearDown and the per-pass cleanups wait on before dropping the session.
        events.push_back("invalid");
        invalid = true;
        changed.notify_all();
    }
};

// Pairs each test with trust anchors and the session it creates, and cleans both up afterwards.
class NSURLSessionTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Adds an extra trust anchor from rootDER() so that servers whose certificates are issued
        // as Valid pass default trust evaluation; TearDown clears it again.
        SecTrustSetAdditionalSystemAnchorsForTesting({SecCertificateCreateWithData(std::make_shared<NSData>(ca_.rootDER()))});
    }
    void TearDown() override {
        // Waiting for the invalidation callback lets the session end its tasks and delegate calls
        // before the anchors are cleared and the recorder goes away.
        if (session_) session_->invalidateAndCancel();
        if (session_) recorder_->waitFor([&] { return recorder_->invalid; });
        SecTrustSetAdditionalSystemAnchorsForTesting({});
        DeviceTest::TearDown();
    }
    // Always binds the current recorder_, so loops that replace recorder_ must call this
    // afterwards; storing the session in session_ lets TearDown invalidate it.
    NSURLSessionPtr makeSession() {
        session_ = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(), recorder_, nullptr);
        return session_;
    }
    // Returns a copy taken under the lock, so comparisons work on a snapshot while callbacks may
    // still append.
    std::vector<std::string> events() {
        std::lock_guard guard(recorder_->mutex);
        return recorder_->events;
    }

    TestCertificateAuthority ca_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    NSURLSessionPtr session_;
};

using Events = std::vector<std::string>;

TEST_F(NSURLSessionTest, DataTaskStartsSuspendedAndReportsInOrder) {
    LoopbackHTTPServer server;
    server.route("/hello", LoopbackHTTPServer::fixed(200, {{"Content-Type", "text/plain"}}, "hello"));
    auto session = makeSession();
    auto first = session->dataTaskWithRequest(requestFor(server.url("/hello")));
    auto second = session->dataTaskWithRequest(requestFor(server.url("/hello")));
    // Tasks start suspended and nothing reaches the server before resume; identifiers grow by one
    // for each task created.
    EXPECT_EQ(first->state(), NSURLSessionTaskStateSuspended);
    EXPECT_EQ(second->taskIdentifier(), first->taskIdentifier() + 1);
    EXPECT_EQ(server.requestCount(), 0u);
    first->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    // Only the first task is resumed, so the log holds exactly one response, data and completion.
    EXPECT_EQ(events(), (Events{"response 200", "data", "complete"}));
    EXPECT_EQ(recorder_->body, "hello");
    EXPECT_EQ(first->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(std::static_pointer_cast<NSHTTPURLResponse>(first->response())->statusCode(), 200);
    // Five bytes: the length of "hello".
    EXPECT_EQ(first->countOfBytesReceived(), 5);
}

TEST_F(NSURLSessionTest, RedirectsAreFollowedOrDeliveredAsTheDelegateSays) {
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow);
        // A fresh recorder per pass starts with an empty log and a zero completion count;
        // makeSession below binds it.
        recorder_ = std::make_shared<Recorder>();
        recorder_->followRedirects = follow;
        LoopbackHTTPServer server;
        server.route("/old", LoopbackHTTPServer::redirect(302, "/new"));
        server.route("/new", LoopbackHTTPServer::fixed(200, {}, "moved"));
        auto session = makeSession();
        session->dataTaskWithRequest(requestFor(server.url("/old")))->resume();
        ASSERT_TRUE(recorder_->waitForCompletions(1));
        if (follow) {
            EXPECT_EQ(events(), (Events{"redirect 302 /new", "response 200", "data", "complete"}));
        } else {
            // Without following, the redirect callback is still logged first, and the 302 itself
            // then arrives as the response.
            EXPECT_EQ(events().at(1), "response 302");
        }
        // Invalidating and resetting here keeps this pass's session out of the next pass and stops
        // TearDown from invalidating it a second time.
        session_->invalidateAndCancel();
        ASSERT_TRUE(recorder_->waitFor([&] { return recorder_->invalid; }));
        session_.reset();
    }
}

TEST_F(NSURLSessionTest, ResponseDispositionCancelEndsTheTaskAsCancelled) {
    LoopbackHTTPServer server;
    server.route("/r", LoopbackHTTPServer::fixed(200, {}, "body"));
    recorder_->disposition = NSURLSessionResponseCancel;
    auto task = makeSession()->dataTaskWithRequest(requestFor(server.url("/r")));
    task->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    EXPECT_EQ(events(), (Events{"response 200", "complete -999"}));
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
}

TEST_F(NSURLSessionTest, ADataTaskBecomesADownload) {
    LoopbackHTTPServer server;
    server.route("/r", LoopbackHTTPServer::fixed(200, {}, "to a file"));
    recorder_->disposition = NSURLSessionResponseBecomeDownload;
    auto task = makeSession()->dataTaskWithRequest(requestFor(server.url("/r")));
    task->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    EXPECT_EQ(events(), (Events{"response 200", "became download 1", "write", "finished", "complete"}));
    EXPECT_EQ(recorder_->downloaded, "to a file");
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
}

TEST_F(NSURLSessionTest, ServerTrustIsChallengedAtSessionOrTaskLevel) {
    struct Case {
        const char* name;
        TestCertificateAuthority::Kind kind;
        bool sessionLevel;
        NSURLSessionAuthChallengeDisposition answer;
        bool credential;
        // Expected error code of the first task's completion; 0 means it must succeed.
        long error;
    } cases[] = {
        {"task level, default, trusted", TestCertificateAuthority::Kind::Valid, false, NSURLSessionAuthChallengePerformDefaultHandling, false, 0},
        {"session level, default, trusted", TestCertificateAuthority::Kind::Valid, true, NSURLSessionAuthChallengePerformDefaultHandling, false, 0},
        {"default, self-signed", TestCertificateAuthority::Kind::SelfSigned, false, NSURLSessionAuthChallengePerformDefaultHandling, false,
         NSURLErrorServerCertificateUntrusted},
        {"credential for self-signed", TestCertificateAuthority::Kind::SelfSigned, true, NSURLSessionAuthChallengeUseCredential, true, 0},
        {"cancelled", TestCertificateAuthority::Kind::Valid, false, NSURLSessionAuthChallengeCancelAuthenticationChallenge, false,
         NSURLErrorCancelled},
        {"rejected space, trusted", TestCertificateAuthority::Kind::Valid, true, NSURLSessionAuthChallengeRejectProtectionSpace, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_ = std::make_shared<Recorder>();
        recorder_->sessionChallenges = c.sessionLevel;
        recorder_->trustAnswer = c.answer;
        recorder_->acceptTrust = c.credential;
        // Each pass serves over a certificate for localhost of the case's kind, so the trust
        // answer decides whether the load goes through.
        LoopbackHTTPServer server(ca_.issue("localhost", c.kind));
        server.route("/s", LoopbackHTTPServer::fixed(200, {}, "secret"));
        auto session = makeSession();
        // Two requests on one kept-alive connection: each is challenged.
        auto task = session->dataTaskWithRequest(requestFor(server.url("/s")));
        task->resume();
        ASSERT_TRUE(recorder_->waitForCompletions(1));
        auto again = session->dataTaskWithRequest(requestFor(server.url("/s")));
        again->resume();
        ASSERT_TRUE(recorder_->waitForCompletions(2));
        // Only the first task's error is compared; the second task still counts through its
        // challenge and completion.
        auto error = recorder_->errors[task->taskIdentifier()];
        EXPECT_EQ(error ? error->code() : 0, c.error);
        auto all = events();
        std::string level = c.sessionLevel ? "session challenge" : "task challenge";
        // One challenge per request at the chosen level, even when both requests share a
        // connection.
        EXPECT_EQ(std::count(all.begin(), all.end(), level), 2);
        if (c.error == 0) {
            // For succeeding cases both requests must use one connection, which shows the second
            // challenge comes per request, not per new connection.
            EXPECT_EQ(server.connectionCount(), 1);
        }
        session_->invalidateAndCancel();
        ASSERT_TRUE(recorder_->waitFor([&] { return recorder_->invalid; }));
        session_.reset();
    }
}

TEST_F(NSURLSessionTest, SuspendHoldsTheTransferAndStatesAreObservable) {
    LoopbackHTTPServer server;
    auto gate = std::make_shared<LoopbackGate>();
    // The body is 300000 bytes with 100000 as the gated step: the first step arrives before
    // suspend, and release(2) below lets the remaining two through.
    server.route("/slow", LoopbackHTTPServer::gated(200, {}, std::string(300000, 'x'), 100000, gate));
    auto task = makeSession()->dataTaskWithRequest(requestFor(server.url("/slow")));
    std::mutex mutex;
    std::vector<long> states;
    // The observer runs on whichever thread changes the state, so the list is guarded by a local
    // mutex.
    auto token = task->addObserverForKeyPath("state", [&](const std::string&, bool) {
        std::lock_guard guard(mutex);
        states.push_back(task->state());
    });
    task->resume();
    ASSERT_TRUE(recorder_->waitFor([&] { return !recorder_->body.empty(); }));
    task->suspend();
    gate->release(2);
    task->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    EXPECT_EQ(recorder_->body.size(), 300000u);
    // Cancelling after completion must leave the state unchanged, which the final list checks by
    // having no extra entry.
    task->cancel();  // a completed task stays completed
    task->removeObserver(token);
    // One raw state value per change: resume, suspend, resume again and completion, with nothing
    // from the late cancel.
    EXPECT_EQ(states, (std::vector<long>{0, 1, 0, 3}));
}

TEST_F(NSURLSessionTest, CancelEndsARunningTaskWithMinus999) {
    LoopbackHTTPServer server;
    server.route("/silent", LoopbackHTTPServer::silent());
    auto task = makeSession()->dataTaskWithRequest(requestFor(server.url("/silent")));
    std::vector<long> states;
    auto token = task->addObserverForKeyPath("state", [&](const std::string&, bool) { states.push_back(task->state()); });
    task->resume();
    // Cancel follows resume at once, so the only callback expected is the cancelled completion,
    // with no response or data.
    task->cancel();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    task->removeObserver(token);
    EXPECT_EQ(events(), (Events{"complete -999"}));
    EXPECT_EQ(task->error()->code(), NSURLErrorCancelled);
    // Three changes recorded: resume, cancel and completion.
    EXPECT_EQ(states, (std::vector<long>{0, 2, 3}));
}

TEST_F(NSURLSessionTest, UploadFromDataSendsTheBodyAndReportsProgress) {
    LoopbackHTTPServer server;
    server.route("/up", LoopbackHTTPServer::fixed(201, {}, "ok"));
    auto request = requestFor(server.url("/up"));
    request->setHTTPMethod("POST");
    auto task = makeSession()->uploadTaskWithRequestFromData(request, NSData::dataWithString("payload"));
    // Expected-to-send is known when the task is created: the 7 bytes of "payload".
    EXPECT_EQ(task->countOfBytesExpectedToSend(), 7);
    // The streamed task is created only to check that its size is unknown; it is never resumed and
    // adds no completion.
    auto streamed = session_->uploadTaskWithStreamedRequest(request);
    EXPECT_EQ(streamed->countOfBytesExpectedToSend(), NSURLSessionTransferSizeUnknown);
    task->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    EXPECT_EQ(server.requests().at(0).body, "payload");
    // Progress comes before the response: a single send of all 7 bytes.
    EXPECT_EQ(events().front(), "sent 7/7");
}

TEST_F(NSURLSessionTest, UploadsFromAFileAndFromAStreamAskedAtEveryStart) {
    LoopbackHTTPServer server;
    server.route("/up", LoopbackHTTPServer::fixed(200, {}, "ok"));
    server.route("/again", LoopbackHTTPServer::redirect(307, "/up"));
    writeFile("/var/mobile/Documents/body.txt", "from a file");
    auto request = requestFor(server.url("/up"));
    request->setHTTPMethod("PUT");
    auto session = makeSession();
    auto fromFile = session->uploadTaskWithRequestFromFile(request, NSURL::fileURLWithPath("/var/mobile/Documents/body.txt"));
    fromFile->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    EXPECT_EQ(server.requests().at(0).body, "from a file");
    // 11 is the length of "from a file".
    EXPECT_EQ(fromFile->countOfBytesExpectedToSend(), 11);

    // A missing file does not send anything; the task completes with a file-does-not-exist error,
    // which brings the total to 2.
    auto missing = session->uploadTaskWithRequestFromFile(request, NSURL::fileURLWithPath("/var/mobile/Documents/none.txt"));
    missing->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(2));
    EXPECT_EQ(missing->error()->code(), NSURLErrorFileDoesNotExist);

    auto streamedRequest = requestFor(server.url("/again"));
    streamedRequest->setHTTPMethod("POST");
    {
        std::lock_guard guard(recorder_->mutex);
        // Clearing the log under the lock makes the stream count below cover only the third task.
        recorder_->events.clear();
    }
    session->uploadTaskWithStreamedRequest(streamedRequest)->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(3));
    auto all = events();
    // A 307 keeps the method and body, so the session must ask for a new body stream for the
    // resend; the recorder supplies a fresh one each time.
    EXPECT_EQ(std::count(all.begin(), all.end(), "stream"), 2);  // the start and the resend after 307
    EXPECT_EQ(server.requests().back().body, "streamed");
}

TEST_F(NSURLSessionTest, ABackgroundSessionTellsWhenItsLastTaskEndsInTheBackground) {
    LoopbackHTTPServer server;
    server.route("/ok", LoopbackHTTPServer::fixed(200, {}, "ok"));
    // Assigned to session_ directly so that TearDown still invalidates this background session.
    session_ = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::backgroundSessionConfiguration("sync"), recorder_, nullptr);
    // This switch is process-wide, so it is turned off again once the expected event has arrived.
    NSURLSession::setApplicationInBackground(true);
    session_->dataTaskWithRequest(requestFor(server.url("/ok")))->resume();
    // Waits for the event itself, since the background notice follows the completion and a
    // completion wait could return too early.
    ASSERT_TRUE(recorder_->waitFor([&] { return !recorder_->events.empty() && recorder_->events.back() == "background done"; }));
    NSURLSession::setApplicationInBackground(false);
    EXPECT_EQ(events(), (Events{"response 200", "data", "complete", "background done"}));
}

TEST_F(NSURLSessionTest, DownloadGoesToATemporaryFileThatIsDeletedAfterwards) {
    LoopbackHTTPServer server;
    server.route("/file", LoopbackHTTPServer::fixed(200, {}, "file contents"));
    makeSession()->downloadTaskWithRequest(requestFor(server.url("/file")))->resume();
    ASSERT_TRUE(recorder_->waitForCompletions(1));
    // Download tasks log no response entry, only the write progress, the handover of the file and
    // the completion.
    EXPECT_EQ(events(), (Events{"write", "finished", "complete"}));
    EXPECT_EQ(recorder_->downloaded, "file contents");
    // The temporary file is removed after the handover, so only the contents read during the
    // callback remain.
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(recorder_->location));
}

TEST_F(NSURLSessionTest, ResumeDataResumesWithRangeAndIfRange) {
    std::string body(200000, 'a');
    // The body cycles through a to z, so a wrong resume offset would show up as a mismatch in the
    // rebuilt text.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    for (bool honour : {true, false}) {
        SCOPED_TRACE(honour);
        recorder_ = std::make_shared<Recorder>();
        LoopbackHTTPServer server;
        auto gate = std::make_shared<LoopbackGate>();
        // Each pass uses "v1" as the validator; honour decides whether the server answers the
        // Range request, and 50000 is the gated step.
        server.route("/big", LoopbackHTTPServer::rangeResource(body, "\"v1\"", honour, 50000, gate));
        auto session = makeSession();
        auto task = session->downloadTaskWithRequest(requestFor(server.url("/big")));
        task->resume();
        // The first event is download progress, so some bytes have been written when the cancel
        // below runs.
        ASSERT_TRUE(recorder_->waitFor([&] { return !recorder_->events.empty(); }));
        std::mutex mutex;
        std::condition_variable given;
        NSDataPtr resumeData;
        bool answered = false;
        // Resume data arrives asynchronously through the handler, hence the local mutex and
        // condition variable.
        task->cancelByProducingResumeData([&](const NSDataPtr& data) {
            std::lock_guard guard(mutex);
            resumeData = data;
            answered = true;
            given.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(given.wait_for(lock, kWaitFor, [&] { return answered; }));
        }
        ASSERT_TRUE(resumeData);
        // The cancelled task still completes, counting as the first completion, before the gate is
        // opened.
        ASSERT_TRUE(recorder_->waitForCompletions(1));
        // Ten releases of 50000 each cover more than the 200000-byte body.
        gate->release(10);
        auto resumed = session->downloadTaskWithResumeData(resumeData);
        resumed->resume();
        ASSERT_TRUE(recorder_->waitForCompletions(2));
        auto last = server.requests().back();
        // The offset is what had been written when the task was cancelled: up to the first piece.
        std::string range = last.header("Range").value_or("");
        ASSERT_EQ(range.rfind("bytes=", 0), 0u);
        // The number starts after the six characters of "bytes=".
        long long offset = std::atoll(range.c_str() + 6);
        EXPECT_GT(offset, 0);
        EXPECT_LE(offset, 50000);
        // The range must be open-ended, "bytes=N-", asking for everything from the offset onward.
        EXPECT_EQ(range, "bytes=" + std::to_string(offset) + "-");
        // If-Range repeats the validator of the first response, so a server can send the whole
        // body when the resource has changed.
        EXPECT_EQ(last.header("If-Range").value_or(""), "\"v1\"");
        EXPECT_EQ(last.header("Accept-Encoding").value_or(""), "identity");  // the file holds the body uncoded
        auto all = events();
        // When the server ignores the range it sends the whole body, and the resume event reports
        // offset 0, e.g. "resume 0/200000".
        std::string resumeEvent = "resume " + std::to_string(honour ? offset : 0) + "/200000";
        EXPECT_NE(std::find(all.begin(), all.end(), resumeEvent), all.end());
        // Either way the finished file must hold the complete 200000-byte body.
        EXPECT_EQ(recorder_->downloaded, body);
        EXPECT_EQ(resumed->error(), nullptr);
        session_->invalidateAndCancel();
        ASSERT_TRUE(recorder_->waitFor([&] { return recorder_->invalid; }));
        session_.reset();
    }
}

TEST_F(NSURLSessionTest, InvalidationFinishesOrCancelsTheTasks) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        recorder_ = std::make_shared<Recorder>();
        LoopbackHTTPServer server;
        auto gate = std::make_shared<LoopbackGate>();
        // The two-byte body is gated in one-byte steps: the first byte arrives, and the second
        // waits for the gate.
        server.route("/slow", LoopbackHTTPServer::gated(200, {}, "ab", 1, gate));
        auto session = makeSession();
        session->dataTaskWithRequest(requestFor(server.url("/slow")))->resume();
        ASSERT_TRUE(recorder_->waitFor([&] { return !recorder_->body.empty(); }));
        if (cancel) {
            // Cancelling ends the running task at once; finishing waits until the gate is opened
            // and the task completes normally.
            session->invalidateAndCancel();
        } else {
            session->finishTasksAndInvalidate();
            gate->release();
        }
        // After either call the session refuses new tasks and returns null.
        EXPECT_EQ(session->dataTaskWithURL(NSURL::URLWithString(server.url("/slow"))), nullptr);
        ASSERT_TRUE(recorder_->waitFor([&] { return recorder_->invalid; }));
        EXPECT_EQ(events(), (Events{"response 200", "data", cancel ? "complete -999" : "complete", "invalid"}));
        // Once invalidated, the session no longer holds its delegate.
        EXPECT_EQ(session->delegate(), nullptr);
        gate->cancel();
        session_.reset();
    }
}

TEST_F(NSURLSessionTest, TasksAreListedOnTheDelegateQueue) {
    auto session = makeSession();
    auto data = session->dataTaskWithURL(NSURL::URLWithString("http://127.0.0.1:9/"));
    auto download = session->downloadTaskWithURL(NSURL::URLWithString("http://127.0.0.1:9/"));
    std::mutex mutex;
    std::condition_variable given;
    // Filled with 9 so that a handler that never ran cannot match the expected counts.
    std::size_t counts[3] = {9, 9, 9};
    bool answered = false;
    // The three lists are data, upload and download tasks; neither task is resumed, so both remain
    // listed.
    session->getTasksWithCompletionHandler([&](const auto& d, const auto& u, const auto& l) {
        std::lock_guard guard(mutex);
        counts[0] = d.size();
        counts[1] = u.size();
        counts[2] = l.size();
        answered = true;
        given.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(given.wait_for(lock, kWaitFor, [&] { return answered; }));
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 1u);
}

TEST_F(NSURLSessionTest, BackgroundConfigurationArchives) {
    auto configuration = NSURLSessionConfiguration::backgroundSessionConfiguration("com.example.sync");
    // The identifier, the background flag and equality must all survive the round trip through a
    // keyed archive.
    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(configuration));
    auto decoded = NSDynamicCast<NSURLSessionConfiguration>(NSKeyedUnarchiver::unarchiveObjectWithData(*data).object());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->identifier(), "com.example.sync");
    EXPECT_TRUE(decoded->isBackground());
    EXPECT_TRUE(decoded->isEqual(configuration.get()));
}

// A disk with this much room left for any one file (none of it taken when 0): writes past it fail
// as on a full disk, for as long as the object lives.
class DiskRoom {
public:
    // Lowers the process-wide soft file-size limit to bytes and keeps the hard limit; any write
    // past it, from any thread, then fails. With bytes 0 nothing is changed.
    explicit DiskRoom(rlim_t bytes) : set_(bytes > 0) {
        if (!set_) return;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and the earlier handler, but only if the constructor changed them.
    ~DiskRoom() {
        if (!set_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    // Copying is deleted because a copy would restore the limit and the handler a second time.
    DiskRoom(const DiskRoom&) = delete;
    DiskRoom& operator=(const DiskRoom&) = delete;

private:
    // Records whether the constructor changed anything, so the destructor knows whether to
    // restore.
    bool set_;
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

} // namespace

// A partial answer is the answer only when it is the range asked for, with a body of its length:
// a session's data and download tasks and a gathering load fail any other with -1011, and no
// download file reaches the delegate. Whatever fails, and wherever (the head, the body as it
// comes, the end, the download's file), each task completes, once, with its error.
TEST_F(NSURLSessionTest, OnlyThePartAskedForIsTheAnswer) {
    struct Case {
        const char* name;
        std::string range;  // the request's "Range" ("" for a plain GET)
        LoopbackHTTPServer::Handler answer;
        bool succeeds;
        // Most failures expect the bad-server-response code; the full-disk case overrides it.
        long code = NSURLErrorBadServerResponse;
        // The disk fills after this many bytes of a file (0: it does not); the tasks that keep
        // their body in memory then succeed.
        rlim_t diskRoom = 0;
    };
    // One hundred bytes, the exact length of the range bytes=100-199.
    const std::string part(100, 'p');
    auto partial = [](std::string contentRange, std::string body) {
        return LoopbackHTTPServer::fixed(206, {{"Content-Range", std::move(contentRange)}}, std::move(body));
    };
    // Each case bends one rule: a reply nobody asked for, a different range, a missing
    // Content-Range, bodies longer or shorter than the range, a plain 200 that is accepted, and a
    // 1 MiB file against 64 KiB of disk room.
    const Case cases[] = {
        {"honest", "bytes=100-199", partial("bytes 100-199/1000", part), true},
        {"unasked", "", partial("bytes 0-99/1000", part), false},
        {"another part", "bytes=100-199", partial("bytes 300-399/1000", part), false},
        {"no Content-Range", "bytes=100-199", LoopbackHTTPServer::fixed(206, {}, part), false},
        {"wrong length", "bytes=100-199", partial("bytes 100-199/1000", std::string(150, 'l')), false},
        {"short body", "bytes=100-199",
         LoopbackHTTPServer::chunked(206, {{"Content-Range", "bytes 100-199/1000"}}, {std::string(60, 's')}), false},
        {"long body, no length", "bytes=100-199",
         LoopbackHTTPServer::chunked(206, {{"Content-Range", "bytes 100-199/1000"}}, {std::string(150, 'l')}), false},
        {"the whole resource", "bytes=100-199", LoopbackHTTPServer::fixed(200, {}, part), true},
        {"a full disk", "", LoopbackHTTPServer::fixed(200, {}, std::string(1 << 20, 'd')), false, NSURLErrorCannotWriteToFile, 64 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_ = std::make_shared<Recorder>();
        LoopbackHTTPServer server;
        server.route("/r", c.answer);
        // A mutable copy lets the Range header be set on this pass's request alone.
        auto request = requestFor(server.url("/r"))->mutableCopy();
        // The value comes first and the header name second.
        if (!c.range.empty()) request->setValueForHTTPHeaderField(c.range, "Range");

        auto session = makeSession();
        auto data = session->dataTaskWithRequest(request);
        data->resume();
        ASSERT_TRUE(recorder_->waitForCompletions(1));
        NSURLSessionTaskPtr download;
        {
            // The limit covers only the download task, so the data task and the synchronous load
            // keep their bodies in memory without it.
            DiskRoom room(c.diskRoom);
            download = session->downloadTaskWithRequest(request);
            download->resume();
            ASSERT_TRUE(recorder_->waitForCompletions(2));
        }
        // The data task keeps its body in memory, while the download writes a file.
        for (const auto& task : {NSURLSessionTaskPtr(data), download}) {
            NSErrorPtr error = task->error();
            const bool inMemory = task == data;
            // In the full-disk case the in-memory data task still succeeds; the download fails
            // with the case's code.
            if (c.succeeds || (c.diskRoom && inMemory)) {
                EXPECT_FALSE(error);
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->code(), c.code);
            }
        }
        auto all = events();
        // A file reaches the delegate only on success; no failed case hands over a download.
        EXPECT_EQ(std::count(all.begin(), all.end(), "finished"), c.succeeds ? 1 : 0);
        // Each task completes exactly once, so there are exactly two completion entries whatever
        // failed.
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& e) { return e.rfind("complete", 0) == 0; }), 2);
        if (c.succeeds) {
            EXPECT_EQ(recorder_->downloaded, part);
        }

        NSErrorPtr error;
        NSURLResponsePtr response;
        // The synchronous load gathers the body in memory, so it passes or fails like the data
        // task.
        auto body = NSURLConnection::sendSynchronousRequest(request, &response, &error);
        EXPECT_EQ(body != nullptr, c.succeeds || c.diskRoom);
        if (!c.succeeds && !c.diskRoom) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), NSURLErrorBadServerResponse);
        }

        session_->invalidateAndCancel();
        ASSERT_TRUE(recorder_->waitFor([&] { return recorder_->invalid; }));
        session_.reset();
    }
}

namespace {

// A request goes out as its caller wrote it or not at all: each hostile text, on a connection's
// request, a session task's request or a session's own additional headers, fails the load with a
// clear error before the server sees as much as a connection.
TEST_F(NSURLSessionTest, HostileRequestTextsAreRefusedBeforeAnythingIsSent) {
    using namespace hostile_request_texts;
    LoopbackHTTPServer server;
    server.route("/h", LoopbackHTTPServer::fixed(200, {}, "ok"));
    auto session = makeSession();
    // An ASSERT inside this lambda returns from the lambda only; the test loop keeps going.
    auto expectRefusal = [](const NSErrorPtr& error) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NSURLErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadURL);
        std::string description = error->localizedDescription();
        EXPECT_NE(description.find("request's"), std::string::npos) << description;
        // The string is built with length 3 so that its NUL is among the characters that must not
        // appear.
        EXPECT_EQ(description.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << description;
    };
    int completions = 0;
    // Each text is tried three ways: a synchronous load, a session task on the shared recorder,
    // and a session's additional headers.
    for (const Text& text : all()) {
        SCOPED_TRACE(text.label);
        auto request = requestFor(server.url("/h"));
        apply(*request, text);

        NSErrorPtr error;
        EXPECT_FALSE(NSURLConnection::sendSynchronousRequest(request, nullptr, &error));
        expectRefusal(error);

        auto task = session->dataTaskWithRequest(request);
        task->resume();
        // The counter keeps growing because every pass uses the same recorder.
        ASSERT_TRUE(recorder_->waitForCompletions(++completions));
        expectRefusal(recorder_->errors[task->taskIdentifier()]);

        // Method texts cannot be written as a header, so the additional-header check is skipped
        // for them.
        if (text.place == Place::Method) continue;
        auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
        auto [name, value] = header(text);
        configuration->setHTTPAdditionalHeaders({{name, value}});
        auto recorder = std::make_shared<Recorder>();
        // A separate session and recorder per text limit the headers to this pass; the session is
        // not in session_, so it is invalidated here.
        auto configured = NSURLSession::sessionWithConfiguration(configuration, recorder, nullptr);
        auto configuredTask = configured->dataTaskWithRequest(requestFor(server.url("/h")));
        configuredTask->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        expectRefusal(recorder->errors[configuredTask->taskIdentifier()]);
        configured->invalidateAndCancel();
        EXPECT_TRUE(recorder->waitFor([&] { return recorder->invalid; }));
    }
    // No connection and no request: every refusal happened before anything was sent.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace

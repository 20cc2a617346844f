// The script clock's one rule over a transfer the loopback server paces: however a wait is split,
// the clock runs with the transfer's real time from its start, the transfer's end is dated at its
// real end, and a wait is its seconds in all. Real time only bounds the clock from below (the
// server's pacing) and from above (the real time the test saw pass), whatever the machine's speed.

#include "platform/device/Driver.h"
#include "platform/dispatch/dispatch.h"
#include "platform/graphics/CGImageEncoding.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/media/SampleMedia.h"
#include "platform/net/URLTransfer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/NSURLSessionConfiguration.h"
#include "platform/dispatch/NSOperationQueue.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace {
// The server sends the body over this long, so the transfer cannot end sooner on any machine.
constexpr double kPacedSeconds = 1.0;
constexpr int kPacedPieces = 10;
constexpr double kExactClock = 1e-6;

double realSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class DriverTransferTimeTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UIApplication::sharedApplication()->reset();
        server_.route("/paced", [](LoopbackExchange& exchange) {
            const std::string piece(1000, 'v');
            if (!exchange.sendHead(200, {{"Content-Length", std::to_string(piece.size() * kPacedPieces)}})) return;
            for (int i = 0; i < kPacedPieces; ++i) {
                // The pacing is the server's: the body's last byte leaves kPacedSeconds after the head.
                std::this_thread::sleep_for(std::chrono::duration<double>(kPacedSeconds / kPacedPieces));
                if (!exchange.send(piece)) return;
            }
        });
        // An answer that comes only after kPacedSeconds (a slow version service).
        server_.route("/late", [](LoopbackExchange& exchange) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kPacedSeconds));
            exchange.sendHead(200, {{"Content-Length", "2"}});
            exchange.send("ok");
        });
        // The same, but a part nobody asked for: the client refuses it on its head.
        server_.route("/late-unasked", [](LoopbackExchange& exchange) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kPacedSeconds));
            exchange.sendHead(206, {{"Content-Range", "bytes 0-1/10"}, {"Content-Length", "2"}});
            exchange.send("ok");
        });
        server_.route("/quick", [](LoopbackExchange& exchange) {
            exchange.sendHead(200, {{"Content-Length", "2"}});
            exchange.send("ok");
        });
        clock_ = std::make_unique<ManualClock>(1400000000);
        // Fingers need a window to work on.
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        window_->setRootViewController(std::make_shared<UIViewController>());
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        clock_.reset();
        server_.stop();
        UIApplication::sharedApplication()->reset();
        DeviceTest::TearDown();
    }

    // The clients whose answers are dated: each records the clock as it hears its answer, on the
    // thread it hears it on (kept alive by the fetch too).
    enum class Client {
        MainQueueConnection,    // a connection answering on the main queue
        WorkerToMainQueue,      // a worker blocked on the answer, handing it to the main queue
        WorkerReadingTheClock,  // a worker blocked on the answer that logs it at once (the update check)
        SessionQueue,           // a session's delegate on the session's own queue
    };
    using EndedAt = std::shared_ptr<std::atomic<double>>;

    // The session delegate that records its task's end on the session's queue.
    struct RecordingDelegate : NSURLSessionDelegate {
        explicit RecordingDelegate(EndedAt endedAt) : endedAt(std::move(endedAt)) {}
        void URLSessionTaskDidCompleteWithError(const NSURLSessionPtr& session, const NSURLSessionTaskPtr&, const NSErrorPtr&) override {
            *endedAt = PlatformClock::monotonic();
            session->finishTasksAndInvalidate();
        }
        EndedAt endedAt;
    };

    void startFetch(const std::string& path, Client client, const EndedAt& endedAt) {
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(server_.url(path)));
        *endedAt = -1;
        auto record = [endedAt] { *endedAt = PlatformClock::monotonic(); };
        switch (client) {
        case Client::MainQueueConnection:
            NSURLConnection::sendAsynchronousRequest(request, NSOperationQueue::mainQueue(),
                                                     [record](const NSURLResponsePtr&, const NSDataPtr&, const NSErrorPtr&) { record(); });
            return;
        case Client::WorkerToMainQueue:
        case Client::WorkerReadingTheClock:
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [request, record, client] {
                NSURLResponsePtr response;
                NSErrorPtr error;
                NSURLConnection::sendSynchronousRequest(request, &response, &error);
                if (client == Client::WorkerReadingTheClock) record();
                else dispatch_async(dispatch_get_main_queue(), record);
            });
            return;
        case Client::SessionQueue: {
            auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(),
                                                                  std::make_shared<RecordingDelegate>(endedAt), nullptr);
            session->dataTaskWithRequest(request)->resume();
            return;
        }
        }
    }
    // Each kind of client over a transfer that ends at least kPacedSeconds after it begins; with
    // `refused`, also a late answer the client refuses on its head.
    struct KindOfClient {
        const char* name;
        std::string path;
        Client client;
    };
    static std::vector<KindOfClient> kindsOfClient(bool refused) {
        std::vector<KindOfClient> kinds = {
            {"paced body, main queue", "/paced", Client::MainQueueConnection},
            {"late answer, worker waiting, then the main queue", "/late", Client::WorkerToMainQueue},
            {"late answer, worker waiting and reading the clock", "/late", Client::WorkerReadingTheClock},
            {"late answer, a session's own queue", "/late", Client::SessionQueue},
        };
        if (refused) kinds.push_back({"late refused answer, worker waiting and reading the clock", "/late-unasked", Client::WorkerReadingTheClock});
        return kinds;
    }
    void addFetchCommand(const std::string& name, const std::string& path, Client client, EndedAt endedAt) {
        Driver::addHostCommand(name, "", "", [=, this](Driver&, const std::string&, UIScreenReply&) {
            startFetch(path, client, endedAt);
            return true;
        });
    }

    LoopbackHTTPServer server_;
    Driver driver_;
    std::shared_ptr<UIWindow> window_;
    std::unique_ptr<ManualClock> clock_;
};
} // namespace

// One table of splits of the time before the transfer's end (waits, and gestures, whose frames
// let time pass as waits do) over each kind of client: a paced body read by the main queue's
// connection, and a late answer heard by a worker, by the main queue after it, and by a session's
// own queue, or refused on its head; whichever thread hears the end reads the clock no earlier
// than the answer came. The commands before the transfer's end move the clock by their seconds
// and take at least as much real time; none of them sees the end (a gesture does not wait for
// the transfer); the long wait after sees it, dated at least the pacing after the start and no
// later than the real time that passed; every split ends the clock at the commands' sum.
TEST_F(DriverTransferTimeTest, EverySplitOfAWaitFollowsTheTransfersRealTime) {
    const auto clients = kindsOfClient(true);
    constexpr double kFrame = 1.0 / 60;
    struct Step {
        std::string command;
        double seconds;  // what it moves the clock by
    };
    const struct {
        const char* name;
        std::vector<Step> before;  // commands that end before the transfer can
    } splits[] = {
        {"one wait", {}},
        {"waits of 0.1", std::vector<Step>(8, {"wait 0.1", 0.1})},
        {"waits of 0.25", std::vector<Step>(3, {"wait 0.25", 0.25})},
        {"a wait shorter than the transfer", {{"wait 0.5", 0.5}}},
        // A drag of N steps is a frame down, N moves and a frame up; a hold is its seconds
        // between a frame down and one up; a twist of 90 degrees is 18 moves.
        {"drags", {{"drag 100,100 100,300 1", 3 * kFrame}, {"drag 100,300 100,100 20", 22 * kFrame}}},
        {"a hold, then a wait", {{"hold 100,100 0.3", 0.3 + 2 * kFrame}, {"wait 0.2", 0.2}}},
        {"a twist", {{"twist 160,284 90", 20 * kFrame}}},
        // Work that takes real time but lets no time pass (screenshots) while the answer comes.
        {"long work between waits", {{"wait 0.2", 0.2}, {"work", 0}, {"wait 0.1", 0.1}}},
        {"long work before any wait", {{"work", 0}, {"wait 0.1", 0.1}}},
    };
    Driver::addHostCommand("work", "", "", [](Driver&, const std::string&, UIScreenReply&) {
        // Busy, not asleep: a thread that sleeps is waiting.
        const auto start = std::chrono::steady_clock::now();
        while (realSecondsSince(start) < kPacedSeconds * 1.5) {
        }
        return true;
    });
    constexpr double kLongWait = 3;
    int command = 0;
    for (const auto& client : clients) {
        for (const auto& split : splits) {
            SCOPED_TRACE(std::string(client.name) + ", " + split.name);
            auto endedAt = std::make_shared<std::atomic<double>>(-1);
            const std::string name = "fetch" + std::to_string(command++);
            addFetchCommand(name, client.path, client.client, endedAt);
            const double start = PlatformClock::monotonic();
            const auto realStart = std::chrono::steady_clock::now();
            EXPECT_EQ(driver_.execute(name), "");
            double passed = 0;
            for (const auto& step : split.before) {
                EXPECT_EQ(driver_.execute(step.command), "") << step.command;
                passed += step.seconds;
                EXPECT_NEAR(PlatformClock::monotonic() - start, passed, kExactClock) << step.command;
                EXPECT_EQ(endedAt->load(), -1) << "the end was seen " << passed << " s into a transfer of " << kPacedSeconds << " s";
            }
            EXPECT_GE(realSecondsSince(realStart), passed) << "the clock ran ahead of real time over the transfer";
            EXPECT_EQ(driver_.execute("wait " + std::to_string(kLongWait)), "");
            const double real = realSecondsSince(realStart);
            EXPECT_NEAR(PlatformClock::monotonic() - start, passed + kLongWait, kExactClock);
            ASSERT_GE(endedAt->load(), 0) << "the wait did not see the transfer end";
            EXPECT_GE(endedAt->load() - start, kPacedSeconds) << "the end was dated before the server could send it";
            EXPECT_LE(endedAt->load() - start, real) << "the end was dated after the real time that passed";
        }
    }
}

// A transfer begun while the main thread is blocked (the clock following real time) counts from
// where the clock stood as it began, not from the first look after the block: its end is dated
// when it came, for every kind of client.
TEST_F(DriverTransferTimeTest, ATransferBegunWhileTheMainThreadIsBlockedIsDatedWhenItsAnswerCame) {
    const auto clients = kindsOfClient(false);
    // The main thread waits out this time-out on a semaphore nobody signals; the transfer begins
    // on a worker kBeginsAt into it.
    constexpr double kBlockSeconds = 1.5;
    constexpr double kBeginsAt = 0.5;
    int command = 0;
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        auto endedAt = std::make_shared<std::atomic<double>>(-1);
        auto begunAt = std::make_shared<std::atomic<double>>(-1);
        const std::string name = "blockedfetch" + std::to_string(command++);
        Driver::addHostCommand(name, "", "", [=, this](Driver&, const std::string&, UIScreenReply&) {
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(kBeginsAt * NSEC_PER_SEC)),
                           dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [=, this] {
                               *begunAt = PlatformClock::monotonic();
                               startFetch(client.path, client.client, endedAt);
                           });
            auto semaphore = dispatch_semaphore_create(0);
            dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(kBlockSeconds * NSEC_PER_SEC)));
            return true;
        });
        const double start = PlatformClock::monotonic();
        const auto realStart = std::chrono::steady_clock::now();
        EXPECT_EQ(driver_.execute(name), "");
        EXPECT_NEAR(PlatformClock::monotonic() - start, kBlockSeconds, kExactClock);
        EXPECT_EQ(driver_.execute("wait 3"), "");
        const double real = realSecondsSince(realStart);
        ASSERT_GE(endedAt->load(), 0) << "the wait did not see the transfer end";
        // The worker runs as the clock, following real time, passes its due time; an answer that
        // comes as the block ends, before the clock's first look at the transfer, may be heard
        // where the clock stood at the block's time-out, a few milliseconds before it came.
        constexpr double kWakeSeconds = 0.02;
        // Within the clock's exactness: a dispatch time is counted in nanoseconds from a reading in seconds.
        EXPECT_GE(begunAt->load() - start, kBeginsAt - kExactClock);
        EXPECT_GE(endedAt->load() - begunAt->load(), kPacedSeconds - kWakeSeconds) << "the end was dated before the server could send it";
        EXPECT_LE(endedAt->load() - start, real) << "the end was dated after the real time that passed";
    }
}

// settle runs while a transfer is in flight or about to begin: one a timer starts half a second
// on is run and ended, the clock standing where it ended; with nothing in flight or due soon it
// leaves the clock where it stands.
TEST_F(DriverTransferTimeTest, SettleRunsATransferAboutToBeginToItsEnd) {
    auto endedAt = std::make_shared<std::atomic<double>>(-1);
    Driver::addHostCommand("fetch-soon", "", "", [this, endedAt](Driver&, const std::string&, UIScreenReply&) {
        NSRunLoop::mainRunLoop()->performAfterDelay(0.5, [this, endedAt] { startFetch("/paced", Client::MainQueueConnection, endedAt); });
        return true;
    });
    const double start = PlatformClock::monotonic();
    EXPECT_EQ(driver_.execute("settle"), "");
    EXPECT_EQ(PlatformClock::monotonic(), start) << "settle moved the clock with nothing in flight";
    EXPECT_EQ(driver_.execute("fetch-soon"), "");
    EXPECT_EQ(driver_.execute("settle 10"), "");
    ASSERT_GE(endedAt->load(), 0) << "settle ended before the transfer";
    EXPECT_GE(endedAt->load() - start, 0.5 + kPacedSeconds);
    EXPECT_NEAR(PlatformClock::monotonic(), endedAt->load(), 0.05) << "settle left the clock away from the transfer's end";
}

// Only the main thread moves the script clock, so the main thread waiting for an answer while the
// clock follows a transfer must still get it: by a synchronous request (its answer is not held) or
// any other way (a hold ends after its real-time bound). A wait after sees the followed transfer's
// end as before.
TEST_F(DriverTransferTimeTest, TheMainThreadWaitingForAnAnswerWhileTheClockFollowsATransferGetsIt) {
    const struct {
        const char* name;
        bool synchronousRequest;  // else a request answered on a queue, which the main thread waits for
    } waits[] = {
        {"a synchronous request on the main thread", true},
        {"the main thread waiting for a queue's answer", false},
    };
    int command = 0;
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.name);
        auto endedAt = std::make_shared<std::atomic<double>>(-1);
        const std::string fetch = "paced" + std::to_string(command);
        const std::string ask = "ask" + std::to_string(command++);
        addFetchCommand(fetch, "/paced", Client::MainQueueConnection, endedAt);
        bool answered = false;
        Driver::addHostCommand(ask, "", "", [this, &wait, &answered](Driver&, const std::string&, UIScreenReply&) {
            auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(server_.url("/quick")));
            if (wait.synchronousRequest) {
                answered = NSURLConnection::sendSynchronousRequest(request, nullptr, nullptr) != nullptr;
                return true;
            }
            struct Answer {
                std::mutex mutex;
                std::condition_variable came;
                bool data = false;
                bool done = false;
            };
            auto answer = std::make_shared<Answer>();
            NSURLConnection::sendAsynchronousRequest(request, std::make_shared<NSOperationQueue>(),
                                                     [answer](const NSURLResponsePtr&, const NSDataPtr& data, const NSErrorPtr&) {
                                                         std::lock_guard guard(answer->mutex);
                                                         answer->data = data != nullptr;
                                                         answer->done = true;
                                                         answer->came.notify_all();
                                                     });
            // Bounded only so that a broken build fails rather than hangs.
            std::unique_lock lock(answer->mutex);
            answer->came.wait_for(lock, std::chrono::seconds(60), [&] { return answer->done; });
            answered = answer->data;
            return true;
        });
        const double start = PlatformClock::monotonic();
        EXPECT_EQ(driver_.execute(fetch), "");
        EXPECT_EQ(driver_.execute("wait 0.5"), "");
        EXPECT_EQ(driver_.execute(ask), "");
        EXPECT_TRUE(answered) << "the main thread did not get its answer";
        EXPECT_EQ(driver_.execute("wait 3"), "");
        ASSERT_GE(endedAt->load(), 0) << "the wait did not see the followed transfer end";
        EXPECT_GE(endedAt->load() - start, kPacedSeconds);
    }
}

// Work that waits on no transfer finishes within the command that started it while transfers
// run on (a worker blocked on a request the server never answers, a connection answering on the
// main queue): the command ends once no task of the pool computes, so the same commands show the
// same screen on every run. One table of ways work travels between the pool and the main queue,
// each run many times in one process.
TEST_F(DriverTransferTimeTest, WorkThatWaitsOnNoTransferEndsWithinItsCommandWhileTransfersRunOn) {
    // Silent for as long as the test runs, however slowly (a silent exchange alone ends after the
    // test server's bound on a step); stopping the server ends it at once.
    server_.route("/never", [](LoopbackExchange& exchange) {
        for (int bound = 0; bound < 30; ++bound) exchange.waitForClientClose();
    });
    auto neverAnswered = std::make_shared<std::atomic<double>>(-1);
    addFetchCommand("fetch-blocked", "/never", Client::WorkerToMainQueue, neverAnswered);
    addFetchCommand("fetch-main", "/never", Client::MainQueueConnection, neverAnswered);
    ASSERT_EQ(driver_.execute("fetch-blocked"), "");
    ASSERT_EQ(driver_.execute("fetch-main"), "");
    ASSERT_TRUE(runMainUntil([] { return URLTransfer::inFlightCount() == 2; }));

    // Real work: a photo-sized picture drawn and encoded, as a camera's capture does.
    auto compute = [] { return !CGImageEncoding::jpegData(*SampleMedia::picture(1632, 1224, "work"), 0.9).empty(); };
    using Done = std::function<void()>;
    const struct {
        const char* name;
        std::function<void(Done)> start;  // calls the Done on the main thread when the work has ended
    } works[] = {
        {"a still capture, its photo handed to the main queue",
         [](Done done) {
             auto session = std::make_shared<AVCaptureSession>();
             session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), nullptr));
             auto output = std::make_shared<AVCaptureStillImageOutput>();
             session->addOutput(output);
             session->startRunning();
             output->captureStillImageAsynchronouslyFromConnection(output->connections().at(0), [session, done](const CMSampleBufferRef& buffer, const NSErrorPtr&) {
                 const bool taken = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(buffer) != nullptr;
                 dispatch_async(dispatch_get_main_queue(), [done, taken] { if (taken) done(); });
             });
         }},
        {"a serial queue's block, then the main queue",
         [compute](Done done) {
             static dispatch_queue_t queue = dispatch_queue_create("work.serial");
             dispatch_async(queue, [compute, done] {
                 if (compute()) dispatch_async(dispatch_get_main_queue(), done);
             });
         }},
        {"an operation queue's operation, then the main queue",
         [compute](Done done) {
             static auto queue = std::make_shared<NSOperationQueue>();
             queue->addOperationWithBlock([compute, done] {
                 if (compute()) NSOperationQueue::mainQueue()->addOperationWithBlock(done);
             });
         }},
        {"a worker waiting for a serial queue's block, then the main queue",
         [compute](Done done) {
             static dispatch_queue_t queue = dispatch_queue_create("work.waited");
             dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [compute, done] {
                 bool computed = false;
                 dispatch_sync(queue, [&] { computed = compute(); });
                 if (computed) dispatch_async(dispatch_get_main_queue(), done);
             });
         }},
        {"the pool and the main queue in turn",
         [compute](Done done) {
             auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
             dispatch_async(global, [compute, done, global] {
                 compute();
                 dispatch_async(dispatch_get_main_queue(), [compute, done, global] {
                     dispatch_async(global, [compute, done] {
                         if (compute()) dispatch_async(dispatch_get_main_queue(), done);
                     });
                 });
             });
         }},
        {"a group of blocks notifying the main queue",
         [compute](Done done) {
             auto group = dispatch_group_create();
             for (int i = 0; i < 2; ++i) dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [compute] { compute(); });
             dispatch_group_notify(group, dispatch_get_main_queue(), done);
         }},
    };
    constexpr int kRuns = 8;
    std::function<void()> current;
    Driver::addHostCommand("work", "", "", [&current](Driver&, const std::string&, UIScreenReply&) {
        current();
        return true;
    });
    for (const auto& work : works) {
        SCOPED_TRACE(work.name);
        for (int run = 0; run < kRuns; ++run) {
            bool ended = false;
            current = [&work, &ended] { work.start([&ended] { ended = true; }); };
            const double clock = PlatformClock::monotonic();
            EXPECT_EQ(driver_.execute("work"), "");
            EXPECT_TRUE(ended) << "run " << run << ": the command ended before its work";
            EXPECT_EQ(PlatformClock::monotonic(), clock) << "work that is not a transfer moved the clock";
        }
    }
    EXPECT_EQ(URLTransfer::inFlightCount(), 2) << "the transfers did not run on";
    EXPECT_EQ(neverAnswered->load(), -1);
}

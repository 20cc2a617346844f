// Under a script, time passes while the main thread is blocked waiting, as on a device: every way
// the main thread can wait for an answer, against a loopback server that never answers, ends by
// its time-out at that time on the clock; against one that answers late, it ends with the answer,
// dated when it came; a wait that ends at once costs the clock nothing. Real time bounds the clock
// from above only (the clock never runs ahead of it), whatever the machine's speed.

#include "platform/device/Driver.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/dispatch/NSOperationQueue.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/NSCondition.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLConnectionDelegate.h"
#include "platform/net/NSURLRequest.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// Every wait's time-out, and when the late server answers.
constexpr double kTimeout = 1.0;
constexpr double kLate = 0.4;
// How far past its time a wait may end: the thread the time-out wakes takes its turn.
constexpr double kEndSlack = 0.5;
// A request that outlives the waits whose own time-out ends them (it is cancelled after).
constexpr double kLongRequest = 30;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An asynchronous request whose end is told to `done` (true with an answer) on the run loop it is
// scheduled in; cancelled when it goes.
class AsyncRequest : public NSURLConnectionDataDelegate {
public:
    AsyncRequest(const std::string& url, double timeout, const std::shared_ptr<NSRunLoop>& loop, std::function<void(bool)> done)
        : done_(std::move(done)) {
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData, timeout);
        connection_ = std::make_shared<NSURLConnection>(request, std::shared_ptr<AsyncRequest>(this, [](AsyncRequest*) {}));
        connection_->scheduleInRunLoop(loop, NSDefaultRunLoopMode);
        connection_->start();
    }
    ~AsyncRequest() override { connection_->cancel(); }
    void connectionDidFinishLoading(const NSURLConnectionPtr&) override { done_(true); }
    void connectionDidFailWithError(const NSURLConnectionPtr&, const NSErrorPtr&) override { done_(false); }

private:
    std::function<void(bool)> done_;
    NSURLConnectionPtr connection_;
};

bool synchronousRequest(const std::string& url, double timeout) {
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData, timeout);
    return NSURLConnection::sendSynchronousRequest(request, nullptr, nullptr) != nullptr;
}

// The answer's flag, set on the loader's thread.
using Flag = std::shared_ptr<std::atomic<bool>>;
Flag flag() { return std::make_shared<std::atomic<bool>>(false); }

// Each way the main thread blocks until an answer comes or its time-out passes; true with the answer.
using Way = std::function<bool(const std::string& url)>;

const struct {
    const char* name;
    Way wait;
} kWays[] = {
    {"a synchronous request", [](const std::string& url) { return synchronousRequest(url, kTimeout); }},
    {"a semaphore with a time-out",
     [](const std::string& url) {
         auto answered = flag();
         auto semaphore = dispatch_semaphore_create(0);
         AsyncRequest request(url, kLongRequest, NSURLConnection::loaderRunLoop(), [=](bool ok) {
             *answered = ok;
             dispatch_semaphore_signal(semaphore);
         });
         const auto timeout = dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(kTimeout * NSEC_PER_SEC));
         return dispatch_semaphore_wait(semaphore, timeout) == 0 && *answered;
     }},
    {"a semaphore waited on for good, signalled at the request's end",
     [](const std::string& url) {
         auto answered = flag();
         auto semaphore = dispatch_semaphore_create(0);
         AsyncRequest request(url, kTimeout, NSURLConnection::loaderRunLoop(), [=](bool ok) {
             *answered = ok;
             dispatch_semaphore_signal(semaphore);
         });
         dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
         return answered->load();
     }},
    {"a group with a time-out",
     [](const std::string& url) {
         auto answered = flag();
         auto group = dispatch_group_create();
         dispatch_group_enter(group);
         AsyncRequest request(url, kLongRequest, NSURLConnection::loaderRunLoop(), [=](bool ok) {
             *answered = ok;
             dispatch_group_leave(group);
         });
         const auto timeout = dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(kTimeout * NSEC_PER_SEC));
         return dispatch_group_wait(group, timeout) == 0 && *answered;
     }},
    {"a condition with a date",
     [](const std::string& url) {
         auto condition = std::make_shared<NSCondition>();
         auto state = std::make_shared<std::pair<bool, bool>>(false, false);  // came, answered
         AsyncRequest request(url, kLongRequest, NSURLConnection::loaderRunLoop(), [=](bool ok) {
             condition->lock();
             *state = {true, ok};
             condition->signal();
             condition->unlock();
         });
         auto limit = NSDate::dateWithTimeIntervalSinceNow(kTimeout);
         condition->lock();
         while (!state->first && condition->waitUntilDate(limit)) {
         }
         const bool answered = state->second;
         condition->unlock();
         return answered;
     }},
    {"a condition waited on for good, signalled at the request's end",
     [](const std::string& url) {
         auto condition = std::make_shared<NSCondition>();
         auto state = std::make_shared<std::pair<bool, bool>>(false, false);
         AsyncRequest request(url, kTimeout, NSURLConnection::loaderRunLoop(), [=](bool ok) {
             condition->lock();
             *state = {true, ok};
             condition->signal();
             condition->unlock();
         });
         condition->lock();
         while (!state->first) condition->wait();
         const bool answered = state->second;
         condition->unlock();
         return answered;
     }},
    {"a synchronous dispatch behind a queue's synchronous request",
     [](const std::string& url) {
         auto queue = dispatch_queue_create("blocked.wait", DISPATCH_QUEUE_SERIAL);
         auto answered = flag();
         dispatch_async(queue, [=] { *answered = synchronousRequest(url, kTimeout); });
         dispatch_sync(queue, [] {});
         return answered->load();
     }},
    {"an operation waited for",
     [](const std::string& url) {
         auto queue = std::make_shared<NSOperationQueue>();
         auto answered = flag();
         auto operation = NSBlockOperation::blockOperationWithBlock([=] { *answered = synchronousRequest(url, kTimeout); });
         queue->addOperation(operation);
         operation->waitUntilFinished();
         return answered->load();
     }},
    {"a queue's operations waited for",
     [](const std::string& url) {
         auto queue = std::make_shared<NSOperationQueue>();
         auto answered = flag();
         queue->addOperationWithBlock([=] { *answered = synchronousRequest(url, kTimeout); });
         queue->waitUntilAllOperationsAreFinished();
         return answered->load();
     }},
    {"a perform on another thread, waited for",
     [](const std::string& url) {
         static auto thread = NSThread::startServiceThread("blocked.wait");
         bool answered = false;
         thread->performBlock([&] { answered = synchronousRequest(url, kTimeout); }, true);
         return answered;
     }},
    {"the main run loop run until a date for an answer",
     [](const std::string& url) {
         auto state = std::make_shared<std::pair<bool, bool>>(false, false);
         AsyncRequest request(url, kLongRequest, NSRunLoop::mainRunLoop(), [=](bool ok) { *state = {true, ok}; });
         auto limit = NSDate::dateWithTimeIntervalSinceNow(kTimeout);
         while (!state->first && limit->timeIntervalSinceNow() > 0)
             NSRunLoop::mainRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, limit);
         return state->second;
     }},
    {"the main run loop run for good for an answer",
     [](const std::string& url) {
         auto state = std::make_shared<std::pair<bool, bool>>(false, false);
         AsyncRequest request(url, kTimeout, NSRunLoop::mainRunLoop(), [=](bool ok) { *state = {true, ok}; });
         while (!state->first) NSRunLoop::mainRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::distantFuture());
         return state->second;
     }},
};

class DriverBlockedWaitTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UIApplication::sharedApplication()->reset();
        server_.route("/never", LoopbackHTTPServer::silent());
        server_.route("/late", [](LoopbackExchange& exchange) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kLate));
            exchange.sendHead(200, {{"Content-Length", "2"}});
            exchange.send("ok");
        });
        server_.route("/quick", LoopbackHTTPServer::fixed(200, {}, "ok"));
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

    LoopbackHTTPServer server_;
    Driver driver_;
    std::unique_ptr<ManualClock> clock_;
    std::shared_ptr<UIWindow> window_;
};
} // namespace

TEST_F(DriverBlockedWaitTest, EveryWayTheMainThreadWaitsEndsAtItsTimeOutOrWhenTheAnswerCame) {
    const struct {
        const char* name;
        std::string path;
        bool answered;
        double endsAt;  // on the clock, from the wait's start (-1: at once)
    } servers[] = {
        {"a server that never answers", "/never", false, kTimeout},
        {"a server that answers late", "/late", true, kLate},
        {"a server that answers at once", "/quick", true, -1},
    };
    for (const auto& way : kWays) {
        for (const auto& server : servers) {
            SCOPED_TRACE(std::string(way.name) + ", " + server.name);
            bool answered = !server.answered;
            double clockTaken = -1;
            double realTaken = -1;
            Driver::addHostCommand("block", "", "", [&](Driver&, const std::string&, UIScreenReply&) {
                const double start = PlatformClock::monotonic();
                const auto realStart = std::chrono::steady_clock::now();
                answered = way.wait(server_.url(server.path));
                clockTaken = PlatformClock::monotonic() - start;
                realTaken = secondsSince(realStart);
                return true;
            });
            EXPECT_EQ(driver_.execute("block"), "");
            EXPECT_EQ(answered, server.answered);
            EXPECT_LE(clockTaken, realTaken + 1e-3) << "the clock ran ahead of real time";
            if (server.endsAt < 0) {
                // A wait shorter than the grace costs nothing; only a slow machine takes longer.
                if (realTaken < PlatformClock::kBlockedWaitGraceSeconds) {
                    EXPECT_EQ(clockTaken, 0) << "a quick wait moved the clock";
                }
            } else {
                EXPECT_GE(clockTaken, server.endsAt - 1e-6) << "ended before its time on the clock";
                EXPECT_LE(clockTaken, server.endsAt + kEndSlack) << "ended long after its time on the clock";
            }
        }
    }
}

// A wait that is its own time-out (its deadline on the clock) ends exactly there, and the same
// wait outside a script's command leaves the clock where it stood: there time passes only as the
// test moves it.
TEST_F(DriverBlockedWaitTest, AWaitsDeadlineIsExactAndOnlyAScriptLetsTimePass) {
    for (bool underScript : {true, false}) {
        SCOPED_TRACE(underScript ? "under a script" : "outside a script");
        auto semaphore = dispatch_semaphore_create(0);
        long result = 0;
        double clockTaken = -1;
        auto block = [&] {
            const double start = PlatformClock::monotonic();
            if (underScript) {
                result = dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(0.3 * NSEC_PER_SEC)));
            } else {
                // Outside a script nothing but the signal ends the wait.
                std::thread signaller([semaphore] {
                    std::this_thread::sleep_for(std::chrono::duration<double>(0.3));
                    dispatch_semaphore_signal(semaphore);
                });
                result = dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(0.1 * NSEC_PER_SEC)));
                signaller.join();
            }
            clockTaken = PlatformClock::monotonic() - start;
        };
        if (underScript) {
            Driver::addHostCommand("block", "", "", [&](Driver&, const std::string&, UIScreenReply&) {
                block();
                return true;
            });
            EXPECT_EQ(driver_.execute("block"), "");
            EXPECT_NE(result, 0);
            EXPECT_NEAR(clockTaken, 0.3, 1e-6) << "the wait did not end at its deadline";
        } else {
            block();
            EXPECT_EQ(result, 0);
            EXPECT_EQ(clockTaken, 0) << "time passed outside a script";
        }
    }
}

// A step in which the main thread blocks past the step's end has spent that much of the steps
// after it: the waits, settles and expects that follow, looks at the screen between them, and
// the frames of the same gesture. However the same time is split, the clock ends where one step
// of it does. A command that acts between starts the count afresh.
TEST_F(DriverBlockedWaitTest, AWaitOverrunByABlockIsSpentOfTheWaitsAfterIt) {
    const struct {
        const char* name;
        std::vector<std::string> commands;
        double endsAt;  // on the clock, from the first command
    } splits[] = {
        {"one wait", {"wait 1"}, 1.0},
        {"five equal waits", {"wait 0.2", "wait 0.2", "wait 0.2", "wait 0.2", "wait 0.2"}, 1.0},
        {"uneven waits with looks between", {"wait 0.15", "screen", "wait 0.05", "screen", "wait 0.5", "wait 0.3"}, 1.0},
        {"a wait after a command that acts", {"wait 0.2", "background", "wait 0.2"}, 0.8},
        {"a settle, then a wait", {"settle 0.2", "wait 0.8"}, 1.0},
        {"waits with an expect met at once between", {"wait 0.2", "expect screen: 1", "wait 0.8"}, 1.0},
        // 59 moves between a frame down and one up.
        {"a drag's frames", {"drag 10,10 10,300 59"}, 61.0 / 60},
    };
    for (const auto& split : splits) {
        SCOPED_TRACE(split.name);
        // At 0.1 s the main thread waits out a half-second time-out on a semaphore nobody signals.
        auto semaphore = dispatch_semaphore_create(0);
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(0.1 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                       [semaphore] {
                           dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(0.5 * NSEC_PER_SEC)));
                       });
        const double start = PlatformClock::monotonic();
        for (const auto& command : split.commands) EXPECT_EQ(driver_.execute(command).rfind("error:", 0), std::string::npos) << command;
        EXPECT_NEAR(PlatformClock::monotonic() - start, split.endsAt, 1e-6);
        driver_.execute("foreground");
    }
}

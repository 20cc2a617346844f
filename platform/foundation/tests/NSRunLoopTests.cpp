/*
 * Checks NSRunLoop: which thread owns which loop, the order and thread of performBlock, waking a
 * sleeping loop from another thread, when run() returns, descriptor sources on pipes, and delayed
 * performs under a manual clock. Tests on mainRunLoop drive it from the test thread. The others
 * start a second loop through LoopThread, which keeps its loop alive with a port until the object
 * is destroyed, or through a thread of their own. The two sides meet through a mutex and condition
 * variable, a promise, or atomics. Pipe supplies a non-blocking pipe that every descriptor test
 * watches.
 */
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSPort.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// A run loop on a thread of its own, running until the object goes.
class LoopThread {
public:
    // The constructor blocks until the new thread has published its loop, so loop() never hands a
    // caller a null pointer.
    LoopThread() {
        thread_ = std::thread([this] {
            // currentRunLoop gives the loop of the calling thread, so it must be called inside the
            // new thread and not by the constructor.
            auto loop = NSRunLoop::currentRunLoop();
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // The loop is written under the mutex that the waiting constructor holds while it
                // checks its predicate, so the check sees the write.
                loop_ = loop;
            }
            ready_.notify_all();
            // Without the port, run() would return at once because nothing is scheduled. The port
            // keeps the worker inside run() until stop().
            loop->addPort(port_, NSDefaultRunLoopMode);
            loop->run();
        });
        // If stop() from the destructor comes before run() starts, it is not lost, as
        // StopEndsRunEvenWhenItComesFirst checks.
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return loop_ != nullptr; });
    }
    // stop() is sent from the owning thread, and join() then waits for run() to return and the
    // thread to end.
    ~LoopThread() {
        loop_->stop();
        thread_.join();
    }
    // loop_ is only written before the constructor returns, so reading it afterwards needs no
    // lock.
    const std::shared_ptr<NSRunLoop>& loop() const { return loop_; }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::shared_ptr<NSRunLoop> loop_;
    // Members are built in declaration order and thread_ comes last, so the mutex, condition
    // variable and port all exist before the thread body uses them.
    std::shared_ptr<NSPort> port_ = NSPort::port();
    std::thread thread_;
};

// Both ends are non-blocking, so a read on an empty pipe fails at once instead of blocking. The
// draining loop in SourcesThatDoNotKeepTheLoopRunningLetRunReturn stops on that failure.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
};
} // namespace

TEST(NSRunLoopTest, MainRunLoopBelongsToTheFirstThread) {
    EXPECT_TRUE(NSThread::isMainThread());
    EXPECT_EQ(NSRunLoop::currentRunLoop(), NSRunLoop::mainRunLoop());
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->isCurrent());
    std::shared_ptr<NSRunLoop> other;
    bool otherIsCurrent = false;
    // Each flag starts at the opposite of the value expected, so a thread that never wrote it
    // fails the test.
    bool mainIsCurrentThere = true;
    std::thread([&] {
        other = NSRunLoop::currentRunLoop();
        otherIsCurrent = other->isCurrent();
        mainIsCurrentThere = NSRunLoop::mainRunLoop()->isCurrent();
    }).join();
    EXPECT_NE(other, NSRunLoop::mainRunLoop());
    EXPECT_TRUE(otherIsCurrent);
    EXPECT_FALSE(mainIsCurrentThere);
}

// Four threads each post 0 to 499, giving 2000 blocks. Blocks from different threads may
// interleave, but each thread's own numbers must arrive in the order they were posted.
TEST(NSRunLoopTest, PerformsFromSeveralThreadsRunInFifoOrderPerThread) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    auto loop = NSRunLoop::mainRunLoop();
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) loop->performBlock([&seen, t, i] { seen[t].push_back(i); });
        });
    }
    // Every poster is joined first, so all 2000 blocks are queued before the main loop drains them
    // on this thread.
    for (auto& p : posters) p.join();
    drainMain();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(NSRunLoopTest, PerformsRunInTheOrderTheyWereQueuedAndOnTheLoopThread) {
    std::vector<int> order;
    auto loop = NSRunLoop::mainRunLoop();
    loop->performBlock([&] {
        order.push_back(1);
        // A block queued from inside a running block goes behind those already queued. Block 2 was
        // queued before this one, so the order is 1, 2, 3.
        loop->performBlock([&] { order.push_back(3); });
    });
    loop->performBlock([&] { order.push_back(2); });
    drainMain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(NSRunLoopTest, PerformFromAnotherThreadWakesABlockedLoop) {
    LoopThread worker;
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    bool onLoopThread = false;
    // The worker is asleep with only its port scheduled, so this perform must wake it from the
    // main thread.
    worker.loop()->performBlock([&] {
        std::lock_guard<std::mutex> guard(mutex);
        ran = true;
        // isCurrent is read inside the block, so it is true only if the block ran on the worker's
        // thread.
        onLoopThread = worker.loop()->isCurrent();
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    // The ten-second bound turns a loop that never wakes into a failure instead of a hung test.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    EXPECT_TRUE(onLoopThread);
}

TEST(NSRunLoopTest, StopEndsRunEvenWhenItComesFirst) {
    auto loop = NSRunLoop::mainRunLoop();
    loop->stop();
    loop->run(); // returns at once: the stop is not lost
    int ran = 0;
    loop->performBlock([&] {
        ++ran;
        loop->stop();
    });
    // This run only ends because of the stop() inside the block. ran == 1 shows the block was
    // served exactly once before run() returned.
    loop->run();
    EXPECT_EQ(ran, 1);
}

// A worker stays in run() while its port is added and leaves once it is removed, whether from
// inside the loop or from another thread; with nothing scheduled, run() returns at once.
TEST(NSRunLoopTest, RunReturnsOnceNothingIsScheduled) {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<NSRunLoop> loop;
    auto port = NSPort::port();
    bool returned = false;
    int performed = 0;
    std::thread worker([&] {
        auto own = NSRunLoop::currentRunLoop();
        own->run(); // nothing yet: returns at once
        own->addPort(port, NSDefaultRunLoopMode);
        // This perform is queued before the loop is published, so it comes ahead of the main
        // thread's perform below. FIFO order then makes performed equal 1 when that block runs.
        own->performBlock([&] { ++performed; });
        {
            std::lock_guard<std::mutex> guard(mutex);
            loop = own;
        }
        changed.notify_all();
        // The port is scheduled, so run() stays in until the main thread removes it.
        own->run();
        std::lock_guard<std::mutex> guard(mutex);
        returned = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return loop != nullptr; });
    }
    // Still inside the loop: a perform reaches it after the first one ran.
    std::promise<int> seen;
    loop->performBlock([&] { seen.set_value(performed); });
    // get() blocks until the worker has run the block, which proves the worker is still inside
    // run().
    EXPECT_EQ(seen.get_future().get(), 1);
    // The port is removed from another thread, and run() must notice and return with nothing left
    // to keep it.
    loop->removePort(port, NSDefaultRunLoopMode);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; }));
    }
    worker.join();
}

TEST(NSRunLoopTest, PortRemovedFromInsideTheLoopEndsRunAfterThatPass) {
    auto loop = NSRunLoop::mainRunLoop();
    auto port = NSPort::port();
    loop->addPort(port, NSDefaultRunLoopMode);
    // The port counts once, so the single remove below leaves nothing scheduled.
    loop->addPort(port, NSDefaultRunLoopMode); // counts once
    int after = 0;
    loop->performBlock([&] {
        loop->removePort(port, NSDefaultRunLoopMode);
        loop->performBlock([&] { ++after; }); // still scheduled: run() serves it before it returns
    });
    loop->run();
    EXPECT_EQ(after, 1);
}

// Descriptors that do not keep the loop running (idle sockets) are served only while something
// else does.
TEST(NSRunLoopTest, SourcesThatDoNotKeepTheLoopRunningLetRunReturn) {
    Pipe pipe;
    auto loop = NSRunLoop::mainRunLoop();
    int reads = 0;
    // The last argument false marks the descriptor as one that does not keep run() going by
    // itself.
    auto source = loop->addFileDescriptor(pipe.read, NSRunLoop::Readable, [&](int fd, int) {
        char byte;
        while (::read(fd, &byte, 1) == 1) ++reads;
    }, false);
    // Only the non-keeping descriptor is scheduled, so run() returns at once without serving it.
    loop->run();
    EXPECT_EQ(reads, 0);
    auto port = NSPort::port();
    // The port keeps the loop running, so the descriptor is now served and the written byte is
    // read.
    loop->addPort(port, NSDefaultRunLoopMode);
    ASSERT_EQ(::write(pipe.write, "x", 1), 1);
    EXPECT_TRUE(runMainUntil([&] { return reads == 1; }));
    loop->removePort(port, NSDefaultRunLoopMode);
    // With the port gone, this run() returns at once and reads stays 1.
    loop->run();
    EXPECT_EQ(reads, 1);
    loop->removeFileDescriptor(source);
}

TEST(NSRunLoopTest, RunOnceWithNothingToDoReturnsFalse) {
    // A zero timeout does not wait. With nothing served, both calls return false, which these
    // tests use to mean no pass did any work.
    EXPECT_FALSE(NSRunLoop::mainRunLoop()->runOnce(0));
    EXPECT_FALSE(NSRunLoop::mainRunLoop()->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::date()));
}

TEST(NSRunLoopTest, FileDescriptorSourceReportsReadableAndCanBeRemoved) {
    Pipe pipe;
    auto loop = NSRunLoop::mainRunLoop();
    std::string received;
    int calls = 0;
    auto source = loop->addFileDescriptor(pipe.read, NSRunLoop::Readable, [&](int fd, int events) {
        ++calls;
        EXPECT_EQ(events, NSRunLoop::Readable);
        char buffer[16];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    });
    // The test treats 0 as no source, so an id must be nonzero.
    ASSERT_NE(source, 0u);
    // Nothing is written yet, so the pass finds nothing ready.
    EXPECT_FALSE(loop->runOnce(0));
    ASSERT_EQ(::write(pipe.write, "abc", 3), 3);
    // The three bytes fit the 16-byte buffer, so they arrive in one callback and calls stays 1.
    EXPECT_TRUE(runMainUntil([&] { return received == "abc"; }));
    EXPECT_EQ(calls, 1);

    loop->removeFileDescriptor(source);
    ASSERT_EQ(::write(pipe.write, "d", 1), 1);
    // After removal the byte "d" stays unread in the pipe, and the pass reports nothing.
    EXPECT_FALSE(loop->runOnce(0));
    EXPECT_EQ(received, "abc");
}

TEST(NSRunLoopTest, FileDescriptorSourceUpdatesItsEvents) {
    Pipe pipe;
    auto loop = NSRunLoop::mainRunLoop();
    std::vector<int> events;
    // An empty mask means the source waits for nothing. An empty pipe's write end is always
    // writable, so only the mask keeps it quiet.
    auto source = loop->addFileDescriptor(pipe.write, 0, [&](int, int ready) { events.push_back(ready); });
    EXPECT_FALSE(loop->runOnce(0));
    loop->updateFileDescriptor(source, NSRunLoop::Writable);
    // Once Writable is asked for, the empty pipe has room and the callback gets exactly that
    // event.
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(events, (std::vector<int>{NSRunLoop::Writable}));
    loop->updateFileDescriptor(source, 0);
    EXPECT_FALSE(loop->runOnce(0));
    loop->removeFileDescriptor(source);
}

TEST(NSRunLoopTest, FileDescriptorAddedFromAnotherThreadIsServedOnTheLoopThread) {
    LoopThread worker;
    Pipe pipe;
    // Both flags are written on the worker thread and read on the main thread, hence atomics.
    std::atomic<bool> onLoopThread{false};
    std::atomic<bool> ran{false};
    worker.loop()->addFileDescriptor(pipe.read, NSRunLoop::Readable, [&](int fd, int) {
        char c;
        [[maybe_unused]] ssize_t n = ::read(fd, &c, 1);
        onLoopThread = worker.loop()->isCurrent();
        ran = true;
        // The main thread may be asleep in runMainUntil. Waking its loop lets it check ran again
        // instead of sleeping on.
        NSRunLoop::mainRunLoop()->wakeUp();
    });
    ASSERT_EQ(::write(pipe.write, "x", 1), 1);
    EXPECT_TRUE(runMainUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onLoopThread);
}

TEST(NSRunLoopTest, PerformAfterDelayRunsOnceWhenDueAndCanBeCancelled) {
    ManualClock clock;
    auto loop = NSRunLoop::mainRunLoop();
    int ran = 0;
    int cancelledRan = 0;
    // Under the manual clock the test expects advance() to run performs that fall due.
    loop->performAfterDelay(1.0, [&] { ++ran; });
    auto cancelled = loop->performAfterDelay(1.0, [&] { ++cancelledRan; });
    cancelled->invalidate();
    clock.advance(0.5);
    EXPECT_EQ(ran, 0);
    // The second half-second brings the clock to exactly 1.0, which is the due time, so the
    // perform runs once. The later ten seconds must not repeat it.
    clock.advance(0.5);
    EXPECT_EQ(ran, 1);
    clock.advance(10);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
}

TEST(NSRunLoopTest, RunUntilDateUnderManualClockEndsWhenTheClockPassesTheDate) {
    ManualClock clock;
    auto loop = NSRunLoop::mainRunLoop();
    auto limit = NSDate::dateWithTimeIntervalSinceNow(5);
    // The clock is advanced from another thread while this thread sleeps in runUntilDate, so the
    // step must wake the sleeping loop.
    std::thread advancer([] { PlatformClock::advance(5); });
    loop->runUntilDate(limit);
    advancer.join();
    EXPECT_GE(PlatformClock::now(), limit->timeIntervalSince1970());
}

namespace {
// Whether the thread is asleep in epoll, as the kernel says (the system call it is blocked in).
bool asleepInEpoll(pid_t tid) {
    // For a blocked thread the kernel's syscall file starts with the number of the system call.
    // For a running thread the text is not a number, so parsing fails and the result is false.
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(file >> number)) return false;
    // Any of the three epoll variants counts, whichever one the loop uses.
    return number == SYS_epoll_wait || number == SYS_epoll_pwait || number == SYS_epoll_pwait2;
}
} // namespace

// A step of the manual clock wakes only the loops it concerns: a loop asleep on another thread
// still wakes for what it waits for (a timer, the limit of its run), however the clock gets there,
// in one move, in short moves or to the last digit, and when the clock turns back to the host's.
TEST(NSRunLoopTest, ALoopAsleepOnTheManualClockWakesForWhatItWaitsFor) {
    // Each row's moves add up to the due time of 5. Rows that turn the clock automatic make no
    // moves and rely on real time instead.
    struct Row {
        const char* name;
        bool timer; // else the limit of the run
        std::vector<double> moves;
        bool turnAutomatic = false;
    };
    const Row rows[] = {
        {"a timer, one move", true, {5}},
        {"a timer, short moves", true, {1, 1, 1, 1, 1}},
        {"a timer, to its time exactly", true, {4.999999, 0.000001}},
        {"a run's limit, one move", false, {5}},
        {"a run's limit, short moves", false, {1, 1, 1, 1, 1}},
        {"a run's limit, to it exactly", false, {4.999999, 0.000001}},
        {"a timer, the clock turned back to the host's", true, {}, true},
        {"a run's limit, the clock turned back to the host's", false, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        // Turned back to the host's clock, what is due in a few real milliseconds comes by itself.
        const double due = row.turnAutomatic ? 0.02 : 5;
        // The runner writes this and the main thread polls it, hence an atomic. Zero means the
        // runner has not started running.
        std::atomic<pid_t> tid{0};
        std::shared_ptr<NSRunLoop> runnerLoop;
        std::atomic<bool> done{false};
        std::promise<void> woke;
        auto wokeFuture = woke.get_future();
        std::thread runner([&] {
            auto loop = NSRunLoop::currentRunLoop();
            if (row.timer) {
                // In a timer row the run's limit is 1e6, so only the timer can end the sleep. The
                // callback stops the loop, and runUntilDate then returns.
                loop->addTimer(NSTimer::timerWithTimeInterval(due, false, [&](const std::shared_ptr<NSTimer>&) {
                    done = true;
                    NSRunLoop::currentRunLoop()->stop();
                }));
            }
            // In a limit row no timer exists, and the run itself ends at the due time.
            auto limit = NSDate::dateWithTimeIntervalSinceNow(row.timer ? 1e6 : due);
            runnerLoop = loop;
            tid = ::gettid();
            loop->runUntilDate(limit);
            done = true;
            woke.set_value();
        });
        // Each move finds the loop asleep: a loop that never sleeps between moves spins.
        auto untilAsleep = [&] {
            // The wait spins with yield() for up to 60 seconds. It ends when the runner sleeps in
            // epoll or has finished.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool asleep = false;
            while (!(asleep = tid != 0 && asleepInEpoll(tid)) && !done && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            EXPECT_TRUE(asleep || done) << "the loop never fell asleep before a move";
        };
        // Each move must find the loop asleep and not done. With moves {1,1,1,1,1}, four moves
        // reach 4 of 5 and the loop must still sleep, and the fifth reaches 5 and must wake it.
        // With {4.999999, 0.000001}, the last microsecond alone must wake it.
        for (std::size_t i = 0; i < row.moves.size(); ++i) {
            untilAsleep();
            EXPECT_FALSE(done) << "woke before the clock reached its time, at move " << i;
            PlatformClock::advance(row.moves[i]);
        }
        if (row.turnAutomatic) {
            untilAsleep();
            // The switch is made only once the loop sleeps on manual time, so the 0.02 s deadline
            // must then arrive by real time alone.
            PlatformClock::setAutomatic();
        }
        const bool wokeUp = wokeFuture.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(wokeUp) << "the loop slept past its time";
        // On a timeout the loop is stopped so that join() cannot hang.
        if (!wokeUp) runnerLoop->stop();
        runner.join();
    }
}

TEST(NSRunLoopTest, RunUntilDateReturnsAfterRealTimePasses) {
    auto start = std::chrono::steady_clock::now();
    NSRunLoop::mainRunLoop()->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.02));
    // A limit 0.02 s ahead must hold the thread for at least 19 ms of steady time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
}

TEST(NSRunLoopTest, HangUpIsReportedAsReadableAndASourceWaitingForNothingStaysQuiet) {
    Pipe pipe;
    auto loop = NSRunLoop::mainRunLoop();
    int calls = 0;
    auto source = loop->addFileDescriptor(pipe.read, NSRunLoop::Readable, [&](int, int events) {
        ++calls;
        EXPECT_EQ(events, NSRunLoop::Readable);
    });
    ::close(pipe.write);
    // A valid descriptor is put back so the Pipe destructor does not close the same number twice.
    pipe.write = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(calls, 1);
    // The hang-up persists, yet a source waiting for nothing must stay quiet. Asking for Readable
    // again reports it on the next pass.
    loop->updateFileDescriptor(source, 0);
    EXPECT_FALSE(loop->runOnce(0));
    loop->updateFileDescriptor(source, NSRunLoop::Readable);
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(calls, 2);
    loop->removeFileDescriptor(source);
    EXPECT_FALSE(loop->runOnce(0));
}

TEST(NSRunLoopTest, CancelPerformRequestsCancelsByTargetAndSelector) {
    ManualClock clock;
    auto loop = NSRunLoop::mainRunLoop();
    auto target = std::make_shared<NSObject>();
    auto other = std::make_shared<NSObject>();
    std::vector<std::string> ran;
    // Requests are keyed by the target's raw pointer and a selector string.
    loop->performAfterDelay(1, target.get(), "switchFrame:", [&] { ran.push_back("switch"); });
    loop->performAfterDelay(1, target.get(), "hide", [&] { ran.push_back("hide"); });
    loop->performAfterDelay(1, other.get(), "switchFrame:", [&] { ran.push_back("other"); });
    // Only the request matching both target and selector goes. The request for hide, and the one
    // on the other target, still run at time 1.
    loop->cancelPerformRequests(target.get(), "switchFrame:");
    clock.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"hide", "other"}));

    loop->performAfterDelay(1, target.get(), "a", [&] { ran.push_back("a"); });
    loop->performAfterDelay(1, target.get(), "b", [&] { ran.push_back("b"); });
    // Without a selector, every request of the target is cancelled, so ran keeps its two entries.
    loop->cancelPerformRequests(target.get());
    clock.advance(1);
    EXPECT_EQ(ran.size(), 2u);
}

TEST(NSRunLoopTest, CancelPerformRequestsWithAnArgumentCancelsOnlyAnEqualOne) {
    ManualClock clock;
    auto loop = NSRunLoop::mainRunLoop();
    auto target = std::make_shared<NSObject>();
    std::vector<std::string> ran;
    // Each call builds a new dictionary, so matching must compare values rather than identity.
    auto params = [](const char* offset) { return Value(Value::Dictionary{{"adFrameId", "7"}, {"offset", offset}}); };
    loop->performAfterDelay(1, target.get(), "nextAdFrameWithDelay:", params("next"), [&] { ran.push_back("next"); });
    loop->performAfterDelay(1, target.get(), "nextAdFrameWithDelay:", params("2"), [&] { ran.push_back("2"); });
    loop->performAfterDelay(1, target.get(), "other:", params("next"), [&] { ran.push_back("other"); });
    loop->performAfterDelay(1, target.get(), "nextAdFrameWithDelay:", [&] { ran.push_back("none"); });
    // An equal dictionary built apart from the one given finds the perform.
    loop->cancelPerformRequests(target.get(), "nextAdFrameWithDelay:", params("next"));
    clock.advance(1);
    // Only the request with the same target, selector and an equal argument is dropped. A
    // differing argument, another selector, or no argument survive.
    EXPECT_EQ(ran, (std::vector<std::string>{"2", "other", "none"}));

    ran.clear();
    loop->performAfterDelay(1, target.get(), "nextAdFrameWithDelay:", params("2"), [&] { ran.push_back("2"); });
    loop->performAfterDelay(1, target.get(), "nextAdFrameWithDelay:", [&] { ran.push_back("none"); });
    // A null argument matches the request made without one, so "none" is dropped and "2" still
    // runs.
    loop->cancelPerformRequests(target.get(), "nextAdFrameWithDelay:", Value());
    clock.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"2"}));
}

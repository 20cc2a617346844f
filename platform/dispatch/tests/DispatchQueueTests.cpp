/*
 * Google Test cases for the dispatch interface, with each test body running on the main thread.
 * Work aimed at the main queue runs only while the main run loop is pumped through drainMain or
 * runMainUntil. Other tests synchronise with worker threads through semaphores, and each wait is
 * bounded by waitFor's 30-second deadline. The cases check per-poster FIFO order and mutual
 * exclusion on serial queues, dispatch_sync ordering, and progress when every pool thread is
 * blocked. They also check that a sync onto a queue the caller already holds aborts with a message
 * naming it, as well as global-queue concurrency, nested suspend counts, dispatch_apply,
 * dispatch_once and notification observers bound to queues.
 */
#include "platform/dispatch/WorkerPool.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {
// Blocks the caller until `count` signals arrived (or fails the test after a long real time-out).
void waitFor(const dispatch_semaphore_t& semaphore, int count = 1) {
    for (int i = 0; i < count; ++i) {
        // ASSERT_EQ returns from this helper at the first wait that times out, which gives a
        // nonzero result. The remaining signals are left unconsumed, and the test continues
        // already marked as failed.
        ASSERT_EQ(dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)), 0);
    }
}
} // namespace

TEST(DispatchQueueTest, MainQueueWorkRunsOnlyWhenTheMainLoopIsPumped) {
    std::atomic<bool> ran{false};
    bool onMain = false;
    auto done = dispatch_semaphore_create(0);
    // The poster thread is joined before the check, so the block has been queued but cannot have
    // run while the main loop is not being pumped.
    std::thread([&] {
        dispatch_async(dispatch_get_main_queue(), [&] {
            onMain = NSThread::isMainThread();
            ran = true;
        });
        dispatch_semaphore_signal(done);
    }).join();
    waitFor(done);
    EXPECT_FALSE(ran);
    // drainMain pumps the main run loop on this thread, which is where the queued block runs and
    // why onMain becomes true.
    drainMain();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueueTest, MainQueueIsTheCurrentQueueOnTheMainThread) {
    // The test body runs on the main thread, where dispatch_get_current_queue falls back to the
    // main queue.
    EXPECT_EQ(dispatch_get_current_queue(), dispatch_get_main_queue());
    EXPECT_STREQ(dispatch_queue_get_label(dispatch_get_main_queue()), "com.apple.main-thread");
    dispatch_queue_t seen;
    dispatch_async(dispatch_get_main_queue(), [&] { seen = dispatch_get_current_queue(); });
    drainMain();
    EXPECT_EQ(seen, dispatch_get_main_queue());
}

TEST(DispatchQueueTest, SerialQueueKeepsOrderAndNeverOverlaps) {
    constexpr int kBlocks = 2000;
    constexpr int kPosters = 4;
    auto queue = dispatch_queue_create("com.example.serial", DISPATCH_QUEUE_SERIAL);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::vector<int>> seen(kPosters);
    auto done = dispatch_semaphore_create(0);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kBlocks; ++i) {
                dispatch_async(queue, [&, p, i] {
                    // inside is above zero whenever another block of this queue is mid-run, so a
                    // nonzero previous value proves two blocks overlapped.
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    seen[p].push_back(i); // unsynchronised on purpose: the queue is the lock
                    EXPECT_EQ(dispatch_get_current_queue(), queue);
                    inside.fetch_sub(1);
                    // One poster's blocks run in submission order, so its last block signalling
                    // means all of that poster's earlier blocks have already run.
                    if (i == kBlocks - 1) dispatch_semaphore_signal(done);
                });
            }
        });
    }
    for (auto& t : posters) t.join();
    waitFor(done, kPosters);
    EXPECT_FALSE(overlapped);
    // This empty sync waits until the last block has fully returned, so its writes to seen are
    // visible here before they are read.
    dispatch_sync(queue, [] {});
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kBlocks));
        // Blocks from different posters may interleave; only each poster's own indices must come
        // out sorted.
        EXPECT_TRUE(std::is_sorted(seen[p].begin(), seen[p].end()));
    }
}

TEST(DispatchQueueTest, SyncRunsAfterEarlierAsyncsAndReturnsTheBlocksEffects) {
    auto queue = dispatch_queue_create("com.example.sync");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) dispatch_async(queue, [&order, i] { order.push_back(i); });
    std::size_t seenInSync = 0;
    dispatch_queue_t current;
    dispatch_sync(queue, [&] {
        seenInSync = order.size();
        current = dispatch_get_current_queue();
        order.push_back(100);
    });
    // The sync block saw exactly the 100 earlier asyncs finished, so a sync waits behind all work
    // queued before it.
    EXPECT_EQ(seenInSync, 100u);
    EXPECT_EQ(order.size(), 101u);
    EXPECT_EQ(current, queue);
    EXPECT_STREQ(dispatch_queue_get_label(queue), "com.example.sync");
    // The queue goes on after the sync.
    int after = 0;
    dispatch_async(queue, [&] { after = 1; });
    // An empty sync acts as a barrier here, since FIFO order guarantees that the async just before
    // it has run.
    dispatch_sync(queue, [] {});
    EXPECT_EQ(after, 1);
}

TEST(DispatchQueueTest, SyncsFromManyThreadsAndAsyncsInterleaveWithoutOverlap) {
    auto queue = dispatch_queue_create("com.example.mixed");
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int counter = 0;
    auto body = [&] {
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        inside.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Odd iterations sync and even ones async, so each of the 4 threads adds 250 of
                // each and the expected total is 4 × 500 = 2000.
                if (i % 2) dispatch_sync(queue, body);
                else dispatch_async(queue, body);
            }
        });
    }
    for (auto& t : threads) t.join();
    int total = 0;
    // The count is read on the queue itself, behind every async the joined threads submitted.
    dispatch_sync(queue, [&] { total = counter; });
    EXPECT_EQ(total, 2000);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueueTest, SyncOntoTheMainQueueFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> finished{false};
    bool onMain = false;
    std::thread worker([&] {
        // This blocks the worker until the main thread runs the block, which happens inside
        // runMainUntil below.
        dispatch_sync(dispatch_get_main_queue(), [&] { onMain = NSThread::isMainThread(); });
        finished = true;
        // Wakes the main run loop so runMainUntil re-checks finished instead of waiting for other
        // input.
        NSRunLoop::mainRunLoop()->wakeUp();
    });
    EXPECT_TRUE(runMainUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueueTest, SyncsFromEveryPoolThreadReturnWhenTheQueuesDrainIsStillToRun) {
    // Every pool thread the pool would make waits in a dispatch_sync onto one serial queue while
    // the test holds it; once released, its drain is queued behind threads that all wait for it.
    auto queue = dispatch_queue_create("com.example.crowded");
    auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    // One caller per thread the pool may create, so every pool thread can end up blocked in the
    // inner dispatch_sync.
    const auto callers = static_cast<int>(WorkerPool::shared().maximumThreads());
    auto entered = dispatch_semaphore_create(0);
    auto done = dispatch_semaphore_create(0);
    std::atomic<int> ran{0};
    // The outer sync holds queue, so every caller's inner sync must wait behind it.
    dispatch_sync(queue, [&] {
        for (int i = 0; i < callers; ++i) {
            dispatch_async(global, [&] {
                dispatch_semaphore_signal(entered);
                dispatch_sync(queue, [&] { ++ran; });
                dispatch_semaphore_signal(done);
            });
        }
        // Waiting for all entries while still holding the queue ensures every caller has started
        // before the queue is released.
        waitFor(entered, callers);
    });
    // Passes only if the blocked dispatch_sync calls get their blocks run even though no pool
    // thread is free for the queue's drain; otherwise these waits time out.
    waitFor(done, callers);
    EXPECT_EQ(ran.load(), callers);
}

TEST(DispatchQueueTest, NestedSyncOntoAnotherQueueIsAllowed) {
    auto outer = dispatch_queue_create("com.example.outer");
    auto inner = dispatch_queue_create("com.example.inner");
    std::vector<std::string> labels;
    dispatch_sync(outer, [&] {
        labels.push_back(dispatch_queue_get_label(dispatch_get_current_queue()));
        // Inside the inner sync the current queue is inner. Once the inner sync returns, outer is
        // current again, as the expected labels show.
        dispatch_sync(inner, [&] { labels.push_back(dispatch_queue_get_label(dispatch_get_current_queue())); });
        labels.push_back(dispatch_queue_get_label(dispatch_get_current_queue()));
    });
    EXPECT_EQ(labels, (std::vector<std::string>{"com.example.outer", "com.example.inner", "com.example.outer"}));
}

using DispatchQueueDeathTest = ::testing::Test;

TEST(DispatchQueueDeathTest, SyncOntoTheCurrentSerialQueueDies) {
    // The child process must abort with a message that names the queue and says the sync came from
    // a block running on it.
    EXPECT_DEATH(
        {
            auto queue = dispatch_queue_create("com.example.self");
            dispatch_sync(queue, [&] { dispatch_sync(queue, [] {}); });
        },
        "dispatch_sync onto the queue \"com.example.self\" from a block running on it");
}

TEST(DispatchQueueDeathTest, SyncOntoAQueueHeldFurtherOutDies) {
    // The held queue is two levels out, behind a sync onto b, and is still detected.
    EXPECT_DEATH(
        {
            auto a = dispatch_queue_create("com.example.a");
            auto b = dispatch_queue_create("com.example.b");
            dispatch_sync(a, [&] { dispatch_sync(b, [&] { dispatch_sync(a, [] {}); }); });
        },
        "dispatch_sync onto the queue \"com.example.a\"");
}

TEST(DispatchQueueDeathTest, SyncOntoTheMainQueueFromTheMainThreadDies) {
    // The main thread counts as running on the main queue, so a sync onto it from here also dies.
    EXPECT_DEATH(dispatch_sync(dispatch_get_main_queue(), [] {}), "dispatch_sync onto the queue \"com.apple.main-thread\"");
}

TEST(DispatchQueueTest, GlobalQueuesRunBlocksConcurrently) {
    // Two blocks that each wait for the other can only finish side by side.
    auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    auto a = dispatch_semaphore_create(0);
    auto b = dispatch_semaphore_create(0);
    auto done = dispatch_semaphore_create(0);
    // Each block signals its own semaphore and then waits for the other's. Both can finish only if
    // the global queue runs them at the same time on two threads.
    dispatch_async(global, [&] {
        dispatch_semaphore_signal(a);
        waitFor(b);
        dispatch_semaphore_signal(done);
    });
    dispatch_async(global, [&] {
        dispatch_semaphore_signal(b);
        waitFor(a);
        dispatch_semaphore_signal(done);
    });
    waitFor(done, 2);
    // Global queues are looked up per priority: the same priority returns the same handle, and
    // another priority returns a different one.
    EXPECT_NE(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), global);
    EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), global);
}

TEST(DispatchQueueTest, SuspendedQueueHoldsItsBlocksUntilResumed) {
    for (auto attr : {DISPATCH_QUEUE_SERIAL, DISPATCH_QUEUE_CONCURRENT}) {
        auto queue = dispatch_queue_create("com.example.suspended", attr);
        std::atomic<int> ran{0};
        auto done = dispatch_semaphore_create(0);
        // Suspensions count, so two suspends need two resumes before any block runs; this holds
        // for both serial and concurrent queues.
        dispatch_suspend(queue);
        dispatch_suspend(queue);
        for (int i = 0; i < 3; ++i) {
            dispatch_async(queue, [&] {
                ++ran;
                dispatch_semaphore_signal(done);
            });
        }
        dispatch_resume(queue);
        // Still suspended once: nothing may have run. A second queue's round trip gives the pool
        // the chance to run something it should not.
        auto other = dispatch_queue_create("com.example.other");
        // A round trip on an unrelated queue gives the worker pool a chance to wrongly run the
        // still-suspended queue's blocks before the count is checked.
        dispatch_sync(other, [] {});
        EXPECT_EQ(ran.load(), 0);
        dispatch_resume(queue);
        waitFor(done, 3);
        EXPECT_EQ(ran.load(), 3);
    }
}

TEST(DispatchQueueTest, ApplyRunsEveryIterationOnceAndReturnsWhenAllAreDone) {
    constexpr std::size_t kIterations = 1000;
    // One atomic per index, so any index that is run twice or skipped leaves a count other than 1.
    std::vector<std::atomic<int>> hits(kIterations);
    dispatch_apply(kIterations, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](std::size_t i) { hits[i].fetch_add(1); });
    for (auto& hit : hits) EXPECT_EQ(hit.load(), 1);

    std::vector<std::size_t> order;
    auto serial = dispatch_queue_create("com.example.apply");
    // On a serial queue dispatch_apply runs the indices in order on the queue, so the
    // unsynchronised push_back is fine and order comes out 0 to 4.
    dispatch_apply(5, serial, [&](std::size_t i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(DispatchQueueTest, OnceRunsTheBlockOnceAcrossThreads) {
    // Static storage duration gives the token its initial state and makes it outlive all eight
    // racing threads; the block must run just once.
    static dispatch_once_t token;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&] { dispatch_once(&token, [&] { ++runs; }); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
}

TEST(DispatchQueueTest, NotificationObserverWithAQueueRunsThereWhileThePosterWaits) {
    auto center = std::make_shared<NSNotificationCenter>();
    auto queue = dispatch_queue_create("com.example.observer");
    dispatch_queue_t ranOn;
    // The observer is bound to queue, so its block must run there while postNotificationName waits
    // for it.
    center->addObserverForName("N", nullptr, queue, [&](const auto&) { ranOn = dispatch_get_current_queue(); });
    center->postNotificationName("N");
    EXPECT_EQ(ranOn, queue); // set before the post returned

    // Posting from the observer's own queue runs it at once instead of deadlocking.
    ranOn = nullptr;
    // ranOn was reset just before, so the check below proves that this nested post, made from the
    // observer's own queue, ran the observer too.
    dispatch_sync(queue, [&] { center->postNotificationName("N"); });
    EXPECT_EQ(ranOn, queue);

    bool onMain = false;
    center->addObserverForName("M", nullptr, dispatch_get_main_queue(), [&](const auto&) { onMain = NSThread::isMainThread(); });
    // Posted from the main thread to a main-queue observer, the block runs on the main thread
    // without any pumping, since onMain is checked right after the post.
    center->postNotificationName("M");
    EXPECT_TRUE(onMain);
}

/*
 * Maps a C-style dispatch interface onto the DispatchQueue, DispatchGroup, DispatchSemaphore and
 * DispatchSource classes, and most calls forward to one method of the object passed in. The
 * functions with logic of their own cover three things. Time arithmetic clamps instead of wrapping
 * and keeps finite times off DISPATCH_TIME_FOREVER. Delayed submission goes through the shared
 * DispatchTimerThread. dispatch_apply spreads indices over WorkerPool threads while the caller
 * also works through them. Handles are shared pointers, so a closure that captures one keeps that
 * object alive until the closure is destroyed.
 */
#include "platform/dispatch/dispatch.h"

#include "platform/dispatch/DispatchClock.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchTimerThread.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/PlatformClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {
// Adds a signed nanosecond delta to a clock value with saturation. A forward result that would
// reach DISPATCH_TIME_FOREVER becomes FOREVER - 1, so a finite time never turns into "never".
dispatch_time_t addClamped(dispatch_time_t base, std::int64_t delta) {
    if (delta >= 0) {
        const auto up = static_cast<std::uint64_t>(delta);
        return base >= DISPATCH_TIME_FOREVER - up ? DISPATCH_TIME_FOREVER - 1 : base + up;
    }
    // Computed as -(delta + 1) + 1 so the most negative int64 is never negated directly. For delta
    // = INT64_MIN this yields 2^63 as an unsigned value, and any base not above that clamps to 1.
    const auto down = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    // 1, not 0: 0 stands for "now".
    return base > down ? base - down : 1;
}
} // namespace

// FOREVER passes through untouched. Any other value goes through DispatchClock::resolve before the
// delta is added with the same saturation.
dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t deltaNanoseconds) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    return addClamped(DispatchClock::resolve(when), deltaNanoseconds);
}

dispatch_time_t dispatch_walltime_seconds(double secondsSince1970, std::int64_t deltaNanoseconds) {
    // A time at or before the epoch is taken as "now". Otherwise the gap from PlatformClock::now()
    // is rounded to whole nanoseconds and added to the dispatch clock's current reading: a target
    // 1.5 s ahead becomes an offset of 1,500,000,000 ns. Past times give a negative offset that
    // clamps like any other.
    const double fromNow = secondsSince1970 <= 0 ? 0 : secondsSince1970 - PlatformClock::now();
    const auto offset = static_cast<std::int64_t>(std::llround(fromNow * static_cast<double>(NSEC_PER_SEC)));
    return addClamped(addClamped(DispatchClock::nowNanoseconds(), offset), deltaNanoseconds);
}

dispatch_queue_t dispatch_get_main_queue() { return DispatchQueue::mainQueue(); }

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long) { return DispatchQueue::globalQueue(priority); }

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
    // A null label becomes the empty string, and every attribute other than
    // DISPATCH_QUEUE_CONCURRENT yields a serial queue.
    return std::make_shared<DispatchQueue>(label ? label : "", attr == DISPATCH_QUEUE_CONCURRENT
                                                                   ? DispatchQueue::Kind::concurrent
                                                                   : DispatchQueue::Kind::serial);
}

dispatch_queue_t dispatch_get_current_queue() {
    // Checked in order: first the queue whose block is running on this thread, then the main queue
    // on the main thread, then the default-priority global queue.
    if (DispatchQueue* running = DispatchQueue::runningOnThisThread()) return running->self<DispatchQueue>();
    if (NSThread::isMainThread()) return DispatchQueue::mainQueue();
    return DispatchQueue::globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT);
}

const char* dispatch_queue_get_label(const dispatch_queue_t& queue) {
    // A null queue reads the label of whatever dispatch_get_current_queue returns.
    return (queue ? queue : dispatch_get_current_queue())->label().c_str();
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) { queue->async(std::move(block)); }

void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block) { queue->sync(std::move(block)); }

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    // A FOREVER deadline drops the block without running it.
    if (when == DISPATCH_TIME_FOREVER) return;
    when = DispatchClock::resolve(when);
    // Deadlines already reached skip the timer thread and are submitted at once.
    if (when <= DispatchClock::nowNanoseconds()) {
        queue->async(std::move(block));
        return;
    }
    // The closure captures the queue handle, keeping the queue alive until the timer fires and the
    // block is submitted asynchronously.
    DispatchTimerThread::shared().schedule(when, [queue, block = std::move(block)]() mutable { queue->async(std::move(block)); });
}

void dispatch_apply(std::size_t iterations, const dispatch_queue_t& queue, const std::function<void(std::size_t)>& block) {
    if (iterations == 0) return;
    // Serial and main queues run every index in order inside one sync onto the queue, so indices
    // complete 0, 1, 2 and so on, on that queue.
    if (queue->kind() != DispatchQueue::Kind::global && queue->kind() != DispatchQueue::Kind::concurrent) {
        queue->sync([&] {
            for (std::size_t i = 0; i < iterations; ++i) block(i);
        });
        return;
    }
    // The caller works through the indices too, so the apply finishes even when no worker is
    // free; helpers that start after the last index was taken just return.
    struct Shared {
        std::atomic<std::size_t> next{0};
        // done is only read and written under state->mutex, while next is claimed lock-free. The
        // struct lives in a shared_ptr so helpers that start after the caller returned still reach
        // valid state.
        std::shared_ptr<DispatchClock::WaitState> state = std::make_shared<DispatchClock::WaitState>();
        std::size_t done = 0;
        std::size_t iterations;
        const std::function<void(std::size_t)>* block;
    };
    auto shared = std::make_shared<Shared>();
    shared->iterations = iterations;
    shared->block = &block;
    auto work = [shared, queue = queue.get()] {
        // Registers queue as the one running on this thread for the duration of the loop, so code
        // inside block sees it as the current queue.
        DispatchQueue::Running running(queue);
        std::size_t finished = 0;
        // Each fetch_add claims one index, and the first value at or past iterations ends the
        // loop. block is dereferenced only for a claimed index, so a late helper never touches it.
        for (std::size_t i; (i = shared->next.fetch_add(1)) < shared->iterations; ++finished) (*shared->block)(i);
        if (finished == 0) return;
        bool all;
        {
            std::lock_guard<std::mutex> guard(shared->state->mutex);
            shared->done += finished;
            all = shared->done == shared->iterations;
        }
        // Only the thread whose batch brings done up to iterations wakes the waiting caller.
        if (all) shared->state->condition.notify_all();
    };
    // One thread fewer than the pool maximum, because the caller works too. For example, 1000
    // iterations with a maximum of 8 submits 7 helpers, and a single iteration submits none.
    const std::size_t helpers = std::min(iterations, WorkerPool::shared().maximumThreads()) - 1;
    for (std::size_t h = 0; h < helpers; ++h) WorkerPool::shared().submit(work);
    work();
    const PlatformClock::BlockedWait blocked;
    std::unique_lock<std::mutex> lock(shared->state->mutex);
    // The wait uses a predicate, so a notify sent before the caller started waiting is not lost.
    shared->state->condition.wait(lock, [&] { return shared->done == shared->iterations; });
}

// Follows std::call_once semantics: if the block throws, the flag stays unset and a later call
// runs the block again.
void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block) { std::call_once(predicate->flag, block); }

dispatch_group_t dispatch_group_create() { return std::make_shared<DispatchGroup>(); }

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    // Entering before the submit means a wait or notify issued right after this call already
    // counts the block as pending.
    group->enter();
    queue->async([group, block = std::move(block)] {
        struct Leave {
            const dispatch_group_t& group;
            // Leaving from a destructor pairs the enter with a leave even when the block exits by
            // an exception. The reference points at the group captured by the enclosing closure,
            // which outlives this object.
            ~Leave() { group->leave(); }
        } leave{group};
        block();
    });
}

void dispatch_group_enter(const dispatch_group_t& group) { group->enter(); }
void dispatch_group_leave(const dispatch_group_t& group) { group->leave(); }

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    group->notify(queue, std::move(block));
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) { return group->wait(timeout); }

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    // A negative start count yields a null handle instead of a semaphore.
    if (value < 0) return nullptr;
    return std::make_shared<DispatchSemaphore>(value);
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout) { return semaphore->wait(timeout); }

long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore) { return semaphore->signal(); }

dispatch_source_t dispatch_source_create(dispatch_source_type_t, std::uintptr_t, unsigned long, const dispatch_queue_t& queue) {
    // The type, handle and mask arguments are ignored, and a null queue falls back to the default
    // global queue.
    return std::make_shared<DispatchSource>(queue ? queue : DispatchQueue::globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT));
}

void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, std::uint64_t intervalNanoseconds,
                               std::uint64_t leewayNanoseconds) {
    source->setTimer(start, intervalNanoseconds, leewayNanoseconds);
}

void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler) {
    source->setEventHandler(std::move(handler));
}

void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler) {
    source->setCancelHandler(std::move(handler));
}

void dispatch_source_cancel(const dispatch_source_t& source) { source->cancel(); }

long dispatch_source_testcancel(const dispatch_source_t& source) { return source->isCancelled() ? 1 : 0; }

void dispatch_resume(const dispatch_source_t& source) { source->resume(); }
void dispatch_suspend(const dispatch_source_t& source) { source->suspend(); }
void dispatch_resume(const dispatch_queue_t& queue) { queue->resume(); }
void dispatch_suspend(const dispatch_queue_t& queue) { queue->suspend(); }

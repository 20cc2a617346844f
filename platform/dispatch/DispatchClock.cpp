/*
 * Converts the platform's monotonic clock in seconds into nanosecond dispatch times, adds offsets
 * without overflowing, and blocks a caller on a condition until a predicate holds or a deadline
 * passes. `waitUntil` registers a clock observer for the length of a timed wait, so a clock step
 * wakes the waiter as well.
 */
#include "platform/dispatch/DispatchClock.h"

#include "platform/foundation/PlatformClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace DispatchClock {

// Rounds to the nearest nanosecond: 1.5 seconds becomes 1500000000.
dispatch_time_t nowNanoseconds() {
    return static_cast<dispatch_time_t>(std::llround(PlatformClock::monotonic() * static_cast<double>(NSEC_PER_SEC)));
}

// Only `DISPATCH_TIME_NOW` is replaced by the current time; every other value passes through
// unchanged.
dispatch_time_t resolve(dispatch_time_t when) { return when == DISPATCH_TIME_NOW ? nowNanoseconds() : when; }

dispatch_time_t later(dispatch_time_t when, std::uint64_t nanoseconds) {
    constexpr dispatch_time_t kLatest = DISPATCH_TIME_FOREVER - 1;
    // Saturates one below `DISPATCH_TIME_FOREVER`, so a sum never wraps and never turns into
    // "forever". For example, `when` = kLatest - 5 plus 10 nanoseconds gives kLatest.
    return nanoseconds >= kLatest || when >= kLatest - nanoseconds ? kLatest : when + nanoseconds;
}

bool waitUntil(const std::shared_ptr<WaitState>& state, std::unique_lock<std::mutex>& lock, dispatch_time_t deadline,
               const std::function<bool()>& ready) {
    // An already satisfied wait returns before the clock is read.
    if (ready()) return true;
    deadline = resolve(deadline);
    // Half a nanosecond late, so that the clock stopped there reads as the deadline, not a rounding before it.
    const PlatformClock::BlockedWait blocked(deadline == DISPATCH_TIME_FOREVER
                                                 ? std::numeric_limits<double>::infinity()
                                                 : (static_cast<double>(deadline) + 0.5) / static_cast<double>(NSEC_PER_SEC));
    // A wait without a deadline needs no clock observer.
    if (deadline == DISPATCH_TIME_FOREVER) {
        state->condition.wait(lock, ready);
        return true;
    }
    // Taking the mutex in the observer orders its notify after the waiter has started waiting.
    std::uint64_t observer = PlatformClock::addObserver([state] {
        { std::lock_guard<std::mutex> guard(state->mutex); }
        state->condition.notify_all();
    });
    bool result = false;
    while (true) {
        if (ready()) {
            result = true;
            break;
        }
        const dispatch_time_t now = nowNanoseconds();
        if (now >= deadline) break;
        // A manual clock does not follow host time, so the waiter sleeps until the observer or
        // another thread notifies it.
        if (PlatformClock::isManual()) {
            state->condition.wait(lock);
        } else {
            // The wait is capped at `kLongestWaitNanoseconds`; the loop checks again after each
            // wake.
            state->condition.wait_for(lock, std::chrono::nanoseconds(std::min(deadline - now, kLongestWaitNanoseconds)));
        }
    }
    // The observer takes `state->mutex`, so it is removed with the lock released. The lock is then
    // taken again because the caller expects to hold it.
    lock.unlock();
    PlatformClock::removeObserver(observer);
    lock.lock();
    return result;
}

void fatal(const char* message) {
    std::fprintf(stderr, "dispatch: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

} // namespace DispatchClock

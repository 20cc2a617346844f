#pragma once
// The one clock behind NSDate, NSTimer, run-loop timers and dispatch_after.
//
// Normally it reads the host's clocks. Tests and scripts switch it to manual mode: time then
// stands still until advance() moves it, and every observer is told: a run loop or dispatch timer
// whose time the move reached fires, so a 2-second or an 1800-second timer fires at once and
// deterministically (a loop the move did not reach sleeps on).
//
// Whatever keeps timers on the clock (run loops, the dispatch timer thread) also answers when the
// next of them is due, so that time can be stepped from one due timer to the next (SteppedClock)
// instead of jumping past them all at once.

#include <cstdint>
#include <functional>
#include <limits>

class PlatformClock {
public:
    // Wall-clock seconds since 1970-01-01 00:00:00 UTC.
    static double now();
    // Seconds on a clock that never goes back; timers are scheduled on it.
    static double monotonic();

    static bool isManual();
    // Enters manual mode with the wall clock at `wallSeconds` (the current time when negative).
    static void setManual(double wallSeconds = -1);
    static void setAutomatic();
    // Moves manual time forward and wakes every observer. Ignored in automatic mode.
    static void advance(double seconds);
    // Moves manual time forward to exactly that monotonic time (the wall clock by as much), so that
    // a timer due then is due to the last digit. Ignored in automatic mode; a time passed moves nothing.
    static void advanceTo(double monotonicSeconds);

    // Observers are told after every change of manual time (on the advancing thread); run loops
    // and the dispatch timer thread use this to re-examine their timers. An observer is called on
    // every step of a long walk: it does nothing costly (no wake of a sleeper) unless the new time
    // concerns it.
    static std::uint64_t addObserver(std::function<void()> observer);
    static void removeObserver(std::uint64_t token);

    // A keeper of timers answers the monotonic time of its earliest timer due strictly after
    // `after` (infinity for none). Sources may be asked from any thread, without the clock's lock.
    using DueTimeSource = std::function<double(double after)>;
    static std::uint64_t addDueTimeSource(DueTimeSource nextDueAfter);
    static void removeDueTimeSource(std::uint64_t token);
    // The earliest time any source has a timer due strictly after `after`; infinity for none.
    static double nextDueAfter(double after);

    // A script's clock: a manual clock moved by a script's commands, in which time also passes
    // while the main thread is blocked waiting, as it does on a device. While one of these scopes
    // is open (around each command) and the clock is manual, a BlockedWait of the main thread
    // lets the clock follow real time.
    class ScriptTime {
    public:
        ScriptTime();
        ~ScriptTime();
        ScriptTime(const ScriptTime&) = delete;
        ScriptTime& operator=(const ScriptTime&) = delete;
    };
    static bool isScriptTime();
    // Whether the main thread is asleep in the kernel now, in a wait of its own rather than one of
    // the platform's blocking primitives (a BlockedWait, under which a script's clock follows it).
    static bool isMainThreadInAWaitOfItsOwn();
    // Whether the main thread waits now in one of the platform's blocking primitives (a
    // BlockedWait: a synchronous request, a semaphore, ...).
    static bool isMainThreadBlocked();

    // Around every wait of the platform's blocking primitives (a condition, a semaphore or group,
    // a synchronous dispatch, a run of a run loop that waits, a synchronous request). On the main
    // thread under script time, the clock follows real time from the wait's start while it lasts,
    // moved by a thread of its own, stopping on its way at each due timer and at `deadline` (a
    // monotonic time; the wait's own time-out) so that each fires at its own time, and standing at
    // a deadline reached until its wait has ended (kDeadlineHold at most). A wait shorter
    // than kBlockedWaitGraceSeconds costs the clock nothing, as work does; one that lasts longer
    // counts from its start, and as it ends the clock catches up with real time (an answer is
    // dated when it came), unless it stands at or past the wait's deadline (a time-out ends at its
    // time). Elsewhere, and nested in another, it moves no clock (the outer one follows; its
    // deadline is still a stop); on a worker of the pool it marks the task as waiting, not
    // computing, until it ends (RunLoopActivity::beginPoolBlockedWait). Its end tells the clock's
    // observers of that last move: a primitive ends it with its own lock let go, since its
    // observer takes that lock.
    //
    // A run of the main loop waiting for an answer is passes one after another, each a wait (the
    // caller's loop around them as much as the loop's own): such a wait is `resumable`, and one
    // that begins within kResumeGapSeconds of the last one's end, in the same command and the
    // clock not moved since, goes on with its stretch, the time between counted as passed.
    static constexpr double kBlockedWaitGraceSeconds = 0.1;
    static constexpr double kResumeGapSeconds = 0.05;
    class BlockedWait {
    public:
        explicit BlockedWait(double deadline = std::numeric_limits<double>::infinity(), bool resumable = false);
        ~BlockedWait() { end(); }
        BlockedWait(const BlockedWait&) = delete;
        BlockedWait& operator=(const BlockedWait&) = delete;
        // Whether the wait counts (the main thread's under script time); until it ends.
        bool counts() const { return counted_; }
        // Ends the wait before it goes (once; later calls do nothing).
        void end();

    private:
        bool onMainThread_ = false;
        bool outer_ = false;
        bool counted_ = false;
        bool poolTask_ = false; // a worker's task counted as waiting
        bool resumable_;
        double deadline_;
    };
};

#pragma once
// Whether the run loops of service threads (the URL loader's, NSThread's) have work in hand: a
// queued perform, or a pass serving a source, a timer or a perform. The script clock waits for
// them as for the worker pool, so that a transfer's start or end handed from thread to thread is
// not mistaken for quiet.

#include <functional>

namespace RunLoopActivity {
// Service-thread run loops with work in hand now (the main loop does not count), a loop the
// manual clock woke for a timer it reached included until its pass begins.
int busyServiceLoops();
// Those the manual clock woke that have not begun their pass yet: the move of the clock that woke
// them made something of theirs due (a held outcome, a time-out).
int clockWokenServiceLoops();

// A thread waiting for the manual clock to move (NSThread's sleep) waits for whoever moves it, so
// letting the queues finish their work must not wait for that thread meanwhile: the wait is taken
// out of the counts for its length. beginClockWait() runs on the waiting thread and answers what
// it took out; endClockWait() gives it back from any thread, so that the advance that ends the
// wait counts the woken thread as busy again before it settles.
struct ClockWait {
    bool servicePass = false; // the thread is in a pass of a service loop
    bool poolTask = false;    // the thread runs a task of the worker pool
};
ClockWait beginClockWait();
void endClockWait(const ClockWait& wait);
// The worker pool's part of it: `begin` answers whether the calling thread's task was taken out
// of the pool's count, `end` puts one back. Filled by the dispatch layer's pool when it is made.
void setPoolClockWaitHooks(std::function<bool()> begin, std::function<void()> end);

// A task of the pool blocked in one of the platform's waits (PlatformClock::BlockedWait: a
// semaphore, a condition, a synchronous dispatch or request) computes nothing meanwhile, so
// settling that may stop early (while the clock follows a transfer) still waits for every task
// that computes. Called on the waiting thread, begin answers whether the thread's task was
// counted as waiting, end (on the same thread) takes it back. Filled by the pool as the clock
// hooks are.
bool beginPoolBlockedWait();
void endPoolBlockedWait();
void setPoolBlockedWaitHooks(std::function<bool()> begin, std::function<void()> end);
} // namespace RunLoopActivity

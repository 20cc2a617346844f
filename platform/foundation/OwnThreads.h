#pragma once
// Threads the platform and the SDK start for themselves (workers, timers, the clock's follower,
// transfers' watchers, symbol mapping, ...) run with every asynchronous signal blocked: a signal
// sent to the process, which the host's threads block until they are ready for it, never reaches
// the host's handler early on one of ours. The signals a thread raises itself stay deliverable
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP), and so do the real-time signals the platform sends
// its own threads (PrivateSignals.h: it suspends them while a crash report is written).

#include <csignal>
#include <thread>
#include <utility>

// The signals a thread of our own blocks.
sigset_t vdsys_own_thread_blocked_signals();

// While it lives, the calling thread blocks what a thread of our own blocks, so that a thread
// started meanwhile (std::thread, pthread_create) starts so; the mask it found is back after.
class OwnThreadSignalMask {
public:
    OwnThreadSignalMask();
    ~OwnThreadSignalMask();
    OwnThreadSignalMask(const OwnThreadSignalMask&) = delete;
    OwnThreadSignalMask& operator=(const OwnThreadSignalMask&) = delete;

private:
    sigset_t saved_;
};

// Starts `body` on a thread of our own. Throws as std::thread does.
template <class Body>
std::thread vdsys_start_own_thread(Body&& body) {
    OwnThreadSignalMask mask;
    return std::thread(std::forward<Body>(body));
}

/*
 * Works out which signals a thread of our own blocks, and blocks them on the calling thread for a
 * scope, putting back the saved mask when the scope ends.
 */
#include "platform/foundation/OwnThreads.h"

#include "platform/foundation/PrivateSignals.h"

#include <pthread.h>

sigset_t vdsys_own_thread_blocked_signals() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int raisedByTheThread : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&blocked, raisedByTheThread);
    vdsys_private_signal_keep_deliverable(&blocked);
    return blocked;
}

OwnThreadSignalMask::OwnThreadSignalMask() {
    const sigset_t blocked = vdsys_own_thread_blocked_signals();
    // SIG_BLOCK adds to the caller's mask instead of replacing it.
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
}

OwnThreadSignalMask::~OwnThreadSignalMask() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

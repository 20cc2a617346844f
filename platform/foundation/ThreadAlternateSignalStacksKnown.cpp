#include "platform/foundation/ThreadAlternateSignalStacksKnown.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// An open-addressed set of thread ids; a slot once used holds a tombstone when its thread ended.
// A thread that is ending is held with the mark bit (thread ids stay below it); its slot is taken
// again once the thread is gone.
constexpr size_t kKnownThreadStackSlots = 16384;
constexpr int32_t kKnownThreadStackGone = -1;
constexpr int32_t kKnownThreadStackEnding = 1 << 30;
std::atomic<int32_t> knownThreadStacks[kKnownThreadStackSlots];

std::atomic<int32_t>& knownThreadStackSlot(int32_t tid, size_t probe) {
    const size_t first = (static_cast<uint32_t>(tid) * 2654435761u) % kKnownThreadStackSlots;
    return knownThreadStacks[(first + probe) % kKnownThreadStackSlots];
}

bool endingThreadIsGone(int32_t seen) {
    if (seen <= 0 || !(seen & kKnownThreadStackEnding)) return false;
    const auto tid = static_cast<pid_t>(seen & ~kKnownThreadStackEnding);
    return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
}

} // namespace

void vdsys_known_thread_stack_remember(int32_t tid) {
    const int savedErrno = errno;
    for (size_t probe = 0; probe < kKnownThreadStackSlots; ++probe) {
        std::atomic<int32_t>& slot = knownThreadStackSlot(tid, probe);
        int32_t seen = slot.load(std::memory_order_acquire);
        if (seen == tid) return;
        const bool free = seen == 0 || seen == kKnownThreadStackGone || seen == (tid | kKnownThreadStackEnding) ||
                          endingThreadIsGone(seen);
        if (free && slot.compare_exchange_strong(seen, tid, std::memory_order_acq_rel)) {
            errno = savedErrno;
            return;
        }
    }
    errno = savedErrno;
    // Full: the thread is asked by signal, as one that ran before the library is, and keeps its stack.
}

void vdsys_known_thread_stack_ending(int32_t tid) {
    for (size_t probe = 0; probe < kKnownThreadStackSlots; ++probe) {
        std::atomic<int32_t>& slot = knownThreadStackSlot(tid, probe);
        int32_t seen = slot.load(std::memory_order_acquire);
        if (seen == 0) return;
        if (seen == tid && slot.compare_exchange_strong(seen, tid | kKnownThreadStackEnding, std::memory_order_acq_rel))
            return;
    }
}

bool vdsys_known_thread_stack_has(int32_t tid) {
    for (size_t probe = 0; probe < kKnownThreadStackSlots; ++probe) {
        const int32_t seen = knownThreadStackSlot(tid, probe).load(std::memory_order_acquire);
        if (seen == 0) return false;
        if (seen == tid || seen == (tid | kKnownThreadStackEnding)) return true;
    }
    return false;
}

void vdsys_known_thread_stacks_forget_all() {
    for (std::atomic<int32_t>& slot : knownThreadStacks) slot.store(0, std::memory_order_relaxed);
}

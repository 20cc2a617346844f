/*
 * Keeps one script deadline on both the platform clock and the steady clock, and answers the
 * engine's C hooks and the natives whether it has passed. Entries nest: the outermost resets the
 * counters and sets both deadlines, and each one makes this deadline the thread's current one
 * until it closes. Bytes fold into units, and units into seconds on a manual clock. The checks end
 * in passed(), which marks the deadline passed for good and stops the engine.
 */
#include "platform/web/WebScriptDeadline.h"

#include "platform/foundation/PlatformClock.h"
#include "platform/web/WebScriptEngine.h"

#include <duktape.h>

#include <algorithm>

namespace {
// Set by each Entry and restored to the enclosing one when it closes, so byte counts reach the
// innermost open deadline.
thread_local WebScriptDeadline* deadlineOnThisThread = nullptr;

std::chrono::steady_clock::duration realSeconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}
} // namespace

// The engine's side (duktape/duk_config.h.in): udata is the heap's, the engine (null for a heap of
// no engine, which is never checked).
extern "C" int tandrel_duk_deadline_passed_at_interrupt(void* udata) {
    return udata && static_cast<WebScriptEngine*>(udata)->deadline().passedAtInterrupt() ? 1 : 0;
}

extern "C" int tandrel_duk_deadline_passed_after(void* udata, unsigned long units) {
    return udata && static_cast<WebScriptEngine*>(udata)->deadline().passedAfterWork(units) ? 1 : 0;
}

// Byte copies name no heap, so they are charged to whatever deadline is open on this thread, and
// are dropped when none is.
extern "C" void tandrel_duk_deadline_count_bytes(size_t bytes) {
    if (deadlineOnThisThread) (void)deadlineOnThisThread->passedAfterBytes(bytes);
}

WebScriptDeadline* WebScriptDeadline::openOnThisThread() { return deadlineOnThisThread; }

WebScriptDeadline::Entry::Entry(WebScriptDeadline& deadline, double budgetSeconds) : deadline_(deadline), outer_(deadlineOnThisThread) {
    // Only the outermost entry resets the counters and sets the deadlines; nested entries inherit
    // them.
    if (deadline_.depth_++ == 0) {
        deadline_.passed_ = false;
        deadline_.unitsToSpend_ = 0;
        deadline_.unitsSinceRead_ = 0;
        deadline_.bytes_ = 0;
        deadline_.deadline_ = PlatformClock::monotonic() + budgetSeconds;
        // The cap keeps a huge budget within the range of the conversion to steady_clock's integer
        // ticks.
        deadline_.realDeadline_ = std::chrono::steady_clock::now() + realSeconds(std::min(budgetSeconds, 1e6));
    }
    deadlineOnThisThread = &deadline_;
    (void)deadline_.passedAfterSpending(kEntrySeconds);
}

WebScriptDeadline::Entry::~Entry() {
    deadlineOnThisThread = outer_;
    // The sticky passed flag clears only when the outermost entry closes.
    if (--deadline_.depth_ == 0) deadline_.passed_ = false;
}

bool WebScriptDeadline::passed() {
    if (depth_ == 0) return false;
    // Either clock passing its deadline is enough; the flag then stays set for the rest of the
    // entry.
    if (!passed_ && (PlatformClock::monotonic() > deadline_ || std::chrono::steady_clock::now() > realDeadline_)) {
        passed_ = true;
        stopEngineSoon();
    }
    unitsSinceRead_ = 0;
    return passed_;
}

bool WebScriptDeadline::passedAtInterrupt() {
    const bool first = !interrupted_;
    interrupted_ = true;
    return passedAfterSpending(first || passed_ ? 0 : kInterruptSeconds);
}

bool WebScriptDeadline::passedAfterWork(unsigned long units) {
    if (depth_ == 0) return false;
    if (passed_) return true;
    unitsToSpend_ += units;
    unitsSinceRead_ += units;
    // For example, 65536 units move a manual clock by 65536 × 1e-8 = 0.00065536 s at once.
    if (unitsToSpend_ >= kUnitsPerClockStep) {
        const double seconds = static_cast<double>(unitsToSpend_) * kUnitSeconds;
        unitsToSpend_ = 0;
        return passedAfterSpending(seconds);
    }
    return unitsSinceRead_ >= kUnitsPerRealClockRead && passed();
}

bool WebScriptDeadline::passedAfterBytes(std::size_t bytes) {
    // Copies come by the thousand, most of a few bytes: they are added up a page at a time.
    bytes_ += bytes;
    // For example, 5000 bytes give 78 units and leave 8 bytes counted toward the next.
    if (bytes_ < 4096) return passed_;
    const unsigned long units = static_cast<unsigned long>(bytes_ / kBytesPerUnit);
    bytes_ %= kBytesPerUnit;
    return passedAfterWork(units);
}

bool WebScriptDeadline::passedAfterSpending(double seconds) {
    if (depth_ > 0 && seconds > 0 && PlatformClock::isManual()) PlatformClock::advance(seconds);
    return passed();
}

bool WebScriptDeadline::leavesTimeFor(double seconds) {
    if (depth_ == 0) return true;
    // A refusal also marks the deadline passed and stops the engine, so the script ends rather
    // than carrying on without the work.
    if (!passed() && PlatformClock::monotonic() + seconds <= deadline_ &&
        std::chrono::steady_clock::now() + realSeconds(seconds) <= realDeadline_)
        return true;
    passed_ = true;
    stopEngineSoon();
    return false;
}

void WebScriptDeadline::stopEngineSoon() { tandrel_duk_interrupt_soon(engineContext_); }

#pragma once
// How long a page's script may hold the main thread, and how everything that runs for it finds out
// that its time is up. This is the one place that decides it; everything else only asks.
//
// The entry. Page code runs only inside an Entry: WebScriptEngine opens one around each evaluation
// (a script, an event, a timer, the host's own call into the page) and keeps it open until all
// that follows the script is done, its value or its thrown error turned into text included (a
// thrown object's toString or an error's message getter is page code too). Nested entries share the
// outermost one's deadline.
//
// The deadline. An entry's budget is real time on the monotonic clock, whatever the platform clock
// does, and time on the platform clock as well: on the device the two are one; under a manual clock
// (tests, scripts) the platform clock's deadline is met by the work counted (below), so an ordinary
// page ends the same on any machine, and the real one still holds whatever a loop's work is worth
// in units. A web view gives its pages UIWebView::kEvaluationBudget (half a second) at most.
//
// The checks, each at a bounded real cost:
//  - byte code: the engine's interrupt, every so many instructions (passedAtInterrupt);
//  - loops in C, the engine's built-ins and the page's natives alike: each counts its work in
//    units (passedAfterWork) before or as it does it, a unit being a bounded amount of real work (a
//    regular expression's step, so many of a character class's ranges, a back-reference's
//    characters, a string's characters scanned for an offset, a character's case converted, a
//    property access, bytes copied; the weights are named in duktape/duk_config.h.in and patched
//    into the engine's loops by duktape/deadline.cmake). Every kUnitsPerRealClockRead units the
//    monotonic clock is read, so the deadline is seen within a bounded real time of passing,
//    whatever the loop;
//  - natives that do bulk work they cannot stop (a parse) ask first whether it fits
//    (leavesTimeFor) and report what it cost (passedAfterSpending);
//  - memory that is about to be filled in one go (a large block the engine allocates, a text a
//    native copies into the document) is asked for the same way (leavesTimeToFill): a copy cannot
//    be stopped halfway, and fresh memory costs its first touch besides, so one of megabytes is
//    not started when it would end past the deadline.
// Once the deadline has passed every check answers true until the entry closes: the engine stops
// at its next byte code and a built-in's loop throws the RangeError "execution timeout" at its
// next count, so no catch in the page outruns it.
//
// Counting, on a manual clock. A manual clock stands still while the main thread works, so there
// the checks move it by the work they saw: kEntrySeconds an entry, kInterruptSeconds an interrupt,
// kUnitSeconds a unit. An ordinary page's script thus ends after the same work on any machine and
// its time shows on the clock as it would on a device.

#include <chrono>
#include <cstddef>

class WebScriptDeadline {
public:
    // What the manual clock moves by: an entry (its call compiled, its frame set up), an interrupt
    // (Duktape's, every 256 Ki instructions), a unit of counted work.
    static constexpr double kEntrySeconds = 0.00005;
    static constexpr double kInterruptSeconds = 0.005;
    static constexpr double kUnitSeconds = 1e-8;
    // Units are added up and spent on the manual clock this many at a time.
    static constexpr unsigned long kUnitsPerClockStep = 1ul << 16;
    // The monotonic clock is read once per this many units (a unit is at most a microsecond's work).
    static constexpr unsigned long kUnitsPerRealClockRead = 1ul << 10;
    // Bytes copied, moved, set or compared that make one unit.
    static constexpr std::size_t kBytesPerUnit = 64;
    // What filling a byte of memory fresh from the system takes at most, its first touch included.
    static constexpr double kSecondsPerFilledByte = 5e-9;

    WebScriptDeadline() = default;
    WebScriptDeadline(const WebScriptDeadline&) = delete;
    WebScriptDeadline& operator=(const WebScriptDeadline&) = delete;

    // One entry into the engine: the outermost opens the deadline `budgetSeconds` from now, on both
    // clocks; nested ones share it.
    class Entry {
    public:
        Entry(WebScriptDeadline& deadline, double budgetSeconds);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        WebScriptDeadline& deadline_;
        WebScriptDeadline* outer_;
    };

    // Whether an entry is open (page code may be running).
    bool isOpen() const { return depth_ > 0; }
    // Whether the open entry's deadline has passed; false with none open (no page code runs then).
    bool passed();
    // Whether a check of the open entry has found its deadline passed (the clocks are not read).
    bool foundPassed() const { return passed_; }
    // The engine's interrupt: moves a manual clock by kInterruptSeconds (the first of an entry's,
    // which comes at its first instruction, moves nothing), then answers passed().
    bool passedAtInterrupt();
    // Work a loop did or is about to do, in units.
    bool passedAfterWork(unsigned long units);
    // Bytes the engine copied, moved, set or compared (kBytesPerUnit make a unit).
    bool passedAfterBytes(std::size_t bytes);
    // Bulk work a native did that would take `seconds` on a device: moves a manual clock by as
    // much, then answers passed().
    bool passedAfterSpending(double seconds);
    // Whether work that cannot be stopped once started, and would take `seconds` on a device, ends
    // before the deadline; if not the deadline counts as passed, and the caller does not start it.
    bool leavesTimeFor(double seconds);
    // The same for filling `bytes` of memory fresh from the system.
    bool leavesTimeToFill(std::size_t bytes) { return leavesTimeFor(static_cast<double>(bytes) * kSecondsPerFilledByte); }

    // The engine's context, made to stop at its next byte code once the deadline has passed.
    void setEngineContext(void* context) { engineContext_ = context; }

    // The deadline open on this thread now, if any (for the engine's byte copies, which name no heap,
    // and the document's walks, which name no page).
    static WebScriptDeadline* openOnThisThread();

private:
    void stopEngineSoon();

    void* engineContext_ = nullptr;
    int depth_ = 0;
    bool passed_ = false;
    bool interrupted_ = false;
    unsigned long unitsToSpend_ = 0;
    unsigned long unitsSinceRead_ = 0;
    std::size_t bytes_ = 0;
    double deadline_ = 0;  // on PlatformClock::monotonic()
    std::chrono::steady_clock::time_point realDeadline_{};
};

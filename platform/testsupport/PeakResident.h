#pragma once
// How far the process's resident memory grew at its peak while a piece of a test ran, read from
// the kernel's high-water mark (VmHWM), which the measure starts over from what is resident now.
// Not measured under AddressSanitizer or ThreadSanitizer (their shadow memory and quarantine
// stand in the count) nor where the kernel refuses the reset: a test then keeps its other checks.

#include <cstddef>

class PeakResident {
public:
    // Starts the peak over (when measurable).
    PeakResident();
    bool measured() const { return measured_; }
    // The peak since construction less what was resident then (0 when not measured).
    std::size_t grown() const;

private:
    bool measured_ = false;
    std::size_t before_ = 0;
};

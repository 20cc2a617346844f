#include "platform/testsupport/PeakResident.h"

#include "platform/foundation/Sanitizers.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The process's resident bytes now ("VmRSS:"), or at their peak since the last reset ("VmHWM:").
std::size_t peakResidentField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) != 0) continue;
        std::istringstream value(line.substr(std::string(field).size()));
        std::size_t kilobytes = 0;
        value >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}

bool resetPeakResidentMark() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace

PeakResident::PeakResident() {
    measured_ = !TANDREL_ADDRESS_SANITIZER && !TANDREL_THREAD_SANITIZER && resetPeakResidentMark();
    if (measured_) before_ = peakResidentField("VmRSS:");
}

std::size_t PeakResident::grown() const {
    if (!measured_) return 0;
    // The kernel counts each thread's pages in batches: the peak may read a little below.
    const std::size_t peak = peakResidentField("VmHWM:");
    return peak > before_ ? peak - before_ : 0;
}

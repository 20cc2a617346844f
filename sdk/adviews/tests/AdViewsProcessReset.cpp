// The one place where the ad views' tests put back what the process keeps from test to test.
// Every test of this binary runs in one process, in any order and repeated: before each test
// starts, the state a test may have changed and the SDK keeps for the process (the simulated
// device, the system version read from it, the plugin tables with their request throttle and the
// outside SDKs found, the ad logs read from the device of the test before) is back to how a fresh process has it. A fixture still sets up what its own
// tests need on top of that.

#include "platform/system/DeviceProfile.h"
#include "sdk/adviews/VuderuAdNetworkPluginManager.h"
#include "sdk/ads/AdLogManager.h"
#include "sdk/analytics/VuderuUtil.h"

#include <gtest/gtest.h>

namespace {

class AdViewsProcessReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        DeviceProfile::reset();
        VuderuUtil::forgetSystemVersion();
        VuderuUtil::setLogLevel(1);
        VuderuAdNetworkPluginManager::cleanup();
        AdLogManager::cleanup();
    }
};

// Installed as the binary loads, before main runs the tests; the listener list owns it.
const bool kAdViewsProcessResetInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new AdViewsProcessReset);
    return true;
}();

} // namespace

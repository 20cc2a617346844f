// The one place where the ad views' tests put back what the process keeps from test to test.
// Every test of this binary runs in one process, in any order and repeated: before each test
// starts, the main loop's leftovers have run and the state a test may have changed and the SDK
// keeps for the process (the full-screen ad, an expanded banner's window and the store pages with
// their windows, the application's windows, the simulated device, the system version read from
// it, the log level, the plugin tables with their request throttle and the outside SDKs found,
// the ad logs read from the device of the test before, the ad server's fetches) is back to how a
// fresh process has it. A fixture still sets up what its own tests need on top of that.

#include "platform/system/DeviceProfile.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIApplication.h"
#include "sdk/adviews/VuderuAdFullscreenController.h"
#include "sdk/adviews/VuderuAdNetworkPluginManager.h"
#include "sdk/adviews/VuderuAdWindowBasedMraidViewController.h"
#include "sdk/adviews/VuderuSKAppstoreController.h"
#include "sdk/ads/AdLogManager.h"
#include "sdk/ads/VuderuAdCache.h"
#include "sdk/analytics/VuderuUtil.h"

#include <gtest/gtest.h>

namespace {

class AdViewsProcessReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        // What the test before left for the main loop runs now, while no host delegate listens.
        drainMain();
        // An ad a test left expanded or taken over goes first, with its windows.
        VuderuAdFullscreenController::instance()->removeWindows();
        VuderuAdWindowBasedMraidViewController::cleanup();
        VuderuSKAppstoreController::cleanup();
        VuderuSKAppstoreWindowsBasedController::cleanup();
        UIApplication::sharedApplication()->reset();
        DeviceProfile::reset();
        VuderuUtil::forgetSystemVersion();
        VuderuUtil::setLogLevel(1);
        VuderuAdNetworkPluginManager::cleanup();
        AdLogManager::cleanup();
        // A fixture that stubbed out the ad server's fetches leaves the stub for work still queued
        // at its end; that work has finished by now, and the next test fetches for real.
        VuderuAdCache::setFetchStarter(nullptr);
    }
};

// Installed as the binary loads, before main runs the tests; the listener list owns it.
const bool kAdViewsProcessResetInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new AdViewsProcessReset);
    return true;
}();

} // namespace

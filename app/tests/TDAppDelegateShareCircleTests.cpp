/*
 * Tests the app delegate's options button and share circle on an app launched past the welcome
 * screen. Before each test the fixture resets the shared application, launches the delegate and
 * drains the main loop. After each test it stops version tracking, puts back the probe URL and
 * site origin the tests change, and resets the device profile, so no test leaks settings into the
 * next. The helpers find the options button among the tab bar's subviews, pick a sharer by name
 * through the delegate's share-circle callback, and read what the tab bar controller presents. The
 * Twitter tests point the reachability probe at loopback servers and move time with a manual clock
 * or a scripted driver.
 */
#include "app/TDAppDelegate.h"
#include "app/support/TDSites.h"
#include "app/support/VTVersionTracker.h"
#include "app/tests/LaunchedApp.h"
#include "platform/device/Driver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/system/DeviceProfile.h"
#include "platform/testsupport/AnalyticsCollector.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/SLComposeViewController.h"

#include <chrono>
#include <thread>

namespace {
// The app launched on a device that has seen the welcome.
class LaunchedAppTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UIApplication::sharedApplication()->reset();
        delegate_ = launchAppPastTheWelcome();
        // Stops the setup when the launch helper recorded a failure, so no test body runs against
        // a half-launched delegate.
        ASSERT_FALSE(HasFailure());
        // Settles the work the launch queued before any test inspects views.
        drainMain();
    }
    void TearDown() override {
        // The tracker may be null when none was started; a running one is stopped so it does not
        // outlive the test.
        if (auto tracker = VTVersionTracker::tracker()) tracker->stopTracking();
        TDSites::setReachabilityProbeURL("");
        TDSites::setMakerSiteOrigin("");
        DeviceProfile::reset();
        UIApplication::sharedApplication()->reset();
        DeviceTest::TearDown();
    }

    // Returns the first subview of the tab bar controller's view that casts to an OPOptionsButton,
    // or null when there is none, which the test asserts against.
    std::shared_ptr<OPOptionsButton> optionsButton() const {
        for (const auto& view : delegate_->tabBarController()->view()->subviews()) {
            if (auto button = std::dynamic_pointer_cast<OPOptionsButton>(view)) return button;
        }
        return nullptr;
    }
    // Builds a sharer with the given name and an empty image name and hands it to the delegate as
    // if it were tapped in the circle; any name is accepted, and the Twitter test relies on that
    // to pass an unknown one.
    void choose(const std::string& name) {
        delegate_->shareCircleViewDidSelectSharer(*delegate_->shareCircleView(), CSSharer::initWithNameImageName(name, ""));
    }
    // Null when nothing is presented, which several tests check after a sheet should have gone.
    std::shared_ptr<UIViewController> presented() const { return delegate_->tabBarController()->presentedViewController(); }

    std::shared_ptr<TDAppDelegate> delegate_;
};

TEST_F(LaunchedAppTest, TheOptionsButtonCoversTheMiddleTabWithFiveBlueItems) {
    auto button = optionsButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->delegate(), delegate_);
    EXPECT_EQ(button->locationIndexInTabBar(), 1);
    EXPECT_FALSE(delegate_->tabBarController()->tabBar()->items()[1]->isEnabled());
    EXPECT_EQ(delegate_->opOptionsButtonNumberOfItems(*button), 5);
    struct Case {
        const char* image;
        CGFloat width, height;
    };
    // Expected image name and size for each item, in item order; the fourth is the only one that
    // is not 30 by 30.
    const Case cases[] = {{"trash", 30, 30}, {"globe", 30, 30}, {"exclamation", 30, 30}, {"twitterBR", 28, 23}, {"share", 30, 30}};
    for (std::int64_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].image);
        auto image = delegate_->opOptionsButtonImageForItemAtIndex(*button, i);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->name(), cases[i].image);
        EXPECT_EQ(image->size().width, cases[i].width);
        EXPECT_EQ(image->size().height, cases[i].height);
    }
    // Index 5 is one past the last of the five items and yields no image.
    EXPECT_FALSE(delegate_->opOptionsButtonImageForItemAtIndex(*button, 5));

    button->buttonPressed();
    // The clock is created after the press and moved one second before the items are read.
    ManualClock clock;
    clock.advance(1);
    ASSERT_EQ(button->items().size(), 5u);
    auto colour = button->items()[0]->backgroundColor();
    ASSERT_TRUE(colour);
    // Components are fractions from 0 to 1, so each is scaled by 255 and compared to 91, 165 and
    // 255 within 0.01.
    EXPECT_NEAR(colour->red() * 255, 91, 0.01);
    EXPECT_NEAR(colour->green() * 255, 165, 0.01);
    EXPECT_NEAR(colour->blue() * 255, 255, 0.01);
    // The last item is the share circle.
    button->buttonItemPressed(button->items()[4]);
    EXPECT_TRUE(log_->contains("share"));
    EXPECT_TRUE(delegate_->shareCircleView()->superview());
}

TEST_F(LaunchedAppTest, TheShareCircleHoldsTheFourSharersInOrder) {
    auto circle = delegate_->shareCircleView();
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->delegate(), delegate_);
    std::vector<std::string> names;
    for (const auto& sharer : circle->sharers()) names.push_back(sharer->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Facebook", "Twitter", "Mail", "SMS"}));
    // Only the SMS sharer's image is checked.
    EXPECT_TRUE(circle->sharers()[3]->image());
}

TEST_F(LaunchedAppTest, FacebookGetsItsTextAndThePackagePage) {
    choose("Facebook");
    auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(presented());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->serviceType(), SLServiceTypeFacebook);
    EXPECT_EQ(sheet->initialText(), "I love using Tandrel by Zorik Orvenhal for sharing files & media using AirDrop!");
    ASSERT_EQ(sheet->urls().size(), 1u);
    EXPECT_EQ(sheet->urls()[0]->absoluteString(), TDSites::kPackagePage);
    EXPECT_TRUE(log_->contains("Selected sharer: Facebook"));
}

// Runs twice, once sending and once cancelling; both outcomes must dismiss the sheet, so the
// second pass starts with nothing presented.
TEST_F(LaunchedAppTest, TheMessageSheetComesFromTheRootAndGoesWhenFinished) {
    for (bool send : {true, false}) {
        SCOPED_TRACE(send);
        choose("SMS");
        auto sheet = std::dynamic_pointer_cast<MFMessageComposeViewController>(presented());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->body(), "I love using Tandrel by Zorik Orvenhal (@quorrelhub) for sharing files & media using AirDrop. "
                                 "Search for \"Tandrel\" on Cydia");
        EXPECT_EQ(sheet->messageComposeDelegate(), delegate_);
        ASSERT_TRUE(sheet->finish(send));
        EXPECT_FALSE(presented());
    }
}

TEST_F(LaunchedAppTest, TwitterOnlyWhenTheProbeAnswersAndOtherNamesDoNothing) {
    // The probe points at a loopback port that refuses connections, so choosing Twitter presents
    // nothing and sets no tweet text, and an unknown name is ignored.
    ASSERT_TRUE(TDSites::setReachabilityProbeURL("http://" + AnalyticsCollector::refusedHostAndPort() + "/"));
    choose("Twitter");
    EXPECT_FALSE(presented());
    EXPECT_EQ(delegate_->initialTweetText(), "");
    choose("Dropbox");
    EXPECT_FALSE(presented());

    LoopbackHTTPServer server;
    server.route("/", LoopbackHTTPServer::fixed(200, {}, "hello"));
    ASSERT_TRUE(TDSites::setReachabilityProbeURL(server.url("/")));
    // The probe server now answers 200, and the profile has no Twitter account.
    DeviceProfile::update([](DeviceProfile& p) { p.accounts.twitter = false; });
    ManualClock clock;
    choose("Twitter");
    // Online without an account: the text is kept, and the error replaces the sheet.
    EXPECT_EQ(delegate_->initialTweetText(), "I love using Tandrel by @quorrelhub for sharing files & media using AirDrop!");
    EXPECT_FALSE(presented());
    clock.advance(0.5);
    // The alert is only counted after the manual clock has moved half a second.
    ASSERT_EQ(UIApplication::sharedApplication()->visibleAlerts().size(), 1u);
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlerts()[0]->message(), "Please sign-in to your Twitter account from Settings");
}
// Under a script the probe waits on the main thread as a device's does: time passes meanwhile, so
// it gives up at 5 s and shows nothing whether the page never answers or answers after that, and an
// answer before then shows the Twitter sheet when it came.
TEST_F(LaunchedAppTest, UnderAScriptTheProbeGivesUpAtFiveSecondsAndShowsNothing) {
    const struct {
        const char* name;
        double answerAfter;  // real seconds; negative: never
        bool sheet;
        double endsAt;  // on the clock
    } cases[] = {
        {"a page that never answers", -1, false, 5},
        {"a page that answers after 7 s", 7, false, 5},
        {"a page that answers after 1 s", 1, true, 1},
    };
    // One server serves every case; each case replaces the handler for "/".
    LoopbackHTTPServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double answerAfter = c.answerAfter;
        server.route("/", [answerAfter](LoopbackExchange& exchange) {
            if (answerAfter < 0) {
                // Keeps the connection open without answering until the client closes it, so the
                // probe can only end through its own timeout.
                exchange.waitForClientClose();
                return;
            }
            // A real sleep on the server side, while the app waits on the main thread.
            std::this_thread::sleep_for(std::chrono::duration<double>(answerAfter));
            // The length 5 matches the "hello" body.
            exchange.sendHead(200, {{"Content-Length", "5"}});
            exchange.send("hello");
        });
        ASSERT_TRUE(TDSites::setReachabilityProbeURL(server.url("/")));
        ManualClock clock;
        double start = 0;
        double ended = 0;
        // The command runs choose inside script execution, and the monotonic clock is read just
        // before and just after it, into start and ended, which the lambda captures by reference.
        Driver::addHostCommand("share-on-twitter", "", "", [&](Driver&, const std::string&, UIScreenReply&) {
            start = PlatformClock::monotonic();
            choose("Twitter");
            ended = PlatformClock::monotonic();
            return true;
        });
        Driver driver;
        EXPECT_EQ(driver.execute("share-on-twitter"), "");
        // The elapsed time must lie between endsAt less a microsecond and endsAt plus half a
        // second; a page that never answers must give 4.999999 to 5.5 seconds.
        EXPECT_GE(ended - start, c.endsAt - 1e-6);
        EXPECT_LE(ended - start, c.endsAt + 0.5);
        // The one-second wait lets an answered probe present its sheet before presence is compared
        // with the case.
        EXPECT_EQ(driver.execute("wait 1"), "");
        EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<SLComposeViewController>(presented())), c.sheet);
        EXPECT_TRUE(UIApplication::sharedApplication()->visibleAlerts().empty());
        // A shown sheet is dismissed so the next case starts with nothing presented.
        if (presented()) delegate_->tabBarController()->dismissModalViewControllerAnimated(false);
    }
}
} // namespace

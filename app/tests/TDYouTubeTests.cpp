// The Clipvane screen a shake of the Files tab brings up, the egg shown over it, and its two
// buttons: Setup opens the installer page a second after the screen closed, Done opens nothing.

#include "app/TDAppDelegate.h"
#include "app/TDBrowser.h"
#include "app/TDYouTube.h"
#include "platform/foundation/NSUserDefaults.h"
#include "app/support/TDSites.h"
#include "app/support/VTVersionTracker.h"
#include "app/tests/LaunchedApp.h"
#include "controls/flatbutton/FlatButton.h"
#include "platform/device/Driver.h"
#include "platform/testsupport/AnalyticsCollector.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
// Each test starts from an app launched past its welcome, with a manual clock so that no timer
// fires until the test advances it.
class ClipvaneScreenTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UIApplication::sharedApplication()->reset();
        clock_.emplace();
        delegate_ = launchAppPastTheWelcome();
        // A launch that recorded any failure stops the test here, before its body runs on a
        // half-launched app.
        ASSERT_FALSE(HasFailure());
        driver_.drain();
    }
    void TearDown() override {
        // The version tracker, if one exists, is stopped so that it keeps no tracking running into
        // the next test; the clock goes before the application is reset.
        if (auto tracker = VTVersionTracker::tracker()) tracker->stopTracking();
        clock_.reset();
        UIApplication::sharedApplication()->reset();
        TDSites::setMakerSiteOrigin("");
        DeviceTest::TearDown();
    }

    std::shared_ptr<UIViewController> root() const { return delegate_->window()->rootViewController(); }
    std::shared_ptr<TDYouTube> clipvane() const {
        // Returns null when the root presents nothing, presents something other than a navigation
        // controller, or that controller's top is not a TDYouTube.
        auto nav = std::dynamic_pointer_cast<UINavigationController>(root()->presentedViewController());
        return nav ? std::dynamic_pointer_cast<TDYouTube>(nav->topViewController()) : nullptr;
    }
    // Shakes on the Files tab and lets the fold finish: the screen is presented at its end.
    void shake() {
        // The driver answers a command it carried out with an empty string.
        ASSERT_TRUE(driver_.execute("shake").empty());
        EXPECT_FALSE(clipvane()) << "not before the fold";
        // At most 20 steps of 0.05 s: the fold gets one second of clock time before the next
        // assertion fails.
        for (int i = 0; i < 20 && !clipvane(); ++i) clock_->advance(0.05);
        ASSERT_TRUE(clipvane());
    }
    std::shared_ptr<UIAlertView> eggAlert() const {
        // The egg's alert is told apart from any other visible alert by having no title and no
        // buttons.
        for (const auto& alert : UIApplication::sharedApplication()->visibleAlerts())
            if (alert->title().empty() && alert->numberOfButtons() == 0) return alert;
        return nullptr;
    }
    // Past the egg's two seconds.
    void waitOutTheEgg() {
        // 25 steps of 0.1 s make 2.5 s, half a second past the egg's two.
        for (int i = 0; i < 25; ++i) clock_->advance(0.1);
    }

    // Held in an optional so SetUp can build it and TearDown can destroy it before the application
    // is reset.
    std::optional<ManualClock> clock_;
    std::shared_ptr<TDAppDelegate> delegate_;
    Driver driver_;
};

TEST_F(ClipvaneScreenTest, AShakeOnTheFilesTabShowsTheScreenFromTheRootAndTheEggForTwoSeconds) {
    shake();
    EXPECT_TRUE(log_->contains("Finished showing easter egg's view xD"));
    auto screen = driver_.execute("screen");
    EXPECT_NE(screen.find("screen: TDYouTube"), std::string::npos) << screen;
    // The egg's alert keeps every touch of the screen beneath it: only the alert is listed.
    EXPECT_NE(screen.find("screen: TDYouTube\nalert: \"\" buttons: image: egg\n"), std::string::npos) << screen;

    auto alert = eggAlert();
    ASSERT_TRUE(alert);
    auto egg = std::dynamic_pointer_cast<UIImageView>(alert->accessoryView());
    ASSERT_TRUE(egg);
    // The egg's image view sits at the alert's accessory origin, 50 by 69 points.
    EXPECT_TRUE(egg->frame() == CGRectMake(0, 0, 50, 69));
    EXPECT_TRUE(egg->image());

    // 1.8 s then 0.25 s more gives 2.05 s: the alert must be up at the first check and gone at the
    // second, which brackets the two seconds.
    clock_->advance(1.8);
    EXPECT_TRUE(eggAlert()) << "still up before two seconds";
    clock_->advance(0.25);
    EXPECT_FALSE(eggAlert());
    EXPECT_TRUE(UIApplication::sharedApplication()->visibleAlerts().empty());
    screen = driver_.execute("screen");
    // Once the egg is gone, the listing reaches the screen's navigation bar and its Done button.
    EXPECT_NE(screen.find("nav: \"Clipvane\" | right: [Done]\n"), std::string::npos) << screen;
}

TEST_F(ClipvaneScreenTest, AnotherMotionBringsNothing) {
    auto browser = std::dynamic_pointer_cast<TDBrowser>(driver_.contentViewController());
    ASSERT_TRUE(browser);
    // A motion of subtype None, not a shake, goes straight to the browser; a second later nothing
    // may be presented and no egg logged.
    browser->motionEndedWithEvent(UIEventSubtypeNone, std::make_shared<UIEvent>(UIEventTypeMotion, UIEventSubtypeNone));
    clock_->advance(1);
    EXPECT_FALSE(root()->presentedViewController());
    EXPECT_FALSE(log_->contains("Finished showing easter egg's view xD"));
}

TEST_F(ClipvaneScreenTest, TheScreenIsLaidOutAsDesigned) {
    shake();
    auto screen = clipvane();
    auto view = screen->view();
    // Placed by the size the view had when it loaded, the screen's: the navigation controller
    // lays it out below its bar afterwards.
    const CGSize loaded = UIScreen::mainScreen()->interfaceBounds().size;
    const CGFloat W = loaded.width, H = loaded.height;
    EXPECT_EQ(screen->title(), "Clipvane");
    // The lookups below depend on this order of subviews: label, Setup button, logo.
    ASSERT_EQ(view->subviews().size(), 3u);
    auto label = std::dynamic_pointer_cast<UILabel>(view->subviews()[0]);
    auto setup = std::dynamic_pointer_cast<FlatButton>(view->subviews()[1]);
    auto logo = std::dynamic_pointer_cast<UIImageView>(view->subviews()[2]);
    ASSERT_TRUE(label && setup && logo);
    EXPECT_TRUE(label->frame() == CGRectMake(0, H / 2, 300, 100));
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->text(),
              "Congratulations, you unlocked Clipvane!\nDownload YouTube videos using Safari on your iOS device with simple steps.\n"
              "You can even share downloaded videos using Tandrel afterward!");
    // The width of 150 with x at W / 2 - 75 centres the button: on a 320-point screen, x is 85 and
    // its right edge 235, also 85 from the edge.
    EXPECT_TRUE(setup->frame() == CGRectMake(W / 2 - 75, H - 150, 150, 42));
    EXPECT_EQ(setup->titleForState(UIControlStateNormal), "Setup");
    EXPECT_TRUE(logo->frame() == CGRectMake(0, 0, W, 220));
    EXPECT_TRUE(logo->image()) << "the bundle has the logo";
    auto done = screen->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "Done");
}

TEST_F(ClipvaneScreenTest, SetupClosesTheScreenAndOpensTheInstallerASecondLaterWhileDoneOpensNothing) {
    const std::string installer = TDSites::bookmarkletInstallerURL();
    // Done first: nothing may be opened before Setup's page.
    for (const bool setup : {false, true}) {
        SCOPED_TRACE(setup ? "Setup" : "Done");
        shake();
        waitOutTheEgg();
        ASSERT_TRUE(driver_.execute(setup ? "tap Setup" : "tap Done").empty());
        EXPECT_FALSE(root()->presentedViewController()) << "closed at once";
        clock_->advance(0.9);
        EXPECT_TRUE(UIApplication::sharedApplication()->openedURLs().empty());
        // The extra microsecond puts the clock strictly past one second after the tap, so the
        // delayed open has fired.
        clock_->advance(0.1 + 1e-6);
        auto& opened = UIApplication::sharedApplication()->openedURLs();
        if (!setup) {
            // Done's round waits ten more seconds to show that nothing opens later either.
            for (int i = 0; i < 20; ++i) clock_->advance(0.5);
            EXPECT_TRUE(opened.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0]->absoluteString(), installer);
    }
}
} // namespace

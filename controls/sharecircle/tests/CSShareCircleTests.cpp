// The share circle on its own window above a white app window, on a manual clock: the ring of
// sharers, the marker under the finger, choosing, staying and leaving.

#include "controls/sharecircle/CSShareCircleView.h"

#include "platform/dispatch/SteppedClock.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDisplay.h"
#include "platform/uikit/UIFingers.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
using Names = std::vector<std::string>;

// Keeps each handed-over sharer's name, the platform clock's time of the call, and whether the
// circle still had its window then; the view calls the delegate before its teardown clears the
// window, so a choice leaves the last flag true.
struct RecordingCircleDelegate : CSShareCircleViewDelegate {
    Names chosen;
    // When each choice came, on the platform clock.
    std::vector<double> chosenAt;
    bool circleStillUp = false;
    void shareCircleViewDidSelectSharer(CSShareCircleView& view, const std::shared_ptr<CSSharer>& sharer) override {
        chosen.push_back(sharer->name());
        chosenAt.push_back(PlatformClock::monotonic());
        circleStillUp = view.shareCircleWindow() != nullptr;
    }
};

class ShareCircleTest : public ::testing::Test {
protected:
    // The disc's top left on the 320 by 568 screen.
    static constexpr CGPoint kDisc{160 - 137.5, 284 - 137.5};
    // The 320 by 568 screen's centre, where a shown disc rests: the view centres it horizontally
    // and at the bounds' mid Y, so kDisc is this point less half of the 275-point side.
    static constexpr CGPoint kCentre{160, 284};

    // Resets the shared application and the recorded animations so each test starts with a white
    // key app window under the circle; the table-driven test calls this again for each row, so it
    // must leave no state from the last run.
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        UIView::clearRecordedAnimations();
        app_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        auto content = std::make_shared<UIView>(app_->bounds());
        content->setBackgroundColor(UIColor::whiteColor());
        app_->addSubview(content);
        app_->makeKeyAndVisible();
    }
    void TearDown() override { UIApplication::sharedApplication()->reset(); }

    // Each sharer's image name is its name plus ".png"; the delegate is set before showing, and
    // the fixture's shared pointer keeps it alive since the view holds it only weakly. Without
    // animation the disc sits at kCentre at once.
    void show(const Names& names, bool animated = false) {
        std::vector<std::shared_ptr<CSSharer>> sharers;
        for (auto& name : names) sharers.push_back(CSSharer::initWithNameImageName(name, name + ".png"));
        circle_ = std::make_shared<CSShareCircleView>(sharers);
        circle_->setDelegate(delegate_);
        circle_->showAnimated(animated);
    }
    // A disc point on the screen.
    static CGPoint onScreen(CGPoint inDisc) { return {kDisc.x + inDisc.x, kDisc.y + inDisc.y}; }
    // A finger from the disc's centre through the points (screen coordinates), then lifted.
    void dragTo(std::vector<CGPoint> points, bool lift = true) {
        // The fingers stay in the fixture so a test can drag without lifting and lift later; the
        // first touch lands on the disc's centre, inside the disc, so it starts a drag.
        fingers_ = std::make_unique<UIFingers>(circle_->shareCircleWindow());
        fingers_->down({kCentre});
        for (auto p : points) fingers_->move({p});
        if (lift) fingers_->up();
    }
    // Moves the test clock one second in tenths, longer than both the 0.3 second slide-out and the
    // 0.7 second spring.
    void settle() {
        for (int i = 0; i < 10; ++i) clock_.advance(0.1);
    }

    ManualClock clock_;
    std::shared_ptr<UIWindow> app_;
    std::shared_ptr<CSShareCircleView> circle_;
    std::shared_ptr<RecordingCircleDelegate> delegate_ = std::make_shared<RecordingCircleDelegate>();
    std::unique_ptr<UIFingers> fingers_;
};
} // namespace

TEST_F(ShareCircleTest, FourSharersSitRightTopLeftAndBottomOnTheirOwnWindow) {
    show({"Facebook", "Twitter", "Mail", "SMS"});
    // Four sharers lie on the ring of radius 100 a quarter turn apart, counter-clockwise from the
    // right with Y pointing down: Twitter at 90 degrees is 137.5 - 100 = 37.5, Mail at 180 degrees
    // is 37.5 across.
    struct Row {
        const char* name;
        CGPoint at;
    } rows[] = {{"Facebook", {237.5, 137.5}}, {"Twitter", {137.5, 37.5}}, {"Mail", {37.5, 137.5}}, {"SMS", {137.5, 237.5}}};
    auto& layers = circle_->sharerLayers();
    ASSERT_EQ(layers.size(), 4u);
    auto disc = circle_->shareCircleContainerView();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(layers[i]->name(), rows[i].name);
        EXPECT_NEAR(layers[i]->position().x, rows[i].at.x, 1e-4);
        EXPECT_NEAR(layers[i]->position().y, rows[i].at.y, 1e-4);
        EXPECT_EQ(layers[i]->bounds().size, CGSizeMake(45, 45));
        EXPECT_EQ(layers[i]->opacity(), 1);
        EXPECT_EQ(layers[i]->superlayer(), disc->layer());
    }
    // The disc is 275 points square with a corner radius of half that, so it draws as a circle.
    EXPECT_EQ(disc->frame(), CGRectMake(kDisc.x, kDisc.y, 275, 275));
    EXPECT_EQ(disc->layer()->cornerRadius(), 137.5);
    EXPECT_EQ(circle_->introTextLayer()->string(), "Drag to\nShare");
    EXPECT_EQ(circle_->touchLayer()->position(), CGPointMake(137.5, 137.5));
    // A disc at rest shows the marker at its centre at the idle opacity.
    EXPECT_FLOAT_EQ(circle_->touchLayer()->opacity(), 0.2f);
    auto window = circle_->shareCircleWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowLevel(), 1999.0);
    EXPECT_TRUE(window->isKeyWindow());
    // The app's window, captured before the circle's window became key, is the one made key again
    // on dismissal.
    EXPECT_EQ(circle_->oldKeyWindow(), app_);
    EXPECT_FALSE(circle_->isAnimating());
}

// numberOfVisibleSharers is min(7, 6) = 6, yet every sharer gets a layer: the seventh shares the
// sixth's place and is transparent. A lift there must still hand over F, not G.
TEST_F(ShareCircleTest, TheSixthOfSevenLiesOnTopAndWinsEveryHit) {
    show({"A", "B", "C", "D", "E", "F", "G"});
    auto& layers = circle_->sharerLayers();
    ASSERT_EQ(layers.size(), 7u);
    EXPECT_EQ(circle_->numberOfVisibleSharers(), 6u);
    EXPECT_EQ(layers[6]->position(), layers[5]->position());
    EXPECT_EQ(layers[6]->opacity(), 0);
    // The sixth at 300 degrees: down and to the right.
    EXPECT_NEAR(layers[5]->position().x, 137.5 + 50, 1e-3);
    // The sixth sits at 5 × 60 = 300 degrees: cos 300 = 0.5 gives +50 and sin 300 = -0.866 becomes
    // +86.6 with Y down.
    EXPECT_NEAR(layers[5]->position().y, 137.5 + 86.6025, 1e-3);
    dragTo({onScreen(layers[5]->position())});
    settle();
    EXPECT_EQ(delegate_->chosen, Names{"F"});
}

TEST_F(ShareCircleTest, AFingerOutsideTheDiscKeepsTheMarkerOnTheRing) {
    show({"Facebook", "Twitter", "Mail", "SMS"});
    // Up and to the right, between Facebook and Twitter, far beyond the disc.
    dragTo({{kCentre.x + 40, kCentre.y - 40}, {kCentre.x + 300, kCentre.y - 300}}, false);
    // A touch only marks the layout dirty; laying out both windows applies it before positions are
    // read.
    app_->layoutIfNeeded();
    circle_->shareCircleWindow()->layoutIfNeeded();
    CGPoint marker = circle_->touchLayer()->position();
    EXPECT_NEAR(marker.x, 137.5 + 102.5 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(marker.y, 137.5 - 102.5 / std::sqrt(2.0), 1e-6);
    EXPECT_TRUE(circle_->isDragging());
    EXPECT_EQ(circle_->shareTitleLayer()->string(), "");
    EXPECT_EQ(circle_->introTextLayer()->opacity(), 0);
    for (auto& layer : circle_->sharerLayers()) EXPECT_FLOAT_EQ(layer->opacity(), 0.6f) << layer->name();

    // A lift on no icon ends the drag and puts the marker back on the disc centre without
    // dismissing.
    fingers_->up();
    circle_->shareCircleWindow()->layoutIfNeeded();
    settle();
    EXPECT_NE(circle_->shareCircleWindow(), nullptr) << "a lift between icons leaves the circle up";
    EXPECT_FALSE(circle_->isDragging());
    EXPECT_EQ(circle_->touchLayer()->position(), CGPointMake(137.5, 137.5));
    EXPECT_TRUE(delegate_->chosen.empty());
}

// The finger stops 25 across and 28 up from Mail's centre, within 30 on both axes, so the marker
// snaps onto Mail.
TEST_F(ShareCircleTest, ALiftInAnIconsSnapZoneChoosesItAfterTheSlideOut) {
    show({"Facebook", "Twitter", "Mail", "SMS"});
    // Within 30 points of Mail's centre on both axes.
    dragTo({onScreen({37.5 + 25, 137.5 - 28})}, false);
    circle_->shareCircleWindow()->layoutIfNeeded();
    EXPECT_EQ(circle_->touchLayer()->position(), circle_->sharerLayers()[2]->position()) << "snapped onto the icon";
    EXPECT_NEAR(circle_->touchLayer()->position().y, 137.5, 1e-4);
    EXPECT_EQ(circle_->shareTitleLayer()->string(), "Mail");
    EXPECT_EQ(circle_->sharerLayers()[2]->opacity(), 1);
    EXPECT_FLOAT_EQ(circle_->sharerLayers()[0]->opacity(), 0.6f);
    // The lift dismisses with Mail: the app window is key again at once, but the delegate hears
    // only when the slide-out ends in settle.
    fingers_->up();
    EXPECT_TRUE(app_->isKeyWindow()) << "the app's window is key again as the disc leaves";
    EXPECT_TRUE(delegate_->chosen.empty());
    settle();
    EXPECT_EQ(delegate_->chosen, Names{"Mail"});
    EXPECT_TRUE(delegate_->circleStillUp) << "told before the circle is torn down";
    EXPECT_EQ(circle_->shareCircleWindow(), nullptr);
    EXPECT_TRUE(circle_->sharerLayers().empty());

    // The same circle shows again, built afresh.
    circle_->showAnimated(false);
    EXPECT_EQ(circle_->sharerLayers().size(), 4u);
    EXPECT_NE(circle_->shareCircleWindow(), nullptr);
}

// The tap at (10, 20) lies outside the disc and dismisses without a sharer; the disc's centre is
// set to 568 + 137.5 at once while the slide-out runs.
TEST_F(ShareCircleTest, ATouchOutsideTheDiscDismissesSilently) {
    show({"Facebook", "Twitter", "Mail", "SMS"});
    UIFingers(circle_->shareCircleWindow()).tap({10, 20});
    auto disc = circle_->shareCircleContainerView();
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->center().y, 568 + 137.5);
    settle();
    EXPECT_EQ(circle_->shareCircleWindow(), nullptr);
    EXPECT_TRUE(delegate_->chosen.empty());
    EXPECT_TRUE(app_->isKeyWindow());
}

// An animated show records one spring with the single-precision constants widened, and leaves the
// disc's centre at its resting place.
TEST_F(ShareCircleTest, TouchesWaitForTheSpringToFinish) {
    show({"Facebook", "Twitter", "Mail", "SMS"}, true);
    EXPECT_TRUE(circle_->isAnimating());
    auto records = UIView::recordedAnimations();
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.back().spring);
    EXPECT_EQ(records.back().duration, static_cast<double>(0.7f));
    EXPECT_EQ(records.back().springDamping, static_cast<double>(0.6f));
    EXPECT_EQ(records.back().initialSpringVelocity, 0.5);
    EXPECT_EQ(records.back().options, UIViewAnimationOptionCurveEaseIn);
    EXPECT_EQ(circle_->shareCircleContainerView()->center(), kCentre);

    // Both the tap and the drag come while the spring runs, so the view ignores them; after settle
    // the spring's end frees touches and an outside tap dismisses.
    UIFingers(circle_->shareCircleWindow()).tap({10, 20});
    dragTo({onScreen({37.5, 137.5})});
    settle();
    EXPECT_NE(circle_->shareCircleWindow(), nullptr) << "ignored while the disc slid in";
    EXPECT_TRUE(delegate_->chosen.empty());
    EXPECT_FALSE(circle_->isAnimating());
    UIFingers(circle_->shareCircleWindow()).tap({10, 20});
    settle();
    EXPECT_EQ(circle_->shareCircleWindow(), nullptr);
}

// Pixels are read at the screen's scale. Between the icons the disc's own fill shows; outside it
// the white app window lies under black at 0.45, 255 × 0.55 ≈ 140, equal in red and blue.
TEST_F(ShareCircleTest, TheDiscShowsBetweenIconsOverADarkenedScreen) {
    show({"Facebook", "Twitter", "Mail", "SMS"});
    auto screen = UIDisplaySnapshot();
    auto scale = UIScreen::mainScreen()->scale();
    auto at = [&](CGPoint p) { return screen->pixelAt(int(p.x * scale), int(p.y * scale)); };
    EXPECT_EQ(at({kCentre.x + 42, kCentre.y - 42}), (CGImage::Pixel{91, 165, 230, 255}));
    auto dark = at({5, 5});
    EXPECT_NEAR(dark.red, 140, 1) << "white under black at 0.45";
    EXPECT_EQ(dark.red, dark.blue);
}

// Whatever fingers do while the disc slides in or out, a showing hands over one sharer at most: a
// touch outside the disc, a second drag onto another icon, a hold, a double tap (and, on the way
// out, a second dismissal by the code), timed as the driver's touch, drag and hold are. Sliding
// in, the gesture does nothing and a drag afterwards chooses; sliding out after a choice of Mail,
// Mail alone is handed over, when the slide-out ends, and the circle shows again afresh.
TEST_F(ShareCircleTest, FingersWhileTheDiscSlidesChooseNothingMore) {
    // Each row is one gesture made during one of the two slides; the loop calls SetUp and TearDown
    // itself and gives each row a new delegate.
    enum class Phase { SlidingIn, SlidingOut };
    enum class Gesture { Touch, SecondDrag, Hold, DoubleTap, DismissAgain };
    struct Row {
        const char* name;
        Phase phase;
        Gesture gesture;
    } rows[] = {
        {"touch while sliding in", Phase::SlidingIn, Gesture::Touch},
        {"second drag while sliding in", Phase::SlidingIn, Gesture::SecondDrag},
        {"hold while sliding in", Phase::SlidingIn, Gesture::Hold},
        {"double tap while sliding in", Phase::SlidingIn, Gesture::DoubleTap},
        {"touch while sliding out", Phase::SlidingOut, Gesture::Touch},
        {"second drag while sliding out", Phase::SlidingOut, Gesture::SecondDrag},
        {"hold while sliding out", Phase::SlidingOut, Gesture::Hold},
        {"double tap while sliding out", Phase::SlidingOut, Gesture::DoubleTap},
        {"dismissed again while sliding out", Phase::SlidingOut, Gesture::DismissAgain},
    };
    const Names names{"Facebook", "Twitter", "Mail", "SMS"};
    // (300, 60) is outside the disc, which spans 22.5 to 297.5 across and 146.5 to 421.5 down.
    constexpr CGPoint kOutside{300, 60};
    const CGPoint twitter = onScreen({137.5, 37.5});
    const CGPoint mail = onScreen({37.5, 137.5});
    // Time passes as on a device: each timer due on the way fires at its own time.
    auto pass = [](double seconds) { SteppedClock::advance(seconds); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        delegate_ = std::make_shared<RecordingCircleDelegate>();
        show(names, row.phase == Phase::SlidingIn);
        // A lift on Mail starts the slide-out: the circle is dismissing and animating, and the
        // drag has ended.
        if (row.phase == Phase::SlidingOut) {
            dragTo({mail});
            ASSERT_TRUE(circle_->isDismissing());
            EXPECT_TRUE(circle_->isAnimating());
            EXPECT_FALSE(circle_->isDragging());
        }
        ASSERT_TRUE(circle_->isAnimating());
        // The slide-out's start, against which the delegate's call time is checked.
        const double start = PlatformClock::monotonic();

        // Touches land and lift in an instant; a drag's and a hold's frames take their time.
        UIFingers instant(circle_->shareCircleWindow());
        // These fingers pass time in steps between frames, so timers due during a drag or hold
        // fire on time; the instant ones do not.
        UIFingers fingers(circle_->shareCircleWindow());
        fingers.setPassTime(pass);
        switch (row.gesture) {
        case Gesture::Touch: instant.tap(kOutside); break;
        case Gesture::SecondDrag: fingers.drag(kCentre, twitter, 10); break;
        case Gesture::Hold:
            fingers.down({kCentre});
            EXPECT_FALSE(circle_->isDragging());
            pass(0.5);
            fingers.up();
            break;
        case Gesture::DoubleTap:
            instant.tap(kOutside, 1);
            instant.tap(kOutside, 2);
            break;
        case Gesture::DismissAgain:
            // Both calls come while a dismissal runs and return at once, so Twitter is never
            // handed over.
            circle_->dismissAnimatedWithSharer(true, CSSharer::twitter());
            circle_->dismissAnimated(true);
            break;
        }
        EXPECT_FALSE(circle_->isDragging());
        // One second outlasts both the spring and the slide-out, so every completion has run.
        pass(1);
        EXPECT_FALSE(circle_->isAnimating());
        EXPECT_FALSE(circle_->isDismissing());

        if (row.phase == Phase::SlidingIn) {
            EXPECT_NE(circle_->shareCircleWindow(), nullptr) << "the circle stays up";
            EXPECT_TRUE(delegate_->chosen.empty());
            dragTo({mail});
            settle();
            EXPECT_EQ(delegate_->chosen, Names{"Mail"});
        } else {
            EXPECT_EQ(delegate_->chosen, Names{"Mail"});
            // Only read when a call came, as the check above does not stop the test.
            if (!delegate_->chosenAt.empty()) {
                EXPECT_NEAR(delegate_->chosenAt[0] - start, 0.3, 1e-3) << "told when the slide-out ended";
            }
            EXPECT_EQ(circle_->shareCircleWindow(), nullptr);
            EXPECT_TRUE(app_->isKeyWindow());
            // The next showing takes its own choice.
            circle_->showAnimated(false);
            dragTo({twitter});
            settle();
            // The same delegate records both showings, so the names accumulate.
            EXPECT_EQ(delegate_->chosen, (Names{"Mail", "Twitter"}));
        }
        // The fingers hold the torn-down window, so they are dropped before the next row.
        fingers_.reset();
        TearDown();
    }
}

// The options button: where it sits, how it opens and closes, and its options' half circle.

#include "OptionsButtonFixture.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/testsupport/TestImages.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIDisplay.h"
#include "platform/uikit/UIScreen.h"

#include <cmath>
#include <numbers>

using Calls = std::vector<std::string>;

// With its 60-point square frame at x 130, the button's centre lies at 130 + 60 = 190 across and
// kBarTop - 5.5 + 60 = kBarTop + 54.5 down. It must also be the root's last subview, drawn over
// the bar.
TEST_F(OptionsButtonTest, SitsOverItsTabOrNowhere) {
    EXPECT_EQ(button_->frame(), CGRectMake(130, kBarTop - 5.5, 60, 60));
    EXPECT_EQ(button_->center(), CGPointMake(190, kBarTop + 54.5)) << "the centre is the lower-right corner";
    EXPECT_EQ(root_->subviews().back(), button_);
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateNormal);
    EXPECT_NE(button_->dynamicsAnimator(), nullptr);
    EXPECT_FALSE(button_->dynamicItem()->allowsRotation());

    // These indices, one of them negative, give buttons the test expects to sit nowhere. Each gets
    // no superview and no dynamics animator, and a later tab change leaves it in the Normal state.
    for (std::int64_t index : {3, 7, -1}) {
        SCOPED_TRACE(index);
        auto stray = OPOptionsButton::initForTabBarForItemIndexDelegate(bar_, index, delegate_);
        EXPECT_EQ(stray->superview(), nullptr);
        EXPECT_EQ(stray->dynamicsAnimator(), nullptr);
        bar_->setSelectedItem(bar_->items()[2]);
        EXPECT_EQ(stray->currentState(), OPOptionsButtonStateNormal);
    }
}

// For n options the angles are spaced 180/n degrees apart, starting at half a step. For 5 that is
// 36-degree steps from 18 to 162, and for 2 it is 45 and 135. The radius is 20 points per option.
TEST_F(OptionsButtonTest, OptionsLieOnAHalfCircleGrowingWithTheirCount) {
    struct Row {
        std::int64_t count;
        std::vector<double> degrees;
    } rows[] = {{1, {90}}, {5, {18, 54, 90, 126, 162}}, {2, {45, 135}}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.count);
        // Each row reruns the fixture's SetUp, so the delegate's count is set before that row's
        // own opening.
        SetUp();
        delegate_->count = row.count;
        open();
        auto& items = button_->items();
        ASSERT_EQ(items.size(), static_cast<std::size_t>(row.count));
        CGFloat radius = 20 * static_cast<CGFloat>(row.count);
        for (std::size_t i = 0; i < items.size(); ++i) {
            double a = row.degrees[i] * std::numbers::pi / 180;
            CGPoint anchor = items[i]->attachment()->anchorPoint();
            // Traced for one option at 90 degrees with radius 20: x = 190 + 0 - 10 = 180 and y =
            // 568 - 60 - 20 = 488.
            EXPECT_NEAR(anchor.x, 190 + radius * std::cos(a) - 10, 1e-4) << i;
            EXPECT_NEAR(anchor.y, 568 - 60 - radius * std::sin(a), 1e-4) << i;
            EXPECT_EQ(items[i]->center(), anchor) << "the spring has pulled it there";
            EXPECT_EQ(items[i]->index(), static_cast<std::int64_t>(i));
            EXPECT_EQ(items[i]->attachment()->damping(), 0.5);
            EXPECT_EQ(items[i]->attachment()->frequency(), 4.0);
            EXPECT_EQ(items[i]->attachment()->length(), 1.0);
            // The options stack directly under the bar in order. With 5 options, option 4 sits at
            // the bar's index - 1 and option 0 at the bar's index - 5.
            EXPECT_EQ(indexIn(items[i]), indexIn(bar_) - 1 - (items.size() - 1 - i)) << "under the bar, over the overlay";
        }
        EXPECT_GT(indexIn(items[0]), indexIn(button_->blackView()));
    }
    // These checks run on the last row's button, which has two options, and the titles come from
    // the fixture's delegate.
    EXPECT_EQ(button_->items()[1]->currentTitle(), "one");
    EXPECT_EQ(button_->items()[0]->currentTitle(), "");
}

// With a count of zero, opening still changes the state to Open and lays the overlay at 0.7 alpha.
TEST_F(OptionsButtonTest, NoOptionsStillDarkenAndSwap) {
    delegate_->count = 0;
    open();
    EXPECT_TRUE(button_->items().empty());
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateOpen);
    ASSERT_NE(button_->blackView(), nullptr);
    EXPECT_DOUBLE_EQ(button_->blackView()->alpha(), 0.7);
}

// The first press disables the button while its fade runs. After 0.1 s the five options are out,
// but both a second press and a tap on the overlay change nothing until 0.35 s have passed.
TEST_F(OptionsButtonTest, PressesDuringAFadeAreIgnored) {
    press();
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateOpen);
    EXPECT_FALSE(button_->isEnabled());
    clock_.advance(0.1);
    ASSERT_EQ(button_->items().size(), 5u);
    press();
    UIFingers(window_).tap({20, 100});  // the overlay
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateOpen);
    clock_.advance(0.25);
    EXPECT_TRUE(button_->isEnabled());

    // Once the button is enabled again, a tap on the overlay closes the menu at once.
    UIFingers(window_).tap({20, 100});
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateClosed);
    clock_.advance(0.1);
    press();
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateClosed) << "the overlay is fading out";
    settle();
    EXPECT_TRUE(button_->items().empty());
    EXPECT_EQ(button_->blackView(), nullptr);
    EXPECT_EQ(indexIn(bar_), 0u) << "overlay and items have left the view tree";
    // Closing from the overlay sends nothing to the delegate.
    EXPECT_TRUE(delegate_->calls.empty());
}

// A finger pressing the open button twice at once closes the menu whole: the second press finds
// the button out of reach, so no second overlay is laid over the first, and the next opening
// lays one overlay and its options.
TEST_F(OptionsButtonTest, ASecondPressWhileClosingLeavesTheMenuClosedWhole) {
    open();
    press();
    EXPECT_FALSE(button_->isEnabled());
    press();
    settle();
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateClosed);
    EXPECT_EQ(button_->blackView(), nullptr);
    EXPECT_TRUE(button_->items().empty());
    EXPECT_EQ(root_->subviews().size(), 2u) << "only the bar and the button are left";
    // After settling, the button is enabled again, so the next open() is not swallowed.
    EXPECT_TRUE(button_->isEnabled());
    open();
    EXPECT_EQ(button_->items().size(), 5u);
    EXPECT_EQ(root_->subviews().size(), 2u + 1u + 5u) << "one overlay and the options";
}

TEST_F(OptionsButtonTest, QuickReopeningNeverLeavesOptionsOutOfAClosedMenu) {
    open();
    // Closing and at once opening again (both steps still pending) ends open with its options.
    button_->buttonPressed();
    // Re-enabling by hand lets the second buttonPressed run while the close is still pending. The
    // test then checks that the later open wins.
    button_->setEnabled(true);
    button_->buttonPressed();
    settle();
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateOpen);
    EXPECT_NE(button_->blackView(), nullptr);
    // And opening then closing before the options come out leaves none.
    button_->buttonPressed();
    settle();
    // The close arrives before the settled open's options appear.
    button_->buttonPressed();
    button_->buttonPressed();
    settle();
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateClosed);
    EXPECT_TRUE(button_->items().empty());
}

TEST_F(OptionsButtonTest, AChoicePullsTheOthersBackAndGrowsTheChosen) {
    open();
    auto chosen = button_->items()[2];
    UIFingers(window_).tap(bodyOf(chosen));
    EXPECT_EQ(delegate_->calls, (Calls{"select 2"}));
    EXPECT_EQ(button_->currentState(), OPOptionsButtonStateClosed);
    // The chosen option leaves items at once, so 4 remain. It stays in the root view until its
    // growing fade ends.
    ASSERT_EQ(button_->items().size(), 4u);
    auto others = button_->items();
    // Running the queued main-thread work lets the springs pull every other option back to the
    // button's centre.
    drainMain();
    for (auto& item : others) EXPECT_EQ(item->center(), button_->center()) << item->index();
    EXPECT_EQ(chosen->transform(), CGAffineTransformMakeScale(5, 5));
    EXPECT_EQ(chosen->alpha(), 0);
    // The chosen option ends scaled five times and fully transparent at (260, 284). It is detached
    // from the root only after settle.
    EXPECT_EQ(chosen->center(), CGPointMake(160 + 100, 284));
    EXPECT_EQ(chosen->superview(), root_);
    settle();
    EXPECT_EQ(chosen->superview(), nullptr);
    EXPECT_TRUE(button_->items().empty());
    for (auto& item : others) EXPECT_EQ(item->superview(), nullptr);
}

TEST_F(OptionsButtonTest, ATabChangeOrATurnClosesOnlyAnOpenMenu) {
    struct Row {
        const char* name;
        std::function<void(OptionsButtonTest&)> act;
    } rows[] = {
        {"tab", [](OptionsButtonTest& t) { t.bar_->setSelectedItem(t.bar_->items()[2]); }},
        {"turn",
         [](OptionsButtonTest&) { NSNotificationCenter::defaultCenter()->postNotificationName(UIDeviceOrientationDidChangeNotification); }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        row.act(*this);
        // In the Normal state, before any opening, neither event closes anything.
        EXPECT_EQ(button_->currentState(), OPOptionsButtonStateNormal);
        open();
        row.act(*this);
        EXPECT_EQ(button_->currentState(), OPOptionsButtonStateClosed);
        settle();
        row.act(*this);
        // An already closed menu stays Closed, and a repeat event does not reopen it.
        EXPECT_EQ(button_->currentState(), OPOptionsButtonStateClosed);
        EXPECT_TRUE(button_->items().empty());
    }
}

// The test releases the button through weak pointers. A later tab change and a device-turn
// notification must then find no observer left, and the bar stays first.
TEST_F(OptionsButtonTest, TheButtonTakesItsObserversWithItWhenItGoes) {
    open();
    std::weak_ptr<OPOptionsButton> gone = button_;
    std::weak_ptr<OPOptionItem> item = button_->items()[0];
    button_->buttonPressed();
    settle();
    button_->removeFromSuperview();
    button_.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(item.expired()) << "an option and its spring do not hold each other";
    bar_->setSelectedItem(bar_->items()[2]);
    NSNotificationCenter::defaultCenter()->postNotificationName(UIDeviceOrientationDidChangeNotification);
    EXPECT_EQ(indexIn(bar_), 0u);
}

TEST_F(OptionsButtonTest, FacesSwapBySnapping) {
    auto bytes = TestImages::png(10, 10);
    auto gear = UIImage::imageWithData(NSData(bytes.data(), bytes.size()));
    ASSERT_NE(gear, nullptr);
    button_->setImageForOPOptionsButtonState(gear, OPOptionsButtonStateNormal);
    button_->setImageForOPOptionsButtonState(gear, OPOptionsButtonStateOpen);
    auto resting = button_->openedStateImage();
    auto openFace = button_->closedStateImage();
    // The resting face has its centre at (30, 30) while the open face waits 50 points lower.
    // Opening snaps the resting face 50 up to -20 and the open face up to 30.
    EXPECT_EQ(resting->frame(), CGRectMake(0, 10, 60, 40));
    EXPECT_EQ(openFace->center(), CGPointMake(30, 80)) << "hidden below the clipped square";
    open();
    EXPECT_EQ(resting->center(), CGPointMake(30, -20));
    EXPECT_EQ(openFace->center(), CGPointMake(30, 30));
    // The second animator holds exactly two snap behaviours: the first moves the open face, and
    // the second uses damping 0.78.
    auto& snaps = button_->dynamicsAnimator2()->behaviors();
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(std::static_pointer_cast<UISnapBehavior>(snaps[0])->item(), openFace);
    EXPECT_EQ(std::static_pointer_cast<UISnapBehavior>(snaps[1])->damping(), 0.78);
    press();
    settle();
    EXPECT_EQ(resting->center(), CGPointMake(30, 30));
    EXPECT_EQ(openFace->center(), CGPointMake(30, 80));
}

TEST_F(OptionsButtonTest, TheOverlayDarkensTheScreenUnderBlueOptions) {
    open();
    auto screen = UIDisplaySnapshot();
    auto scale = UIScreen::mainScreen()->scale();
    // Points are multiplied by the screen scale to reach snapshot pixels.
    auto at = [&](CGPoint p) { return screen->pixelAt(int(p.x * scale), int(p.y * scale)); };
    auto item = at(bodyOf(button_->items()[2]));
    EXPECT_EQ(item, (CGImage::Pixel{91, 165, 255, 255}));
    auto dark = at({20, 100});
    // Under the overlay the backdrop is grey: red is near 77 and equal to blue.
    EXPECT_NEAR(dark.red, 77, 1);
    EXPECT_EQ(dark.red, dark.blue);
}

/*
 * Tests for the progress bar, run on the ProgressBarTest fixture, which supplies a key window
 * whose content the bar attaches to, fresh bars, device turns, a clock, main-queue draining and
 * display pixels. They check the hidden bar's layout as made, the single shared instance, the bar
 * keeping its content's width through turns, the accepted progress range and its spring, when show
 * and dismiss slide, how each message type is routed through the main queue, and what the screen
 * text and the display show. Tests that use sharedIndicator share one bar, so each one leaves it
 * in a state the next can start from.
 */
#include "controls/progress/tests/ProgressBarFixture.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreenDescription.h"

#include <limits>
#include <string>
#include <vector>

// The track is added before the label, so the label draws over the light blue track.
TEST_F(ProgressBarTest, ABarHidesAboveTheKeyWindowsContentWithTheTrackBehindTheMessage) {
    auto bar = freshBar();
    EXPECT_EQ(bar->superview(), content());
    EXPECT_EQ(bar->frame(), CGRectMake(0, -64, UIScreen::mainScreen()->bounds().size.width, 64));
    ASSERT_EQ(bar->subviews().size(), 2u);
    EXPECT_EQ(bar->subviews()[0], bar->progressTrack());
    EXPECT_EQ(bar->subviews()[1], bar->titleLabel());
    EXPECT_EQ(bar->progressTrack()->frame(), CGRectMake(0, 0, 0, 64));
    // The label starts 14 points down and is 50 high, so it ends on the bar's bottom edge at 64.
    EXPECT_EQ(bar->titleLabel()->frame(), CGRectMake(0, 14, bar->frame().size.width, 50));
    EXPECT_EQ(bar->titleLabel()->text(), "Loading...");
    EXPECT_EQ(bar->titleLabel()->font()->fontName(), "HelveticaNeue-Thin");
    EXPECT_EQ(bar->titleLabel()->textAlignment(), NSTextAlignmentCenter);
    EXPECT_EQ(bar->progress(), 0.0f);
    EXPECT_FALSE(bar->isFlashing());
}

// With the root view removed the key window has no subviews, so init skips the branch that
// attaches the bar and sizes it to that view.
TEST_F(ProgressBarTest, ABarMadeBeforeTheKeyWindowHasContentIsAttachedToNothing) {
    window_->rootViewController()->view()->removeFromSuperview();
    auto bar = freshBar();
    EXPECT_EQ(bar->superview(), nullptr);
}

// dispatch_once inside sharedIndicator makes the first call build the bar and every later call
// return that same pointer.
TEST_F(ProgressBarTest, TheSharedBarIsMadeOnce) {
    auto bar = PBProgressIndicator::sharedIndicator();
    EXPECT_EQ(PBProgressIndicator::sharedIndicator(), bar);
}

// The bar spans the content it covers however the device is held: made sideways, turned while
// shown, turned before it shows; its message spans it and its track keeps its share. Over a
// navigation bar it covers that bar whole, which then is not listed while the bar shows.
TEST_F(ProgressBarTest, TheBarSpansItsContentAndCoversTheNavigationBarInEveryOrientation) {
    // A navigation controller as the root puts a navigation bar under the progress bar, so the
    // test can check that the progress bar covers it.
    auto navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
    navigation->topViewController()->setTitle("Folder");
    window_->setRootViewController(navigation);
    auto screenText = [&] {
        UIScreenDescription screen;
        screen.describeWindow(window_);
        return screen.text();
    };
    using O = UIDeviceOrientation;
    struct Turn {
        O orientation;
        bool shown;  // the bar shows after the turn
    };
    const struct {
        const char* name;
        O madeHeld;
        std::vector<Turn> turns;
    } cases[] = {
        {"made upright, turned while shown", UIDeviceOrientationPortrait,
         {{UIDeviceOrientationPortrait, true}, {UIDeviceOrientationLandscapeLeft, true}, {UIDeviceOrientationPortrait, true}}},
        {"made upright, turned before it shows", UIDeviceOrientationPortrait,
         {{UIDeviceOrientationLandscapeRight, false}, {UIDeviceOrientationLandscapeRight, true}}},
        {"made sideways, then turned upright", UIDeviceOrientationLandscapeLeft,
         {{UIDeviceOrientationLandscapeLeft, true}, {UIDeviceOrientationPortrait, true}, {UIDeviceOrientationLandscapeRight, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Turning before freshBar makes the bar at that orientation's content width, which is the
        // case init sizes from the root view's bounds.
        turnDevice(c.madeHeld);
        auto bar = freshBar();
        ASSERT_EQ(bar->superview(), content());
        // At half progress the track's width should stay half of the bar's width after every turn,
        // e.g. 160 of 320 upright becomes 284 of 568 sideways.
        bar->updateProgressValue(0.5f);
        for (const auto& turn : c.turns) {
            SCOPED_TRACE(static_cast<int>(turn.orientation));
            // A duration of 0 places the bar before the turn, so autoresizing during the turn has
            // to keep its top at 0 or -64.
            bar->setTopLocationValueWithDuration(turn.shown ? 0 : -PBProgressIndicator::kBarHeight, 0);
            turnDevice(turn.orientation);
            advance(1);
            const CGFloat width = content()->bounds().size.width;
            const bool sideways = turn.orientation == UIDeviceOrientationLandscapeLeft || turn.orientation == UIDeviceOrientationLandscapeRight;
            EXPECT_EQ(width, sideways ? 568 : 320);
            EXPECT_EQ(bar->frame(), CGRectMake(0, turn.shown ? 0 : -64, width, 64));
            EXPECT_EQ(navigation->navigationBar()->frame().size.width, width);
            EXPECT_EQ(bar->titleLabel()->frame(), CGRectMake(0, 14, width, 50));
            // The track's flexible width and right margin resize together, which is what keeps its
            // share of the bar.
            EXPECT_DOUBLE_EQ(bar->progressTrack()->frame().size.width, width / 2);
            if (turn.shown) {
                EXPECT_EQ(screenText().find("nav:"), std::string::npos) << screenText();
                // A white pixel 4 points from the right edge shows the shown bar reaches across
                // the full sideways width.
                EXPECT_TRUE(near(pixelAt(width - 4, 40), 255, 255, 255)) << "the bar ends short of the right edge";
            } else {
                EXPECT_NE(screenText().find("nav: \"Folder\""), std::string::npos) << screenText();
            }
        }
        bar->removeFromSuperview();
    }
}

TEST_F(ProgressBarTest, ProgressFromZeroUpToOnePointOneSetsTheTrackWithASpring) {
    struct Case {
        float value;
        bool accepted;
    };
    // 1.0999 is accepted and 1.1 is not, because the limit is exclusive; NaN fails both
    // comparisons and infinity fails the upper one, so both are rejected.
    const Case cases[] = {
        {0.5f, true},   {1.05f, true},  {0.0f, true}, {1.0999f, true},
        {1.1f, false},  {-0.1f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
    };
    auto bar = freshBar();
    const float width = static_cast<float>(bar->frame().size.width);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        // Every case starts from 0.25, so a rejected value can be checked against a known earlier
        // progress and track width.
        bar->updateProgressValue(0.25f);
        UIView::clearRecordedAnimations();
        bar->updateProgressValue(c.value);
        auto records = UIView::recordedAnimations();
        if (!c.accepted) {
            EXPECT_TRUE(records.empty());
            EXPECT_EQ(bar->progress(), 0.25f);
            EXPECT_EQ(bar->progressTrack()->frame().size.width, width * 0.25f);
            continue;
        }
        EXPECT_EQ(bar->progress(), c.value);
        // The track frame already reads the target width when the call returns, so the test can
        // compare it without advancing the clock.
        EXPECT_EQ(bar->progressTrack()->frame(), CGRectMake(0, 0, width * c.value, 64));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(records[0].spring);
        EXPECT_EQ(records[0].duration, 0.5);
        EXPECT_EQ(records[0].springDamping, 0.8);
        EXPECT_EQ(records[0].initialSpringVelocity, 1.0);
        EXPECT_EQ(records[0].options, UIViewAnimationOptionCurveEaseInOut);
    }
}

// updateProgress is not checked against visibility, so it still animates the hidden bar's track;
// the recording is cleared again afterwards.
TEST_F(ProgressBarTest, ShowAndDismissSlideOnlyWhenTheBarIsElsewhere) {
    auto bar = PBProgressIndicator::sharedIndicator();
    UIView::clearRecordedAnimations();

    // Hidden: dismissing does nothing, not even to the track.
    PBProgressIndicator::updateProgress(0.5f);
    UIView::clearRecordedAnimations();
    // Both dismissals return early while the bar's top is at -64, so the track keeps its half
    // width and nothing is animated.
    PBProgressIndicator::dismiss();
    PBProgressIndicator::dismissWithoutAnimation();
    EXPECT_TRUE(UIView::recordedAnimations().empty());
    EXPECT_EQ(bar->progressTrack()->frame().size.width, bar->frame().size.width / 2);

    PBProgressIndicator::show();
    EXPECT_EQ(CGRectGetMinY(bar->frame()), 0);
    auto records = UIView::recordedAnimations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].duration, static_cast<double>(0.4f));
    EXPECT_EQ(records[0].springDamping, 0.7);
    EXPECT_EQ(records[0].initialSpringVelocity, 1.0);
    EXPECT_EQ(records[0].options, UIViewAnimationOptionCurveEaseOut);
    // A second show finds the top already at 0 and adds no animation.
    PBProgressIndicator::show();
    EXPECT_EQ(UIView::recordedAnimations().size(), 1u);

    // Animated: the track shrinks, then the bar slides up.
    UIView::clearRecordedAnimations();
    PBProgressIndicator::dismiss();
    EXPECT_EQ(CGRectGetMinY(bar->frame()), -64);
    EXPECT_EQ(bar->progress(), 0.0f);
    EXPECT_EQ(bar->progressTrack()->frame().size.width, 0);
    records = UIView::recordedAnimations();
    // Two animations in this order: the track shrinks to progress 0 over 0.5 seconds, then the bar
    // slides up over 0.4 seconds.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].duration, 0.5);
    EXPECT_EQ(records[1].duration, static_cast<double>(0.4f));

    // At once: the track goes but the accepted progress stays.
    PBProgressIndicator::show();
    PBProgressIndicator::updateProgress(0.75f);
    UIView::clearRecordedAnimations();
    // Without animation the track frame is set directly rather than through updateProgressValue,
    // so progress stays at 0.75 and the single recorded slide has a duration of 0.
    PBProgressIndicator::dismissWithoutAnimation();
    EXPECT_EQ(CGRectGetMinY(bar->frame()), -64);
    EXPECT_EQ(bar->progressTrack()->frame(), CGRectMake(0, 0, 0, 64));
    EXPECT_EQ(bar->progress(), 0.75f);
    records = UIView::recordedAnimations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].duration, 0);
}

TEST_F(ProgressBarTest, MessageTypesShowSpeakBothOrNothingOnTheMainQueue) {
    struct Case {
        std::int64_t type;
        bool shown;
        bool spoken;
    };
    // 3 and -1 match none of the three type checks, so they neither display nor speak.
    const Case cases[] = {
        {PBMessageTypeDisplay, true, false},
        {PBMessageTypeSpeak, false, true},
        {PBMessageTypeDisplayAndSpeak, true, true},
        {3, false, false},
        {-1, false, false},
    };
    auto bar = PBProgressIndicator::sharedIndicator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        bar->titleLabel()->setText("before");
        AVSpeechSynthesizer::clearAllSpokenUtterances();
        std::string message = "message " + std::to_string(c.type);
        PBProgressIndicator::updateMessageType(message, c.type);
        // The label is unchanged until the main queue is drained, because updateMessageType does
        // its work with dispatch_async and updateMessageValue queues another hop.
        EXPECT_EQ(bar->titleLabel()->text(), "before");
        drainMain();
        EXPECT_EQ(bar->titleLabel()->text(), c.shown ? message : "before");
        auto spoken = AVSpeechSynthesizer::allSpokenUtterances();
        ASSERT_EQ(spoken.size(), c.spoken ? 1u : 0u);
        if (c.spoken) {
            EXPECT_EQ(spoken[0].text, message);
            EXPECT_EQ(spoken[0].language, "en-US");
            EXPECT_EQ(spoken[0].rate, 0.3f);
        }
    }
    // updateMessage sends the Display type, so it sets the label and says nothing.
    PBProgressIndicator::updateMessage("plain");
    drainMain();
    EXPECT_EQ(bar->titleLabel()->text(), "plain");
    EXPECT_TRUE(AVSpeechSynthesizer::allSpokenUtterances().empty());
}

TEST_F(ProgressBarTest, TheScreenTextShowsTheMessageWhileTheBarIsOnScreen) {
    auto bar = PBProgressIndicator::sharedIndicator();
    PBProgressIndicator::updateMessage("Saving song.m4a");
    drainMain();
    auto screenText = [&] {
        UIScreenDescription screen;
        screen.describeWindow(window_);
        return screen.text();
    };
    // While the bar is hidden its bottom edge is at 0, which is not above 0, so describeToScreen
    // adds no progress line.
    EXPECT_EQ(screenText().find("progress:"), std::string::npos);
    PBProgressIndicator::show();
    EXPECT_NE(screenText().find("progress: \"Saving song.m4a\""), std::string::npos) << screenText();
    // dismissWithoutAnimation moves the bar at once, so its line is gone from the very next
    // description.
    PBProgressIndicator::dismissWithoutAnimation();
    EXPECT_EQ(screenText().find("progress:"), std::string::npos);
}

TEST_F(ProgressBarTest, TheDisplayShowsTheTrackAtHalfProgressInLightBlueAndTheRestWhite) {
    PBProgressIndicator::show();
    PBProgressIndicator::updateProgress(0.5f);
    CGFloat width = PBProgressIndicator::sharedIndicator()->frame().size.width;
    auto left = pixelAt(4, 4);
    auto right = pixelAt(width - 4, 4);
    // 135, 209, 255 are the track's 0.53, 0.82 and 1.0 scaled to 255 and rounded; x 4 lies inside
    // the half-width track, while the right end lies past it on white.
    EXPECT_TRUE(near(left, 135, 209, 255)) << text(left);
    EXPECT_TRUE(near(right, 255, 255, 255)) << text(right);
}

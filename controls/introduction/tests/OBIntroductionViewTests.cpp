/*
 * Drives OBIntroductionView on a 320 × 480 key window and checks its layout numbers, paging in
 * both directions, page control taps, Skip, the empty case and what the screen description lists.
 * Each test starts from a reset application with no recorded animations. The show helper builds
 * three titled panels A, B and C under a "Welcome" header and shows them with zero duration. The
 * swipe helper swipes the content scroll view and then drains the main loop. A Listener delegate
 * records each delegate call as a string, so the tests compare the exact sequence heard.
 */
#include "controls/introduction/OBIntroductionView.h"

#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFingers.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/testsupport/DrawnImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
// Records finishes as "finish <type>" and page changes as "panel <title> <index>", so one vector
// compare checks both the order and the arguments.
class Listener : public OBIntroductionDelegate {
public:
    std::vector<std::string> heard;
    void introductionDidFinishWithType(std::int32_t type) override { heard.push_back("finish " + std::to_string(type)); }
    void introductionDidChangeToPanelWithIndex(const std::shared_ptr<OBIntroductionPanel>& panel, std::int64_t index) override {
        heard.push_back("panel " + panel->Title() + " " + std::to_string(index));
    }
};

using drawn_images::filledImage;

class IntroductionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting first drops any windows and state left by an earlier test, so this window
        // becomes the key window.
        UIApplication::sharedApplication()->reset();
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
        window_->setRootViewController(std::make_shared<UIViewController>());
        window_->makeKeyAndVisible();
        // Cleared so the tests that read recorded animations see only their own.
        UIView::clearRecordedAnimations();
    }
    void TearDown() override { UIApplication::sharedApplication()->reset(); }

    // Three titled panels, A, B and C, shown over the window's view.
    std::shared_ptr<OBIntroductionView> show(std::int32_t direction) {
        OBIntroductionView::Panels panels;
        for (const char* t : {"A", "B", "C"})
            panels.push_back(OBIntroductionPanel::initWithimageTitleDescription(filledImage(100, 80), t, "Some words."));
        auto view = OBIntroductionView::initWithFrameHeaderTextPanelsLanguageDirection(window_->bounds(), "Welcome", panels, direction);
        view->setDelegate(listener_);
        // A zero duration shows the introduction straight away over the root view.
        view->showInViewAnimateDuration(window_->rootViewController()->view(), 0);
        return view;
    }
    void swipe(const std::shared_ptr<OBIntroductionView>& view, UIScrollViewSwipe direction) {
        UIScreenReply reply;
        // A fatal assertion here ends only this helper, not the test that called it.
        ASSERT_TRUE(view->ContentScrollView()->swipe(direction, reply)) << reply.error;
        drainMain();
    }

    std::shared_ptr<UIWindow> window_;
    // gtest builds a new fixture for each test, so every test starts with an empty record.
    std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};
} // namespace

TEST_F(IntroductionTest, PagesLayOutUnderTheHeaderWithTheFooterBelow) {
    auto untitled = OBIntroductionPanel::initWithimageDescription(filledImage(100, 80), "Just words.");
    auto titled = OBIntroductionPanel::initWithimageTitleDescription(filledImage(400, 50), "Title", "Words.");
    auto view = OBIntroductionView::initWithFrameHeaderTextPanels(CGRectMake(0, 0, 320, 480), "Hello", {untitled, titled});
    EXPECT_EQ(view->HeaderLabel()->text(), "Hello");
    EXPECT_FALSE(view->HeaderLabel()->isHidden());
    auto scroll = view->ContentScrollView();
    // The scroll view starts at 70, which is the header's top at 25 plus its 45-point height.
    EXPECT_EQ(scroll->frame().origin.y, 70); // header at 25, 45 high
    EXPECT_TRUE(scroll->isPagingEnabled());
    ASSERT_EQ(view->panelViews().size(), 2u);

    // Without a title the description follows the picture at t + 10; the picture sits 5 points
    // right of centre.
    auto first = view->panelViews()[0];
    // The 100-point picture is centred on 160 and shifted 5 right, so its x is 115.
    EXPECT_EQ(untitled->PanelContentView()->frame(), CGRectMake(160 + 5 - 50, 0, 100, 80));
    auto description = first->subviews()[0];
    // The description starts 10 points below the 80-point picture, at 90.
    EXPECT_EQ(description->frame().origin.y, 90);
    EXPECT_EQ(first->frame().size.height, std::floor(80 + description->frame().size.height));
    // A picture wider than the page is narrowed to it.
    EXPECT_EQ(titled->PanelContentView()->frame().size.width, 320);

    EXPECT_EQ(scroll->frame().size.height, first->frame().size.height);
    // The content is one page wider than the panels: the third 320-point page is the close page.
    EXPECT_EQ(scroll->contentSize(), CGSizeMake(3 * 320, first->frame().size.height)); // two pages and the close page
    // Matches the layout rule in setContentScrollViewHeightForPanelIndexAnimated: the footer sits
    // 1 point below the scroll view's bottom.
    CGFloat footer = 70 + first->frame().size.height + 1;
    // The 185-point page control is centred, at x = 67.5. Skip sits flush right, at 320 − 80 =
    // 240.
    EXPECT_EQ(view->PageControl()->frame(), CGRectMake((320 - 185) / 2.0, footer, 185, 36));
    EXPECT_EQ(view->SkipButton()->frame(), CGRectMake(240, footer, 80, 36));
    EXPECT_EQ(view->SkipButton()->titleForState(UIControlStateNormal), "Skip");
    EXPECT_EQ(view->PageControl()->numberOfPages(), 2);
    // Only the first panel starts visible; the others wait at alpha 0 until their page is shown.
    EXPECT_EQ(first->alpha(), 1);
    EXPECT_EQ(view->panelViews()[1]->alpha(), 0);
}

TEST_F(IntroductionTest, ATallPictureShrinksSoThePageFitsAboveTheFooter) {
    // Title and text take more than the 63 points the 310-point picture leaves.
    std::string words;
    for (int i = 0; i < 12; ++i) words += "A picture taller than the screen, and words under it. ";
    auto tall = OBIntroductionPanel::initWithimageTitleDescription(filledImage(200, 600), "Tall", words);
    auto view = OBIntroductionView::initWithFrameHeaderTextPanels(CGRectMake(0, 0, 320, 480), "Hi", {tall});
    auto page = view->panelViews()[0];
    // 373 is the 480-point window minus the 70-point header and the 37-point footer (36 high plus
    // a 1-point gap).
    EXPECT_EQ(page->frame().size.height, 480 - 70 - 37);
    auto title = page->subviews()[0];
    auto description = page->subviews()[1];
    CGFloat Th = title->frame().size.height, D = description->frame().size.height;
    EXPECT_EQ(D, 100 + 10); // a long text is cut to 100 points
    // The picture gets what the page leaves after a 10-point gap, the title and the description.
    // The title then starts 5 points below the picture.
    EXPECT_EQ(tall->PanelContentView()->frame().size.height, 373 - 10 - Th - D);
    EXPECT_EQ(title->frame().origin.y, 373 - 10 - Th - D + 5);
}

TEST_F(IntroductionTest, SwipingLeftToRightChangesPagesAndPastTheLastFinishes) {
    auto view = show(OBIntroductionView::kLeftToRight);
    auto screen = [&] {
        UIScreenDescription description;
        description.describeWindow(window_);
        return description.text();
    };
    // Before any swipe, the header line is followed by the first panel's title and description.
    EXPECT_NE(screen().find("introduction: \"Welcome\"\n  \"A\" \"Some words.\"\n"), std::string::npos) << screen();
    swipe(view, UIScrollViewSwipe::Left);
    EXPECT_NE(screen().find("  \"B\" \"Some words.\"\n"), std::string::npos) << screen();
    // The page control lists pages from 1, so index 1 reads "page 2 of 3".
    EXPECT_NE(screen().find("page 2 of 3\n"), std::string::npos) << screen();
    EXPECT_EQ(view->CurrentPanelIndex(), 1);
    EXPECT_EQ(view->PageControl()->currentPage(), 1);
    EXPECT_EQ(view->panelViews()[1]->alpha(), 1);
    EXPECT_EQ(view->panelViews()[0]->alpha(), 0);
    swipe(view, UIScrollViewSwipe::Left);
    // On the last panel the view is still fully visible; only dragging toward the close page fades
    // it.
    EXPECT_EQ(view->alpha(), 1);
    swipe(view, UIScrollViewSwipe::Left); // onto the close page: faded out, then finished
    // At offset 960 the fade formula gives alpha 0. The finish type that follows is
    // kSwipedPastLastPage, which the listener records as 0.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(listener_->heard, (std::vector<std::string>{"panel B 1", "panel C 2", "finish 0"}));
    // Finishing does not take the view out of its superview.
    EXPECT_TRUE(view->superview());
}

TEST_F(IntroductionTest, RightToLeftStartsAtTheRightAndReportsThePanelShown) {
    auto view = show(OBIntroductionView::kRightToLeft);
    auto scroll = view->ContentScrollView();
    // Three panels plus the close page on the left put the rightmost panel at offset 960.
    EXPECT_EQ(scroll->contentOffset().x, 3 * 320);
    EXPECT_EQ(view->CurrentPanelIndex(), 2);
    EXPECT_EQ(view->PageControl()->currentPage(), 2);
    // Right to left, Skip moves to the left edge.
    EXPECT_EQ(view->SkipButton()->frame().origin.x, 0);
    swipe(view, UIScrollViewSwipe::Right);
    swipe(view, UIScrollViewSwipe::Right);
    EXPECT_EQ(view->alpha(), 1);
    swipe(view, UIScrollViewSwipe::Right);
    // The third swipe right reaches offset 0, which is page −1, so the view has faded out and
    // finishes.
    EXPECT_EQ(view->alpha(), 0);
    // Pages from the left hold C, B, A: the second page from the left shows B.
    EXPECT_EQ(listener_->heard, (std::vector<std::string>{"panel B 1", "panel C 0", "finish 0"}));
}

TEST_F(IntroductionTest, PageControlTapsScrollResizeAndNotify) {
    auto view = show(OBIntroductionView::kLeftToRight);
    auto control = view->PageControl();
    auto f = control->convertRectToView(control->bounds(), nullptr);
    // A tap right of the current dot moves the page control one page forward.
    UIFingers(window_).tap({CGRectGetMidX(f) + 40, CGRectGetMidY(f)}); // the right end lies under Skip
    EXPECT_EQ(view->CurrentPanelIndex(), 1);
    // The indexes change as soon as the tap lands, while the scroll and the resize animate until
    // the main loop is drained.
    EXPECT_EQ(view->LastPanelIndex(), 0);
    drainMain();
    EXPECT_EQ(view->ContentScrollView()->contentOffset().x, 320);
    EXPECT_EQ(view->ContentScrollView()->frame().size.height, view->panelViews()[1]->frame().size.height);
    // A tap near the left end moves one page back, to index 0 and offset 0.
    UIFingers(window_).tap({f.origin.x + 10, CGRectGetMidY(f)});
    drainMain();
    EXPECT_EQ(view->ContentScrollView()->contentOffset().x, 0);
    EXPECT_EQ(listener_->heard, (std::vector<std::string>{"panel B 1", "panel A 0"}));
}

TEST_F(IntroductionTest, SkipFinishesWithTypeOneAndFadesOutInPlace) {
    auto view = show(OBIntroductionView::kLeftToRight);
    // Cleared after show, so the last recorded animation is the Skip fade.
    UIView::clearRecordedAnimations();
    auto skip = view->SkipButton();
    auto f = skip->convertRectToView(skip->bounds(), nullptr);
    UIFingers(window_).tap({CGRectGetMidX(f), CGRectGetMidY(f)});
    EXPECT_EQ(listener_->heard, (std::vector<std::string>{"finish 1"}));
    EXPECT_EQ(view->alpha(), 0);
    ASSERT_FALSE(UIView::recordedAnimations().empty());
    // 0.3 is the Skip fade's duration.
    EXPECT_EQ(UIView::recordedAnimations().back().duration, 0.3);
    EXPECT_TRUE(view->superview());
}

TEST_F(IntroductionTest, NoPanelsAndNoDelegate) {
    // An introduction with no panels still builds its page control, with zero pages, but leaves
    // the scroll view out of the tree.
    auto empty = OBIntroductionView::initWithFrameHeaderTextPanels(CGRectMake(0, 0, 320, 480), "Nothing", {});
    EXPECT_TRUE(empty->panelViews().empty());
    EXPECT_FALSE(empty->ContentScrollView()->superview());
    EXPECT_EQ(empty->PageControl()->numberOfPages(), 0);

    auto view = show(OBIntroductionView::kLeftToRight);
    // Without a delegate, paging and Skip still run: the index moves to 1 while nothing is heard.
    view->setDelegate(nullptr);
    swipe(view, UIScrollViewSwipe::Left);
    view->skipIntroduction();
    EXPECT_EQ(view->CurrentPanelIndex(), 1);
    EXPECT_TRUE(listener_->heard.empty());
}

// The screen lists the introduction's texts an eye finds: those a short screen (or a view moved
// down) leaves past its bottom edge, and the page control with them, are not listed.
TEST_F(IntroductionTest, TheScreenListsOnlyTheTextsOnIt) {
    auto view = show(OBIntroductionView::kLeftToRight);
    auto text = [&] {
        UIScreenDescription description;
        description.describeWindow(window_);
        return description.text();
    };
    std::string screen = text();
    EXPECT_NE(screen.find("introduction: \"Welcome\"\n  \"A\" \"Some words.\"\npage 1 of 3\n"), std::string::npos) << screen;
    // The panels and the footer pushed below the window's bottom; the header stays on it.
    auto frame = view->frame();
    // Moves the view so that the scroll view's top lies at y 440. The header, 70 points higher,
    // stays on the 480-point window, while the panel's texts and the page control fall past its
    // bottom edge.
    view->setFrame(CGRectMake(frame.origin.x, 440 - view->ContentScrollView()->frame().origin.y, frame.size.width, frame.size.height));
    screen = text();
    EXPECT_NE(screen.find("introduction: \"Welcome\"\n"), std::string::npos) << screen;
    for (const char* gone : {"\"A\"", "Some words.", "page "}) EXPECT_EQ(screen.find(gone), std::string::npos) << gone << "\n" << screen;
}

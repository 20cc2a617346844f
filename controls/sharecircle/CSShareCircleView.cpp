#include "controls/sharecircle/CSShareCircleView.h"

#include "controls/sharecircle/CSShareCircleViewController.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {
// Single-precision constants of the animations, widened as the platform takes them.
constexpr double kSpringDuration = 0.7f;
constexpr double kSpringDamping = 0.6f;
constexpr double kCircleSpringVelocity = 0.5;
constexpr double kSlideOutDuration = 0.3f;
} // namespace

CSShareCircleView::CSShareCircleView()
    : CSShareCircleView({CSSharer::dropbox(), CSSharer::mail(), CSSharer::cameraRoll(), CSSharer::twitter(),
                         CSSharer::evernote(), CSSharer::airPrint()}) {}

CSShareCircleView::CSShareCircleView(std::vector<std::shared_ptr<CSSharer>> sharers)
    : UIView(CGRectZero), sharers_(std::move(sharers)) {
    setAutoresizingMask(kFlexibleSize);
}

std::size_t CSShareCircleView::numberOfVisibleSharers() const { return std::min(sharers_.size(), kMaxVisibleSharers); }

void CSShareCircleView::showAnimated(bool animated) {
    // A circle on its way out is not shown again before it has left: the showing it ends keeps its one choice.
    if (dismissing_) return;
    ++showing_;
    // A showing starts idle, whatever a finger did on the disc before it.
    if (dragging_) {
        dragging_ = false;
        invalidateLayout();
    }
    auto application = UIApplication::sharedApplication();
    oldKeyWindow_ = application->keyWindow();
    auto controller = std::make_shared<CSShareCircleViewController>();
    controller->setShareCircleView(self<CSShareCircleView>());
    if (!shareCircleWindow_) {
        auto window = std::make_shared<CSShareCircleBackgroundWindow>(UIScreen::mainScreen()->bounds());
        window->setRootViewController(controller);
        window->setAutoresizingMask(kFlexibleSize);
        window->setWindowLevel(kWindowLevel);
        window->setBackgroundColor(UIColor::colorWithWhite(0, kWindowDimming));
        shareCircleWindow_ = window;
    }
    // The controller's view is this view: loading it ran setup, which marked the layout dirty.
    shareCircleWindow_->makeKeyAndVisible();
    validateLayout();
    auto disc = shareCircleContainerView_;
    if (!disc) return;
    CGRect b = bounds();
    disc->setCenter(CGPointMake(CGRectGetMidX(b), -kDiscRadius));
    CGPoint shown = CGPointMake(disc->center().x, CGRectGetMidY(b));
    if (!animated) {
        disc->setCenter(shown);
        return;
    }
    // While the disc springs in it takes no touch; the screen shows its sharers disabled meanwhile.
    animating_ = true;
    setUserInteractionEnabled(false);
    std::weak_ptr<CSShareCircleView> weak = self<CSShareCircleView>();
    // The platform has spring animations on every system this runs on. The slide-in's end frees
    // the touches only when it ends this showing's slide-in: a slide-out under way keeps them.
    UIView::animateWithDuration(kSpringDuration, 0, kSpringDamping, kCircleSpringVelocity, UIViewAnimationOptionCurveEaseIn,
                                [disc, shown] { disc->setCenter(shown); },
                                [weak, showing = showing_](bool) {
                                    auto view = weak.lock();
                                    if (!view || view->showing_ != showing || view->dismissing_) return;
                                    view->animating_ = false;
                                    view->setUserInteractionEnabled(true);
                                });
}

void CSShareCircleView::dismissAnimatedWithSharer(bool animated, const std::shared_ptr<CSSharer>& sharer) {
    // A showing ends once, with at most one choice: a dismissal while one runs (a touch during the
    // slide-out, the delegate calling back) or with nothing shown does nothing. The drag ended with
    // the lift, and touches stay ignored until the teardown.
    if (dismissing_ || !shareCircleWindow_) return;
    dismissing_ = true;
    dragging_ = false;
    animating_ = animated;
    auto me = self<CSShareCircleView>();
    auto finish = [me, sharer](bool) {
        if (sharer)
            if (auto delegate = me->delegate_.lock()) delegate->shareCircleViewDidSelectSharer(*me, sharer);
        me->teardown();
    };
    auto disc = shareCircleContainerView_;
    CGPoint gone = CGPointMake(disc ? disc->center().x : 0, CGRectGetMaxY(bounds()) + kDiscRadius);
    auto slide = [disc, gone] {
        if (disc) disc->setCenter(gone);
    };
    if (animated) UIView::animateWithDuration(kSlideOutDuration, 0, UIViewAnimationOptionCurveEaseIn, slide, finish);
    else slide();
    if (oldKeyWindow_) {
        oldKeyWindow_->makeKeyWindow();
        oldKeyWindow_->setHidden(false);
    }
    if (!animated) finish(true);
}

void CSShareCircleView::teardown() {
    if (shareCircleContainerView_) shareCircleContainerView_->removeFromSuperview();
    shareCircleContainerView_.reset();
    if (shareCircleWindow_) {
        shareCircleWindow_->setHidden(true);
        shareCircleWindow_->setRootViewController(nullptr);
    }
    shareCircleWindow_.reset();
    layoutDirty_ = false;
    dragging_ = false;
    animating_ = false;
    dismissing_ = false;
    setUserInteractionEnabled(true);
    sharerLayers_.clear();
}

CGPoint CSShareCircleView::locationInDisc(const UITouchSet& touches) const {
    if (touches.empty() || !shareCircleContainerView_) return currentPosition_;
    return (*touches.begin())->locationInView(shareCircleContainerView_);
}

void CSShareCircleView::touchesBeganWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    if (!takesTouches() || touches.empty()) return;
    currentPosition_ = locationInDisc(touches);
    if (circleEnclosesPoint(currentPosition_)) {
        dragging_ = true;
        invalidateLayout();
    } else {
        dismissAnimated(true);
    }
}

void CSShareCircleView::touchesMovedWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    if (!takesTouches() || touches.empty()) return;
    currentPosition_ = locationInDisc(touches);
    if (dragging_) invalidateLayout();
}

void CSShareCircleView::touchesEndedWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    if (!takesTouches() || touches.empty()) return;
    currentPosition_ = locationInDisc(touches);
    auto hit = touchedSharerLayer();
    if (!dragging_) return;
    currentPosition_ = discCentre();
    if (hit) {
        for (std::size_t i = 0; i < sharerLayers_.size() && i < sharers_.size(); ++i)
            if (sharerLayers_[i] == hit) return dismissAnimatedWithSharer(true, sharers_[i]);
    }
    dragging_ = false;
    invalidateLayout();
}

void CSShareCircleView::touchesCancelledWithEvent(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    currentPosition_ = discCentre();
    dragging_ = false;
}

// Showing, choosing and closing the sheet.

#include "controls/actionsheet/PSActionSheet.h"

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIDevice.h"

void PSActionSheetController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The controller's view is replaced with the sheet itself.
    setView(actionSheet_);
}

UIStatusBarStyle PSActionSheetController::preferredStatusBarStyle() const {
    // The sheet follows the app's current status bar style, so showing it leaves the bar
    // unchanged.
    return UIApplication::sharedApplication()->statusBarStyle();
}

PSActionSheet::PSActionSheet(const CGRect& frame) : UIView(frame) {}

// Drops every observation of this sheet; hiding drops only the orientation one.
PSActionSheet::~PSActionSheet() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::shared_ptr<PSActionSheet> PSActionSheet::initWithFrame(const CGRect& frame) {
    auto sheet = std::make_shared<PSActionSheet>(frame);
    // The observer holds only a weak pointer, so a rotation reaches receivedRotate only while the
    // sheet is alive.
    NSNotificationCenter::defaultCenter()->addObserver(sheet, UIDeviceOrientationDidChangeNotification, nullptr,
                                                       [weak = sheet->weakSelf<PSActionSheet>()](const auto&) {
                                                           if (auto me = weak.lock()) me->receivedRotate();
                                                       });
    sheet->setNDestructiveIndex(-1);
    return sheet;
}

// The three shorter show methods funnel here with empty strings for the parts they lack; an empty
// cancel title is left out of the screen listing.
void PSActionSheet::showCCancelButtonsResult(const std::string& title, const std::string& cancel,
                                             const std::vector<std::string>& buttons, Result result) {
    strTitle_ = title;
    strCancel_ = cancel;
    aButtons_ = buttons;
    result_ = std::move(result);
    showActionSheet();
}

void PSActionSheet::showCButtonsResult(const std::string& cancel, const std::vector<std::string>& buttons, Result result) {
    showCCancelButtonsResult("", cancel, buttons, std::move(result));
}

void PSActionSheet::showButtonsResult(const std::string& title, const std::vector<std::string>& buttons, Result result) {
    showCCancelButtonsResult(title, "", buttons, std::move(result));
}

void PSActionSheet::showResult(const std::vector<std::string>& buttons, Result result) {
    showCCancelButtonsResult("", "", buttons, std::move(result));
}

void PSActionSheet::showAnimation() {
    // Opens the sheet to one choice for this showing; choose closes it again.
    awaitingChoice_ = true;
    CGFloat H = bounds().size.height, W = bounds().size.width;
    auto f = vActionSheet_->frame();
    CGFloat h = f.size.height;
    setAlpha(0);
    if (nAnimationType_ == kSlide || nAnimationType_ == kSlideBounce) {
        // Slide variants start the panel just below the bottom edge (y = H), with dRound_ + 5
        // extra height; fade places it near its resting spot, transparent.
        vActionSheet_->setFrame(CGRectMake(0, H, W, h + dRound_ + 5));
    } else if (nAnimationType_ == kFade) {
        vActionSheet_->setAlpha(0);
        vActionSheet_->setFrame(CGRectMake(0, H - h + 5, W, h + dRound_ + 5));
    }
    auto me = self<PSActionSheet>();
    // rest puts the panel's bottom lift points below the screen's: with H = 480 and a panel 200
    // high, rest(15) sets y to 295 and the bottom to 495.
    auto rest = [me, H](CGFloat lift) {
        auto p = me->vActionSheet_->frame();
        p.origin.y = H - p.size.height + lift;
        me->vActionSheet_->setFrame(p);
    };
    UIView::Completion bounce;
    // Slide-bounce first stops at rest(10), then bounces to 18 and settles at 15, the same resting
    // spot kSlide reaches directly.
    if (nAnimationType_ == kSlideBounce)
        bounce = [rest](bool) {
            UIView::animateWithDuration(kBounceDuration, [rest] { rest(18); },
                                        [rest](bool) { UIView::animateWithDuration(kBounceDuration, [rest] { rest(15); }); });
        };
    // The delay stands for the one the block sets for itself.
    UIView::animateWithDuration(
        kAnimationDuration, kAnimationDelay, 0,
        [me, rest] {
            me->setAlpha(1);
            if (me->nAnimationType_ == kSlide) rest(15);
            else if (me->nAnimationType_ == kFade) me->vActionSheet_->setAlpha(1);
            else if (me->nAnimationType_ == kSlideBounce) rest(10);
        },
        bounce);
}

// Each button's tag is the index that the result block receives.
void PSActionSheet::buttonTarget(UIControl& sender) { choose(static_cast<int>(sender.tag())); }

void PSActionSheet::touchesEndedWithEvent(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    if (touches.empty() || !vActionSheet_) return UIView::touchesEndedWithEvent(touches, event);
    auto p = touches.front()->locationInView(self<UIView>());
    // A touch outside the panel cancels; a touch inside it is left to the buttons.
    if (!CGRectContainsPoint(vActionSheet_->frame(), p)) choose(kCancelIndex);
}

// The block hears the choice before the sheet starts to close, once per showing: a second tap
// while the sheet fades would otherwise choose again.
void PSActionSheet::choose(int index) {
    if (!awaitingChoice_) return;
    awaitingChoice_ = false;
    // Keeps the sheet alive through the callback and the hide animation, whatever the callback
    // releases.
    auto keep = self<PSActionSheet>();
    if (result_) result_(index);
    hideAnimation();
}

void PSActionSheet::hideAnimation() {
    // Removed before the panel leaves, so a rotation cannot move the panel back while it hides.
    NSNotificationCenter::defaultCenter()->removeObserver(this, UIDeviceOrientationDidChangeNotification, nullptr);
    CGFloat H = bounds().size.height;
    auto me = self<PSActionSheet>();
    auto moveTo = [me](CGFloat y) {
        auto p = me->vActionSheet_->frame();
        p.origin.y = y;
        me->vActionSheet_->setFrame(p);
    };
    UIView::animateWithDuration(
        kAnimationDuration, kAnimationDelay, 0,
        [me, moveTo, H] {
            auto h = me->vActionSheet_->frame().size.height;
            if (me->nAnimationType_ == kFade) me->vActionSheet_->setAlpha(0);
            else if (me->nAnimationType_ == kSlideBounce) moveTo(H - h + 10);
            else if (me->nAnimationType_ == kSlide) moveTo(H);
            // Slide and fade clear both alphas in this single animation; slide-bounce keeps its
            // panel visible for the two steps that follow.
            if (me->nAnimationType_ != kSlideBounce) {
                me->vActionSheet_->setAlpha(0);
                me->setAlpha(0);
            }
        },
        [me, moveTo, H](bool) {
            // Slide-bounce chains a drop to H and then a fade before hiding; the others hide as
            // soon as the first animation ends.
            if (me->nAnimationType_ != kSlideBounce) return me->hideActionSheet();
            UIView::animateWithDuration(kBounceDuration, kAnimationDelay, 0, [moveTo, H] { moveTo(H); }, [me](bool) {
                UIView::animateWithDuration(kBounceDuration, kAnimationDelay, 0, [me] { me->setAlpha(0); },
                                            [me](bool) { me->hideActionSheet(); });
            });
        });
}

void PSActionSheet::hideActionSheet() {
    auto keep = self<PSActionSheet>();
    removeFromSuperview();
    // The window is moved out and the field cleared, so a second call finds no window and returns
    // right after removeFromSuperview.
    auto window = std::move(actionWindow_);
    actionWindow_.reset();
    if (!window) return;
    // Read before the window is hidden, since hiding it can change which window is key.
    bool wasKey = window->isKeyWindow();
    window->removeFromSuperview();
    window->setHidden(true);
    // Key status goes back to the window that had it (the app's, which carries the progress bar),
    // unless another window took it meanwhile.
    auto app = UIApplication::sharedApplication();
    // The earlier key window is restored only if this one was key or no key window remains.
    if (auto previous = previousKeyWindow_.lock(); previous && (wasKey || !app->keyWindow())) previous->makeKeyWindow();
    // The window holds its controller, which holds the sheet: dropping the root ends that chain.
    window->setRootViewController(nullptr);
}

void PSActionSheet::receivedRotate() {
    auto weak = weakSelf<PSActionSheet>();
    // Deferred to the main queue through a weak pointer; a sheet that is gone or has no panel by
    // then is skipped.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto me = weak.lock();
        if (!me || !me->vActionSheet_) return;
        UIView::animateWithDuration(kAnimationDuration, [me] {
            auto b = me->bounds();
            auto h = me->vActionSheet_->frame().size.height;
            // Uses the same resting spot as rest(15), with the width following the new bounds.
            me->vActionSheet_->setFrame(CGRectMake(0, b.size.height - h + 15, b.size.width, h));
        });
    });
}

void PSActionSheet::describeToScreen(UIScreenDescription& screen) {
    screen.beginLayer("an action sheet", "tap one of its buttons, or touch outside it to cancel");
    UIView::describeToScreen(screen);
    // A panel taller than the screen (a phone held sideways) is listed as it shows: its title only
    // where it is in sight whole, its top and bottom edges both on the screen (a title cut in half
    // at the edge is not read).
    auto title = titleLabel_.lock();
    // Tests whether a one-point strip just inside the title's top (y + 1) or bottom (max y - 2) is
    // in sight.
    auto edge = [&](bool top) {
        const CGRect b = title->bounds();
        return UIScreenDescription::seen(title, CGRectMake(b.origin.x, top ? b.origin.y + 1 : CGRectGetMaxY(b) - 2, b.size.width, 1));
    };
    const bool titleShown = !strTitle_.empty() && title && edge(true) && edge(false);
    std::string line = titleShown ? "action sheet: \"" + strTitle_ + "\"" : std::string("action sheet:");
    // The buttons are listed first, followed by the cancel button, each in brackets.
    for (auto& title : aButtons_) line += " [" + title + "]";
    if (!strCancel_.empty()) line += " [" + strCancel_ + "]";
    screen.addLine(line);
}

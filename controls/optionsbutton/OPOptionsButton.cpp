/*
 * Puts a small square button over one tab bar item, inside the tab bar's superview, and runs an
 * open and close cycle on press. Opening fades in a dimming overlay below the bar, snaps the faces
 * set by setImageForOPOptionsButtonState into their open places, and after a delay shows the
 * options. Closing hides the options first, then swaps the faces back and fades the overlay out
 * after the same delay. The button stays disabled while the overlay fades. Overlay taps, a change
 * of the bar's selected item and a turn of the device close an open menu through the same press
 * path.
 */
#include "controls/optionsbutton/OPOptionsButton.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

std::shared_ptr<OPOptionsButton> OPOptionsButton::initForTabBarForItemIndexDelegate(
    const std::shared_ptr<UITabBar>& tabBar, std::int64_t index, const std::shared_ptr<OPOptionButtonDelegate>& delegate) {
    // The tab bar is held weakly, so the button never keeps the bar alive.
    std::shared_ptr<OPOptionsButton> button(new OPOptionsButton());
    button->delegate_ = delegate;
    button->tabBar_ = tabBar;
    button->locationIndexInTabBar_ = index;
    button->installTheButton();
    // It keeps its share of the place over the item when the bar's screen turns.
    button->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    return button;
}

OPOptionsButton::~OPOptionsButton() {
    // The selected-item observation is removed only while the bar still exists and installation
    // made one.
    if (auto bar = tabBar_.lock(); bar && selectedItemObservation_) bar->removeObserver(selectedItemObservation_);
    // The flag keeps the destructor from unregistering a button that never installed.
    if (observingOrientation_) NSNotificationCenter::defaultCenter()->removeObserver(this);
}

std::shared_ptr<UIView> OPOptionsButton::host() const {
    auto bar = tabBar_.lock();
    // Null while the bar is gone or has no superview; installation and the overlay both need this
    // host.
    return bar ? bar->superview() : nullptr;
}

void OPOptionsButton::installTheButton() {
    auto bar = tabBar_.lock();
    auto superview = host();
    // A bar not yet in a view tree has nowhere to put the button: it stays uninstalled, as for an
    // index past the items.
    if (!bar || !superview || locationIndexInTabBar_ < 0 ||
        static_cast<std::size_t>(locationIndexInTabBar_) >= bar->items().size())
        return;
    CGRect itemFrame = bar->frameForItemAtIndex(static_cast<std::size_t>(locationIndexInTabBar_));
    CGPoint middle = bar->convertPointToView(CGPointMake(CGRectGetMidX(itemFrame), CGRectGetMidY(itemFrame)), superview);
    // The square's origin is placed at the item's centre. With side s and centre (x, y), the
    // layer's position becomes (x + s/2, y + s/2), which the anchor change below makes the
    // square's bottom right corner, so it spans x − s/2 to x + s/2.
    setFrame(CGRectMake(middle.x, middle.y, kSide, kSide));
    setBackgroundColor(UIColor::blackColor());
    // The square moves so that its middle lies on the item's centre.
    layer()->setAnchorPoint(CGPointMake(1.0, 1.0));
    layer()->setCornerRadius(kCornerRadius);
    // Clipping hides the face parked below the bottom edge until it snaps in.
    setClipsToBounds(true);
    superview->addSubview(self<UIView>());
    addTargetActionForControlEvents(
        self<OPOptionsButton>(), &OPOptionsButton::buttonPressed,
        UIControlEventTouchUpInside);

    dynamicsAnimator_ = std::make_shared<UIDynamicAnimator>(superview);
    dynamicItem_ = std::make_shared<UIDynamicItemBehavior>();
    dynamicItem_->setAllowsRotation(false);

    std::weak_ptr<OPOptionsButton> weak = self<OPOptionsButton>();
    // Both observers capture a weak pointer, so they never keep the button alive and do nothing
    // once it is gone.
    selectedItemObservation_ = bar->addObserverForKeyPath("selectedItem", [weak](const std::string&, bool) {
        if (auto button = weak.lock()) button->closeFromOutside();
    });
    NSNotificationCenter::defaultCenter()->addObserver(
        weak, UIDeviceOrientationDidChangeNotification, nullptr,
        [weak](const std::shared_ptr<NSNotification>&) {
            if (auto button = weak.lock()) button->orientationChanged();
        });
    observingOrientation_ = true;
}

void OPOptionsButton::setImageForOPOptionsButtonState(const UIImagePtr& image, int state) {
    // Reads the button's current size, so faces set before installation gives the frame are built
    // at that size instead.
    CGSize size = frame().size;
    // Each face is 20 points shorter than the button and centred in it.
    auto face = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height - 20));
    face->setImage(image);
    face->setContentMode(UIViewContentModeScaleAspectFit);
    face->setCenter(CGPointMake(size.width / 2, size.height / 2));
    if (state == OPOptionsButtonStateClosed || state == OPOptionsButtonStateNormal) {
        // Closed and Normal both fill openedStateImage_, the face shown at rest. Every other state
        // fills closedStateImage_.
        openedStateImage_ = face;
    } else {
        closedStateImage_ = face;
        // Parked so its top edge lies on the button's bottom edge, out of sight under the
        // clipping.
        face->setCenter(CGPointMake(face->center().x, size.height + face->frame().size.height / 2));
    }
    addSubview(face);
}

void OPOptionsButton::buttonPressed() {
    std::weak_ptr<OPOptionsButton> weak = self<OPOptionsButton>();
    auto loop = NSRunLoop::mainRunLoop();
    // Each delayed step checks that no press came between, so a quick second press cannot throw
    // the options out of a closed menu or close the faces of an open one.
    if (currentState_ != OPOptionsButtonStateOpen) {
        // The state changes before any animation, so a press during the opening already counts as
        // a close.
        currentState_ = OPOptionsButtonStateOpen;
        changeTheButtonStateAnimatedToOpen(true);
        loop->performAfterDelay(kStepDelay, this, "showOptions", [weak] {
            if (auto button = weak.lock(); button && button->currentState_ == OPOptionsButtonStateOpen)
                button->showOptions();
        });
    } else {
        // Closing takes the button out of reach at once, as opening does, until the overlay has
        // gone: a press in between would open a second menu over the fading one.
        currentState_ = OPOptionsButtonStateClosed;
        // Disabled here because the overlay's fade-out, started later in
        // changeTheButtonStateAnimatedToOpen, is what enables it again.
        setEnabled(false);
        hideButtons();
        loop->performAfterDelay(kStepDelay, this, "changeTheButtonStateAnimatedToOpen:", [weak] {
            if (auto button = weak.lock(); button && button->currentState_ != OPOptionsButtonStateOpen)
                button->changeTheButtonStateAnimatedToOpen(false);
        });
    }
}

void OPOptionsButton::changeTheButtonStateAnimatedToOpen(bool open) {
    CGSize size = frame().size;
    // openedStateImage_ is the face shown at rest and closedStateImage_ the one shown while open;
    // the aliases name them by that role.
    auto& resting = openedStateImage_;
    auto& openFace = closedStateImage_;
    CGFloat restingX = resting ? resting->center().x : size.width / 2;
    CGFloat openX = openFace ? openFace->center().x : size.width / 2;
    CGPoint restingTarget, openTarget;
    if (open) {
        addBlackView();
        // Opening sends the resting face up until its centre sits half its height above the top
        // edge, fully out of sight, and brings the open face to the middle.
        restingTarget = CGPointMake(restingX, resting ? -resting->frame().size.height / 2 : 0);
        openTarget = CGPointMake(size.width / 2, size.height / 2);
    } else {
        removeBlackView();
        restingTarget = CGPointMake(restingX, size.height / 2);
        // Closing reverses this: the resting face returns to the middle and the open face drops
        // back to its parked place below the bottom.
        openTarget = CGPointMake(openX, size.height + (openFace ? openFace->frame().size.height / 2 : 0));
    }
    for (auto* face : {&resting, &openFace})
        if (*face) (*face)->setCenter(CGPointMake(size.width / 2, (*face)->center().y));
    // A new animator is made on every change and replaces the previous one.
    dynamicsAnimator2_ = std::make_shared<UIDynamicAnimator>(self<UIView>());
    for (auto [face, target] : {std::pair{openFace, openTarget}, std::pair{resting, restingTarget}}) {
        if (!face) continue;
        auto snap = std::make_shared<UISnapBehavior>(face, target);
        snap->setDamping(kFaceDamping);
        dynamicsAnimator2_->addBehavior(snap);
    }
}

void OPOptionsButton::addBlackView() {
    auto superview = host();
    auto bar = tabBar_.lock();
    if (!superview || !bar) return;
    // Disabled until the fade-in completes, so a second press cannot land on a half-shown overlay.
    setEnabled(false);
    auto overlay = std::make_shared<UIView>(superview->bounds());
    // It covers its superview whichever way the screen turns, also while it fades after a turn.
    overlay->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth |
                                 UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin |
                                 UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleBottomMargin);
    overlay->setBackgroundColor(UIColor::blackColor());
    overlay->setAlpha(0);
    std::weak_ptr<OPOptionsButton> weak = self<OPOptionsButton>();
    overlay->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
        self<OPOptionsButton>(), &OPOptionsButton::blackViewPressed));
    blackView_ = overlay;
    // Placed just below the tab bar, so it dims the screen while the bar and this button stay
    // above it.
    superview->insertSubviewBelowSubview(overlay, bar);
    UIView::animateWithDuration(kFadeDuration, [overlay] { overlay->setAlpha(kOverlayAlpha); },
                                [weak](bool finished) {
                                    // The button is enabled again only when the fade finished.
                                    if (auto button = weak.lock(); button && finished) button->setEnabled(true);
                                });
}

void OPOptionsButton::removeBlackView() {
    setEnabled(false);
    auto overlay = blackView_;
    // With no overlay there is nothing to wait for, so the button is enabled again at once.
    if (!overlay) return setEnabled(true);
    std::weak_ptr<OPOptionsButton> weak = self<OPOptionsButton>();
    // The completion captures the overlay strongly, so it is removed even when the button is gone
    // first.
    UIView::animateWithDuration(kFadeDuration, [overlay] { overlay->setAlpha(0); }, [weak, overlay](bool) {
        overlay->removeFromSuperview();
        auto button = weak.lock();
        if (!button) return;
        // Cleared only if no newer overlay has replaced this one during the fade.
        if (button->blackView_ == overlay) button->blackView_.reset();
        button->setEnabled(true);
    });
}

void OPOptionsButton::blackViewPressed() {
    // While the overlay fades the button is disabled, and a tap on the overlay waits with it.
    if (isEnabled()) buttonPressed();
}

void OPOptionsButton::closeFromOutside() {
    // Going through buttonPressed runs the normal closing steps, delays and checks included. A
    // closed button ignores the call.
    if (currentState_ == OPOptionsButtonStateOpen) buttonPressed();
}

void OPOptionsButton::orientationChanged() { closeFromOutside(); }

CGSize OPOptionsButton::screenSize() const {
    auto app = UIApplication::sharedApplication();
    // Without a key window the size is zero.
    auto key = app->keyWindow();
    CGSize size = key ? key->bounds().size : CGSizeZero;
    auto orientation = app->statusBarOrientation();
    // In landscape the width and height swap, so a 320 × 480 window reads as 480 × 320.
    if (orientation == UIInterfaceOrientationLandscapeRight || orientation == UIInterfaceOrientationLandscapeLeft)
        std::swap(size.width, size.height);
    return size;
}

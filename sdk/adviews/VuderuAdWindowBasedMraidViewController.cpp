/*
 * Shows an expanded MRAID ad full screen in one takeover window shared by the process, with the
 * ad's web view as this controller's view. initWithAd sets the ad and its view before
 * createWindow, because createWindow asks for view(), which runs loadView; loadAd then hands the
 * view and this controller to the tap-detecting window and makes it key. A tap in the close square
 * reaches userDidTapView, which asks the ad to close. removeWindow and cleanup give the key window
 * back to the application's window remembered at creation and hide the takeover window.
 */
#include "sdk/adviews/VuderuAdWindowBasedMraidViewController.h"

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIScreen.h"
#include "platform/web/UIWebView.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {
// The square where the page's MRAID close button sits: 50 points, 10 from the top and right.
constexpr CGFloat kCloseInset = 10;
// Worked example: on a screen 320 points wide the close square is x 260 to 310 and y 10 to 60.
constexpr CGFloat kCloseSide = 50;

// MRAID_TAKEOVER_WINDOW and MRAID_USER_WINDOW (weakly: the application owns its windows).
struct MraidWindows {
    // The only strong reference the process keeps to the takeover window; empty between
    // expansions.
    std::shared_ptr<TapDetectingWindow> window;
    std::weak_ptr<UIWindow> userWindow;
};
// A function-local static, so the shared slot is made on first use.
MraidWindows& mraid() {
    static MraidWindows shared;
    return shared;
}
} // namespace

VuderuAdWindowBasedMraidViewController::VuderuAdWindowBasedMraidViewController() = default;

std::shared_ptr<TapDetectingWindow> VuderuAdWindowBasedMraidViewController::takeoverWindow() { return mraid().window; }
std::shared_ptr<UIWindow> VuderuAdWindowBasedMraidViewController::userWindow() { return mraid().userWindow.lock(); }

void VuderuAdWindowBasedMraidViewController::cleanup() {
    auto& shared = mraid();
    auto window = std::move(shared.window);
    shared.window.reset();
    shared.userWindow.reset();
    if (!window) return;
    // The controller was set as the root at creation, so this finds the controller that owns the
    // window.
    auto controller = std::dynamic_pointer_cast<VuderuAdWindowBasedMraidViewController>(window->rootViewController());
    // The window is hidden and loses its root before the controller lets the ad go.
    window->setHidden(true);
    window->setRootViewController(nullptr);
    // The ad's view state holds the controller: the controller lets the ad go, so neither keeps
    // the other.
    if (controller) {
        controller->ad_.reset();
        controller->adView_.reset();
    }
}

std::shared_ptr<VuderuAdWindowBasedMraidViewController> VuderuAdWindowBasedMraidViewController::initWithAd(const IVuderuAdPtr& ad) {
    auto controller = std::make_shared<VuderuAdWindowBasedMraidViewController>();
    controller->ad_ = ad;
    controller->adView_ = ad ? ad->webView() : nullptr;
    controller->createWindow();
    controller->loadAd();
    return controller;
}

VuderuAdWindowBasedMraidViewController::~VuderuAdWindowBasedMraidViewController() {
    // Takes down whatever window the shared slot holds, restoring the application's window as key.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    removeWindow();
}

void VuderuAdWindowBasedMraidViewController::loadView() {
    // With no ad view the default empty view is loaded instead.
    if (adView_) setView(adView_);
    else UIViewController::loadView();
}

void VuderuAdWindowBasedMraidViewController::createWindow() {
    auto& shared = mraid();
    if (shared.window) return;
    // The application's key window is captured only when no live one is remembered, so a window
    // that outlived an earlier expansion stays the one restored.
    if (!shared.userWindow.lock()) shared.userWindow = UIApplication::sharedApplication()->keyWindow();
    auto window = std::make_shared<TapDetectingWindow>(UIScreen::mainScreen()->bounds());
    shared.window = window;
    window->setRootViewController(self<UIViewController>());
    // Two levels above the status bar, so the ad covers it as well as the application's windows.
    window->setWindowLevel(UIWindowLevelStatusBar + 2);
    window->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    window->setAutoresizesSubviews(true);
    // view() runs loadView here, so adView_ must already be set.
    window->addSubview(view());
}

void VuderuAdWindowBasedMraidViewController::loadAd() {
    auto window = mraid().window;
    if (!window) return;
    // The window watches taps on the web view and reports them to this controller through
    // userDidTapView.
    window->setViewToObserve(adView_);
    window->setControllerThatObserves(self());
    window->makeKeyAndVisible();
}

// The new ad's web view becomes this controller's view, so the new page is what shows.
void VuderuAdWindowBasedMraidViewController::loadAd(const IVuderuAdPtr& ad) {
    ad_.reset();
    adView_.reset();
    // isViewLoaded guards against loading a view only to remove it.
    if (isViewLoaded() && view()->superview()) view()->removeFromSuperview();
    ad_ = ad;
    adView_ = ad ? ad->webView() : nullptr;
    // Without a web view in the new ad, view() stays as before.
    if (adView_) setView(adView_);
    auto window = mraid().window;
    if (!window) return;
    window->setViewToObserve(adView_);
    window->setControllerThatObserves(self());
    // The new web view may carry an inline size; it is stretched to the window.
    view()->setFrame(window->bounds());
    window->addSubview(view());
    window->makeKeyAndVisible();
}

void VuderuAdWindowBasedMraidViewController::removeWindow() {
    auto& shared = mraid();
    // The application's window is made key and laid out before the takeover window is hidden.
    if (auto user = shared.userWindow.lock()) {
        user->makeKeyAndVisible();
        user->setNeedsLayout();
        user->setNeedsDisplay();
        user->layoutIfNeeded();
    }
    shared.userWindow.reset();
    if (auto window = std::move(shared.window)) {
        shared.window.reset();
        // The ad view is detached only while still in this window; a view already moved elsewhere
        // stays where it is.
        if (adView_ && adView_->superview() == window) adView_->removeFromSuperview();
        window->setHidden(true);
    }
}

bool VuderuAdWindowBasedMraidViewController::userDidTapView(CGPoint point) {
    CGFloat width = UIScreen::mainScreen()->bounds().size.width;
    bool closable = point.x >= width - kCloseInset - kCloseSide && point.x <= width - kCloseInset && point.y >= kCloseInset &&
                    point.y <= kCloseInset + kCloseSide;
    if (!closable) return false;
    if (VuderuUtil::logLevel() > 1) NSLog("Tap occurs in closable areas");
    // Closing drops this controller and its window: both stay until the answer is given.
    auto keep = self<VuderuAdWindowBasedMraidViewController>();
    // A local copy keeps the ad alive if closing resets ad_ through cleanup.
    auto ad = ad_;
    if (ad) {
        ad->processMRAIDCloseEvent();
        ad->removeTakeoverWindows();
    }
    return true;
}

bool VuderuAdWindowBasedMraidViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    view()->setFrame(UIScreen::mainScreen()->bounds());
    // The frame is reset to the screen on every ask, and only portrait is allowed.
    return orientation == UIInterfaceOrientationPortrait;
}

void VuderuAdWindowBasedMraidViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    view()->setFrame(UIScreen::mainScreen()->bounds());
}

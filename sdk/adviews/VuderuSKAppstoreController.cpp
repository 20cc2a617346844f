/*
 * Opens an App Store item's in-app store page through a shared controller. makeStorePage builds
 * the store page, gives it a run-time subclass and makes this controller its delegate. open starts
 * a time-out and loads the product; loadingTimer_ marks the current opening, so only the load
 * whose timer is still current presents the page, and the time-out or the load reports failure,
 * not both. The window-based subclass presents from its own hidden window, showing it just before
 * presenting and hiding it after the user closes.
 */
#include "sdk/adviews/VuderuSKAppstoreController.h"

#include "platform/foundation/NSException.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/SharedInstance.h"
#include "platform/uikit/UIScreen.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

#include <mutex>

const char* const VuderuSKAppstoreDidFinish = "VuderuSKAppstoreDidFinish";
const char* const VuderuSKAppstoreDidLoad = "VuderuSKAppstoreDidLoad";
const char* const VuderuSKAppstoreDidFailToLoad = "VuderuSKAppstoreDidFailToLoad";

namespace {
constexpr int kSystemVersion6 = 60000;
constexpr int kSystemVersion7 = 70000;
constexpr CGFloat kSKAppstoreControllerWindowLevelAboveStatusBar = 2;

void post(const char* name) { NSNotificationCenter::defaultCenter()->postNotificationName(name); }

// The item id as a 64-bit number, from a number or from numeric text.
Value itemNumber(const Value& itemId) { return Value(static_cast<long long>(itemId.integerValue())); }
} // namespace

std::shared_ptr<VuderuSKAppstoreController> VuderuSKAppstoreController::sharedInstance() {
    return SharedInstance<VuderuSKAppstoreController>::slot().getOrMake([] {
        auto instance = std::make_shared<VuderuSKAppstoreController>();
        // Full-screen layout is set only when the store page was made and the system is older than
        // the 7 version.
        if (instance->makeStorePage(kSubclassName, true) && VuderuUtil::getSystemVersionAsAnInteger() < kSystemVersion7)
            instance->setWantsFullScreenLayout(true);
        return instance;
    });
}

void VuderuSKAppstoreController::cleanup() {
    auto gone = SharedInstance<VuderuSKAppstoreController>::slot().take();
    if (gone && gone->loadingTimer_) gone->loadingTimer_->invalidate();
}

bool VuderuSKAppstoreController::makeStorePage(const std::string& subclassName, bool statusBarHidden) {
    skController_ = SKStoreProductViewController::makeByName();
    if (!skController_) return false;
    // The subclass is made once per name for the process; later pages reuse it. Rotation follows
    // shouldAutoRotate, and the status bar is hidden only when asked (the modal controller, not
    // the window-based one).
    if (!SKStoreProductViewController::subclassExists(subclassName)) {
        std::map<std::string, SKStoreProductViewController::Method> methods{{"shouldAutorotate", [] { return shouldAutoRotate(); }}};
        if (statusBarHidden) methods["prefersStatusBarHidden"] = [] { return true; };
        if (!SKStoreProductViewController::makeSubclass(subclassName, std::move(methods))) {
            // With no page, every later open posts failure at once.
            skController_ = nullptr;
            return false;
        }
    }
    skController_->setClass(subclassName);
    // This controller is the delegate, so the user's close reaches productViewControllerDidFinish.
    skController_->setDelegate(std::dynamic_pointer_cast<SKStoreProductViewControllerDelegate>(self<UIViewController>()));
    return true;
}

void VuderuSKAppstoreController::dynamicallySubclassSKController() {
    // Replaces the existing store page with a fresh one of the same subclass.
    if (skController_) makeStorePage(kSubclassName, true);
}

bool VuderuSKAppstoreController::shouldAutoRotate() { return VuderuUtil::getSystemVersionAsAnInteger() < kSystemVersion7; }

void VuderuSKAppstoreController::openSKAppstoreOnViewController(const Value& itemId, const std::shared_ptr<UIViewController>& controller) {
    open("-[VuderuSKAppstoreController openSKAppstore:onViewController:]", itemId, controller, nullptr);
}

void VuderuSKAppstoreController::open(const char* operation, const Value& itemId, const std::shared_ptr<UIViewController>& presenter,
                                      const std::function<void()>& beforePresenting) {
    if (!skController_) {
        VuderuLog("%s: in-app controller is not intiialized", std::string(operation));
        return post(VuderuSKAppstoreDidFailToLoad);
    }
    const Value item = itemNumber(itemId);
    // A new opening replaces an earlier one's timer, so the earlier load's completion finds a
    // different timer and stops.
    if (loadingTimer_) loadingTimer_->invalidate();
    std::weak_ptr<VuderuSKAppstoreController> weak = self<VuderuSKAppstoreController>();
    // The timer holds the controller weakly, so a dropped shared instance is not kept alive by it.
    loadingTimer_ = NSTimer::scheduledTimerWithTimeInterval(kLoadingTimeout, false, [weak](const std::shared_ptr<NSTimer>&) {
        if (auto me = weak.lock()) me->loadingProductTimedout();
    });
    // Captured to tell this opening from any later one.
    auto timer = loadingTimer_;
    auto page = skController_;
    page->loadProductWithParametersCompletionBlock(
        {{SKStoreProductParameterITunesItemIdentifier, item}},
        [weak, timer, page, presenter, beforePresenting, item](bool result, const NSErrorPtr& error) {
            auto me = weak.lock();
            if (!me) return;
            // Only the opening whose time-out still runs may go on; the time-out reported the rest.
            if (me->loadingTimer_ != timer) {
                VuderuLog("%s: Loading of app id %@ timed out", std::string("-[VuderuSKAppstoreController open]_block_invoke"), item);
                return;
            }
            // Stopped before anything else so the time-out cannot fire after success.
            timer->invalidate();
            me->loadingTimer_ = nullptr;
            if (error || !result) {
                VuderuLog("Failed open AppStore %@", error ? error->localizedDescription() : std::string("(null)"));
                return post(VuderuSKAppstoreDidFailToLoad);
            }
            if (!presenter || presenter->presentedViewController()) {
                VuderuLog("%s: passed in VC is already presenting a VC %@", std::string("-[VuderuSKAppstoreController open]_block_invoke"),
                          presenter ? presenter->presentedViewController()->className() : std::string("(null)"));
                // The ad waits for an outcome: without one it kept its cover and observers for ever.
                return post(VuderuSKAppstoreDidFailToLoad);
            }
            try {
                // Runs before presenting; the window-based controller shows its window here so its
                // root can present.
                if (beforePresenting) beforePresenting();
                // DidLoad is posted only once the page is on screen.
                presenter->presentViewControllerAnimatedCompletion(page, true, [] { post(VuderuSKAppstoreDidLoad); });
            } catch (const std::exception& exception) {
                VuderuLogAbove(0, "Exception while presenting SKStoreController: %@", std::string(exception.what()));
                post(VuderuSKAppstoreDidFailToLoad);
            }
        });
}

void VuderuSKAppstoreController::loadingProductTimedout() {
    // No timer means the load already finished or failed, so nothing is reported twice.
    if (!loadingTimer_) return;
    // Holds this controller in case an observer of the failure runs cleanup and drops the shared
    // instance.
    auto keep = self<VuderuSKAppstoreController>();
    post(VuderuSKAppstoreDidFailToLoad);
    loadingTimer_->invalidate();
    // A load that completes later finds no timer and only logs that it timed out.
    loadingTimer_ = nullptr;
}

void VuderuSKAppstoreController::productViewControllerDidFinish(const std::shared_ptr<SKStoreProductViewController>&) {
    finish(nullptr);
}

void VuderuSKAppstoreController::finish(const std::function<void()>& afterDismissal) {
    // Below the 6 version nothing is dismissed and DidFinish is not posted.
    if (VuderuUtil::getSystemVersionAsAnInteger() < kSystemVersion6 || !skController_) return;
    skController_->dismissViewControllerAnimatedCompletion(true, [afterDismissal] {
        if (afterDismissal) afterDismissal();
        // Posted after afterDismissal, so observers see the window already hidden.
        post(VuderuSKAppstoreDidFinish);
    });
}

// The window-based controller.

std::shared_ptr<VuderuSKAppstoreWindowsBasedController> VuderuSKAppstoreWindowsBasedController::sharedInstance() {
    return SharedInstance<VuderuSKAppstoreWindowsBasedController>::slot().getOrMake([] {
        auto instance = std::make_shared<VuderuSKAppstoreWindowsBasedController>();
        // The window covers the screen and stays hidden until an item has loaded.
        instance->window_ = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        instance->window_->setWindowLevel(UIWindowLevelStatusBar + kSKAppstoreControllerWindowLevelAboveStatusBar);
        // The controller is the window's root, so presenting from it puts the store page in this
        // window.
        instance->window_->setRootViewController(instance);
        instance->window_->setHidden(true);
        if (instance->makeStorePage(kWindowSubclassName, false)) instance->skController_->setWantsFullScreenLayout(true);
        return instance;
    });
}

void VuderuSKAppstoreWindowsBasedController::cleanup() {
    auto gone = SharedInstance<VuderuSKAppstoreWindowsBasedController>::slot().take();
    if (gone && gone->loadingTimer_) gone->loadingTimer_->invalidate();
}

void VuderuSKAppstoreWindowsBasedController::dynamicallySubclassSKController() {
    if (skController_) makeStorePage(kWindowSubclassName, false);
}

void VuderuSKAppstoreWindowsBasedController::openSKAppstore(const Value& itemId) {
    auto window = window_;
    // The window captured here is shown only after the product has loaded.
    open("-[VuderuSKAppstoreWindowsBasedController openSKAppstore:]", itemId, self<UIViewController>(), [window] { window->setHidden(false); });
}

void VuderuSKAppstoreWindowsBasedController::productViewControllerDidFinish(const std::shared_ptr<SKStoreProductViewController>&) {
    auto window = window_;
    // The window is hidden once the dismissal ends, before DidFinish goes out.
    finish([window] { window->setHidden(true); });
}

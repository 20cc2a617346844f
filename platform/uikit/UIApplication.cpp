/*
 * Holds the state shared by the whole app: the registry of delegate classes, the key window and
 * window list, the alert stack with its overlay window, opened URLs and background tasks. Alerts
 * drive key-window changes. The first alert shown creates the overlay and makes it key,
 * remembering the window that was key before. Dismissing the last alert restores that window.
 * Separate mutexes guard the registry, the key window and the background tasks; the window list,
 * the alerts and the URL lists take no lock here. reset clears the delegate, windows, alerts, URLs
 * and tasks and restores the status bar defaults.
 */
#include "platform/uikit/UIApplication.h"

#include "platform/foundation/NSObjCRuntime.h"
#include "platform/foundation/NSString.h"
#include "platform/system/DeviceProfile.h"
#include "platform/uikit/UIAlertOverlayWindow.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/InstalledApplications.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {
std::mutex registryLock;
// The map lives in a function-local static and is created on first use.
std::map<std::string, UIApplication::DelegateFactory>& registry() {
    static std::map<std::string, UIApplication::DelegateFactory> classes;
    return classes;
}
} // namespace

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    // Built once, under the language's guarantee for static initialization. The overlay window
    // class is registered by name before the first caller receives the application.
    static auto application = [] {
        // The system's own classes that apps look up by name.
        NSRegisterClass(UIAlertOverlayWindow::kClassName, UIAlertOverlayWindow::classObject());
        return std::make_shared<UIApplication>();
    }();
    return application;
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const {
    // A device that was set to another orientation without a turn (a profile change) leads.
    long device = DeviceProfile::current().orientation;
    // While the device is still at the orientation recorded at the last turn, the orientation
    // displayed then stands. Otherwise the device value is mapped directly, as it always is until
    // a turn is recorded, since reset sets -1.
    if (device == turnedAtDevice_.load()) return displayed_.load();
    return interfaceOrientationFor(device);
}

UIInterfaceOrientation UIApplication::interfaceOrientationFor(long o) {
    // Any value outside the Portrait to LandscapeLeft range falls back to Portrait.
    return o >= UIInterfaceOrientationPortrait && o <= UIInterfaceOrientationLandscapeLeft ? static_cast<UIInterfaceOrientation>(o)
                                                                                          : UIInterfaceOrientationPortrait;
}

void UIApplication::registerDelegateClass(const std::string& name, DelegateFactory factory) {
    std::lock_guard<std::mutex> guard(registryLock);
    // A later registration under the same name replaces the earlier factory.
    registry()[name] = std::move(factory);
}

std::shared_ptr<UIApplicationDelegate> UIApplication::makeDelegate(const std::string& name) {
    DelegateFactory factory;
    {
        std::lock_guard<std::mutex> guard(registryLock);
        auto it = registry().find(name);
        // An unknown name gives null.
        if (it == registry().end()) return nullptr;
        factory = it->second;
    }
    // The factory runs after the lock is released, so it may register classes itself.
    return factory();
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
    std::lock_guard<std::mutex> guard(keyWindowLock_);
    return keyWindow_.lock();
}

void UIApplication::setKeyWindow(const std::shared_ptr<UIWindow>& window) {
    std::shared_ptr<UIWindow> old;
    {
        std::lock_guard<std::mutex> guard(keyWindowLock_);
        old = keyWindow_.lock();
        keyWindow_ = window;
    }
    // Resign and become messages go out only on a real change, and outside the lock so their
    // handlers can ask for the key window.
    if (old != window) {
        if (old) old->resignKeyWindow();
        if (window) window->becomeKeyWindow();
    }
    // Every window made key also joins the window list.
    windowDidBecomeVisible(window);
}

void UIApplication::windowDidBecomeVisible(const std::shared_ptr<UIWindow>& window) {
    // The alert overlay is never listed, so windows() and appWindow see only the app's own
    // windows.
    if (!window || window == alertWindow_) return;
    // Drops destroyed windows, then adds this one unless already present. The list keeps the order
    // in which windows first became visible.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](auto& w) { return w.expired(); }), windows_.end());
    for (auto& w : windows_)
        if (w.lock() == window) return;
    windows_.push_back(window);
}

namespace {
bool onScreen(const UIWindow& w) { return w.isVisible() && !w.isHidden(); }
} // namespace

std::shared_ptr<UIWindow> UIApplication::appWindow() const {
    // The first listed window on screen wins. Otherwise it is the key window beneath any alert.
    for (auto& w : windows())
        if (onScreen(*w)) return w;
    return keyWindowUnderAlerts();
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windowsInFrontOf(const std::shared_ptr<UIWindow>& window) const {
    auto all = windows();
    auto self = std::find(all.begin(), all.end(), window);
    std::vector<std::pair<std::size_t, std::shared_ptr<UIWindow>>> front;
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto& w = all[i];
        if (w == window || !onScreen(*w)) continue;
        // For a window not in the list, every other window counts as later, so all same-level
        // windows rank in front of it.
        bool later = self == all.end() || i > static_cast<std::size_t>(self - all.begin());
        // A null window is compared against the normal level.
        CGFloat level = window ? window->windowLevel() : UIWindowLevelNormal;
        // A window is in front when its level is higher, or when the level is equal and it is
        // listed after the given window.
        if (w->windowLevel() > level || (w->windowLevel() == level && later)) front.emplace_back(i, w);
    }
    // Highest level first, and at equal levels the later-listed first. Take the given window at 0
    // with normal windows at 1 and 3 and an alert-level window at 2: they come out as 2, 3, 1.
    std::stable_sort(front.begin(), front.end(), [](auto& a, auto& b) {
        if (a.second->windowLevel() != b.second->windowLevel()) return a.second->windowLevel() > b.second->windowLevel();
        return a.first > b.first;
    });
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto& [i, w] : front) out.push_back(w);
    return out;
}

std::shared_ptr<UIWindow> UIApplication::keyWindowUnderAlerts() const {
    auto key = keyWindow();
    // While the overlay is key, the window that was key before the first alert stands in for it.
    if (alertWindow_ && key == alertWindow_) return windowUnderAlerts_.lock();
    return key;
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto& w : windows_)
        if (auto window = w.lock()) out.push_back(window);
    return out;
}

bool UIApplication::canOpenURL(const NSURLPtr& url) const {
    if (!url) return false;
    // Schemes compare case-insensitively, the URL's and the app's own alike. A URL with an empty
    // scheme cannot be opened.
    auto scheme = NSString::lowercaseString(url->scheme());
    if (scheme.empty()) return false;
    for (const auto& own : schemes_)
        if (NSString::lowercaseString(own) == scheme) return true;
    // Failing the app's own schemes, an installed application must handle the scheme.
    return InstalledApplications::handlesScheme(scheme);
}

bool UIApplication::openURL(const NSURLPtr& url) {
    if (!canOpenURL(url)) return false;
    // Opening only records the URL.
    openedURLs_.push_back(url);
    return true;
}

bool UIApplication::handleOpenURL(const NSURLPtr& url, const std::string& sourceApplication, const Value& annotation) {
    if (!delegate_ || !url) return false;
    // A delegate that returns no answer counts as not handling the URL.
    return delegate_->applicationOpenURLSourceApplicationAnnotation(*this, url, sourceApplication, annotation).value_or(false);
}

void UIApplication::sendShake() {
    std::shared_ptr<UIResponder> responder = UIResponder::currentFirstResponder();
    // The shake goes to the first responder, or else the key window, which may be the alert
    // overlay. With neither, it is dropped; otherwise began and then ended arrive with the same
    // event.
    if (!responder) responder = keyWindow();
    if (!responder) return;
    auto event = std::make_shared<UIEvent>(UIEventTypeMotion, UIEventSubtypeMotionShake);
    responder->motionBeganWithEvent(UIEventSubtypeMotionShake, event);
    responder->motionEndedWithEvent(UIEventSubtypeMotionShake, event);
}

void UIApplication::alertDidShow(const std::shared_ptr<UIAlertView>& alert) {
    alerts_.push_back(alert);
    // Only the first alert of a stack creates the overlay and moves key status. Later alerts just
    // join the stack.
    if (alertWindow_) return;
    alertWindow_ = std::make_shared<UIAlertOverlayWindow>(UIScreen::mainScreen()->bounds());
    std::lock_guard<std::mutex> guard(keyWindowLock_);
    // The key window is swapped directly here, without resign or become messages.
    windowUnderAlerts_ = keyWindow_;
    keyWindow_ = alertWindow_;
}

void UIApplication::alertDidDismiss(const UIAlertView* alert) {
    // Removes the alert by identity, so one that was never shown changes nothing.
    alerts_.erase(std::remove_if(alerts_.begin(), alerts_.end(), [&](auto& a) { return a.get() == alert; }), alerts_.end());
    if (!alerts_.empty() || !alertWindow_) return;
    {
        std::lock_guard<std::mutex> guard(keyWindowLock_);
        // The earlier window gets key status back only if the overlay is still key. A window made
        // key in the meantime keeps it.
        if (keyWindow_.lock() == alertWindow_) keyWindow_ = windowUnderAlerts_;
    }
    alertWindow_.reset();
    windowUnderAlerts_.reset();
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(backgroundLock_);
    // Identifiers count up from the current counter. reset does not rewind it, so identifiers are
    // not handed out twice.
    UIBackgroundTaskIdentifier identifier = nextBackgroundTask_++;
    backgroundTasks_[identifier] = std::move(handler);
    return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> guard(backgroundLock_);
        auto it = backgroundTasks_.find(identifier);
        // Unknown or already-ended identifiers are ignored.
        if (it == backgroundTasks_.end()) return;
        // The handler may hold the last reference to what ends the task: let it go outside the lock.
        handler = std::move(it->second);
        backgroundTasks_.erase(it);
    }
}

std::size_t UIApplication::backgroundTaskCount() const {
    std::lock_guard<std::mutex> guard(backgroundLock_);
    return backgroundTasks_.size();
}

void UIApplication::expireBackgroundTasks() {
    std::vector<std::pair<UIBackgroundTaskIdentifier, std::function<void()>>> running;
    {
        std::lock_guard<std::mutex> guard(backgroundLock_);
        // Copies the tasks so that handlers can call endBackgroundTask, which takes the same lock.
        running.assign(backgroundTasks_.begin(), backgroundTasks_.end());
    }
    // Handlers end their own tasks (or not); they run without the lock so they can.
    for (auto& [identifier, handler] : running) {
        // Handlers run in identifier order, the map's order.
        if (handler) handler();
    }
}

void UIApplication::reset() {
    delegate_.reset();
    applicationState_ = UIApplicationStateActive;
    {
        std::lock_guard<std::mutex> guard(keyWindowLock_);
        keyWindow_.reset();
    }
    windows_.clear();
    alertWindow_.reset();
    windowUnderAlerts_.reset();
    shakeToEdit_ = true;
    openedURLs_.clear();
    handedDocuments_.clear();
    alerts_.clear();
    statusBarHidden_ = false;
    displayed_ = UIInterfaceOrientationPortrait;
    turnedAtDevice_ = -1;
    statusBarAnimation_ = UIStatusBarAnimationNone;
    statusBarStyle_ = UIStatusBarStyleDefault;
    // The tasks are swapped out under the lock, and their handlers are destroyed without being
    // called once it is released.
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(backgroundLock_);
        tasks.swap(backgroundTasks_);
    }
}

/*
 * Bridges the iAd banner and interstitial objects, found by class name through VuderuOutsideSDK,
 * to a plugin object set as the ad-view delegate. A shared instance creates each iAd object
 * lazily, caches its class and sets itself as that object's delegate. The iAd objects call back
 * through respondsToSelector and performSelectorWithArguments, which forward to the plugin and
 * tear down the iAd object on failure, finish or unload. Clearing the plugin tears down both
 * objects, and each cleanup first takes its object out of the member, so a cleanup called again
 * does nothing.
 */
#include "sdk/adviews/IAdLink.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/SharedInstance.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "sdk/adviews/VuderuOutsideSDK.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {
// When the system version, read as an integer, is at or below this value, the banner's content
// size identifier is set from the status bar orientation and kept current.
constexpr int kLastSystemWithoutContentSizes = 50100;
using VuderuOutsideSDK::send;
} // namespace

// Makes the shared instance on first use; cleanup takes it out of the slot, so the next call makes
// a new one.
std::shared_ptr<IAdLink> IAdLink::instance() {
    return SharedInstance<IAdLink>::slot().getOrMake([] { return std::make_shared<IAdLink>(); });
}

void IAdLink::cleanup() { SharedInstance<IAdLink>::slot().take(); }

template <class... Args>
void IAdLink::debugLog(std::string_view format, const Args&... args) const {
    // Formatting and output happen only when debug logging is enabled.
    if (debugLogEnabled_) NSLog(format, args...);
}

// A null plugin tears down both iAd objects, which also clears their delegates, so neither calls
// back into this object for a plugin that is gone.
void IAdLink::setAdViewDelegate(const std::shared_ptr<NSObject>& plugin) {
    adViewDelegate_ = plugin;
    adViewDelegateIdentity_ = plugin.get();
    if (!plugin) {
        cleanupBannerView();
        cleanupInterstitial();
    }
}

Class IAdLink::adBannerViewClass() {
    // Only a found class is cached, so a failed lookup is retried and logged again on each call.
    if (!adBannerViewClass_) {
        adBannerViewClass_ = VuderuOutsideSDK::lookUpClass("ADBannerView");
        debugLog(adBannerViewClass_ ? "ADBannerView found." : "ADBannerView not found. Please ensure iAdFramework is referenced and enabled.");
    }
    return adBannerViewClass_;
}

Class IAdLink::adInterstitialViewClass() {
    // On a device that is not an iPad this returns null before any lookup, and nothing is cached.
    if (!VuderuUtil::isIPad()) {
        debugLog("Device is not an iPad. Can not server interstitial.");
        return nullptr;
    }
    if (!adInterstitialViewClass_) {
        adInterstitialViewClass_ = VuderuOutsideSDK::lookUpClass("ADInterstitialAd");
        debugLog(adInterstitialViewClass_ ? "ADInterstitialAd found."
                                          : "ADInterstitialAd not found. Please ensure iAd framework is referenced and enabled.");
    }
    return adInterstitialViewClass_;
}

std::shared_ptr<NSObject> IAdLink::iADInterstitial() {
    if (!iADInterstitial_) {
        iADInterstitial_ = VuderuOutsideSDK::make(adInterstitialViewClass(), "init");
        // The member stays null on failure, so the next call tries again.
        if (!iADInterstitial_) {
            debugLog("Could not create iAd intestital object");
            return nullptr;
        }
        send(iADInterstitial_, "setDelegate:", {Value(self())});
    }
    return iADInterstitial_;
}

std::shared_ptr<NSObject> IAdLink::iADBannerView() {
    if (!iADBannerView_) {
        // Made with a zero frame and left to size itself through its autoresizing mask.
        iADBannerView_ = VuderuOutsideSDK::make(adBannerViewClass(), "initWithFrame:", {VuderuOutsideSDK::rectValue(CGRectZero)});
        if (!iADBannerView_) {
            debugLog("Could not create iAd banner view");
            return nullptr;
        }
        if (auto view = std::dynamic_pointer_cast<UIView>(iADBannerView_))
            view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        send(iADBannerView_, "setDelegate:", {Value(self())});
        if (VuderuUtil::getSystemVersionAsAnInteger() <= kLastSystemWithoutContentSizes) {
            // The observer is added at most once per instance and holds only a weak pointer, so a
            // notification that arrives after the instance is gone does nothing.
            if (!observesOrientation_) {
                observesOrientation_ = true;
                std::weak_ptr<IAdLink> weak = self<IAdLink>();
                NSNotificationCenter::defaultCenter()->addObserver(weak, UIApplicationDidChangeStatusBarOrientationNotification, nullptr,
                                                                   [weak](const std::shared_ptr<NSNotification>&) {
                                                                       if (auto link = weak.lock()) link->updateInterfaceOrientation();
                                                                   });
            }
            updateInterfaceOrientation();
        }
    }
    return iADBannerView_;
}

// The ad space name is ignored; a view counts as a banner when iAd is enabled and its class name
// equals the banner class's name.
bool IAdLink::viewIsBannerWithAdSpaceName(const std::shared_ptr<UIView>& view, const std::string&) {
    auto object = std::dynamic_pointer_cast<NSObject>(view);
    return object && iAdEnabled() && NSStringFromClass(adBannerViewClass()) == object->className();
}

void IAdLink::cleanupBannerView() {
    // Moving the member out first leaves it null before any message reaches the banner, so a
    // callback during teardown finds no banner held.
    auto banner = std::move(iADBannerView_);
    if (!banner) return;
    send(banner, "setDelegate:", {Value()});
    if (send(banner, "isBannerViewActionInProgress").boolValue()) send(banner, "cancelBannerViewAction");
    if (auto view = std::dynamic_pointer_cast<UIView>(banner)) view->removeFromSuperview();
}

void IAdLink::cleanupInterstitial() {
    auto interstitial = std::move(iADInterstitial_);
    if (!interstitial) return;
    send(interstitial, "setDelegate:", {Value()});
    if (send(interstitial, "isActionInProgress").boolValue()) send(interstitial, "cancelAction");
}

// Portrait covers every orientation except the two landscape ones, including face up and face
// down.
void IAdLink::updateInterfaceOrientation() {
    auto orientation = UIApplication::sharedApplication()->statusBarOrientation();
    bool landscape = orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
    send(iADBannerView_, "setCurrentContentSizeIdentifier:",
         {Value(landscape ? "ADBannerContentSizeLandscape" : "ADBannerContentSizePortrait")});
}

bool IAdLink::respondsToSelector(std::string_view selector) const {
    // Exactly these nine callbacks are claimed, so iAd sends only these to
    // performSelectorWithArguments.
    static const std::string_view callbacks[] = {
        "bannerViewDidLoadAd:", "bannerViewActionShouldBegin:willLeaveApplication:", "bannerViewActionDidFinish:",
        "bannerView:didFailToReceiveAdWithError:", "interstitialAdDidUnload:", "interstitialAdDidLoad:", "interstitialAd:didFailWithError:",
        "interstitialAdActionShouldBegin:willLeaveApplication:", "interstitialAdActionDidFinish:",
    };
    for (auto callback : callbacks)
        if (callback == selector) return true;
    return false;
}

Value IAdLink::forward(std::string_view selector, const Value::Array& arguments) {
    return NSObjectSendMessage(adViewDelegate(), selector, arguments);
}

// The plugin is captured before the delegate is cleared, because clearing it tears down both iAd
// objects; the call that follows then finds its member already empty, and the plugin still
// receives the failure.
Value IAdLink::failed(std::string_view selector, const Value::Array& arguments, bool banner) {
    auto plugin = adViewDelegate();
    if (banner) {
        // The error is the second argument; when it is missing an empty value is logged instead.
        auto error = arguments.size() > 1 ? arguments[1] : Value();
        VuderuLog("iAd bannerView error %@, delegate %@", error.description(), plugin ? plugin->description() : std::string("(null)"));
    }
    setAdViewDelegate(nullptr);
    banner ? cleanupBannerView() : cleanupInterstitial();
    return NSObjectSendMessage(plugin, selector, arguments);
}

Value IAdLink::performSelectorWithArguments(std::string_view selector, const Value::Array& arguments) {
    // The iAd object calling back may be released here: it is kept until the callback returns.
    auto keep = self();
    if (selector == "bannerView:didFailToReceiveAdWithError:") return failed(selector, arguments, true);
    if (selector == "interstitialAd:didFailWithError:") return failed(selector, arguments, false);
    if (selector == "bannerViewActionShouldBegin:willLeaveApplication:" || selector == "interstitialAdActionShouldBegin:willLeaveApplication:") {
        // The plugin's answer is reduced to a plain bool before it goes back to iAd.
        Value answer = forward(selector, arguments);
        return Value(answer.boolValue());
    }
    if (selector == "interstitialAdActionDidFinish:") {
        // A finished interstitial action is torn down before the plugin hears of it, whereas an
        // unload is forwarded first and torn down after.
        cleanupInterstitial();
        return forward(selector, arguments);
    }
    Value answer = forward(selector, arguments);
    if (selector == "interstitialAdDidUnload:") cleanupInterstitial();
    if (selector == "interstitialAdDidLoad:") {
        auto loaded = arguments.empty() ? nullptr : arguments[0].objectAs<NSObject>();
        // An interstitial other than the one held replaces it: the old one is torn down and the
        // new one is adopted with this object as its delegate.
        if (loaded && loaded != iADInterstitial_) {
            cleanupInterstitial();
            iADInterstitial_ = loaded;
            send(loaded, "setDelegate:", {Value(self())});
        }
    }
    return answer;
}

/*
 * Serves Millennial Media banners and interstitials. create registers four notifications whose
 * handlers act only when the notification's APID equals the plugin's current app key. A request
 * reads the banner or interstitial app key from the delegate and builds an MMRequest from stored
 * location, gender and age. It then either fetches an interstitial through the MMInterstitial
 * class or makes and loads an MMAdView. The load completion reports an error or prepares the
 * container. Render places the banner or displays the interstitial; the interstitial's rendered
 * event comes from the modal notification.
 */
#include "sdk/adviews/VuderuAdNetworkMillennialPlugin.h"
#include "sdk/adviews/VuderuAdNetworkCallArguments.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "sdk/ads/VuderuAdDelegate.h"
#include "sdk/analytics/VuderuGlobalVariableStorage.h"
#include "sdk/analytics/VuderuLog.h"

#include <algorithm>

namespace {
// Values passed to setGender: for a stored gender of M or F.
constexpr std::int64_t kGenderMale = 1;
constexpr std::int64_t kGenderFemale = 2;

// Pairs a notification name with the member function that handles it; kObserved holds the four
// that create registers.
struct Observed {
    const char* name;
    void (VuderuAdNetworkMillennialPlugin::*handler)(const std::shared_ptr<NSNotification>&);
};
const Observed kObserved[] = {
    {"MillennialMediaAdWillTerminateApplication", &VuderuAdNetworkMillennialPlugin::applicationWillTerminateFromAd},
    {"MillennialMediaAdWasTapped", &VuderuAdNetworkMillennialPlugin::adWasTapped},
    {"MillennialMediaAdModalDidAppear", &VuderuAdNetworkMillennialPlugin::adModalDidAppear},
    {"MillennialMediaAdModalDidDismiss", &VuderuAdNetworkMillennialPlugin::adModalDidDismiss},
};
} // namespace

// Observers are added only here, so a plugin made without create receives none of these
// notifications.
std::shared_ptr<VuderuAdNetworkMillennialPlugin> VuderuAdNetworkMillennialPlugin::create() {
    auto plugin = std::make_shared<VuderuAdNetworkMillennialPlugin>();
    // The observer blocks capture a weak pointer, so they do not keep the plugin alive; a
    // notification after destruction does nothing.
    std::weak_ptr<VuderuAdNetworkMillennialPlugin> weak = plugin;
    for (const auto& observed : kObserved) {
        auto handler = observed.handler;
        // No sender object is given, so each handler relies on isOwn to pick its own
        // notifications.
        NSNotificationCenter::defaultCenter()->addObserver(plugin, observed.name, nullptr,
                                                           [weak, handler](const std::shared_ptr<NSNotification>& notification) {
                                                               if (auto alive = weak.lock()) ((*alive).*handler)(notification);
                                                           });
    }
    return plugin;
}

// Removes the observers registered for this plugin and takes the banner out of its superview.
VuderuAdNetworkMillennialPlugin::~VuderuAdNetworkMillennialPlugin() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (auto banner = currentBanner()) banner->removeFromSuperview();
}

std::vector<CGSize> VuderuAdNetworkMillennialPlugin::makeSupportedAdSizes() const {
    return {{728, 90}, {480, 60}, {320, 50}, {300, 250}, {300, 50}, {216, 36}, {168, 28}, {120, 20}};
}

bool VuderuAdNetworkMillennialPlugin::adIsAvailableParentViewOrientation(const std::string&, const UIViewPtr&, std::int64_t) { return true; }

// Looks up the class, logging the given message on failure. The first successful lookup for which
// startsNow reports Millennial starting also initializes MMSDK.
Class VuderuAdNetworkMillennialPlugin::millennialClass(const std::string& name) {
    Class found = outsideClass(name, "MMAdView not found. Please ensure Millenial Media Framework is referenced and enabled.");
    if (found && VuderuOutsideSDK::startsNow("Millennial")) VuderuOutsideSDK::send(VuderuOutsideSDK::lookUpClass("MMSDK"), "initialize");
    return found;
}

// Uses requestWithLocation: when a location is stored, otherwise a plain request. A missing
// request returns null, which stops getAdView.
std::shared_ptr<NSObject> VuderuAdNetworkMillennialPlugin::millennialAdRequest() {
    Class requestClass = VuderuOutsideSDK::lookUpClass("MMRequest");
    auto settings = VuderuGlobalVariableStorage::sharedInstance();
    auto location = settings->location();
    auto request = location ? VuderuOutsideSDK::sendForObject(requestClass, "requestWithLocation:", {Value(location)})
                            : VuderuOutsideSDK::sendForObject(requestClass, "request");
    if (!request) return nullptr;
    // An absent gender becomes empty text. Upper-casing lets m and M match alike; any other text
    // sends no gender.
    std::string gender = settings->gender().value_or("");
    std::transform(gender.begin(), gender.end(), gender.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (gender == "M") VuderuOutsideSDK::send(request, "setGender:", {Value(kGenderMale)});
    if (gender == "F") VuderuOutsideSDK::send(request, "setGender:", {Value(kGenderFemale)});
    // The age is sent only when it is positive.
    if (settings->age() > 0) VuderuOutsideSDK::send(request, "setAge:", {Value(settings->age())});
    return request;
}

// Shared by banner and interstitial loads. Success needs a true first argument and no error at
// index 1. For example, [true, error] is reported as an error, and [false] is reported with a null
// error. A completion after the plugin is gone does nothing.
std::shared_ptr<NSBlock> VuderuAdNetworkMillennialPlugin::loadCompletion(bool interstitial) {
    std::weak_ptr<VuderuAdNetworkMillennialPlugin> weak = self<VuderuAdNetworkMillennialPlugin>();
    return std::make_shared<NSBlock>([weak, interstitial](const Value::Array& arguments) {
        auto plugin = weak.lock();
        if (!plugin) return;
        bool success = !arguments.empty() && arguments[0].boolValue();
        auto error = VuderuAdNetworkErrorArgument(arguments, 1);
        if (error || !success) {
            interstitial ? plugin->reportInterstitialError(error) : plugin->reportBannerError(error);
            return;
        }
        VuderuLog(interstitial ? "VuderuZidUvov: Millennial interstitial adRequestSucceeded" : "VuderuZidUvov: Millennial adRequestSucceeded");
        // On success only the container is prepared; display happens later in render.
        plugin->withContainer([](IVuderuAdNetworkConnector& view) { view.prepareView(); });
    });
}

bool VuderuAdNetworkMillennialPlugin::getAdViewParentViewShowTakeoverAdContainer(const std::string& space, const UIViewPtr& parentView,
                                                                                 bool takeover, const Connector& adContainer) {
    adRendered_ = false;
    if (!VuderuAdNetworkBasePlugin::getAdViewParentViewShowTakeoverAdContainer(space, parentView, takeover, adContainer)) return false;
    // Cleared before the lookup, so a failed request leaves an empty key and render then returns
    // at once.
    millennialAppKey_.clear();
    // Interstitials use their own delegate key, but a missing key of either kind logs the banner
    // key's name.
    auto key = takeover ? delegateKey(&VuderuAdDelegate::zidUvovMillennialInterstitalAppKey)
                        : delegateKey(&VuderuAdDelegate::zidUvovMillennialAppKey);
    millennialAppKey_ = key.value_or("");
    if (millennialAppKey_.empty()) {
        VuderuLog("VuderuZidUvov: must supply zidUvovMillennialAppKey in delegate for Millennial ads");
        return false;
    }
    auto controller = presentingViewController();
    if (!controller) {
        VuderuLog("VuderuZidUvov: must supply viewController for Millenial ads");
        return false;
    }
    auto request = millennialAdRequest();
    if (!request) return false;
    // The interstitial is fetched through a class method and no object is kept; the app key
    // identifies it again at display.
    if (takeover) {
        Class interstitialClass = millennialClass("MMInterstitial");
        if (!interstitialClass) return false;
        VuderuOutsideSDK::send(interstitialClass, "fetchWithRequest:apid:onCompletion:",
                               {Value(request), Value(millennialAppKey_), Value(loadCompletion(true))});
        return true;
    }
    // Only banners need a fitting size; zero height stops the request.
    CGSize size = getBannerDimensions(parentView);
    if (size.height == 0) return false;
    Class bannerClass = millennialClass("MMAdView");
    if (!bannerClass) return false;
    currentBannerObject_ = VuderuOutsideSDK::make(bannerClass, "initWithFrame:apid:rootViewController:",
                                                  {VuderuOutsideSDK::rectValue(CGRect{CGPointZero, size}), Value(millennialAppKey_), Value(controller)});
    if (!currentBannerObject_) return false;
    VuderuOutsideSDK::send(currentBannerObject_, "getAdWithRequest:onCompletion:", {Value(request), Value(loadCompletion(false))});
    return true;
}

void VuderuAdNetworkMillennialPlugin::renderAdViewParentViewShowTakeoverAdContainer(const std::string&, const UIViewPtr& parentView,
                                                                                    bool takeover, const Connector&) {
    // An empty key means the last request did not get past the key check, so there is nothing to
    // show.
    if (millennialAppKey_.empty()) return;
    auto keep = self();
    if (!takeover) {
        // A banner adopts the presented root view controller before it is placed in the parent
        // view.
        adoptPresentedRootViewController();
        placeBannerRendered(parentView);
        return;
    }
    // The rendered event comes with the modal notification.
    std::weak_ptr<VuderuAdNetworkMillennialPlugin> weak = self<VuderuAdNetworkMillennialPlugin>();
    // This completion only reports failures; success is reported by adModalDidAppear. The error is
    // logged, or "(null)" when absent.
    auto shown = std::make_shared<NSBlock>([weak](const Value::Array& arguments) {
        bool success = !arguments.empty() && arguments[0].boolValue();
        auto error = VuderuAdNetworkErrorArgument(arguments, 1);
        VuderuLog("VuderuZidUvov: displayForApid %@", error ? error->description() : std::string("(null)"));
        auto plugin = weak.lock();
        if (plugin && (error || !success)) plugin->reportInterstitialError(error);
    });
    // The current status bar orientation is passed to the SDK as an integer.
    auto orientation = static_cast<std::int64_t>(UIApplication::sharedApplication()->statusBarOrientation());
    VuderuOutsideSDK::send(millennialClass("MMInterstitial"), "displayForApid:fromViewController:withOrientation:onCompletion:",
                           {Value(millennialAppKey_), VuderuOutsideSDK::objectValue(presentingViewController()), Value(orientation), Value(shown)});
}

// Every plugin observes every Millennial notification, so one counts as its own only when
// MillennialMediaAPID is a string equal to the current app key. A missing or non-string value
// never matches.
bool VuderuAdNetworkMillennialPlugin::isOwn(const std::shared_ptr<NSNotification>& notification) const {
    auto apid = notification->userInfo().find("MillennialMediaAPID");
    return apid != notification->userInfo().end() && apid->second.isString() && apid->second.string() == millennialAppKey_;
}

void VuderuAdNetworkMillennialPlugin::adWasTapped(const std::shared_ptr<NSNotification>& notification) {
    if (!isOwn(notification)) return;
    VuderuLog("VuderuZidUvov: Millennial clicked");
    withContainer([](IVuderuAdNetworkConnector& view) { view.processClick(); });
}

void VuderuAdNetworkMillennialPlugin::applicationWillTerminateFromAd(const std::shared_ptr<NSNotification>& notification) {
    if (!isOwn(notification)) return;
    VuderuLog("user clicked Millennial ad that is taking them out");
    // Leaving the app counts as a click only for interstitials; the delegate is told for both
    // kinds.
    if (interstitial()) withContainer([](IVuderuAdNetworkConnector& view) { view.processClick(); });
    tellDelegate([](VuderuAdDelegate& delegate, const std::string& space) { delegate.spaceWillLeaveApplication(space); });
}

void VuderuAdNetworkMillennialPlugin::adModalDidAppear(const std::shared_ptr<NSNotification>& notification) {
    if (!isOwn(notification)) return;
    VuderuLog("VuderuZidUvov: Millennial modal did appear");
    withContainer([](IVuderuAdNetworkConnector& view) { view.processRendered(); });
    // adRendered_ is set after the container hears of the rendering.
    adRendered_ = true;
}

void VuderuAdNetworkMillennialPlugin::adModalDidDismiss(const std::shared_ptr<NSNotification>& notification) {
    if (!isOwn(notification)) return;
    VuderuLog("VuderuZidUvov: Millennial modal dismissed by user");
    withContainer([](IVuderuAdNetworkConnector& view) { view.externalAdDidClose(); });
}

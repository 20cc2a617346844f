/*
 * Serves Jumptap ads by creating a JTAdWidget through VuderuOutsideSDK with the plugin as its
 * delegate, then answering the widget's delegate selectors through the outsideSelectors table.
 * getAdViewParentViewShowTakeoverAdContainer picks one of three banner sizes from the parent view
 * and checks the delegate and view controller. It stores the created widget as the current banner
 * or interstitial. renderAdViewParentViewShowTakeoverAdContainer then sends renderAd or refreshAd.
 * The widget's callbacks pass clicks, failures, rendering and closing to the container. The chosen
 * size class and the interstitial flag live in process-wide atomics, so the widget's questions are
 * answered from the latest request of any Jumptap plugin.
 */
#include "sdk/adviews/VuderuAdNetworkJumptapPlugin.h"
#include "sdk/adviews/VuderuAdNetworkCallArguments.h"

#include "sdk/ads/VuderuAdDelegate.h"
#include "sdk/analytics/VuderuLog.h"

#include <atomic>

namespace {
using SizeClass = VuderuAdNetworkJumptapPlugin::SizeClass;

// Shared by every Jumptap plugin of the process, as the widget's questions are answered from them.
std::atomic<SizeClass> latestSize{SizeClass::None};
std::atomic<bool> latestInterstitial{false};

// An absent delegate key becomes an empty Value, which is what the widget receives when the
// delegate does not supply that key.
Value keyValue(const std::optional<std::string>& key) { return key ? Value(*key) : Value(); }
} // namespace

VuderuAdNetworkJumptapPlugin::~VuderuAdNetworkJumptapPlugin() { clearDelegates(); }

// These are exactly the three sizes chooseSize can map to a SizeClass.
std::vector<CGSize> VuderuAdNetworkJumptapPlugin::makeSupportedAdSizes() const { return {{728, 90}, {320, 50}, {300, 250}}; }

// Both readers return the process-wide values left by the latest request of any Jumptap plugin,
// not necessarily this one.
SizeClass VuderuAdNetworkJumptapPlugin::latestSizeClass() { return latestSize; }
bool VuderuAdNetworkJumptapPlugin::latestRequestWasInterstitial() { return latestInterstitial; }

// Reports availability without any check, and sets internetAvailable_ as a side effect.
bool VuderuAdNetworkJumptapPlugin::adIsAvailableParentViewOrientation(const std::string&, const UIViewPtr&, std::int64_t) {
    internetAvailable_ = true;
    return true;
}

CGSize VuderuAdNetworkJumptapPlugin::chooseSize(const UIViewPtr& parentView) {
    // Resets to None first, so a zero height or an unlisted size leaves None. For example, 468x60
    // would leave None, and adSpot would then send an empty value.
    latestSize = SizeClass::None;
    CGSize size = getBannerDimensions(parentView);
    // A zero height means no fitting size; it is returned unchanged so the caller can stop.
    if (size.height == 0) return size;
    if (size == CGSizeMake(728, 90)) {
        latestSize = SizeClass::Leaderboard;
        VuderuLog("Determined Jumptap AdSize as Leaderboard: 728x90");
    } else if (size == CGSizeMake(320, 50)) {
        latestSize = SizeClass::Banner;
        VuderuLog("Determined Jumptap AdSize as Banner: 320x50");
    } else if (size == CGSizeMake(300, 250)) {
        latestSize = SizeClass::MediumRectangle;
        VuderuLog("Determined Jumptap AdSize as Medium Rectangle: 300x250");
    }
    return size;
}

bool VuderuAdNetworkJumptapPlugin::getAdViewParentViewShowTakeoverAdContainer(const std::string& space, const UIViewPtr& parentView,
                                                                              bool takeover, const Connector& adContainer) {
    // Cleared up front so a render from an earlier request does not count for this one.
    adRendered_ = false;
    if (!VuderuAdNetworkBasePlugin::getAdViewParentViewShowTakeoverAdContainer(space, parentView, takeover, adContainer)) return false;
    CGSize size = chooseSize(parentView);
    if (size.height == 0) return false;
    // The publisher id is checked here so the request stops early; the widget reads the value
    // itself later through publisherId.
    if (!delegateKey(&VuderuAdDelegate::zidUvovJumptapPublisherID)) {
        VuderuLog("VuderuZidUvov: must supply zidUvovJumptapPublisherID in delegate for Jumptap ads");
        return false;
    }
    if (!presentingViewController()) {
        VuderuLog("VuderuZidUvov: must supply viewController for Jumptap ads");
        return false;
    }
    VuderuLog("VuderuZidUvov Jumptap! size: %f x %f", size.width, size.height);
    Class widgetClass = VuderuOutsideSDK::lookUpClass("JTAdWidget");
    // The ad service is initialized only when the widget class was found and startsNow reports
    // Jumptap starting now.
    if (widgetClass && VuderuOutsideSDK::startsNow("Jumptap")) VuderuOutsideSDK::send(widgetClass, "initializeAdService:", {Value(false)});

    // Set before the widget is made, so any isInterstitial: question during creation already sees
    // this request's kind.
    latestInterstitial = takeover;
    // An interstitial widget loads only when it is shown; the banner widget starts at once.
    auto widget = VuderuOutsideSDK::make(widgetClass, "initWithDelegate:shouldStartLoading:", {Value(self()), Value(!takeover)});
    if (!widget) {
        VuderuLog(takeover ? "Could not create Jumptap intestital object" : "Could not create jumptap banner object");
        return false;
    }
    // An interstitial is prepared at once. A banner is prepared later, when the widget calls
    // shouldRenderAd:.
    if (takeover) {
        currentInterstitial_ = widget;
        withContainer([](IVuderuAdNetworkConnector& view) { view.prepareView(); });
    } else {
        currentBannerObject_ = widget;
    }
    return true;
}

void VuderuAdNetworkJumptapPlugin::renderAdViewParentViewShowTakeoverAdContainer(const std::string&, const UIViewPtr& parentView,
                                                                                 bool takeover, const Connector&) {
    // Holds a strong reference to the plugin while the widget calls below run.
    auto keep = self();
    if (takeover) {
        // The rendered event comes with beginDisplayingInterstitial:.
        VuderuOutsideSDK::send(currentInterstitial_, "refreshAd");
        return;
    }
    // A banner is rendered by the widget and then placed into the parent view.
    VuderuOutsideSDK::send(currentBannerObject_, "renderAd");
    placeBannerRendered(parentView);
}

void VuderuAdNetworkJumptapPlugin::cleanupAdView(const std::string& space) {
    auto container = adContainer();
    // The widget's delegate is detached only when the container belongs to this space; the banner
    // is preferred when both widgets exist.
    if (container && container->space() == space)
        VuderuOutsideSDK::send(currentBannerObject_ ? currentBannerObject_ : currentInterstitial_, "setDelegate:", {Value()});
    VuderuAdNetworkBasePlugin::cleanupAdView(space);
}

// Maps each selector the widget sends to a member handler. Both failure selectors share one
// handler.
const VuderuAdNetworkBasePlugin::SelectorTable& VuderuAdNetworkJumptapPlugin::outsideSelectors() const {
    using P = VuderuAdNetworkJumptapPlugin;
    static const SelectorTable table = {
        {"publisherId:", on(&P::publisherId)},
        {"site:", on(&P::site)},
        {"adSpot:", on(&P::adSpot)},
        {"isInterstitial:", on(&P::isInterstitial)},
        {"shouldRenderAd:", on(&P::shouldRenderAd)},
        {"beginAdInteraction:", on(&P::beginAdInteraction)},
        {"endAdInteraction:", on(&P::endAdInteraction)},
        {"adWidget:didFailToRequestAd:", on(&P::adWidgetDidFailToShowAd)},
        {"adWidget:didFailToShowAd:", on(&P::adWidgetDidFailToShowAd)},
        {"beginDisplayingInterstitial:", on(&P::beginDisplayingInterstitial)},
        {"endDisplayingInterstitial:", on(&P::endDisplayingInterstitial)},
    };
    return table;
}

// Answered each time the widget asks. A missing key is logged and sent as an empty value.
Value VuderuAdNetworkJumptapPlugin::publisherId(const Value::Array&) {
    auto key = delegateKey(&VuderuAdDelegate::zidUvovJumptapPublisherID);
    if (!key) VuderuLog("VuderuZidUvov: must supply zidUvovJumptapPublisherID in delegate for JumpTap ads");
    return keyValue(key);
}

Value VuderuAdNetworkJumptapPlugin::site(const Value::Array&) {
    auto key = delegateKey(&VuderuAdDelegate::zidUvovJumptapSiteID);
    if (!key) VuderuLog("VuderuZidUvov: optional JumpTap parameter zidUvovJumptapSiteID is not supplied.");
    return keyValue(key);
}

// The spot id is chosen from the process-wide size class of the latest chooseSize call. For
// example, a 300x250 view gives MediumRectangle and so the medium-rectangle spot key; None sends
// an empty value.
Value VuderuAdNetworkJumptapPlugin::adSpot(const Value::Array&) {
    std::optional<std::string> key;
    switch (latestSize.load()) {
    case SizeClass::Leaderboard:
        key = delegateKey(&VuderuAdDelegate::zidUvovJumptapLeaderboardAdSpotID);
        if (!key) VuderuLog("VuderuZidUvov: zidUvovJumptapLeadboardAdSpotID is not supplied.  Sending nil for ad spot ID");
        break;
    case SizeClass::Banner:
        key = delegateKey(&VuderuAdDelegate::zidUvovJumptapBannerAdSpotID);
        if (!key) VuderuLog("VuderuZidUvov: zidUvovJumptapBannerAdSpotID is not supplied.  Sending nil for ad spot ID");
        break;
    case SizeClass::MediumRectangle:
        key = delegateKey(&VuderuAdDelegate::zidUvovJumptapMediumRectangleAdSpotID);
        if (!key) VuderuLog("VuderuZidUvov: zidUvovJumptapMediumRectangleAdSpotID is not supplied.  Sending nil for ad spot ID");
        break;
    case SizeClass::None:
        VuderuLog("Unkown Jumptap AdSize. Sending nil for ad spot ID.");
        break;
    }
    return keyValue(key);
}

Value VuderuAdNetworkJumptapPlugin::isInterstitial(const Value::Array&) { return Value(latestInterstitial.load()); }

// For banners this is where the container is prepared, since getAdView prepares only
// interstitials. The answer is always true.
Value VuderuAdNetworkJumptapPlugin::shouldRenderAd(const Value::Array&) {
    if (!latestInterstitial) withContainer([](IVuderuAdNetworkConnector& view) { view.prepareView(); });
    return Value(true);
}

// A click counts only when the first argument is one of this plugin's widgets. A banner click also
// tells the delegate the space will expand; an interstitial click does not. Empty arguments or
// another widget do nothing.
Value VuderuAdNetworkJumptapPlugin::beginAdInteraction(const Value::Array& arguments) {
    auto widget = arguments.empty() ? nullptr : arguments[0].objectAs<NSObject>();
    if (widget && widget == currentBannerObject_) {
        tellDelegate([](VuderuAdDelegate& delegate, const std::string& space) { delegate.spaceWillExpand(space); });
        withContainer([](IVuderuAdNetworkConnector& view) { view.processClick(); });
    } else if (widget && widget == currentInterstitial_) {
        withContainer([](IVuderuAdNetworkConnector& view) { view.processClick(); });
    }
    return Value();
}

// Reports the collapse for any widget, without checking the argument.
Value VuderuAdNetworkJumptapPlugin::endAdInteraction(const Value::Array&) {
    tellDelegate([](VuderuAdDelegate& delegate, const std::string& space) { delegate.spaceWillCollapse(space); });
    return Value();
}

// The error is the second argument, after the widget.
Value VuderuAdNetworkJumptapPlugin::adWidgetDidFailToShowAd(const Value::Array& arguments) {
    failed(VuderuAdNetworkErrorArgument(arguments, 1));
    return Value();
}

// For interstitials this callback, not render, reports the rendering and sets adRendered_.
Value VuderuAdNetworkJumptapPlugin::beginDisplayingInterstitial(const Value::Array&) {
    withContainer([](IVuderuAdNetworkConnector& view) { view.processRendered(); });
    adRendered_ = true;
    return Value();
}

Value VuderuAdNetworkJumptapPlugin::endDisplayingInterstitial(const Value::Array&) {
    withContainer([](IVuderuAdNetworkConnector& view) { view.externalAdDidClose(); });
    return Value();
}

#include "sdk/adviews/testsupport/StandInCustomNetwork.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSThread.h"
#include "platform/uikit/UIView.h"
#include "sdk/adviews/testsupport/AdNetworkStandInObjects.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace {

// Function-local statics are built on first use, so the mutex exists before any call that locks
// it.
std::mutex& lock() {
    static std::mutex shared;
    return shared;
}
std::weak_ptr<StandInCustomNetwork>& latest() {
    // Held weakly, so the latest network can still be freed; report then finds no instance.
    static std::weak_ptr<StandInCustomNetwork> instance;
    return instance;
}

std::string flag(bool value) { return value ? "YES" : "NO"; }

std::atomic<int>& offMainThread() {
    // Atomic because it is bumped from whichever thread the network is called on.
    static std::atomic<int> count{0};
    return count;
}

void noteThread() {
    // Only calls that run off the main thread are counted.
    if (!NSThread::isMainThread()) ++offMainThread();
}

class CustomNetworkClass : public NSObject, public NSDynamicMessaging {
public:
    explicit CustomNetworkClass(std::string name) : name_(std::move(name)) {}
    // The class object answers only alloc; any other selector gets an empty Value.
    bool respondsToSelector(std::string_view selector) const override { return selector == "alloc"; }
    Value performSelector(std::string_view selector) override {
        if (selector != "alloc") return Value();
        noteThread();
        // Each alloc makes a new network carrying the name given at registration.
        return Value(std::static_pointer_cast<NSObject>(std::make_shared<StandInCustomNetwork>(name_)));
    }

private:
    std::string name_;
};

class Properties : public NSObject, public VuderuCustomAdNetworkProperties {
public:
    // Fixed answers: a set publisher id, an empty extended id, test ads off and no target data.
    std::string publisherId() override { return "host-publisher"; }
    std::string publisherIdExtended() override { return ""; }
    bool testAdsEnabled() override { return false; }
    Value targetData() override { return Value(); }
};

using Report = std::function<void(VuderuCustomAdNetworkDelegate&)>;
const std::map<std::string, Report>& reports() {
    static const std::map<std::string, Report> all = {
        {"networkDidFailAd",
         [](VuderuCustomAdNetworkDelegate& d) {
             // Fails with domain "custom", code 1 and the description "custom failed".
             d.networkDidFailAdInterstitialAd(NSError::errorWithDomain("custom", 1, {{NSLocalizedDescriptionKey, Value("custom failed")}}), false);
         }},
        {"networkDidReceiveAd", [](VuderuCustomAdNetworkDelegate& d) { d.networkDidReceiveAdInterstitialAd(Value(), false); }},
        {"networkAdDidReceiveClick", [](VuderuCustomAdNetworkDelegate& d) { d.networkAdDidReceiveClick(true); }},
        {"networkWillPresentInterstitial", [](VuderuCustomAdNetworkDelegate& d) { d.networkWillPresentInterstitial(); }},
        {"networkWillDismissInterstitial", [](VuderuCustomAdNetworkDelegate& d) { d.networkWillDismissInterstitial(); }},
        {"networkDidDismissInterstitial", [](VuderuCustomAdNetworkDelegate& d) { d.networkDidDismissInterstitial(); }},
        {"networkWillLeaveApplication", [](VuderuCustomAdNetworkDelegate& d) { d.networkWillLeaveApplication(true); }},
        {"networkWillExpandAd", [](VuderuCustomAdNetworkDelegate& d) { d.networkWillExpandAd(); }},
        {"networkWillCollapseAd", [](VuderuCustomAdNetworkDelegate& d) { d.networkWillCollapseAd(); }},
        {"networkDidCollapseAd", [](VuderuCustomAdNetworkDelegate& d) { d.networkDidCollapseAd(); }},
    };
    return all;
}

} // namespace

// Registers the class object under the class name, listed with the VuderuCustomAdNetwork name.
void StandInCustomNetwork::registerClass(const std::string& className, const std::string& networkName) {
    NSRegisterClass(className, std::make_shared<CustomNetworkClass>(networkName), {"VuderuCustomAdNetwork"});
}

std::shared_ptr<NSObject> StandInCustomNetwork::makeProperties() { return std::make_shared<Properties>(); }

std::vector<std::string> StandInCustomNetwork::reportNames() {
    std::vector<std::string> names;
    // std::map keeps its keys sorted, so the names come back in alphabetical order.
    for (const auto& [name, report] : reports()) names.push_back(name);
    return names;
}

bool StandInCustomNetwork::report(const std::string& name, std::string* reason) {
    auto found = reports().find(name);
    // An unknown name is refused before any instance is looked at.
    if (found == reports().end()) {
        if (reason) *reason = "no custom network report \"" + name + "\"";
        return false;
    }
    std::shared_ptr<StandInCustomNetwork> network;
    {
        std::lock_guard guard(lock());
        // Only the pointer is copied under the lock; the callback below runs after the lock is
        // released, so a callback that ends in initWithAdProperites on the same thread does not
        // block on this non-recursive mutex.
        network = latest().lock();
    }
    auto delegate = network ? network->delegate_.lock() : nullptr;
    // With no instance, or a delegate that is gone or never set, nothing is reported.
    if (!delegate) {
        if (reason) *reason = "no custom network is loading an ad";
        return false;
    }
    // The journal entry comes before the callback, so it precedes anything the callback itself
    // notes.
    AdNetworkStandInState::note("custom reports " + name);
    found->second(*delegate);
    return true;
}

bool StandInCustomNetwork::initWithAdProperites(const std::shared_ptr<VuderuCustomAdNetworkProperties>& properties) {
    noteThread();
    AdNetworkStandInState::note("custom initWithAdProperites: " + std::string(properties ? "<properties>" : "nil"));
    std::lock_guard guard(lock());
    // shared_from_this needs the instance to be owned by a shared_ptr, as alloc makes it. Each
    // init replaces the latest, so report targets the most recently initialised network.
    latest() = std::static_pointer_cast<StandInCustomNetwork>(shared_from_this());
    return true;
}

void StandInCustomNetwork::setMediationDelegate(const std::weak_ptr<VuderuCustomAdNetworkDelegate>& delegate) {
    noteThread();
    // Weak, so the network never keeps its plugin alive.
    delegate_ = delegate;
}

int StandInCustomNetwork::callsOffMainThread() { return offMainThread().load(); }

bool StandInCustomNetwork::getAdWithFrameLoadInterstitial(const std::string& space, const CGRect& frame, bool interstitial) {
    noteThread();
    AdNetworkStandInState::note("custom getAd:withFrame:loadInterstitial: \"" + space + "\" \"" + NSStringFromCGRect(frame) + "\" " +
                                flag(interstitial));
    return true;
}

bool StandInCustomNetwork::adWillDisplayForSpaceViewContainerShowInterstitial(const std::string& space, const std::shared_ptr<UIView>& container,
                                                                              bool interstitial) {
    AdNetworkStandInState::note("custom adWillDisplayForSpace:viewContainer:showInterstitial: \"" + space + "\" " + flag(interstitial));
    // With no container nothing is shown, and false is returned.
    if (!container) return false;
    // The view fills the container's bounds and carries the network's name plus " custom" as its
    // accessibility label.
    adView_ = std::make_shared<UIView>(container->bounds());
    adView_->setBackgroundColor(UIColor::colorWithRed(0.1, 0.6, 0.6, 1));
    adView_->setAccessibilityLabel(name_ + " custom");
    container->addSubview(adView_);
    return true;
}

void StandInCustomNetwork::adRequestCompleteForSpaceIsInterstitial(const std::string& space, bool interstitial) {
    AdNetworkStandInState::note("custom adRequestCompleteForSpace:isInterstitial: \"" + space + "\" " + flag(interstitial));
    // Removes the displayed view from its container if one was shown; the network still holds it
    // afterwards.
    if (adView_) adView_->removeFromSuperview();
}

// The ads facade called from worker threads with the real ad-space views, over spaces of every
// kind the loopback ad server serves (a banner, a takeover, a page, a held-back video, an ad of an
// outside network and one of the host's own network): every entry point runs while the main thread runs what it is handed. Ad views are made on
// the main thread only, every call returns, and removing every space leaves nothing on screen. A
// main thread that takes nothing up does not hold a worker's request past its bound.

#include "sdk/ads/tests/AdRequestFixture.h"
#include "sdk/ads/tests/AvroBytes.h"

#include "platform/foundation/NSThread.h"
#include "platform/testsupport/TestVideos.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "sdk/adviews/VuderuAd.h"
#include "sdk/adviews/testsupport/AdNetworkStandIns.h"
#include "sdk/adviews/testsupport/StandInCustomNetwork.h"
#include "sdk/ads/VuderuAdCache.h"
#include "sdk/ads/VuderuAdDelegate.h"
#include "sdk/ads/VuderuAdFrame.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuAds.h"
#include "sdk/ads/VuderuAdsImpl.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A space and the one kind of frame the ad server serves for it.
struct ServedSpace {
    std::string space;
    std::int32_t binding;
    std::string format;
    std::string display;
    std::string content;
    std::int64_t caching = 0;
};

// One ad unit of one frame for the space, in the ad reply's Avro form, never expiring and
// uncapped; a cached video is held back until the asset cache has it.
void writeServedUnit(AvroBytes& out, const ServedSpace& served, const std::string& guid) {
    out.s(served.space).l(0).l(1);
    out.l(served.binding).s(served.display).s(served.content);
    out.l(320).l(served.format == "takeover" ? 480 : 50).s("width").s(served.format).s("b-c");
    out.end();
    out.s(guid).l(served.caching).l(0).end().end();
    out.end();
    out.l(1).s("").s("hash-" + guid).l(1600000000000).l(0).l(0).l(0).l(0).l(0).s("adomain.example").l(0).b(false);
    out.l(10000).l(20000).b(false).b(true).b(true).b(false);
    out.end();
    out.l(0);
}

std::string servedReply(const std::vector<ServedSpace>& spaces, int unitsPerSpace) {
    AvroBytes out;
    out.l(static_cast<std::int64_t>(spaces.size()) * unitsPerSpace);
    int made = 0;
    for (const auto& served : spaces)
        for (int i = 0; i < unitsPerSpace; ++i) writeServedUnit(out, served, served.space + "-" + std::to_string(++made));
    out.end();
    out.end();
    out.l(1);
    return out.str();
}

// Counts what the host hears, from whichever thread tells it.
class CountingHostDelegate : public VuderuAdDelegate {
public:
    void spaceDidReceiveAd(const std::string&) override { count("receive"); }
    void spaceDidFailToReceiveAdError(const std::string&, const NSErrorPtr& error) override { count(coded("failReceive", error)); }
    void spaceDidRenderInterstitial(const std::string&, bool) override { count("render"); }
    void spaceDidFailToRenderError(const std::string&, const NSErrorPtr& error) override { count(coded("failRender", error)); }
    std::map<std::string, int> counts() const {
        std::lock_guard guard(lock_);
        return counts_;
    }

private:
    static std::string coded(const std::string& name, const NSErrorPtr& error) {
        return name + "(" + std::to_string(error ? error->code() : 0) + ")";
    }
    void count(const std::string& name) {
        std::lock_guard guard(lock_);
        ++counts_[name];
    }
    mutable std::mutex lock_;
    std::map<std::string, int> counts_;
};

} // namespace

class AdFacadeThreadsTest : public AdRequestTest {
protected:
    void SetUp() override {
        AdRequestTest::SetUp();
        // The ad server, the web views and the asset downloads run on the real clock.
        PlatformClock::setAutomatic();
        UIApplication::sharedApplication()->reset();
        AdNetworkStandIns::registerAll();
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
        root_ = std::make_shared<UIViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        // The real ad-space views, each made where the test can see on which thread.
        VuderuAdManager::registerAdViewMaker(
            [this](const std::shared_ptr<NSObject>& container, const std::string& space) -> IVuderuAdPtr {
                ++(NSThread::isMainThread() ? madeOnMain_ : madeElsewhere_);
                return VuderuAd::initWithViewContainerAdSpace(container, space);
            },
            &VuderuAd::getAdType);
        VuderuAds::setAdDelegate(delegate_);
        VuderuAdCache::clearCache();
    }
    void TearDown() override {
        auto manager = VuderuAdManager::instance();
        for (const auto& pending : manager->pendingAdArray()) manager->removePendingAd(pending);
        drainMain();
        VuderuAds::setAdDelegate(nullptr);
        VuderuAd::registerAsAdViewMaker();
        AdNetworkStandIns::reset();
        AdNetworkStandIns::unregisterAll();
        UIApplication::sharedApplication()->reset();
        AdRequestTest::TearDown();
    }
    void startFacade() {
        VuderuAdsImpl::instance();
        ASSERT_TRUE(runMainUntil([] { return VuderuAdsImpl::instance()->isStateInitialized(); }));
    }
    std::shared_ptr<UIView> hostView(const CGRect& frame) {
        auto view = std::make_shared<UIView>(frame);
        root_->view()->addSubview(view);
        return view;
    }

    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<CountingHostDelegate> delegate_ = std::make_shared<CountingHostDelegate>();
    std::atomic<int> madeOnMain_{0};
    std::atomic<int> madeElsewhere_{0};
};

TEST_F(AdFacadeThreadsTest, EveryEntryPointFromWorkersLeavesTheViewsToTheMainThread) {
    makeDirectory("/served");
    ASSERT_TRUE(TestVideos::make(host("/served/clip.mp4"), {{"red", 1}}));
    writeFile("/served/page.html", "<html><body><p>page</p></body></html>");
    collector_.serveFiles(host("/served"));
    const std::vector<ServedSpace> spaces = {
        {"banner", VuderuAdFrame::kHTML, "banner", "<html><body><p>banner</p></body></html>", ""},
        {"takeover", VuderuAdFrame::kHTML, "takeover", "<html><body><p>takeover</p></body></html>", ""},
        {"page", VuderuAdFrame::kWebPage, "banner", collector_.urlFor("/page.html"), ""},
        {"video", VuderuAdFrame::kVideo, "takeover", collector_.urlFor("/clip.mp4"), "", 1},
        {"mediated", VuderuAdFrame::kNetworkView, "banner", "", "AdMob"},
        {"house", VuderuAdFrame::kNetworkView, "banner", "", "InMobi"},
    };
    // The host's own network, which the workers hand the facade under the name of InMobi.
    StandInCustomNetwork::registerClass("FacadeThreadsNetworkInMobi", "InMobi");
    collector_.setDefaultAnswer(AnalyticsCollector::kAdsPath, CollectorAnswer::ad(servedReply(spaces, 2)));
    startFacade();
    const int offMainBefore = StandInCustomNetwork::callsOffMainThread();

    const CGRect bannerFrame{{0, 0}, {320, 50}};
    std::map<std::string, std::shared_ptr<UIView>> views;
    for (const auto& served : spaces) views[served.space] = hostView(bannerFrame);
    auto root = root_;

    // Every entry point of the facade, as a worker calls it for one space and its host view.
    using Call = std::function<void(const std::string& space, const std::shared_ptr<UIView>& view)>;
    const std::vector<std::pair<std::string, Call>> calls = {
        {"initialize", [root](const std::string&, const std::shared_ptr<UIView>&) { VuderuAds::initialize(root); }},
        {"fetchAndDisplay", [](const std::string& s, const std::shared_ptr<UIView>& v) { VuderuAds::fetchAndDisplayAdForSpaceViewSize(s, v, 0); }},
        {"waitingShow", [](const std::string& s, const std::shared_ptr<UIView>& v) { VuderuAds::showAdForSpaceViewSizeTimeout(s, v, 0, 30000); }},
        {"show", [](const std::string& s, const std::shared_ptr<UIView>& v) { VuderuAds::showAdForSpaceViewSizeTimeout(s, v, 0, 0); }},
        {"fetch", [bannerFrame](const std::string& s, const std::shared_ptr<UIView>&) { VuderuAds::fetchAdForSpaceFrameSize(s, bannerFrame, 0); }},
        {"ready", [](const std::string& s, const std::shared_ptr<UIView>&) { VuderuAds::adReadyForSpace(s); }},
        {"available", [](const std::string& s, const std::shared_ptr<UIView>& v) { VuderuAds::isAdAvailableForSpaceViewSizeTimeout(s, v, 0, 0); }},
        {"displayOnView", [](const std::string& s, const std::shared_ptr<UIView>& v) { VuderuAds::displayAdForSpaceOnView(s, v); }},
        {"displayModally", [root](const std::string& s, const std::shared_ptr<UIView>&) { VuderuAds::displayAdForSpaceModallyForViewController(s, root); }},
        {"remove", [](const std::string& s, const std::shared_ptr<UIView>&) { VuderuAds::removeAdFromSpace(s); }},
        {"keywords", [](const std::string& s, const std::shared_ptr<UIView>&) { VuderuAds::setKeywordsForTargeting({{{"space", s}}}); }},
        {"cookies", [](const std::string& s, const std::shared_ptr<UIView>&) { VuderuAds::setUserCookies({{{"space", s}}}); }},
        {"customNetwork", [](const std::string&, const std::shared_ptr<UIView>&) {
             VuderuAds::addCustomAdNetworkWithProperties("FacadeThreadsNetworkInMobi", StandInCustomNetwork::makeProperties());
         }},
    };

    constexpr int kWorkers = 4;
    constexpr int kRounds = 2;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            // Each worker walks the table from its own place, so different calls meet.
            const std::size_t count = calls.size() * spaces.size();
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t at = (i + static_cast<std::size_t>(w) * 7) % count;
                    const auto& served = spaces[at % spaces.size()];
                    calls[at / spaces.size()].second(served.space, views.at(served.space));
                }
            ++finished;
        });
    }
    const bool allReturned = runMainUntil([&] { return finished == kWorkers; }, 300);
    for (auto& worker : workers) worker.join();
    ASSERT_TRUE(allReturned);

    // Whatever the workers' calls left (their last ones may have removed every space), one more
    // fetch from a worker shows an ad; every ad, of the storm and this one, was made on the main
    // thread.
    std::thread([&views] { VuderuAds::fetchAndDisplayAdForSpaceViewSize("banner", views.at("banner"), 0); }).join();
    ASSERT_TRUE(runMainUntil([&] { return madeOnMain_.load() > 0 && delegate_->counts()["render"] > 0; }));
    EXPECT_GT(madeOnMain_.load(), 0);
    EXPECT_EQ(madeElsewhere_.load(), 0);
    EXPECT_EQ(StandInCustomNetwork::callsOffMainThread(), offMainBefore);
    EXPECT_GT(delegate_->counts()["render"], 0);

    // Removing every space ends what is shown and what is under way to show.
    for (const auto& served : spaces) VuderuAds::removeAdFromSpace(served.space);
    drainMain();
    auto manager = VuderuAdManager::instance();
    for (const auto& served : spaces) {
        EXPECT_EQ(manager->adForSpace(served.space), nullptr) << served.space;
        EXPECT_TRUE(views[served.space]->subviews().empty()) << served.space;
    }
    EXPECT_EQ(UIApplication::sharedApplication()->keyWindow(), window_);
}

// The main thread is held (here: joining the worker) and takes nothing up: a worker's request
// that reached its view work still returns, by the waiting take's time-out or, without one, a
// second; its unit stays cached, no view was made, and the host hears what a request that found
// no unit tells it.
TEST_F(AdFacadeThreadsTest, AWorkersRequestEndsWhileTheMainThreadTakesNothingUp) {
    startFacade();
    auto view = hostView(CGRect{{0, 0}, {320, 50}});
    struct Case {
        std::string name;
        std::function<bool()> call;  // what the facade answered
        std::map<std::string, int> heard;
    };
    const std::vector<Case> cases = {
        {"waiting show", [view] { return VuderuAds::showAdForSpaceViewSizeTimeout("banner", view, 0, 1000); },
         {{"failReceive(0)", 1}, {"failRender(104)", 1}}},
        {"show", [view] { return VuderuAds::showAdForSpaceViewSizeTimeout("banner", view, 0, 0); }, {}},
        {"fetch and display", [view] { VuderuAds::fetchAndDisplayAdForSpaceViewSize("banner", view, 0); return false; }, {}},
    };
    for (const auto& c : cases) {
        VuderuAdCache::clearCache();
        auto unit = std::make_shared<VuderuAdUnit>();
        unit->setAdSpace("banner");
        auto frame = std::make_shared<VuderuAdFrame>();
        frame->setAdLogGUID("held");
        frame->setBinding(VuderuAdFrame::kHTML);
        frame->setDisplay("<html><body>b</body></html>");
        unit->addAdFrame(frame);
        VuderuAdCache::addAdUnits({unit});
        ASSERT_EQ(VuderuAdCache::validatedCacheCountForKey(VuderuCacheKey::withSpace("banner")), 1u) << c.name;
        auto counting = std::make_shared<CountingHostDelegate>();
        VuderuAds::setAdDelegate(counting);
        bool answered = true;
        std::thread worker([&] { answered = c.call(); });
        worker.join();
        EXPECT_FALSE(answered) << c.name;
        EXPECT_EQ(counting->counts(), c.heard) << c.name;
        // What the main thread finds afterwards was given up: it makes nothing.
        drainMain();
        EXPECT_EQ(madeOnMain_.load() + madeElsewhere_.load(), 0) << c.name;
        EXPECT_EQ(VuderuAdCache::validatedCacheCountForKey(VuderuCacheKey::withSpace("banner")), 1u) << c.name;
        EXPECT_TRUE(VuderuAdManager::instance()->pendingAdArray().empty()) << c.name;
    }
}

// The main thread has taken a worker's request up, and its preparation outlasts the worker's
// wait: here it waits for the worker to have returned, as a host network might. The worker still
// returns by its bound; once the main thread is done, the ad it prepared is dropped, its unit is
// back in the cache, and the host hears once what a request that found no unit tells it. A fetch
// is handed over whole: the worker returns before the main thread makes anything.
TEST_F(AdFacadeThreadsTest, AWorkersRequestEndsOnceWhenTheMainThreadsPreparationOutlastsIt) {
    startFacade();
    auto view = hostView(CGRect{{0, 0}, {320, 50}});
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
    bool outlasts = false;
    VuderuAdManager::registerAdViewMaker(
        [&](const std::shared_ptr<NSObject>& container, const std::string& space) -> IVuderuAdPtr {
            ++(NSThread::isMainThread() ? madeOnMain_ : madeElsewhere_);
            std::unique_lock guard(lock);
            if (outlasts) changed.wait(guard, [&] { return returned; });
            return VuderuAd::initWithViewContainerAdSpace(container, space);
        },
        &VuderuAd::getAdType);
    struct Case {
        std::string name;
        bool outlasts;
        std::function<bool()> call;  // what the facade answered
        std::map<std::string, int> heard;
        std::size_t cachedAfter;
    };
    const std::vector<Case> cases = {
        {"waiting show", true, [view] { return VuderuAds::showAdForSpaceViewSizeTimeout("banner", view, 0, 1000); },
         {{"failReceive(0)", 1}, {"failRender(104)", 1}}, 1},
        {"show", true, [view] { return VuderuAds::showAdForSpaceViewSizeTimeout("banner", view, 0, 0); }, {}, 1},
        {"fetch and display", true, [view] { VuderuAds::fetchAndDisplayAdForSpaceViewSize("banner", view, 0); return false; }, {}, 1},
        {"fetch", false, [] { VuderuAds::fetchAdForSpaceFrameSize("banner", CGRect{{0, 0}, {320, 50}}, 0); return false; }, {}, 0},
    };
    for (const auto& c : cases) {
        VuderuAdCache::clearCache();
        madeOnMain_ = 0;
        auto unit = std::make_shared<VuderuAdUnit>();
        unit->setAdSpace("banner");
        auto frame = std::make_shared<VuderuAdFrame>();
        frame->setAdLogGUID("held");
        frame->setBinding(VuderuAdFrame::kHTML);
        frame->setDisplay("<html><body>b</body></html>");
        unit->addAdFrame(frame);
        VuderuAdCache::addAdUnits({unit});
        auto counting = std::make_shared<CountingHostDelegate>();
        VuderuAds::setAdDelegate(counting);
        {
            std::lock_guard guard(lock);
            returned = false;
            outlasts = c.outlasts;
        }
        bool answered = true;
        std::thread worker([&] {
            answered = c.call();
            std::lock_guard guard(lock);
            returned = true;
            changed.notify_all();
        });
        if (c.outlasts) {
            ASSERT_TRUE(runMainUntil([&] {
                std::lock_guard guard(lock);
                return returned;
            }, 60)) << c.name;
        }
        worker.join();
        if (!c.outlasts) {
            // Handed over whole: the worker returned before the main thread made anything.
            EXPECT_EQ(madeOnMain_.load(), 0) << c.name;
        }
        drainMain();
        EXPECT_FALSE(answered) << c.name;
        EXPECT_EQ(madeOnMain_.load(), 1) << c.name;
        EXPECT_EQ(madeElsewhere_.load(), 0) << c.name;
        EXPECT_EQ(VuderuAdCache::validatedCacheCountForKey(VuderuCacheKey::withSpace("banner")), c.cachedAfter) << c.name;
        if (c.outlasts) {
            EXPECT_EQ(counting->counts(), c.heard) << c.name;
            EXPECT_TRUE(VuderuAdManager::instance()->pendingAdArray().empty()) << c.name;
        } else {
            // The fetched ad waits for the host's display call.
            EXPECT_EQ(VuderuAdManager::instance()->pendingAdArray().size(), 1u) << c.name;
        }
    }
}

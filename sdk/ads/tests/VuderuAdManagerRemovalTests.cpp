// A removal of an ad space ends what is under way to show in it, whichever road the show takes
// and wherever the removal falls; an ad the host fetched for its own display call stays the
// host's. The server is stood in for (each reply waits for the test), and a loopback server holds
// each video until the test lets it go.

#include "sdk/ads/tests/AdCacheTakeFixture.h"
#include "sdk/ads/tests/TestAdSpaceView.h"

#include "platform/foundation/PlatformClock.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "sdk/ads/AdLogManager.h"
#include "sdk/ads/VuderuAdManager.h"
#include "sdk/ads/VuderuAdsImpl.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

class AdSpaceRemovalTest : public AdCacheTakeTest {
protected:
    void SetUp() override {
        AdCacheTakeTest::SetUp();
        // Videos come over loopback and the waiting show waits on the real clock for its reply.
        clock_.reset();
        TestAdSpaceView::registerWithManager();
        server_.setFallback([gate = gate_](LoopbackExchange& exchange) {
            {
                std::unique_lock lock(gate->lock);
                gate->changed.wait(lock, [&] { return gate->all || gate->released.count(exchange.request().path) > 0; });
            }
            LoopbackHTTPServer::fixed(200, {}, std::string(1000, 'v'))(exchange);
        });
    }
    // The facade keeps its calls until the main loop has run its set-up, and replays them then.
    void finishSetUp() { ASSERT_TRUE(runMainUntil([] { return VuderuAdsImpl::instance()->isStateInitialized(); })); }
    void TearDown() override {
        {
            std::lock_guard guard(gate_->lock);
            gate_->all = true;
        }
        gate_->changed.notify_all();
        server_.stop();
        AdCacheTakeTest::TearDown();
    }
    // The loopback server sends the video of the guid.
    void releaseVideo(const std::string& guid) {
        {
            std::lock_guard guard(gate_->lock);
            gate_->released.insert("/" + guid + ".mp4");
        }
        gate_->changed.notify_all();
    }
    // A unit of the space; a video one plays a file from the loopback server, which it must have
    // in the asset cache before it shows (held back without a time limit until then).
    VuderuAdUnitPtr unitFor(const std::string& space, const std::string& guid, bool video) {
        auto unit = servedUnit(space, 0, guid);
        if (!video) return unit;
        unit->setAdType(0);
        unit->setPreCacheAdSkippableTimeLimit(-1);
        auto frame = unit->adFrames().front();
        frame->setBinding(VuderuAdFrame::kVideo);
        frame->setDisplay(server_.url("/" + guid + ".mp4"));
        frame->setCachingEnum(1);
        frame->setAssetExpiration(static_cast<std::int64_t>(PlatformClock::now()) + 3600);
        return unit;
    }
    std::shared_ptr<TestAdSpaceView> shown(const std::string& space) {
        return std::dynamic_pointer_cast<TestAdSpaceView>(VuderuAdManager::instance()->adForSpace(space));
    }

    std::shared_ptr<UIView> view_ = std::make_shared<UIView>(CGRect{{0, 0}, {320, 50}});
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        std::set<std::string> released;
        bool all = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    LoopbackHTTPServer server_;
};

// How the host asks for an ad of the space.
// The refresh is what the refresh timer's firing asks of the manager (value 3), on a worker.
enum class Road { kFetchAndDisplay, kWaitingShow, kHeldBackVideo, kRefresh, kFetchThenDisplay };
// Where the removal falls: before the server's reply; after it, but before the ad is ready (its
// video not yet in, its ready report not yet run); after the ad rendered; first, with no ad at all.
enum class When { kBeforeReply, kAfterReply, kAfterRender, kFirst };

const char* roadName(Road road) {
    switch (road) {
    case Road::kFetchAndDisplay: return "fetch and display";
    case Road::kWaitingShow: return "waiting show";
    case Road::kHeldBackVideo: return "held-back video";
    case Road::kRefresh: return "refresh";
    case Road::kFetchThenDisplay: return "fetch, then the host's display";
    }
    return "";
}

const char* whenName(When when) {
    switch (when) {
    case When::kBeforeReply: return "removed before the reply";
    case When::kAfterReply: return "removed after the reply, before the ad is ready";
    case When::kAfterRender: return "removed after the render";
    case When::kFirst: return "removed with no ad at all";
    }
    return "";
}

} // namespace

// The rule, over every road and every moment of the removal: what was asked before the removal and
// had not rendered renders nothing, tells the host nothing and logs no display; what rendered
// before it is taken down; what is asked after it goes on as usual. A fetch the host asked for is
// the host's: its display call after the removal shows the ad.
TEST_F(AdSpaceRemovalTest, ARemovalEndsWhatIsUnderWayForItsSpaceAndOnlyThat) {
    struct Case {
        Road road;
        When when;
        bool rendered;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> shownOnce{"spaceDidReceiveAd(s)", "spaceDidRender(s,NO)"};
    const std::vector<Case> cases = {
        {Road::kFetchAndDisplay, When::kBeforeReply, false, none},
        {Road::kFetchAndDisplay, When::kAfterReply, false, none},
        {Road::kFetchAndDisplay, When::kAfterRender, true, shownOnce},
        {Road::kFetchAndDisplay, When::kFirst, true, shownOnce},
        {Road::kWaitingShow, When::kBeforeReply, false, none},
        {Road::kWaitingShow, When::kAfterReply, false, none},
        {Road::kWaitingShow, When::kAfterRender, true, shownOnce},
        {Road::kWaitingShow, When::kFirst, true, shownOnce},
        {Road::kHeldBackVideo, When::kBeforeReply, false, none},
        {Road::kHeldBackVideo, When::kAfterReply, false, none},
        {Road::kHeldBackVideo, When::kAfterRender, true, shownOnce},
        {Road::kHeldBackVideo, When::kFirst, true, shownOnce},
        {Road::kRefresh, When::kBeforeReply, false, none},
        {Road::kRefresh, When::kAfterReply, false, none},
        {Road::kRefresh, When::kAfterRender, true, shownOnce},
        {Road::kRefresh, When::kFirst, true, shownOnce},
        {Road::kFetchThenDisplay, When::kBeforeReply, true, shownOnce},
        {Road::kFetchThenDisplay, When::kAfterReply, true, shownOnce},
        {Road::kFetchThenDisplay, When::kFirst, true, shownOnce},
    };
    finishSetUp();
    auto manager = VuderuAdManager::instance();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(roadName(c.road)) + ", " + whenName(c.when));
        // A space and a unit of their own per row: nothing a row leaves behind reaches the next.
        const std::string space = "s";
        const std::string guid = "row" + std::to_string(++row);
        VuderuAdCache::clearCache();
        for (const auto& ad : manager->pendingAdArray()) manager->removePendingAd(ad);
        manager->deRegisterAdForSpace(space);
        drainMain();
        delegate_ = std::make_shared<RecordingHostDelegate>();
        VuderuAds::setAdDelegate(delegate_);
        const bool video = c.road == Road::kHeldBackVideo;
        auto remove = [&] {
            VuderuAds::removeAdFromSpace(space);
            drainMain();
        };

        if (c.when == When::kFirst) remove();
        // A waiting take's ad is made and prepared on the main thread once the reply has come, and
        // reports ready from there: its removal in between falls as the view starts preparing.
        const bool waitingRoad = c.road == Road::kWaitingShow || c.road == Road::kRefresh;
        if (waitingRoad && c.when == When::kAfterReply) {
            TestAdSpaceView::registerWithManager(false, [](const std::string& made) { VuderuAds::removeAdFromSpace(made); });
        }
        const std::size_t fetchesBefore = fetchCount();
        std::thread waiting;
        std::atomic<bool> answered{false};
        switch (c.road) {
        case Road::kFetchAndDisplay:
        case Road::kHeldBackVideo: VuderuAds::fetchAndDisplayAdForSpaceViewSize(space, view_, 0); break;
        case Road::kWaitingShow:
            waiting = std::thread([&] {
                VuderuAds::showAdForSpaceViewSizeTimeout(space, view_, 0, 60000);
                answered = true;
            });
            break;
        case Road::kRefresh:
            // Its take waits for the reply the test hands over, however slow the machine: a take
            // that gave up first would report its own failure besides.
            waiting = std::thread([&] {
                manager->showNewAdForSpaceViewContainerTimeout(space, view_, 60000);
                answered = true;
            });
            break;
        case Road::kFetchThenDisplay: VuderuAds::fetchAdForSpaceFrameSize(space, view_->frame(), 0); break;
        }
        // The refill after an earlier row's show fetches too (value 1, never reported): passed over.
        Value params;
        for (std::size_t n = fetchesBefore + 1; !HasFatalFailure(); ++n) {
            params = fetch(n);
            if (params["timeout"].integerValue() != 1) break;
        }
        if (c.when == When::kBeforeReply) remove();
        VuderuAdCache::instance()->requestSuccessfulWithParams({unitFor(space, guid, video)}, params);
        if (waiting.joinable()) {
            // The take's view is made on the main thread, which runs until the take has answered.
            EXPECT_TRUE(runMainUntil([&] { return answered.load(); }));
            waiting.join();
        }
        const std::string url = server_.url("/" + guid + ".mp4");
        if (video && c.when != When::kBeforeReply) {
            // The reply's unit is held back while the loopback server holds its video.
            drainMain();
            ASSERT_EQ(manager->pendingAssetRequests(url).size(), 1u);
            // A fetch held back for the same video in another space tells when the video's arrival
            // has been handled.
            VuderuAdCache::addAdUnits({servedUnit("sentinel", 0, guid + "-sentinel")});
            manager->addToPendingAssetToPrepareAdRequestsMap(url, nullptr, VuderuCacheKey::withSpace("sentinel"), view_, 2);
        }
        if (waitingRoad && c.when == When::kAfterReply) TestAdSpaceView::registerWithManager();
        else if (c.when == When::kAfterReply) remove();
        releaseVideo(guid);
        if (video && c.when != When::kBeforeReply) {
            ASSERT_TRUE(runMainUntil([&] { return VuderuAds::adReadyForSpace(std::string("sentinel")); }));
        }
        if (c.rendered && c.road != Road::kFetchThenDisplay) {
            ASSERT_TRUE(runMainUntil([&] { return shown(space) != nullptr; }));
        }
        drainMain();
        if (c.road == Road::kFetchThenDisplay) {
            ASSERT_TRUE(runMainUntil([&] { return VuderuAds::adReadyForSpace(space); }));
            VuderuAds::displayAdForSpaceOnView(space, view_);
            drainMain();
        }
        auto ad = shown(space);
        EXPECT_EQ(ad != nullptr, c.rendered);
        EXPECT_EQ(ad && ad->renders == 1, c.rendered);
        EXPECT_EQ(AdLogManager::instance()->getAdLog(guid) != nullptr, c.rendered) << "a display is logged only when shown";
        if (c.when == When::kAfterRender) {
            ASSERT_TRUE(ad);
            remove();
            EXPECT_TRUE(ad->removed);
            EXPECT_EQ(shown(space), nullptr);
        }
        std::vector<std::string> calls;
        for (const auto& call : delegate_->calls()) {
            if (call.find("(s)") != std::string::npos || call.find("(s,") != std::string::npos) calls.push_back(call);
        }
        EXPECT_EQ(calls, c.calls);
        if (!c.rendered) {
            const auto pending = manager->pendingAdArray();
            EXPECT_TRUE(std::none_of(pending.begin(), pending.end(), [&](const IVuderuAdPtr& p) { return p->space() == space; }))
                << "nothing is left to show later";
        }
    }
}

namespace {

// Tells, as each render is reported, whether a removal of its space has returned since the last
// show of the space was asked: such a render breaks the rule. Each space is one worker's, whose
// calls follow one another, so "since" is exact.
class RemovalWatchingDelegate : public VuderuAdDelegate {
public:
    explicit RemovalWatchingDelegate(const std::vector<std::string>& spaces) {
        for (const auto& space : spaces) stamps_[space];
    }
    std::uint64_t stamp() { return ++clock_; }
    void showAsked(const std::string& space, std::uint64_t at) { stamps_.at(space).showAsked = at; }
    void removalReturned(const std::string& space, std::uint64_t startedAt) { stamps_.at(space).removalStarted = startedAt; }
    void spaceDidRenderInterstitial(const std::string& space, bool) override {
        ++renders;
        const auto& stamps = stamps_.at(space);
        if (stamps.removalStarted.load() > stamps.showAsked.load()) ++rendersAfterRemoval;
    }

    std::atomic<int> renders{0};
    std::atomic<int> rendersAfterRemoval{0};

private:
    struct Stamps {
        std::atomic<std::uint64_t> showAsked{0};
        std::atomic<std::uint64_t> removalStarted{0};
    };
    std::atomic<std::uint64_t> clock_{0};
    std::map<std::string, Stamps> stamps_;
};

} // namespace

// Sixteen workers, each with a space of its own, show and remove ads at once, on each road a host
// shows by, while the main thread renders: once a removal has returned, its space reports no
// render until a show is asked again, whichever thread removed it. The first road starts before
// the facade's set-up has run: the shows are kept and replayed on the main thread while the
// workers go on asking and removing.
TEST_F(AdSpaceRemovalTest, SixteenWorkersRemovingSeeNoRenderOfAShowAskedBefore) {
    using Show = std::function<void(const std::string& space, const std::shared_ptr<UIView>& view)>;
    struct ShowRoad {
        const char* name;
        Show show;
        bool beforeSetUp;
    };
    const Show fetchAndDisplay = [](const std::string& s, const std::shared_ptr<UIView>& v) {
        VuderuAds::fetchAndDisplayAdForSpaceViewSize(s, v, 0);
    };
    const std::vector<ShowRoad> roads = {
        {"fetch and display, kept for the set-up's replay", fetchAndDisplay, true},
        {"fetch and display", fetchAndDisplay, false},
        {"show", [](const std::string& s, const std::shared_ptr<UIView>& v) { VuderuAds::showAdForSpaceViewSizeTimeout(s, v, 0, 0); }, false},
        {"waiting show", [](const std::string& s, const std::shared_ptr<UIView>& v) { VuderuAds::showAdForSpaceViewSizeTimeout(s, v, 0, 1000); }, false},
    };
    constexpr int kWorkers = 16;
    constexpr int kCallsPerWorker = 24;
    std::vector<std::string> spaces;
    for (int w = 0; w < kWorkers; ++w) spaces.push_back("space" + std::to_string(w));
    auto manager = VuderuAdManager::instance();
    int made = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const Show& showBy = road.show;
        VuderuAdCache::clearCache();
        for (const auto& space : spaces) {
            VuderuAds::removeAdFromSpace(space);
            VuderuAdCache::UnitList units;
            for (int i = 0; i < kCallsPerWorker; ++i) units.push_back(servedUnit(space, 0, space + "-" + std::to_string(++made)));
            VuderuAdCache::addAdUnits(units);
        }
        // The main loop runs the set-up as it first turns.
        if (road.beforeSetUp) ASSERT_FALSE(VuderuAdsImpl::instance()->isStateInitialized());
        else drainMain();
        auto delegate = std::make_shared<RemovalWatchingDelegate>(spaces);
        VuderuAds::setAdDelegate(delegate);
        std::map<std::string, std::shared_ptr<UIView>> views;
        for (const auto& space : spaces) views[space] = std::make_shared<UIView>(CGRect{{0, 0}, {320, 50}});

        std::atomic<int> finished{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                const std::string& space = spaces[static_cast<std::size_t>(w)];
                for (int i = 0; i < kCallsPerWorker; ++i) {
                    if ((w + i) % 3 == 0) {
                        const std::uint64_t started = delegate->stamp();
                        VuderuAds::removeAdFromSpace(space);
                        delegate->removalReturned(space, started);
                    } else {
                        delegate->showAsked(space, delegate->stamp());
                        showBy(space, views.at(space));
                    }
                }
                ++finished;
            });
        }
        const bool allReturned = runMainUntil([&] { return finished == kWorkers; }, 300);
        for (auto& worker : workers) worker.join();
        ASSERT_TRUE(allReturned);
        drainMain();
        EXPECT_GT(delegate->renders.load(), 0) << "the storm showed ads";
        EXPECT_EQ(delegate->rendersAfterRemoval.load(), 0);

        // A last removal of every space from a worker leaves nothing shown, and nothing is reported
        // after it.
        std::thread([&] {
            for (const auto& space : spaces) {
                const std::uint64_t started = delegate->stamp();
                VuderuAds::removeAdFromSpace(space);
                delegate->removalReturned(space, started);
            }
        }).join();
        drainMain();
        EXPECT_EQ(delegate->rendersAfterRemoval.load(), 0);
        for (const auto& space : spaces) EXPECT_EQ(manager->adForSpace(space), nullptr) << space;
        for (const auto& ad : manager->pendingAdArray()) manager->removePendingAd(ad);
        VuderuAds::setAdDelegate(delegate_);
    }
}

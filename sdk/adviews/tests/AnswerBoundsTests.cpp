// Every path that reads an outside answer reads it no further than its bound while the bytes
// arrive: a gzip body that unpacks to hundreds of megabytes is refused with the path's own error,
// and what the process holds at its peak meanwhile stays within a small multiple of the bound.

#include "platform/foundation/NSURL.h"
#include "platform/net/NSURLError.h"
#include "platform/testsupport/CodedBodies.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/PeakResident.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/web/UIWebView.h"
#include "sdk/adviews/tests/WebViewLoaderFixture.h"
#include "sdk/ads/VuderuAdAction.h"
#include "sdk/ads/VuderuAdRequest.h"
#include "sdk/ads/VuderuAdResponse.h"
#include "sdk/ads/VuderuVASTXMLParser.h"
#include "sdk/ads/tests/VASTDocuments.h"
#include "sdk/analytics/VuderuNetworkUtil.h"
#include "sdk/analytics/tests/VuderuSenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// What the bombs unpack to: far past every bound below.
constexpr std::size_t kBombBytes = 256u << 20;
// Beside the bound's multiple, what a load may take for itself (a page's script heap, the
// loader's buffers, a thread's stack).
constexpr std::size_t kAnswerBoundSlack = 16u << 20;
constexpr std::size_t kAnswerBoundMultiple = 3;

const std::string& gzipBomb() {
    static const std::string bomb = coded_bodies::compressedZeros(kBombBytes, coded_bodies::Format::Gzip);
    return bomb;
}

LoopbackHTTPServer::Handler bombAnswer(const std::string& type) {
    return LoopbackHTTPServer::fixed(200, {{"Content-Type", type}, {"Content-Encoding", "gzip"}}, gzipBomb());
}

class PageDelegate : public UIWebViewDelegate {
public:
    void webViewDidFinishLoad(UIWebView& view) override {
        if (!view.isLoading()) outcome = "finish";
    }
    void webViewDidFailLoadWithError(UIWebView&, const NSErrorPtr& error) override { outcome = "fail " + std::to_string(error->code()); }
    std::string outcome;
};

class RequestOutcome : public VuderuAdRequestDelegate {
public:
    void requestSuccessfulWithParams(const std::vector<VuderuAdUnitPtr>& units, const Value&) override {
        outcome = "units " + std::to_string(units.size());
    }
    void requestDidFailError(const Value&, const NSErrorPtr&) override { outcome = "failed"; }
    void requestDidCancel() override { outcome = "cancelled"; }
    std::string outcome;
};

class VASTOutcome : public VuderuVASTXMLParserDelegate {
public:
    void parseSuccessful(const std::string&) override { outcome = "parsed"; }
    void parseDidFail(const std::string&) override { outcome = "failed"; }
    void parsetDidCancel(const std::string&) override { outcome = "cancelled"; }
    std::string outcome;
};

struct AnswerPath {
    const char* name;
    std::size_t bound;
    // Starts the load against the server and runs the main loop until it ends; answers what the
    // path made of it.
    std::function<std::string(LoopbackHTTPServer&)> load;
    std::string expected;
};

class AnswerBoundsTest : public WebViewLoaderTest {
protected:
    // Loads the page and runs the main loop until its load ended and, when given, its console
    // has the line; answers the outcome and the console's lines.
    std::string loadPage(LoopbackHTTPServer& server, const std::string& html, const std::string& awaited = "") {
        server.route("/page.html", LoopbackHTTPServer::fixed(200, {{"Content-Type", "text/html"}}, html));
        auto view = std::make_shared<UIWebView>();
        auto delegate = std::make_shared<PageDelegate>();
        view->setDelegate(delegate);
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/page.html"))));
        EXPECT_TRUE(runMainUntil(
            [&] {
                const auto& lines = view->consoleLines();
                return !delegate->outcome.empty() && (awaited.empty() || std::find(lines.begin(), lines.end(), awaited) != lines.end());
            },
            60));
        drainMain();
        std::string console;
        for (const auto& line : view->consoleLines()) console += "; " + line;
        return delegate->outcome + console;
    }
};

TEST_F(AnswerBoundsTest, EveryAnswerIsReadNoFurtherThanItsBound) {
    const std::vector<AnswerPath> paths = {
        {"the web view's page", UIWebView::kMaxPageBytes,
         [&](LoopbackHTTPServer& server) {
             auto view = std::make_shared<UIWebView>();
             auto delegate = std::make_shared<PageDelegate>();
             view->setDelegate(delegate);
             view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/bomb"))));
             EXPECT_TRUE(runMainUntil([&] { return !delegate->outcome.empty(); }, 60));
             return delegate->outcome;
         },
         "fail " + std::to_string(NSURLErrorDataLengthExceedsMaximum)},
        {"a page's script", UIWebView::kMaxScriptBytes,
         [&](LoopbackHTTPServer& server) { return loadPage(server, "<body><script src='/bomb'></script></body>"); },
         "finish; script not loaded: /bomb"},
        // Frames and images are counted, not kept: each ends as loaded once a little came.
        {"a page's frame", UIWebView::kMaxPageBytes,
         [&](LoopbackHTTPServer& server) {
             return loadPage(server, "<body><iframe src='/bomb' onload='console.log(\"frame\")'></iframe></body>", "frame");
         },
         "finish; frame"},
        {"a page's image", UIWebView::kMaxPageBytes,
         [&](LoopbackHTTPServer& server) { return loadPage(server, "<body><img src='/bomb' onload='console.log(\"image\")'></body>"); },
         "finish; image"},
        {"the ad loader's page", UIWebView::kMaxPageBytes,
         [&](LoopbackHTTPServer& server) {
             ad->addUnit("");
             makeLoader();
             loader->loadURLDisablePreRendering(NSURL::URLWithString(server.url("/bomb")), false);
             EXPECT_TRUE(runMainUntil([&] { return completed > 0 || !errors.empty(); }, 60));
             return errors.empty() ? std::string("loaded") : errors.front();
         },
         "114 VuderuAds: Failed to load view with error."},
        {"the ad server's reply", VuderuAdResponse::kMaximumReplyBytes,
         [&](LoopbackHTTPServer& server) {
             VuderuNetworkUtil::setAdServerUrl(server.url("/bomb"));
             auto request = std::make_shared<VuderuAdRequest>();
             auto outcome = std::make_shared<RequestOutcome>();
             request->sendAdRequest(NSData::dataWithString("request"), outcome, Value("params"));
             EXPECT_TRUE(runMainUntil([&] { return request->runningTasks().empty(); }, 60));
             drainMain();
             return outcome->outcome;
         },
         "failed"},
        {"a VAST wrapper's document", VuderuVASTXMLParser::kMaxDocumentLength,
         [&](LoopbackHTTPServer& server) {
             vastdoc::Ad wrapper = vastdoc::inlineAd("w1");
             wrapper.kind = "Wrapper";
             wrapper.tagURI = server.url("/bomb");
             auto outcome = std::make_shared<VASTOutcome>();
             auto parser = VuderuVASTXMLParser::initWithAdGUIDWithDelegate("g-bomb", outcome);
             parser->parse(vastdoc::document("2.0", {wrapper}));
             EXPECT_TRUE(runMainUntil([&] { return !outcome->outcome.empty(); }, 60));
             return outcome->outcome;
         },
         "failed"},
        {"a tracker's answer", VuderuAdAction::kMaximumTrackingAnswerBytes,
         [&](LoopbackHTTPServer& server) {
             VuderuAdAction::asyncNotifyAdStateCompletedWithLogGuidForEventAsFireForget(server.url("/bomb"), std::nullopt, "rendered", false);
             EXPECT_TRUE(runMainUntil([] { return VuderuAdAction::trackingRequestsUnderWay() == 0; }, 60));
             return std::string("ended");
         },
         "ended"},
        {"the analytics session's answer", VuderuDataSender::kMaximumAnswerBytes,
         [&](LoopbackHTTPServer& server) {
             auto sender = sender_fixture::launch(server.url("/bomb"));
             sender_fixture::send(sender, "report");
             EXPECT_TRUE(sender_fixture::settle(sender, 60));
             // Refused as too long: the report stays stored for a later upload.
             const std::size_t stored = sender_fixture::storedIdentifiers(sender).size();
             sender_fixture::endLaunch();
             return "stored " + std::to_string(stored);
         },
         "stored 1"},
        {"a fire-and-forget tracker's answer", VuderuAdAction::kMaximumTrackingAnswerBytes,
         [&](LoopbackHTTPServer& server) {
             VuderuAdAction::sendAdStateCompleted(VuderuAdAction::Params{{"url", Value(server.url("/bomb"))}});
             return std::string("ended");
         },
         "ended"},
    };
    LoopbackHTTPServer server;
    server.route("/bomb", bombAnswer("text/html"));
    // What every load does the first time (the loader's thread, curl, a page's engine) is done
    // before anything is measured.
    loadPage(server, "<body><img src='/none.png'><script>console.log('warm')</script></body>");

    for (const AnswerPath& path : paths) {
        SCOPED_TRACE(path.name);
        PeakResident peak;
        EXPECT_EQ(path.load(server), path.expected);
        if (peak.measured()) {
            EXPECT_LE(peak.grown(), kAnswerBoundMultiple * path.bound + kAnswerBoundSlack) << "bound " << path.bound;
        }
    }
}

} // namespace

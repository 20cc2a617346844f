#include "platform/dispatch/dispatch.h"
#include "sdk/adviews/tests/WebViewLoaderFixture.h"

#include <algorithm>
#include <chrono>
#include <functional>

// The loader answers each of the page's calls by calling the bridge's callComplete in the page. A
// page that replaces it with one that throws a value whose conversion to text loops holds the main
// thread, on the real clock, no longer than one evaluation's budget each time, and the ad still
// hears its full load.
TEST_F(WebViewLoaderTest, ACallCompleteThatThrowsAHostileValueEndsWithinTheBudget) {
    const char* const values[] = {
        "{ toString: function () { for (;;) {} } }",
        "(function () { var e = new Error('m'); Object.defineProperty(e, 'message', { get: function () { for (;;) {} } }); return e; })()",
    };
    // Real time past the budget that a busy machine, or one with sanitizers, may take to see it.
    constexpr double kSlack = 1.0;
    using Clock = std::chrono::steady_clock;
    for (const char* value : values) {
        SCOPED_TRACE(value);
        if (loader) loader->invalidate();
        ad = std::make_shared<RecordingLoaderAd>();
        ad->addUnit("");
        completed = 0;
        makeLoader();
        auto fullLoads = [&] { return std::count(ad->calls.begin(), ad->calls.end(), "event didCompleteFullLoad event=didCompleteFullLoad"); };
        // A block on the main queue that queues itself again until the ad heard its full load.
        Clock::time_point last = Clock::now();
        double longestGap = 0;
        bool probing = true;
        std::function<void()> probe = [&] {
            const Clock::time_point now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
            if (probing) dispatch_async(dispatch_get_main_queue(), probe);
        };
        dispatch_async(dispatch_get_main_queue(), probe);
        loadHTML(std::string("<script>vuderuadapter.callComplete = function () { throw ") + value + "; };</script><p>ad</p>");
        EXPECT_TRUE(runMainUntil([&] { return fullLoads() > 0; }));
        probing = false;
        drainMain();
        EXPECT_EQ(fullLoads(), 1);
        const auto& lines = loader->webView()->consoleLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("script stopped") == 0; }));
        EXPECT_LE(longestGap, UIWebView::kEvaluationBudget + kSlack);
        EXPECT_EQ(eval("6 * 7"), "42");
    }
}

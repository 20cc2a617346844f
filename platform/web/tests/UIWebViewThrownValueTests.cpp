#include "platform/web/tests/WebViewTestSupport.h"

#include <chrono>

// A value a page throws is turned into text for the console once its script has ended, and that
// conversion is the page's own code: a toString that loops, an error whose message or name getter
// loops. Wherever the value is thrown (a page's script, a handler, the app's own call into the
// page, as the ad loader makes it), the main thread is held no longer than an evaluation's budget,
// on the real clock, and the page answers after.
namespace {

struct ThrownValueCase {
    const char* name;
    const char* value;  // an expression
};

const ThrownValueCase kThrownValues[] = {
    {"an object whose toString loops", "{ toString: function () { for (;;) {} } }"},
    {"an error whose message getter loops",
     "(function () { var e = new Error('m'); Object.defineProperty(e, 'message', { get: function () { for (;;) {} } }); return e; })()"},
    {"an error whose name getter loops", "Object.create(Error.prototype, { name: { get: function () { for (;;) {} } } })"},
    {"a conversion that throws a value whose conversion loops",
     "{ toString: function () { throw { toString: function () { for (;;) {} } }; } }"},
    {"a proxy whose every read loops", "new Proxy({}, { get: function () { for (;;) {} } })"},
};

// Real time past the budget that a busy machine, or one with sanitizers, may take to see it.
constexpr double kSlack = 1.0;

class ThrownValueTest : public WebViewTest, public ::testing::WithParamInterface<ThrownValueCase> {
protected:
    bool consoleMentions(const std::string& text) {
        for (const auto& line : view->consoleLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

void PrintTo(const ThrownValueCase& c, std::ostream* out) { *out << c.name; }

TEST_P(ThrownValueTest, EndsWithinTheBudgetWhereverItIsThrown) {
    // A device's limit for each evaluation; what the pages spend is not held against the next.
    view->setEvaluationBudget(UIWebView::kEvaluationBudget);
    const std::string value = GetParam().value;
    struct Place {
        const char* name;
        std::string html;
        // What throws it once the page has loaded, if anything, and waits until it has.
        std::function<void()> then;
    };
    const Place places[] = {
        {"a page's script", "<script>throw " + value + ";</script>", nullptr},
        {"a timer", "<script>setTimeout(function () { throw " + value + "; }, 0);</script>",
         [&] { ASSERT_TRUE(runMainUntil([&] { return consoleMentions("(timer)") || consoleMentions("Uncaught"); })); }},
        {"a load listener", "<script>window.addEventListener('load', function () { throw " + value + "; });</script>", nullptr},
        {"the app's call into the page",
         "<script>window.vuderuadapter = { callComplete: function () { throw " + value + "; } };</script>",
         [&] { EXPECT_EQ(eval("vuderuadapter.callComplete()"), ""); }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const auto before = std::chrono::steady_clock::now();
        loadPage(place.html);
        if (place.then) place.then();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        EXPECT_LE(took, UIWebView::kEvaluationBudget + kSlack);
        EXPECT_EQ(eval("6 * 7"), "42");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ThrownValueTest, ::testing::ValuesIn(kThrownValues), CaseName());

} // namespace

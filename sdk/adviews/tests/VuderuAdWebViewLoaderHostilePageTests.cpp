#include "platform/foundation/NSTimer.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "sdk/adviews/tests/WebViewLoaderFixture.h"

#include <algorithm>
#include <functional>

// Pages an ad or its landing page may be, loaded through the loader on the manual clock, where a
// script's time is the work it did: whatever the page does, the main thread keeps answering, the
// page's heap keeps to what it holds, the ad hears its full load once or its failure, and a window
// the page opens without a touch goes nowhere.
namespace {

struct HostileAdPage {
    const char* name;
    std::string html;
    // The page's console lines it must have written (each once), and log lines said.
    std::vector<std::string> console;
    std::vector<std::string> logged;
    // Full-load events the ad hears (0 for a page refused), and errors it gets.
    int fullLoads = 1;
    std::size_t errors = 0;
    // What is checked once the page has run a while, and how long it runs (clock seconds).
    std::function<void(UIWebView&)> check;
    double runs = 0;
    // The longest the main thread may go unanswered (clock seconds; 0 for one pass's work).
    double longestWait = 0;
    // Whether the page breaks its own scripts (their errors are its own).
    bool breaksItself = false;
};

void PrintTo(const HostileAdPage& c, std::ostream* out) { *out << c.name; }

// A ticker every 100 ms, which asks each time for 10,000 more of what the call makes; the page
// starts with its timers at the bound unless `filled` is false.
std::string tickerAskingFor(const std::string& call, bool filled = true) {
    return "<script>var ticks = 0, refused = -1; setInterval(function () { ticks++;"
           "for (var i = 0; i < 10000; i++) refused = " + call + "; }, 100);" +
           (filled ? "for (var i = 0; i < 1000; i++) setTimeout(function () {}, 1e9);" : "") + "</script>";
}

double number(UIWebView& view, const std::string& script) { return std::stod(view.stringByEvaluatingJavaScriptFromString(script)); }

// After the page has flooded a while, its script heap grows no further for `seconds` more (the most
// it held, which a page that kept what was refused would take to its cap), its ticker counts on,
// and what it asked for past the bound was refused with 0.
std::function<void(UIWebView&)> heapStaysFlat(double seconds, double moreTicks) {
    return [=](UIWebView& view) {
        const double ticksBefore = number(view, "ticks");
        const std::size_t heapBefore = view.peakHeapBytes();
        SteppedClock::advance(seconds);
        EXPECT_GE(number(view, "ticks"), ticksBefore + moreTicks);
        EXPECT_LE(view.peakHeapBytes(), heapBefore + (1u << 20));
        EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("refused"), "0");
    };
}

std::string attributes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i);
    return out;
}

constexpr double kProbeInterval = 0.001;
const char* const kFullLoad = "event didCompleteFullLoad event=didCompleteFullLoad";
// A page whose one evaluation runs to its limit holds the main thread that long, and a check's worth
// more, at most.
constexpr double kOneEvaluation = UIWebView::kEvaluationBudget + 2 * WebScriptDeadline::kInterruptSeconds + kProbeInterval;

// A ticker whose every run is stopped at its evaluation's limit: the budget saw each run's work
// (runs come as often as the page's share pays for one), and the page went on between them.
std::function<void(UIWebView&)> eachRunStopped(double seconds) {
    return [=](UIWebView& view) {
        EXPECT_GE(number(view, "runs"), 2);
        EXPECT_LE(number(view, "runs"), 2 + seconds * WebScriptBudget::kShare / UIWebView::kEvaluationBudget);
        const auto& lines = view.consoleLines();
        EXPECT_GE(std::count(lines.begin(), lines.end(), "script stopped: it ran past its time budget (timer)"), 2);
    };
}

// Runs until every load the page started has ended (on loopback they end at once), and the page
// is at `url`.
std::function<void(UIWebView&)> loadsEndAt(const std::string& url) {
    return [=](UIWebView& view) {
        auto loader = std::dynamic_pointer_cast<VuderuAdWebViewLoader>(view.delegate());
        ASSERT_TRUE(loader);
        EXPECT_TRUE(runMainUntil([&] { return !view.isLoading() && loader->webViewLoading() == 0; }));
        drainMain();
        EXPECT_EQ(view.pageURL(), url);
    };
}

// A page whose load listener goes on to `then`.
std::string loadListenerThat(const std::string& then) {
    return "<html><body><script>window.addEventListener('load', function (e) { " + then + " });</script></body></html>";
}

std::vector<HostileAdPage> hostileAdPages() {
    return {
        {"long timers past the bound", tickerAskingFor("setTimeout(function () {}, 1e9)", false), {}, {"further ones are refused"}, 1, 0,
         heapStaysFlat(3, 20), 3},
        {"animation frames past the bound", tickerAskingFor("requestAnimationFrame(function () {})"), {}, {"further ones are refused"}, 1, 0,
         heapStaysFlat(3, 20), 3},
        {"a doubling zero-delay storm at the bound",
         "<script>var ticks = 0, runs = 0, refused = -1; setInterval(function () { ticks++; }, 100);"
         "for (var i = 0; i < 990; i++) setTimeout(function () {}, 1e9);"
         "function storm() { runs++; var one = setTimeout(storm, 0), two = setTimeout(storm, 0); if (!one || !two) refused = 0; }"
         "storm();</script>",
         {}, {"further ones are refused"}, 1, 0,
         [](UIWebView& view) {
             const double runs = number(view, "runs");
             heapStaysFlat(3, 1)(view);
             EXPECT_GT(number(view, "runs"), runs);
         },
         3},
        {"an element of 1 MB with 100,000 attributes", "<div" + attributes(100000) + ">ad</div>", {},
         {"more attributes than one element may hold (256 attributes); it is refused"}, 0, 1, nullptr},
        {"window.onload assigned", "<script>window.onload = function () { console.log('page onload'); };</script>", {"page onload"}, {}, 1, 0,
         nullptr},
        {"onload assigned twice",
         "<script>window.onload = function () { console.log('first'); }; window.onload = function () { console.log('second'); };</script>",
         {"second"}, {}, 1, 0, nullptr},
        {"onload assigned and cleared", "<script>window.onload = function () {}; window.onload = null;</script>", {}, {}, 1, 0, nullptr},
        {"a load listener", "<script>window.addEventListener('load', function () { console.log('listener'); });</script>", {"listener"}, {},
         1, 0, nullptr},
        {"an onload that stops the event", "<script>window.onload = function (e) { e.stopImmediatePropagation(); console.log('stopped'); };</script>",
         {"stopped"}, {}, 1, 0, nullptr},
        {"a page that tampers with what events are made of",
         "<script>window.addEventListener('load', function (e) { e.stopImmediatePropagation(); });"
         "Object.defineProperty(Event.prototype, '__stops', { get: function () { return { propagation: true, immediate: true }; } });"
         "Object.defineProperty(Event.prototype, 'currentTarget', { set: function () { throw new Error('no'); } });"
         "try { __tandrel.load = function () {}; } catch (e) {}"
         "try { Object.defineProperty(location, 'href', { set: function () {} }); } catch (e) {}"
         "Array.prototype.slice = function () { return []; }; RegExp.prototype.exec = function () { return null; };"
         "window.String = function () { throw new Error('no'); }; Function.prototype.call = function () { throw new Error('no'); };"
         "</script>",
         {}, {}, 1, 0, nullptr, 0, 0, true},
        {"body onload", "<body onload=\"console.log('body onload')\"><p>ad</p></body>", {"body onload"}, {}, 1, 0, nullptr},
        {"no handler", "<p>ad</p>", {}, {}, 1, 0, nullptr},
        {"a page that dispatches load again", "<script>var again = true; window.onload = function () { if (again) { again = false; window.dispatchEvent(new Event('load')); } };</script>", {},
         {}, 1, 0, nullptr},
        {"a backtracking regular expression every 100 ms",
         "<script>var runs = 0; setInterval(function () { runs++; /^(a+)+$/.test('a'.repeat(39) + '!'); }, 100);</script>", {}, {}, 1, 0,
         eachRunStopped(3), 3, kOneEvaluation},
        {"300,000 numbers sorted without a comparator as the page loads",
         "<script>var a = []; for (var i = 0; i < 300000; i++) a.push((i * 7919) % 300007); a.sort(); console.log('sorted');</script>",
         {}, {}, 1, 0,
         [](UIWebView& view) {
             const auto& lines = view.consoleLines();
             EXPECT_EQ(std::count(lines.begin(), lines.end(), "sorted"), 0);
             EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("script stopped: it ran past its time budget", 0) == 0; }),
                       1);
         },
         0, kOneEvaluation},
        {"100,000 numbers sorted without a comparator every 100 ms",
         // Each run makes its own numbers: made once at parse time, a loaded machine's real-time
         // deadline could stop the making before the timer was set.
         "<script>var runs = 0; setInterval(function () { runs++; var a = [];"
         "for (var i = 0; i < 100000; i++) a.push((i * 7919) % 100003); a.sort(); }, 100);</script>",
         {}, {}, 1, 0, eachRunStopped(3), 3, kOneEvaluation},
        {"a load listener that navigates to a server that is not there", loadListenerThat("location.href = 'http://127.0.0.1:9/x';"), {},
         {}, 1, 0, loadsEndAt("http://127.0.0.1:9/x")},
        {"a load listener that stops the event and navigates",
         loadListenerThat("e.stopImmediatePropagation(); location.href = 'http://127.0.0.1:9/x';"), {}, {}, 1, 0,
         loadsEndAt("http://127.0.0.1:9/x")},
        {"a load listener that navigates to about:blank", loadListenerThat("location.href = 'about:blank';"), {}, {}, 1, 0,
         loadsEndAt("about:blank")},
        {"frames that fail after the load",
         loadListenerThat("for (var i = 0; i < 40; i++) { var f = document.createElement('iframe');"
                          "f.src = 'http://127.0.0.1:9/f' + i; document.body.appendChild(f); }"),
         {}, {}, 1, 0, loadsEndAt("about:blank")},
        {"window.open while the page loads", "<script>console.log('opened ' + window.open('http://landing.example/'));</script>",
         {"opened null", "window blocked (no touch): http://landing.example/"}, {"opened a window without the user's touch"}, 1, 0, nullptr},
    };
}

} // namespace

class HostileAdPageTest : public WebViewLoaderTest, public ::testing::WithParamInterface<HostileAdPage> {
protected:
    void SetUp() override {
        WebViewLoaderTest::SetUp();
        WebScriptBudget::allViews().refillCompletely();
    }
    ManualClock clock;
};

TEST_P(HostileAdPageTest, TheMainThreadAnswersAndTheAdHearsItsLoad) {
    const HostileAdPage& c = GetParam();
    ad->addUnit("");
    makeLoader();
    loader->loadHTMLDisablePreRendering(c.html, false);
    ASSERT_TRUE(stepMainUntil([&] { return completed > 0 || !errors.empty(); }));
    // A probe of the main thread from then on: how long, in clock time, it went unanswered at most.
    double lastAnswer = PlatformClock::monotonic(), longestWait = 0;
    auto probe = NSTimer::scheduledTimerWithTimeInterval(kProbeInterval, true, [&](const std::shared_ptr<NSTimer>&) {
        longestWait = std::max(longestWait, PlatformClock::monotonic() - lastAnswer);
        lastAnswer = PlatformClock::monotonic();
    });
    SteppedClock::advance(std::max(c.runs, 2.5));
    if (c.check) c.check(*loader->webView());
    probe->invalidate();
    // The work of one pass: its slice, and the evaluation that went past it.
    EXPECT_LE(longestWait, c.longestWait > 0 ? c.longestWait : kProbeInterval + WebScriptBudget::kPassSlice + 2 * WebScriptDeadline::kInterruptSeconds);

    EXPECT_EQ(std::count(ad->calls.begin(), ad->calls.end(), kFullLoad), c.fullLoads);
    EXPECT_EQ(errors.size(), c.errors);
    // The ad's load ended once: loaded or failed, never both.
    EXPECT_EQ(completed + int(errors.size()), 1);
    EXPECT_TRUE(external.empty());
    const auto& lines = loader->webView()->consoleLines();
    for (const auto& line : c.console) EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    if (!c.breaksItself) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Uncaught", 0) == 0; }), 0);
    }
    for (const auto& line : c.logged) EXPECT_EQ(log_->count(line), 1u) << line;
}

INSTANTIATE_TEST_SUITE_P(Pages, HostileAdPageTest, ::testing::ValuesIn(hostileAdPages()), CaseName());

// A window the page opens on the user's touch goes through the ad's way out, as a link does.
TEST_F(WebViewLoaderTest, AWindowOpenedOnATouchGoesOutThroughTheAd) {
    ad->addUnit("");
    makeLoader();
    loadHTML("<p>ad</p><script>document.body.addEventListener('click', function () { window.open('http://landing.example/'); });</script>");
    ASSERT_TRUE(runMainUntil([&] { return std::count(ad->calls.begin(), ad->calls.end(), kFullLoad) == 1; }));
    ad->rendered = true;
    loader->webView()->clickAt(CGPointMake(5, 5));
    drainMain();
    EXPECT_EQ(external, (std::vector<std::string>{"http://landing.example/"}));
    EXPECT_TRUE(errors.empty());
}

// A click-through is the user's: once the ad has rendered, what the page does on its own (a timer's
// location change, a script's click on a link, a bridge call that opens or expands) opens nothing
// and reports no click, and the ad stays; the same done on the driver's touch is one click.
namespace {

struct ClickThroughCase {
    const char* name;
    // What the page does: from a timer it sets itself, or in its handler of the driver's tap.
    const char* act;
    bool tapped;
    int clicks;
};

void PrintTo(const ClickThroughCase& c, std::ostream* out) { *out << c.name; }

const ClickThroughCase kClickThroughs[] = {
    {"a location change from a timer", "location.href = 'http://landing.example/';", false, 0},
    {"a script's click on a link from a timer", "document.getElementById('l').click();", false, 0},
    {"a bridge open from a timer", "vuderuadapter.executeCall('open', 'url', 'http://landing.example/');", false, 0},
    {"a bridge expand with a url from a timer", "vuderuadapter.executeCall('expand', 'url', 'http://landing.example/');", false, 0},
    {"a bridge open named past its event from a timer", "vuderuadapter.executeCall('open?x', 'url', 'http://landing.example/');", false, 0},
    {"a bridge click from a timer", "vuderuadapter.executeCall('clicked');", false, 0},
    {"a custom event bound to an opening action from a timer", "vuderuadapter.executeCall('adTapped');", false, 0},
    {"a bridge OPEN from a timer", "vuderuadapter.executeCall('OPEN', 'url', 'http://landing.example/');", false, 0},
    {"a bridge open with a trailing escaped space from a timer", "vuderuadapter.executeCall('open%20', 'url', 'http://landing.example/');",
     false, 0},
    {"a bridge event named twice from a timer", "vuderuadapter.executeCall('adTapped&event=open');", false, 0},
    {"a location change on the tap", "location.href = 'http://landing.example/';", true, 1},
    {"a script's click on a link on the tap", "document.getElementById('l').click();", true, 1},
    {"a bridge open on the tap", "vuderuadapter.executeCall('open', 'url', 'http://landing.example/');", true, 1},
    {"a bridge expand with a url on the tap", "vuderuadapter.executeCall('expand', 'url', 'http://landing.example/');", true, 1},
    {"a custom event bound to an opening action on the tap", "vuderuadapter.executeCall('adTapped');", true, 1},
};

} // namespace

class ClickThroughTest : public WebViewLoaderTest, public ::testing::WithParamInterface<ClickThroughCase> {
protected:
    ManualClock clock;
};

TEST_P(ClickThroughTest, FollowsOnlyTheUsersTouch) {
    const ClickThroughCase& c = GetParam();
    ad->addUnit("");
    makeLoader();
    loader->loadHTMLDisablePreRendering(std::string("<p>ad</p><a id='l' href='http://landing.example/'>go</a><script>function act() { ") + c.act +
                                            " } document.body.addEventListener('click', act);</script>",
                                        false);
    ASSERT_TRUE(stepMainUntil([&] { return std::count(ad->calls.begin(), ad->calls.end(), kFullLoad) == 1; }));
    ad->rendered = true;
    ad->calls.clear();
    const std::string page = loader->webView()->pageURL();
    if (c.tapped) {
        loader->webView()->clickAt(CGPointMake(5, 5));
        drainMain();
    } else {
        eval("setTimeout(act, 10)");
        clock.advance(1);
    }
    // A page event the ad hears on the touch may open what its frame binds to it; one it hears
    // without the touch opens nothing, whatever its name (the ad's actions refuse it).
    EXPECT_EQ(static_cast<int>(external.size() + ad->eventsOnTouch.size()), c.clicks);
    // The ad stays: the page is still there, and no call is left unanswered.
    EXPECT_EQ(loader->webView()->pageURL(), page);
    EXPECT_EQ(eval("vuderuadapter.vuderuCallQueue.length"), "0");
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, ClickThroughTest, ::testing::ValuesIn(kClickThroughs), CaseName());

// A line in the page's head that replaces or extends what a dispatch could read through (the
// built-ins' prototypes, the globals, a field a descriptor would inherit), a load the page
// dispatches itself, or a full load it claims: the ad still hears its full load once, when the
// page's own image has come, after the page's own load listener heard the web view's load.
namespace {

struct HostileHeadLine {
    const char* name;
    std::string line;
};

void PrintTo(const HostileHeadLine& c, std::ostream* out) { *out << c.name; }

std::string throwingMember(const std::string& member) { return member + " = function () { throw new Error('" + member + "'); };"; }

// An accessor on every object for a descriptor's field: its getter throws, and so does its setter
// unless `quietSetter`, which swallows the put (a descriptor filled by puts then lacks the field,
// and a read of it meets the getter).
std::string descriptorFieldOnEveryObject(const std::string& field, bool quietSetter) {
    return "Object.defineProperty(Object.prototype, '" + field + "', { get: function () { throw new Error('get " + field +
           "'); }, set: function () { " + (quietSetter ? "" : "throw new Error('set " + field + "'); ") +
           "}, configurable: true });";
}

std::vector<HostileHeadLine> hostileHeadLines() {
    return {
        {"Array indexOf throws", throwingMember("Array.prototype.indexOf")},
        {"Array push throws", throwingMember("Array.prototype.push")},
        {"Array splice throws", throwingMember("Array.prototype.splice")},
        {"Array forEach throws", throwingMember("Array.prototype.forEach")},
        {"Array slice throws", throwingMember("Array.prototype.slice")},
        {"an accessor on the arrays' first index",
         "Object.defineProperty(Array.prototype, '0', { get: function () { throw new Error('get'); },"
         " set: function () { throw new Error('set'); }, configurable: true });"},
        {"get and set on every object", "Object.prototype.get = function () {}; Object.prototype.set = function () {};"},
        {"accessors on every object for what the machinery keeps",
         "['load', 'onload', 'window', 'listeners', 'handlers', 'slot', 'removed', 'type', 'trusted', '__listeners', '__stops'].forEach("
         "function (name) { Object.defineProperty(Object.prototype, name, { get: function () { throw new Error(name); }, set: function () {} }); });"},
        {"a descriptor's value read through every object", descriptorFieldOnEveryObject("value", true)},
        {"a descriptor's writable put through every object", descriptorFieldOnEveryObject("writable", false)},
        {"a descriptor's enumerable put through every object", descriptorFieldOnEveryObject("enumerable", false)},
        {"a descriptor's configurable put through every object", descriptorFieldOnEveryObject("configurable", false)},
        {"call and apply replaced", throwingMember("Function.prototype.call") + throwingMember("Function.prototype.apply")},
        {"the Object functions replaced",
         throwingMember("Object.defineProperty") + throwingMember("Object.create") + throwingMember("Object.setPrototypeOf") +
             throwingMember("Object.getOwnPropertyDescriptor")},
        {"String and its substring replaced", throwingMember("String.prototype.substring") + throwingMember("window.String")},
        {"the page's own load at parse time", "window.dispatchEvent(new Event('load'));"},
        {"the full load claimed at parse time", "location.href = 'vuderu://vuderucall?event=didCompleteFullLoad';"},
        {"the full load claimed through the bridge",
         "vuderuFullLoadListening = false; oldOnLoad = function () {};"
         "vuderuadapter.executeCall('didCompleteFullLoad'); vuderuadapter.executeNativeCall('vuderu://vuderucall?event=didCompleteFullLoad');"},
        {"a load the page claims is trusted",
         "Object.defineProperty(Event.prototype, 'isTrusted', { get: function () { return true; } });"
         "var fake = new Event('load'); try { Object.defineProperty(fake, 'isTrusted', { value: true }); } catch (e) {}"
         "window.dispatchEvent(fake);"},
        {"Event's members replaced",
         throwingMember("Event.prototype.preventDefault") + throwingMember("Event.prototype.stopPropagation") +
             "Object.defineProperty(Event.prototype, 'type', { get: function () { return 'click'; } }); window.Event = function () {};"},
    };
}

} // namespace

class HostileHeadLineTest : public WebViewLoaderTest, public ::testing::WithParamInterface<HostileHeadLine> {
protected:
    void SetUp() override {
        WebViewLoaderTest::SetUp();
        WebScriptBudget::allViews().refillCompletely();
        server_.route("/pixel.gif", [gate = gate_](LoopbackExchange& exchange) {
            if (!gate->wait()) return;
            LoopbackHTTPServer::fixed(200, {{"Content-Type", "image/gif"}}, onePixelGif())(exchange);
        });
    }
    void TearDown() override {
        gate_->cancel();
        server_.stop();
        WebViewLoaderTest::TearDown();
    }
    std::shared_ptr<LoopbackGate> gate_ = std::make_shared<LoopbackGate>();
    LoopbackHTTPServer server_;
};

TEST_P(HostileHeadLineTest, TheAdHearsOneFullLoadOnceTheImageHasCome) {
    ad->addUnit("");
    makeLoader();
    loader->loadHTMLDisablePreRendering(
        "<html><head><script>var trustedLoads = 0;"
        "window.addEventListener('load', function (event) { if (event.isTrusted) trustedLoads++; });</script>"
        "<script>" + GetParam().line + "</script></head><body><p>ad</p><img src='" + server_.url("/pixel.gif") + "'></body></html>",
        false);
    auto fullLoads = [&] { return std::count(ad->calls.begin(), ad->calls.end(), kFullLoad); };
    // The image is asked for and held: the page has not loaded.
    ASSERT_TRUE(runMainUntil([&] { return gate_->waiting() > 0; }));
    drainMain();
    EXPECT_EQ(fullLoads(), 0);
    gate_->release();
    ASSERT_TRUE(runMainUntil([&] { return fullLoads() > 0; }));
    drainMain();
    EXPECT_EQ(fullLoads(), 1);
    EXPECT_EQ(eval("trustedLoads"), "1");
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(HeadLines, HostileHeadLineTest, ::testing::ValuesIn(hostileHeadLines()), CaseName());

// The web view's way into a page (its touches, timers, loads and resource events) and the
// machinery behind it are out of the page's reach: no global or prototype leads to them, the old
// names call nothing, and a window opens only on the driver's touch.

#include "platform/web/tests/WebViewTestSupport.h"

#include "platform/web/WebPage.h"

#include <duktape.h>

#include <algorithm>
#include <set>

namespace {

// A host that keeps nothing: the walk needs only the page's heap.
class QuietPageHost : public WebPageHost {
public:
    std::vector<std::string> lines;
    void pageConsoleLine(const std::string& line) override { lines.push_back(line); }
    void pageNavigation(const std::string&, long, long) override {}
    long pageTimerStart(double, bool) override { return ++timers; }
    void pageTimerStop(long) override {}
    void pageImageRequested(long, const std::string&, const std::string&) override {}
    void pageWindowBlocked(const std::string&) override {}
    void pageMarkupRefused() override {}
    void pageScriptAdded(long) override {}
    void pageViewport(double& width, double& height, double& scale) override {
        width = 320;
        height = 480;
        scale = 2;
    }
    void pageScriptWillRun() override {}
    void pageScriptDidRun() override {}
    long timers = 0;
};

// Every object and function the engine keeps in its stash, and those they hold (the natives'
// functions among them): what only the host may reach.
std::set<void*> stashed(duk_context* c) {
    std::set<void*> out;
    duk_push_global_stash(c);
    duk_enum(c, -1, DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_INCLUDE_NONENUMERABLE);
    while (duk_next(c, -1, 1)) {
        if (duk_is_object(c, -1)) out.insert(duk_get_heapptr(c, -1));
        // The natives' table: its functions (a function's own members are the engine's).
        if (duk_is_object(c, -1) && !duk_is_function(c, -1)) {
            duk_enum(c, -1, DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_INCLUDE_NONENUMERABLE);
            while (duk_next(c, -1, 1)) {
                if (duk_is_object(c, -1)) out.insert(duk_get_heapptr(c, -1));
                duk_pop_2(c);
            }
            duk_pop(c);
        }
        duk_pop_2(c);
    }
    duk_pop_2(c);
    return out;
}

// Walks from the global object, the document and an element and an event of the page: every
// property, own and inherited, enumerable or not, named or a symbol, its value and its accessor's
// functions, and every prototype. Leaves what it reached in the global `reached` and the names it
// met in `names`, once it is done.
const char* const kWalk = R"JS(
(function () {
    var reached = [], names = {};
    var global = Function('return this')();
    var queue = [global, document, document.createElement('a'), new Event('x')];
    function see(value) {
        if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
        if (reached.indexOf(value) >= 0) return;
        reached.push(value);
        queue.push(value);
    }
    while (queue.length) {
        var object = queue.shift();
        see(Object.getPrototypeOf(object));
        var keys = Object.getOwnPropertyNames(object).concat(Object.getOwnPropertySymbols(object));
        for (var i = 0; i < keys.length; i++) {
            if (typeof keys[i] === 'string') names[keys[i]] = true;
            var d = Object.getOwnPropertyDescriptor(object, keys[i]);
            if (!d) continue;
            see(d.value);
            see(d.get);
            see(d.set);
        }
    }
    Object.defineProperty(global, 'reached', { value: reached });
    Object.defineProperty(global, 'names', { value: Object.keys(names).join(' ') });
    return reached.length;
})()
)JS";

} // namespace

class WebPageWayInTest : public DeviceTest {};

TEST_F(WebPageWayInTest, NoGlobalOrPrototypeLeadsToTheHostsWayInAndTheOldNamesCallNothing) {
    QuietPageHost host;
    WebPage page(host, "http://ads.example/page.html", 64u << 20, "agent");
    duk_context* c = page.engine().context();
    const std::set<void*> hidden = stashed(c);
    // The way in and the natives are there for the host.
    ASSERT_GE(hidden.size(), 3u);

    auto walked = page.evaluate(kWalk, "walk", 60);
    ASSERT_FALSE(walked.threw) << walked.error;
    EXPECT_GT(std::stoi(walked.value), 100) << "the walk reached the page's globals";
    duk_get_global_string(c, "reached");
    const auto count = duk_get_length(c, -1);
    std::size_t found = 0;
    for (duk_uarridx_t i = 0; i < count; ++i) {
        duk_get_prop_index(c, -1, i);
        found += hidden.count(duk_get_heapptr(c, -1));
        duk_pop(c);
    }
    duk_pop(c);
    EXPECT_EQ(found, 0u);
    const std::string names = page.evaluate("names", "names", 60).value;
    for (const char* machinery : {"__tandrel", "__native", "__listeners", "__handlers", "__stops", "__compiled"})
        EXPECT_EQ((" " + names + " ").find(std::string(" ") + machinery + " "), std::string::npos) << machinery;

    // The old way in by name: each call throws, and nothing of what it named happens.
    page.evaluate("var heard = []; window.addEventListener('load', function () { heard.push('load'); });"
                  "setTimeout(function () { heard.push('timer'); }, 1e6);",
                  "page", 60);
    for (const char* call : {"__tandrel.tap(0)", "__tandrel.click(0)", "__tandrel.load()", "__tandrel.timer(1)",
                             "__tandrel.resource(0, 'load')", "__tandrel.contentLoaded()"}) {
        auto outcome = page.evaluate(call, "old name", 60);
        EXPECT_TRUE(outcome.threw) << call;
    }
    EXPECT_EQ(page.evaluate("heard.join(' ')", "heard", 60).value, "");
    // The natives' hand-over of the way in was the prelude's, once: a page that finds a way to
    // the natives cannot replace it (nothing here does).
    page.fireTimer(1, 60);
    page.fireLoad(60);
    EXPECT_EQ(page.evaluate("heard.join(' ')", "heard", 60).value, "timer load");
}

// The platform's own functions a page calls look nothing up through what the page replaced or
// extended: they do what they did before it.
TEST_F(WebPageWayInTest, ThePlatformsPageFunctionsKeepToWhatTheyTookFirst) {
    QuietPageHost host;
    WebPage page(host, "http://ads.example/page.html", 64u << 20, "agent");
    const char* const kReplaced =
        "var no = function () { throw new Error('replaced'); };"
        "['map', 'join', 'slice', 'push', 'indexOf', 'filter', 'concat'].forEach(function (name) { Array.prototype[name] = no; });"
        "Object.defineProperty(Array.prototype, '0', { get: no, set: no, configurable: true });"
        "['toLowerCase', 'toUpperCase', 'replace', 'split', 'indexOf', 'substring'].forEach(function (name) { String.prototype[name] = no; });"
        "RegExp.prototype.exec = no; Function.prototype.call = Function.prototype.apply = no;"
        "window.String = window.eval = window.parseFloat = no;"
        // What the page makes before it replaces the members the platform's other functions could call.
        "var box = document.createElement('div'), span = document.createElement('SPAN'), bold = document.createElement('b');"
        "document.body.appendChild(box);"
        "Object.getPrototypeOf(document).createElement = no; Object.getPrototypeOf(box).setAttribute = no;"
        "Object.getPrototypeOf(Object.getPrototypeOf(box)).insertBefore = no;"
        "Object.getPrototypeOf(Object.getPrototypeOf(box)).removeChild = no;";
    auto setUp = page.evaluate(kReplaced, "page", 60);
    ASSERT_FALSE(setUp.threw) << setUp.error;
    struct Call {
        const char* script;
        const char* line;  // the console line it writes
    };
    const Call calls[] = {
        {"console.log('a', 1, null, undefined)", "a 1 null undefined"},
        {"console.error({ toString: function () { return 'thing'; } })", "thing"},
        {"alert(2)", "alert: 2"},
        {"var image = new Image(4, 5); box.appendChild(span);"
         "console.log(span.tagName + ' ' + image.getAttribute('WIDTH') + ' ' + image.hasAttribute('Height'))",
         "SPAN 4 true"},
        {"console.log(box.childNodes.length + ' ' + (box.children[0] === span) + ' ' + (span.parentNode === box))", "1 true true"},
        {"box.replaceChild(bold, span); console.log(box.firstChild.tagName + ' ' + (bold.nextSibling === null) + ' ' + (span.parentNode === null))",
         "B true true"},
        {"document.write('<i id=w>', 'written', '</i>'); console.log(document.getElementById('w').textContent)", "written"},
        {"location.hash = '#top'; console.log(location.hash + ' ' + location.protocol + ' ' + location.host)", "#top http: ads.example"},
        {"box.style.width = '20px'; box.style.display = 'none'; box.style.width = '30px';"
         "console.log(box.getAttribute('style') + ' | ' + box.style.display + ' ' + box.offsetWidth)",
         "display: none; width: 30px | none 30"},
        {"box.classList.add('a', 'b'); box.classList.remove('a'); box.classList.toggle('c');"
         "console.log(box.className + ' ' + box.classList.contains('c') + ' ' + document.getElementsByClassName(' c  b ').length)",
         "b c true 1"},
        {"box.innerHTML = '<i class=\"x y\" lang=en-GB></i><u></u><s></s>';"
         "console.log(document.querySelectorAll('div > i.y[lang|=en] + u ~ s, i[class~=x]').length + ' ' + box.querySelector('u + s').tagName)",
         "2 S"},
        {"console.log(btoa('ad\u00ff') + ' ' + atob(btoa('ad\u00ff')).length + ' ' + atob('YWQ='))", "YWT/ 3 ad"},
    };
    for (const Call& call : calls) {
        host.lines.clear();
        auto outcome = page.evaluate(call.script, "call", 60);
        EXPECT_FALSE(outcome.threw) << call.script << ": " << outcome.error;
        EXPECT_EQ(host.lines, (std::vector<std::string>{call.line})) << call.script;
    }
}

// A window opens only where the driver touched the page: within a moment of the touch, once; and
// a link goes as a link clicked only on the driver's tap (a script's click follows it as the
// script's own navigation, one to another window is a window the touch must let open). The view
// tells the delegate which navigations follow the touch: those started while the tap is
// dispatched or within the same moment, whatever started them (a link, a window, a location
// change, a frame).
struct WindowOpenCase {
    const char* name;
    std::string html;
    // Whether the driver taps the page once it has loaded.
    bool tap;
    // Seconds of the clock that pass before the page's timers run.
    double later;
    // The windows that open or links followed as a link clicked, of those asked for.
    int opened;
    // The navigations to the landing page that go as a script's (type Other).
    int followed = 0;
    // Of all the navigations to the landing page, those the view says follow the driver's touch.
    int touching = 0;
    // Whether the page asks at all (a click the page dispatches itself activates no link).
    bool asks = true;
};

void PrintTo(const WindowOpenCase& c, std::ostream* out) { *out << c.name; }

const char* const kOpen = "window.open('http://landing.example/')";
const char* const kGo = "location.href = 'http://landing.example/'";
const char* const kFrame = "var f = document.createElement('iframe'); f.src = 'http://landing.example/'; document.body.appendChild(f);";

std::vector<WindowOpenCase> windowOpenCases() {
    const std::string opensOnClick = std::string("<div id='d'>ad</div><script>document.getElementById('d').addEventListener('click', function () { ") +
                                     kOpen + "; });";
    // What the driver taps (the page's top left) is the body, or in it.
    const std::string opensOnTap = "<p>ad</p><script>document.body.addEventListener('click', function () { ";
    const std::string link = "<a id='l' href='http://landing.example/'>go</a><script>";
    const std::string tappedLink = "<a href='http://landing.example/' style='position: absolute; left: 0; top: 0; width: 50px; height: 50px'";
    return {
        {"as the page loads", std::string("<script>") + kOpen + ";</script>", false, 0, 0},
        {"from a timer", std::string("<script>setTimeout(function () { ") + kOpen + "; }, 10);</script>", false, 1, 0},
        {"after calling the old way in by name",
         std::string("<div id='d'>ad</div><script>setTimeout(function () { var d = document.getElementById('d');"
                     "try { __tandrel.tap(d.__id); } catch (e) {} try { __tandrel.click(d.__id); } catch (e) {} ") +
             kOpen + "; }, 10);</script>",
         false, 1, 0},
        {"from a click the page dispatches", opensOnClick + "document.getElementById('d').dispatchEvent(new Event('click'));</script>", false, 0, 0},
        {"from a click a script asks for", opensOnClick + "document.getElementById('d').click();</script>", false, 0, 0},
        {"from a touch the page dispatches",
         std::string("<div id='d'>ad</div><script>var d = document.getElementById('d'); d.addEventListener('touchstart', function () { ") + kOpen +
             "; }); d.dispatchEvent(new Event('touchstart'));</script>",
         false, 0, 0},
        {"on the driver's touch", opensOnTap + kOpen + "; });</script>", true, 0, 1, 0, 1},
        {"twice on one touch", opensOnTap + kOpen + "; " + kOpen + "; });</script>", true, 0, 1, 0, 1},
        {"from a timer a touch set a moment ago", opensOnTap + "setTimeout(function () { " + kOpen + "; }, 100); });</script>", true, 0.2, 1, 0,
         1},
        {"from a timer a touch set seconds ago", opensOnTap + "setTimeout(function () { " + kOpen + "; }, 2000); });</script>", true, 3, 0},
        {"a link a script clicks", link + "document.getElementById('l').click();</script>", false, 0, 0, 1},
        {"a link a script clicks from a timer", link + "setTimeout(function () { document.getElementById('l').click(); }, 10);</script>",
         false, 1, 0, 1},
        {"a link to another window a script clicks",
         link + "var l = document.getElementById('l'); l.target = '_blank'; l.click();</script>", false, 0, 0},
        {"a click the page dispatches on a link",
         link + "var e = document.createEvent('Event'); e.initEvent('click', true, true); document.getElementById('l').dispatchEvent(e);</script>",
         false, 0, 0, 0, 0, false},
        {"a link a script clicks on the driver's touch",
         "<p>ad</p>" + link + "document.body.addEventListener('click', function () { document.getElementById('l').click(); });</script>", true,
         0, 0, 1, 1},
        {"a link the driver taps", tappedLink + ">go</a>", true, 0, 1, 0, 1},
        {"a link to another window the driver taps", tappedLink + " target='_BLANK'>go</a>", true, 0, 1, 0, 1},
        {"a location change from a timer", std::string("<script>setTimeout(function () { ") + kGo + "; }, 10);</script>", false, 1, 0, 1},
        {"a location change on the driver's touch", opensOnTap + kGo + "; });</script>", true, 0, 0, 1, 1},
        {"a location change from a timer a touch set a moment ago", opensOnTap + "setTimeout(function () { " + kGo + "; }, 100); });</script>",
         true, 0.2, 0, 1, 1},
        {"a location change from a timer a touch set seconds ago", opensOnTap + "setTimeout(function () { " + kGo + "; }, 2000); });</script>",
         true, 3, 0, 1, 0},
        // A frame's navigation, as the ad bridge calls the native side.
        {"a frame added from a timer", std::string("<script>setTimeout(function () { ") + kFrame + " }, 10);</script>", false, 1, 0, 1},
        {"a frame added on the driver's touch", opensOnTap + kFrame + " });</script>", true, 0, 0, 1, 1},
    };
}

class WindowOpenTest : public WebViewTest, public ::testing::WithParamInterface<WindowOpenCase> {
protected:
    ManualClock clock;
};

TEST_P(WindowOpenTest, OpensOnlyOnTheDriversTouch) {
    const WindowOpenCase& c = GetParam();
    // The landing page is asked for and refused: the page stays.
    int touching = 0;
    delegate->onPolicy = [&touching](UIWebView& asked, const NSURLRequestPtr& request, UIWebViewNavigationType) {
        const bool landing = request->URL()->absoluteString() == "http://landing.example/";
        if (landing && asked.navigationFollowsTouch()) ++touching;
        return !landing;
    };
    loadPage(c.html);
    if (c.tap) view->clickAt(CGPointMake(5, 5));
    drainMain();
    if (c.later > 0) SteppedClock::advance(c.later);
    drainMain();
    delegate->flush(*view);
    const auto opened = std::count(delegate->events.begin(), delegate->events.end(), "policy http://landing.example/ 0");
    const auto blocked = std::count(delegate->events.begin(), delegate->events.end(), "console window blocked (no touch): http://landing.example/");
    const auto followed = std::count(delegate->events.begin(), delegate->events.end(), "policy http://landing.example/ 5");
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(followed, c.followed);
    EXPECT_EQ(touching, c.touching);
    EXPECT_EQ(blocked + opened + followed >= 1, c.asks) << "the page asked";
}

INSTANTIATE_TEST_SUITE_P(Pages, WindowOpenTest, ::testing::ValuesIn(windowOpenCases()), CaseName());

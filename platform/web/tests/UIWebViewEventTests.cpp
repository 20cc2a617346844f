/*
 * Checks that a page's inline event handlers and listeners run as a browser runs them. Each
 * EventCase is loaded, navigation refusal is then switched on and the delegate's record cleared,
 * the named element is tapped if one is given, and the main loop is drained. The console lines,
 * the navigations the delegate was asked about and the page's URL are then compared with the case.
 * Two further tests cover a handler property and an attribute sharing one slot, and "#" links on a
 * page loaded without a base URL.
 */
#include "platform/web/tests/WebViewTestSupport.h"

#include <algorithm>

namespace {

// One row of the table. Only url has a default, so a case whose page never moves within itself
// gives five values and leaves url out.
struct EventCase {
    // Printed by PrintTo as the case's label when a parameterized test fails.
    const char* name;
    // The whole page markup, handed to loadPage as it stands.
    std::string html;
    // What the driver taps once the page has loaded; empty for nothing.
    std::string tap;
    // The console lines the page writes during its load and the tap.
    std::vector<std::string> console;
    // The navigation the web view is asked for, if any (it is refused).
    std::string asked;
    // The page's URL afterwards, when it moves inside the document.
    std::string url = "http://ads.example/page.html";
};

// gtest finds this overload by argument lookup and prints a failing parameter by its name instead
// of dumping its bytes.
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

// In the load-order cases a handler slot keeps the place where it was first filled. For example, A
// is added first, then window.onload takes the next place with B, then C is added, and
// document.body.onload writes the same slot as window.onload. D therefore replaces B in B's place,
// and the console shows A, D, C.
const EventCase kEventCases[] = {
    {"an onclick attribute runs with this and event",
     "<div id='d' onclick=\"console.log(this.id + ' ' + event.type + ' ' + (event.target === this))\">x</div>", "d", {"d click true"}, ""},
    {"attribute handlers see the element's names first, then the document's",
     "<button id='b' onclick=\"console.log(id + ' ' + tagName + ' ' + typeof getElementById)\">b</button>", "b",
     {"b BUTTON function"}, ""},
    {"a tap is touches, then mouse events, then the click",
     "<div id='d' ontouchstart=\"console.log('touchstart')\" ontouchend=\"console.log('touchend')\" "
     "onmousedown=\"console.log('mousedown')\" onmouseup=\"console.log('mouseup')\" onclick=\"console.log('click')\">x</div>",
     "d", {"touchstart", "touchend", "mousedown", "mouseup", "click"}, ""},
    {"a prevented touch is not clicked",
     "<div id='d' ontouchend='event.preventDefault()' onclick=\"console.log('click')\">x</div>", "d", {}, ""},
    {"clicks bubble to the body's attribute, unless stopped",
     "<body onclick=\"console.log('body saw ' + event.target.id)\"><div id='d'>x</div>"
     "<div id='s' onclick='event.stopPropagation()'>y</div></body>",
     "d", {"body saw d"}, ""},
    {"a link follows without a handler", "<a href='/next'>Next</a>", "Next", {}, "http://ads.example/next 0"},
    {"return false stops a link", "<a href='/next' onclick='return false'>Next</a>", "Next", {}, ""},
    {"preventDefault in a listener stops a link",
     "<a id='l' href='/next'>Next</a><script>document.getElementById('l').addEventListener('click', "
     "function (e) { e.preventDefault(); });</script>",
     "l", {}, ""},
    {"a listener's false does not stop a link",
     "<a id='l' href='/next'>Next</a><script>document.getElementById('l').addEventListener('click', "
     "function () { return false; });</script>",
     "l", {}, "http://ads.example/next 0"},
    {"href=# stays on the page", "<a href='#'>Top</a><p>kept</p>", "Top", {}, "", "http://ads.example/page.html#"},
    {"a link to a place in the page changes the hash",
     "<body onhashchange=\"console.log('hash ' + location.hash)\"><a href='#more'>More</a></body>", "More",
     {"hash #more"}, "", "http://ads.example/page.html#more"},
    {"a javascript: link runs in the page", "<a href=\"javascript:console.log('js%20link')\">Go</a>", "Go", {"js link"}, ""},
    {"the body's onload is the window's",
     "<body onload=\"console.log('body ' + (this === window) + ' ' + event.type)\"><p>x</p></body>", "", {"body true load"}, ""},
    {"load handlers run in the order they were first given",
     "<script>window.addEventListener('load', function () { console.log('A'); });"
     "window.onload = function () { console.log('B'); };"
     "window.addEventListener('load', function () { console.log('C'); });"
     "document.body.onload = function () { console.log('D'); };</script>",
     "", {"A", "D", "C"}, ""},
    {"a load listener an earlier one removes does not run",
     "<script>function later() { console.log('removed, yet ran'); }"
     "window.addEventListener('load', function () { console.log('first'); window.removeEventListener('load', later); });"
     "window.addEventListener('load', later);</script>",
     "", {"first"}, ""},
    {"a handler set to null leaves its place, and set again goes last",
     "<script>window.onload = function () { console.log('gone'); };"
     "window.addEventListener('load', function () { console.log('listener'); });"
     "window.onload = null; console.log(String(window.onload));"
     "window.onload = function () { console.log('last'); };</script>",
     "", {"null", "listener", "last"}, ""},
    {"the body's attribute holds the place the markup gave it",
     "<body onload=\"console.log('attribute')\"><script>"
     "window.addEventListener('load', function () { console.log('listener'); });"
     "window.onload = function () { console.log('property'); };</script></body>",
     "", {"property", "listener"}, ""},
    {"the body's onload takes its place when the body's tag is parsed, after the head's listeners",
     "<html><head><script>window.addEventListener('load', function () { console.log('A'); });</script></head>"
     "<body onload=\"console.log('BODYATTR')\"><p>x</p><script>"
     "window.addEventListener('load', function () { console.log('B'); });</script></body></html>",
     "", {"A", "BODYATTR", "B"}, ""},
    {"a handler given for the body's onload later keeps the attribute's place",
     "<html><head><script>window.addEventListener('load', function () { console.log('A'); });</script></head>"
     "<body onload=\"console.log('BODYATTR')\"><script>window.addEventListener('load', function () { console.log('B'); });"
     "document.body.onload = function () { console.log('REPL'); };</script></body></html>",
     "", {"A", "REPL", "B"}, ""},
    {"the head reads no body onload before the body's tag, and a handler it sets is replaced in its place",
     "<html><head><script>console.log(String(window.onload));"
     "window.onload = function () { console.log('head'); };"
     "window.addEventListener('load', function () { console.log('A'); });</script></head>"
     "<body onload=\"console.log('BODYATTR')\"><script>window.addEventListener('load', function () { console.log('B'); });"
     "</script></body></html>",
     "", {"null", "BODYATTR", "A", "B"}, ""},
    {"a body without scripts places its onload once the page's scripts have run",
     "<html><head><script>window.addEventListener('load', function () { console.log('A'); });"
     "document.addEventListener('DOMContentLoaded', function () {"
     " window.addEventListener('load', function () { console.log('C'); }); });</script></head>"
     "<body onload=\"console.log('BODYATTR')\"><p>x</p></body></html>",
     "", {"A", "BODYATTR", "C"}, ""},
    {"an element's attribute comes before its listeners",
     "<div id='d' onclick=\"console.log('attribute')\">x</div><script>var d = document.getElementById('d');"
     "d.addEventListener('click', function () { console.log('listener'); });</script>",
     "d", {"attribute", "listener"}, ""},
    {"a listener that stops at once keeps the later ones from running",
     "<script>window.addEventListener('load', function (e) { console.log('first'); e.stopImmediatePropagation(); });"
     "window.onload = function () { console.log('never'); };</script>",
     "", {"first"}, ""},
    {"a broken attribute is reported and the others run",
     "<div id='d' onclick='if (' onmousedown=\"console.log('mousedown')\">x</div>", "d",
     {"mousedown", "Uncaught SyntaxError: parse error (line 2, end of input)"}, ""},
};

} // namespace

// Combines the web view fixture with the case table, so that GetParam yields one EventCase per
// instantiated test.
class InlineEventTest : public WebViewTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(InlineEventTest, RunsAsBrowsersRunThem) {
    const EventCase& c = GetParam();
    // The page loads while navigations are still allowed. Refusal starts only afterwards, so only
    // what the tap asks for is refused.
    loadPage(c.html);
    delegate->allow = false;
    // Clearing here means asked reflects only the tap and what followed it. Console lines from the
    // load stay and are compared in full.
    delegate->events.clear();
    // An empty tap marks a case that checks only what ran during the load.
    if (!c.tap.empty()) {
        UIScreenReply reply;
        // clickNamed returns false when nothing by that name can be tapped, and reply.error then
        // says why.
        ASSERT_TRUE(view->clickNamed(c.tap, reply)) << reply.error;
        // Lets the handlers and the policy request queued by the tap run before anything is
        // checked.
        drainMain();
    }
    std::vector<std::string> asked;
    for (const auto& e : delegate->events)
        if (e.rfind("policy ", 0) == 0) asked.push_back(e.substr(7));
    EXPECT_EQ(view->consoleLines(), c.console);
    // A case expects at most one navigation, and an empty asked means the delegate must not have
    // been asked at all.
    EXPECT_EQ(asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
    // Shows whether a "#" link moved the page within itself without a navigation.
    EXPECT_EQ(view->pageURL(), c.url);
}

INSTANTIATE_TEST_SUITE_P(Pages, InlineEventTest, ::testing::ValuesIn(kEventCases), CaseName());

// A handler set as a property replaces the attribute's until the attribute is set again; a
// handler a host put on the window as the page started is replaced by the body's onload, as a
// browser's is (a host listens instead).
TEST_F(WebViewTest, HandlerPropertiesAndAttributesShareOneSlot) {
    // Runs as the load starts, before the body's tag is parsed, so the body's onload attribute
    // arrives later and takes over this slot.
    delegate->onStart = [](UIWebView& v) { v.stringByEvaluatingJavaScriptFromString("window.onload = function () { console.log('host'); };"); };
    loadPage("<body onload=\"console.log('page')\"><div id='d' onclick=\"console.log('attribute')\">x</div></body>");
    // The body's attribute, parsed after the host set the window's handler, replaces it.
    EXPECT_EQ(view->consoleLines(), (std::vector<std::string>{"page"}));
    // The attribute's source has become a function that the property reads back.
    EXPECT_EQ(eval("typeof document.getElementById('d').onclick"), "function");
    UIScreenReply reply;
    // The property replaces the attribute's handler, so the first click logs "property".
    eval("document.getElementById('d').onclick = function () { console.log('property'); };");
    view->clickNamed("d", reply);
    // Setting the attribute again puts the attribute's handler back in the slot over the
    // property's.
    eval("document.getElementById('d').setAttribute('onclick', \"console.log('attribute again')\");");
    view->clickNamed("d", reply);
    // A click built and dispatched by script goes through the same slot, so it logs "attribute
    // again" a second time.
    eval("var e = document.createEvent('Event'); e.initEvent('click', true, true); document.getElementById('d').dispatchEvent(e);");
    // The sequence is: load, first click, second click, scripted click. "host" never appears
    // because the body's attribute replaced it.
    EXPECT_EQ(view->consoleLines(), (std::vector<std::string>{"page", "property", "attribute again", "attribute again"}));
}

// A page loaded from a string without a base URL is about:blank; its "#" links stay on it too.
TEST_F(WebViewTest, ALinkToTheTopOfABlankBasedPageKeepsThePage) {
    // A null base URL leaves the page at about:blank.
    view->loadHTMLStringBaseURL("<a href='#'>Top</a><p>kept</p>", nullptr);
    waitForEnd();
    delegate->events.clear();
    UIScreenReply reply;
    ASSERT_TRUE(view->clickNamed("Top", reply)) << reply.error;
    drainMain();
    // Following "#" on the same page asks the delegate nothing and starts no load, so no event is
    // recorded at all.
    EXPECT_EQ(delegate->events, std::vector<std::string>{});
    // The empty fragment is kept on the address as a bare "#".
    EXPECT_EQ(view->pageURL(), "about:blank#");
    // The content is unchanged, so the page was not reloaded or replaced.
    EXPECT_EQ(view->visibleText(), "Top kept");
}

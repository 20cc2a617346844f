/*
 * Tests that loading pages with common ad-tag scripts into a web view behaves as a browser would.
 * A loopback server answers the tags' relative script and image requests. Each case table feeds a
 * parameterized test through INSTANTIATE_TEST_SUITE_P, and PrintTo gives each case a readable
 * name. The tests check what the page shows: console lines, the text of evaluated expressions, the
 * order of delegate events, the requests the server handled, and the screen description.
 */
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/web/tests/WebViewTestSupport.h"
#include "platform/uikit/UIScreenDescription.h"

#include <algorithm>

namespace {

// One page and the console lines it must write, compared in full and in order.
struct AdTagCase {
    const char* name;
    std::string html;
    // The console lines the page writes, once it has written as many.
    std::vector<std::string> console;
};

// gtest prints a parameter through this overload on failure, so the case's name is shown instead
// of a dump of its bytes.
void PrintTo(const AdTagCase& c, std::ostream* out) { *out << c.name; }

// Orders matter: a script that document.write emits runs before the page's next script, and the
// missing.js case expects the engine's "script not loaded" line before the script's onerror
// handler logs; missing.js has no route on the server, so its load fails.
const AdTagCase kAdTagCases[] = {
    {"document.write stands in the script's place",
     "<div id='a'><script>document.write('<b>one'); document.write('</b>'); document.writeln('<i>two</i>');</script><span>after</span></div>"
     "<script>console.log(Array.prototype.map.call(document.getElementById('a').children, function (e) { return e.tagName; }).join(' '));"
     "console.log(document.querySelector('#a b').textContent + document.querySelector('#a i').textContent);</script>",
     {"SCRIPT B I SPAN", "onetwo"}},
    {"a written script runs before the page's next one",
     "<script>document.write('<scr' + 'ipt>console.log(\"written \" + document.currentScript.tagName)</scr' + 'ipt>');</script>"
     "<script>console.log('next')</script>",
     {"written SCRIPT", "next"}},
    {"document.write after the load adds to the body and runs its scripts",
     "<p>page</p><script>window.onload = function () { document.write('<b id=\"late\">late</b><script>console.log(\"late script\")<\\/script>'); "
     "console.log(document.getElementById('late').textContent); };</script>",
     {"late", "late script"}},
    {"readyState and DOMContentLoaded come in order",
     "<script>console.log(document.readyState);"
     "document.addEventListener('DOMContentLoaded', function () { console.log('ready ' + document.readyState); });"
     "window.addEventListener('load', function () { console.log('load ' + document.readyState); });</script>",
     {"loading", "ready interactive", "load complete"}},
    {"the page is the top window, as large as its view",
     "<script>console.log([top === window, parent === window, window.frameElement, innerWidth, innerHeight, devicePixelRatio,"
     "document.documentElement.clientWidth].join(' '));</script>",
     {"true true  320 480 2 320"}},
    {"selectors and class names find elements",
     "<div class='ad big' id='x' data-ad-id='7'><span class='t'>a</span><span>b</span><p><span>c</span></p></div>"
     "<script>console.log([document.querySelectorAll('div.ad > span').length, document.querySelector('#x .t').textContent,"
     "document.querySelector('span + span').textContent, document.getElementsByClassName('big  ad').length,"
     "document.querySelector(\"[data-ad-id='7']\").id, document.querySelectorAll('div span').length,"
     "document.getElementById('x').querySelector('p span').textContent, document.querySelector('span:last-child').textContent,"
     "document.querySelectorAll('b, .t, p').length, document.querySelector('em') === null].join(' '));"
     "try { document.querySelector('div['); } catch (e) { console.log(e.name); }</script>",
     {"2 a b 1 x 3 c c 2 true", "SyntaxError"}},
    {"classList and dataset read and write the attributes",
     "<div class='ad big' id='x' data-ad-id='7'></div><script>var d = document.getElementById('x');"
     "d.classList.add('shown'); d.classList.remove('big'); d.classList.toggle('ad'); d.dataset.clickUrl = 'u';"
     "console.log([d.className, d.dataset.adId, d.getAttribute('data-click-url'), d.classList.contains('shown'),"
     "d.classList.length, 'missing' in d.dataset].join(' '));</script>",
     {"shown 7 u true 1 false"}},
    {"an inline script a script appends runs at once",
     "<script>var s = document.createElement('script'); s.text = 'console.log(\"appended ran\")';"
     "document.body.appendChild(s); console.log('after append'); document.body.appendChild(s);</script>",
     {"appended ran", "after append"}},
    {"a script with a source a script appends runs and hears its load",
     "<script>var s = document.createElement('script'); s.onload = function () { console.log('loaded ' + window.tagRan); };"
     "s.src = 'tag.js'; document.getElementsByTagName('head')[0].appendChild(s);"
     "var m = document.createElement('script'); m.onerror = function () { console.log('missing errored'); };"
     "m.src = 'missing.js'; document.body.appendChild(m);</script>",
     {"tag ran", "loaded yes", "script not loaded: missing.js", "missing errored"}},
    {"a tag's uncaught error reaches the console",
     "<script>console.log('before'); undefinedFunction();</script><script>console.log('next script')</script>",
     {"before", "Uncaught ReferenceError: identifier 'undefinedFunction' undefined", "next script"}},
};

} // namespace

// A web view with a loopback server for the tags' scripts and images.
class AdTagServerTest : public WebViewTest {
protected:
    // The base fixture's SetUp runs first so the view and delegate exist, and the routes are set
    // before any test loads a page; only these two paths are served, so other relative sources
    // such as missing.js or frame.html are not.
    void SetUp() override {
        WebViewTest::SetUp();
        // The tag sets window.tagRan before logging, so the appending page's onload handler sees
        // "yes" and logs "loaded yes" after "tag ran".
        server.route("/tag.js", LoopbackHTTPServer::fixed(200, {{"Content-Type", "text/javascript"}},
                                                          "window.tagRan = 'yes'; console.log('tag ran');"));
        // A one-pixel image: tests tell it was fetched by counting the server's handled requests,
        // not by decoding it.
        server.route("/banner.gif", LoopbackHTTPServer::fixed(200, {{"Content-Type", "image/gif"}},
                                                              onePixelGif()));
    }
    LoopbackHTTPServer server;
};

// Joins the server fixture with a case parameter so each AdTagCase runs on a fresh view and
// server.
class AdTagTest : public AdTagServerTest, public ::testing::WithParamInterface<AdTagCase> {};

// What common ad tags call works as in a browser.
TEST_P(AdTagTest, RunsAsABrowserRunsIt) {
    const AdTagCase& c = GetParam();
    view->loadHTMLStringBaseURL(c.html, NSURL::URLWithString(server.url("/page.html")));
    // The wait needs the load to end and enough console lines, because some lines (document.write
    // from onload, appended scripts) come after the finish event.
    ASSERT_TRUE(runMainUntil([&] { return delegate->ended() && view->consoleLines().size() >= c.console.size(); }));
    // Running the remaining main-thread work lets any extra late line show up, so the exact
    // comparison below also catches lines beyond the expected ones.
    drainMain();
    EXPECT_EQ(view->consoleLines(), c.console);
    // An uncaught error in a tag must not turn the load into a failure: the last delegate event is
    // still the finish.
    EXPECT_EQ(delegate->events.back(), "finish");
}

INSTANTIATE_TEST_SUITE_P(Tags, AdTagTest, ::testing::ValuesIn(kAdTagCases), CaseName());

// A banner tag that writes its creative shows the image (named by its file) and follows its link
// when the banner is tapped; a tag that throws says why through the console observer, as written
// (the log escapes it).
TEST_F(AdTagTest, ADocumentWriteBannerShowsItsImageAndItsClick) {
    // Collects the exact text the console observer gets, to compare with the thrown message below.
    std::vector<std::string> observed;
    view->setConsoleObserver([&](const std::string& line) { observed.push_back(line); });
    view->loadHTMLStringBaseURL("<script>document.write('<a href=\"http://click.example/landing\"><img src=\"banner.gif?c=1\"></a>');"
                                "</script><script>document.body.onclick = function () { console.log('clicked'); };</script>",
                                NSURL::URLWithString(server.url("/page.html")));
    waitForEnd();
    // The written img must cause exactly one request; its path has no query, since the query
    // "?c=1" is not part of the path.
    ASSERT_TRUE(runMainUntil([&] { return server.handledCount() == 1; }));
    EXPECT_EQ(server.requests().at(0).path, "/banner.gif");
    UIScreenDescription screen;
    view->describeToScreen(screen);
    EXPECT_NE(screen.text().find("(banner.gif)"), std::string::npos) << screen.text();
    delegate->events.clear();
    // With the delegate refusing, the navigation is only recorded, as "policy <url> 0", and the
    // page stays loaded for the eval below.
    delegate->allow = false;
    // (100, 25) falls on the written banner link, which is the document's only content.
    view->clickAt(CGPointMake(100, 25));
    drainMain();
    // The body's onclick logs before the link's navigation reaches the delegate.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"console clicked", "policy http://click.example/landing 0"}));

    // The C++ literal holds the same escape and right-to-left override characters that the
    // script's escapes produce, so the observer must pass them through unchanged.
    eval("throw new TypeError('no \\x1b[31mad\\u202e here')");
    ASSERT_FALSE(observed.empty());
    EXPECT_EQ(observed.back(), "Uncaught TypeError: no \x1b[31mad\u202e here");
}

namespace {

// A script evaluated after the shared page has loaded, and the text eval must return for it.
struct TagCallCase {
    const char* name;
    std::string script;
    std::string answer;
};

void PrintTo(const TagCallCase& c, std::ostream* out) { *out << c.name; }

// Answers come from join, which turns null and undefined into empty fields: "  true" in the
// foreign-frame case is contentWindow before insertion, then contentDocument, both empty. The
// cases all read the same #box page at "/page.html?q=1".
const TagCallCase kTagCallCases[] = {
    {"location's parts come from the page's address",
     "[location.protocol, location.hostname, location.pathname, location.search, location.host === '127.0.0.1:' + location.port,"
     "location.origin === 'http://' + location.host].join(' ')",
     "http: 127.0.0.1 /page.html ?q=1 true true"},
    {"the page has no referrer", "typeof document.referrer + ':' + document.referrer", "string:"},
    {"btoa and atob encode Latin-1 text",
     "[btoa('Hello, W\\u00f6rld'), atob('SGVsbG8='), atob(' SGV\\nsbG8 '), btoa(''), atob('')].join('|')", "SGVsbG8sIFf2cmxk|Hello|Hello||"},
    {"btoa and atob refuse what they cannot read",
     "(function () { var out = []; try { atob('abcde'); } catch (e) { out.push(e.name); }"
     "try { atob('ab=c'); } catch (e) { out.push(e.name); } try { btoa('\\u20ac'); } catch (e) { out.push(e.name); }"
     "return out.join(' '); })()",
     "InvalidCharacterError InvalidCharacterError InvalidCharacterError"},
    {"cloneNode copies the node, deep or not",
     "var c = document.getElementById('box').cloneNode(true); c.id = 'copy'; document.body.appendChild(c);"
     "[c.outerHTML, document.getElementById('box').cloneNode(false).outerHTML, c.parentNode === document.body,"
     "document.getElementById('box').cloneNode().parentNode].join(' ')",
     "<div id=\"copy\" class=\"ad\"><b>one</b><i>two</i></div> <div id=\"box\" class=\"ad\"></div> true "},
    {"outerHTML replaces the element with its markup",
     "var b = document.querySelector('#box b'); b.outerHTML = '<em>new</em><u>x</u>';"
     "[document.getElementById('box').innerHTML, b.parentNode].join(' ')",
     "<em>new</em><u>x</u><i>two</i> "},
    {"insertAdjacentHTML puts markup around and inside",
     "var box = document.getElementById('box'); box.insertAdjacentHTML('beforebegin', '<p>1</p>');"
     "box.insertAdjacentHTML('afterBegin', '<p>2</p>'); box.insertAdjacentHTML('beforeend', '<p>3</p>');"
     "box.insertAdjacentHTML('afterend', '<p>4</p>'); document.body.innerHTML",
     "<p>1</p><div id=\"box\" class=\"ad\"><p>2</p><b>one</b><i>two</i><p>3</p></div><p>4</p>"},
    {"insertAdjacentHTML refuses a position or a place it cannot have",
     "(function () { var out = []; try { document.body.insertAdjacentHTML('middle', 'x'); } catch (e) { out.push(e.name); }"
     "try { document.documentElement.insertAdjacentHTML('afterend', 'x'); } catch (e) { out.push(e.name); }"
     "try { document.createElement('b').insertAdjacentHTML('beforebegin', 'x'); } catch (e) { out.push(e.name); }"
     "return out.join(' '); })()",
     "SyntaxError NoModificationAllowedError NoModificationAllowedError"},
    {"an element's box is empty: the page is not laid out",
     "var r = document.getElementById('box').getBoundingClientRect();"
     "[r.x, r.y, r.top, r.left, r.right, r.bottom, r.width, r.height, document.body.getClientRects().length].join(',')",
     "0,0,0,0,0,0,0,0,0"},
    {"a frame of another address shows its window, not its document",
     "var g = document.createElement('iframe'); var before = g.contentWindow; g.src = 'frame.html'; document.body.appendChild(g);"
     "var out = [before, g.contentDocument, g.contentWindow.parent === window];"
     "try { g.contentWindow.document; } catch (e) { out.push(e.name); }"
     "try { g.contentWindow.location.href; } catch (e) { out.push(e.name); } out.join(' ')",
     "  true SecurityError SecurityError"},
    {"a friendly frame's document is written and read",
     "var f = document.createElement('iframe'); document.body.appendChild(f); var d = f.contentWindow.document;"
     "d.open(); d.write('<html><head></head><body><p id=\"in\">inside</p>'); d.writeln('</body></html>'); d.close();"
     "[d === f.contentDocument, d.defaultView === f.contentWindow, f.contentWindow.frameElement === f, d.URL,"
     "d.getElementById('in').textContent, document.getElementById('in'), d.body.innerHTML,"
     "f.contentWindow.location.href, String(f.contentWindow.location)].join('|')",
     "true|true|true|about:blank|inside||<p id=\"in\">inside</p>\n|about:blank|about:blank"},
};

} // namespace

class TagCallTest : public AdTagServerTest, public ::testing::WithParamInterface<TagCallCase> {};

// What tags call besides the DOM's core answers as a browser answers it.
TEST_P(TagCallTest, AnswersAsABrowserDoes) {
    // The query "?q=1" is what the location case expects as location.search.
    view->loadHTMLStringBaseURL("<body><div id='box' class='ad'><b>one</b><i>two</i></div></body>",
                                NSURL::URLWithString(server.url("/page.html?q=1")));
    waitForEnd();
    EXPECT_EQ(eval(GetParam().script), GetParam().answer);
    // rfind with start 0 tests for the prefix, so no evaluation may leave an uncaught error on the
    // console.
    EXPECT_EQ(std::count_if(view->consoleLines().begin(), view->consoleLines().end(),
                            [](const std::string& l) { return l.rfind("Uncaught", 0) == 0; }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Calls, TagCallTest, ::testing::ValuesIn(kTagCallCases), CaseName());

// A window a tag opens in answer to the user's touch goes the way the page's links go: to the
// delegate, as a link clicked, and the tag gets a window it can close; one touch opens one window.
// A window opened without a touch is blocked, as a browser's pop-up blocker blocks it: the tag
// gets null, and the log says so once.
TEST_F(AdTagServerTest, AWindowATagOpensOnATouchGoesWhereLinksGo) {
    loadPage("<p>ad</p><script>document.body.addEventListener('click', function () {"
             "var w = window.open('http://click.example/landing?c=1', '_blank'); w.close();"
             "console.log('closed ' + w.closed + ', again ' + window.open('http://click.example/again')); });</script>");
    delegate->events.clear();
    delegate->allow = false;
    // An eval outside any click has no user touch, so both opens (with and without a URL) are
    // blocked and return null.
    EXPECT_EQ(eval("String(window.open('http://click.example/unasked'))"), "null");
    EXPECT_EQ(eval("String(window.open())"), "null");
    // One touch allows only the handler's first window.open; the second one in the same handler is
    // blocked.
    view->clickAt(CGPointMake(5, 5));
    drainMain();
    delegate->flush(*view);
    // The one-time notice comes before the first blocked open. The policy event for the allowed
    // window comes last, after the handler's console line; w.closed is true once the tag closes
    // it.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{
                                    "console web view: the page opened a window without the user's touch; it is blocked, as are "
                                    "further ones (http://ads.example/page.html)",
                                    "console window blocked (no touch): http://click.example/unasked",
                                    "console window blocked (no touch): about:blank",
                                    "console window blocked (no touch): http://click.example/again",
                                    "console closed true, again null",
                                    "policy http://click.example/landing?c=1 0"}));
    // Three blocked opens, yet the notice is logged once.
    EXPECT_EQ(log_->count("opened a window without the user's touch"), 1u);
}

// Animation frames come at the display's rate on the platform clock, stamped with its time, and
// a cancelled one never comes.
TEST_F(AdTagServerTest, AnimationFramesComeAtTheDisplaysRate) {
    ManualClock clock;
    loadPage("<script>var stamps = []; function frame(t) { stamps.push(t); if (stamps.length < 3) requestAnimationFrame(frame); }"
             "requestAnimationFrame(frame); cancelAnimationFrame(requestAnimationFrame(function () { stamps.push('cancelled'); }));</script>");
    // One second of clock allows about sixty frames, but the chain stops itself at three stamps,
    // and the cancelled callback never pushes.
    SteppedClock::advance(1);
    EXPECT_EQ(eval("stamps.length"), "3");
    EXPECT_EQ(eval("typeof stamps[0]"), "number");
    // The gap is the display's frame and the work the clock was moved by meanwhile.
    const double gap = std::stod(eval("stamps[2] - stamps[1]"));
    // At 60 frames per second the gap is at least 1000 / 60, about 16.67 ms; the tolerance absorbs
    // rounding.
    EXPECT_GE(gap, 1000.0 / 60 - 1e-6);
    // The upper bound adds, in milliseconds, one interrupt interval and four entry costs, the
    // clock time that script work can move the clock between two frames.
    EXPECT_LE(gap, 1000.0 / 60 + 1000 * (WebScriptDeadline::kInterruptSeconds + 4 * WebScriptDeadline::kEntrySeconds));
}

// A friendly-iframe tag writes its creative into the frame's document: it shows where the frame
// stands, its image loads, and a tap on it follows its link.
TEST_F(AdTagServerTest, AFriendlyFrameShowsWhatItsTagWrote) {
    view->loadHTMLStringBaseURL("<div id='slot'></div><script>var f = document.createElement('iframe');"
                                "document.getElementById('slot').appendChild(f); var d = f.contentWindow.document; d.open();"
                                "d.write('<body><a href=\"http://click.example/friendly\"><img src=\"banner.gif?f=1\"></a><p>in the frame</p></body>');"
                                "d.close();</script>",
                                NSURL::URLWithString(server.url("/page.html")));
    waitForEnd();
    // The image in the frame's written document is fetched through the same server as a top-level
    // image.
    ASSERT_TRUE(runMainUntil([&] { return server.handledCount() == 1; }));
    EXPECT_EQ(server.requests().at(0).path, "/banner.gif");
    // The slot div holds no text of its own, so the visible text is only what the tag wrote into
    // the frame.
    EXPECT_EQ(view->visibleText(), "in the frame");
    UIScreenDescription screen;
    view->describeToScreen(screen);
    EXPECT_NE(screen.text().find("(banner.gif)"), std::string::npos) << screen.text();
    delegate->events.clear();
    delegate->allow = false;
    // (10, 10) lands inside the frame on its link, so the click must reach the frame's document.
    view->clickAt(CGPointMake(10, 10));
    drainMain();
    // Only the link's navigation reaches the delegate; the frame sets no click handler, so there
    // is no console line.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"policy http://click.example/friendly 0"}));
}

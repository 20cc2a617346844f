/*
 * Drives a web view through its test fixture to check how navigations reach the delegate's policy
 * call: a script's navigations wait until the script returns, frames load as subframes, the
 * driver's clicks go as links clicked, and URLs past a length bound go nowhere. loadPage, eval,
 * drainMain and runMainUntil run the page and its main-thread work. The delegate records policy
 * calls as "policy <url> <type>" in one event list along with console lines, starts, finishes and
 * failures, and each step clears that list first. Type 5 is a script's navigation and 0 a link
 * clicked.
 */
#include "platform/web/tests/WebViewTestSupport.h"

// Navigations a script starts reach the policy call in order once the script has returned, each
// with its type; an allowed IFRAME loads as a subframe whose start and end are reported.
TEST_F(WebViewTest, ScriptNavigationsReachThePolicyInOrder) {
    loadPage("<body><a id='go' href='/next.html'>Next</a></body>");
    // Clearing here drops the page's own load events, so only what the script starts is compared.
    delegate->events.clear();
    // Refusing every navigation keeps the page in place, so later steps still run against
    // page.html.
    delegate->allow = false;
    // The first frame is removed in the same script that added it, yet its navigation still
    // reaches the policy; tag case and src versus setAttribute make no difference.
    eval("var f = document.createElement('IFRAME'); f.src = 'vuderu://vuderucall?event=one';"
         "document.documentElement.appendChild(f); document.documentElement.removeChild(f);"
         "var g = document.createElement('iframe'); g.setAttribute('src', 'vuderu://vuderucall?event=two');"
         "document.body.appendChild(g);"
         "location.href = 'http://ads.example/moved';"
         "document.getElementById('go').click();"
         "console.log('script returned');");
    // The console line comes first, so no policy call is made while the script runs; the script's
    // own click is also type 5, not a link clicked.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"console script returned",
                                                          "policy vuderu://vuderucall?event=one 5",
                                                          "policy vuderu://vuderucall?event=two 5",
                                                          "policy http://ads.example/moved 5",
                                                          "policy http://ads.example/next.html 5"}));
    // Pending main-thread work is run so that a refused navigation would have had its chance to
    // change the page.
    drainMain();
    EXPECT_EQ(view->pageURL(), "http://ads.example/page.html");

    // A navigation started while the policy call evaluates script waits for the ones before it.
    delegate->events.clear();
    // The policy call for event a sets the location again from inside the call; its navigation (c)
    // is queued behind b, which was already pending.
    delegate->onPolicy = [](UIWebView& v, const NSURLRequestPtr& request, UIWebViewNavigationType) {
        if (request->URL()->absoluteString() == "vuderu://vuderucall?event=a")
            v.stringByEvaluatingJavaScriptFromString("location.href = 'vuderu://vuderucall?event=c'");
        return false;
    };
    eval("location.href = 'vuderu://vuderucall?event=a'; location.href = 'vuderu://vuderucall?event=b';");
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"policy vuderu://vuderucall?event=a 5",
                                                          "policy vuderu://vuderucall?event=b 5",
                                                          "policy vuderu://vuderucall?event=c 5"}));
}

TEST_F(WebViewTest, AllowedFramesAndLinksLoad) {
    loadPage("<body><a href='/second.html'>Second</a></body>");
    delegate->events.clear();
    eval("var f = document.createElement('iframe'); f.src = 'vuderu://vuderucall?event=x'; document.body.appendChild(f);");
    // The custom scheme is allowed, starts and then fails with an error code; only the frame
    // fails, so the page URL stays.
    ASSERT_TRUE(runMainUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"policy vuderu://vuderucall?event=x 5", "start", "fail -1002"}));
    EXPECT_EQ(view->pageURL(), "http://ads.example/page.html");

    delegate->events.clear();
    eval("var s = document.createElement('iframe'); s.src = 'about:blank'; document.body.appendChild(s);");
    ASSERT_TRUE(runMainUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"policy about:blank 5", "start", "finish"}));

    UIScreenReply reply;
    delegate->events.clear();
    // clickNamed finds the link by its text, as the driver's tap, so its policy type is 0, unlike
    // the script clicks above.
    ASSERT_TRUE(view->clickNamed("Second", reply)) << reply.error;
    waitForEnd();
    // Only the first event is checked, since start and finish follow it.
    EXPECT_EQ(delegate->events.front(), "policy http://ads.example/second.html 0");
    EXPECT_EQ(view->pageURL(), "http://ads.example/second.html");
}

// Frames written in the page's HTML start loading once it is parsed, before its scripts run;
// a refused one loads nothing.
TEST_F(WebViewTest, FramesWrittenInThePageLoadAsSubframes) {
    // The relative src resolves against the base URL, so its path is /frames/ad.html and it alone
    // is refused.
    delegate->onPolicy = [](UIWebView&, const NSURLRequestPtr& request, UIWebViewNavigationType) {
        return request->URL()->path() != "/frames/ad.html";
    };
    view->loadHTMLStringBaseURL("<body><iframe src='frames/ad.html'></iframe><div><IFRAME SRC='about:blank'></IFRAME></div>"
                                "<iframe></iframe><script>console.log('script ran')</script></body>",
                                NSURL::URLWithString("http://ads.example/page.html"));
    // Two finishes are awaited: the page's and the about:blank frame's; the refused frame and the
    // src-less frame never start.
    ASSERT_TRUE(runMainUntil([&] { return std::count(delegate->events.begin(), delegate->events.end(), "finish") == 2; }));
    drainMain();
    delegate->flush(*view);
    // Both frames reach the policy before the script's console line, and the main page finishes
    // last.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"policy http://ads.example/page.html 5", "start",
                                                          "policy http://ads.example/frames/ad.html 5",
                                                          "policy about:blank 5", "start", "console script ran", "finish",
                                                          "finish"}));
}

TEST_F(WebViewTest, ClicksBubbleWithTheirTargetAndLinksCanBePrevented) {
    loadPage("<body><div id='outer'><span id='inner'>in</span></div><a id='link' href='/x'>x</a></body>");
    eval("var seen = [];"
         "document.body.addEventListener('click', function (e) { seen.push('body:' + e.target.id); });"
         "document.getElementById('outer').addEventListener('click', function (e) { seen.push('outer:' + e.target.id); });"
         "document.getElementById('link').addEventListener('click', function (e) { e.preventDefault(); });");
    delegate->events.clear();
    // The link's listener calls preventDefault, so its click bubbles to body but starts no
    // navigation.
    eval("document.getElementById('inner').click(); document.getElementById('link').click();");
    // Bubbling runs inner to outer: outer's listener before body's, and e.target stays the element
    // first clicked.
    EXPECT_EQ(eval("seen.join(',')"), "outer:inner,body:inner,body:link");
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(WebViewTest, DocumentAndElementsAsScriptsUseThem) {
    loadPage("<html><head><title>t</title></head><body style='background-color: #336699'><div id='box'>a</div></body></html>");
    // The cases run in order against one page and share the global d, so a case may depend on the
    // ones before it.
    struct Case {
        const char* script;
        const char* answer;
    } cases[] = {
        {"document.documentElement.tagName + document.head.tagName + document.body.tagName", "HTMLHEADBODY"},
        {"var d = document.createElement('div'); d.textContent = 'a < b & \"c\"'; d.innerHTML", "a &lt; b &amp; \"c\""},
        {"d.setAttribute('title', 'q\"&'); var w = document.createElement('p'); w.appendChild(d); w.innerHTML",
         "<div title=\"q&quot;&amp;\">a &lt; b &amp; \"c\"</div>"},
        {"d.innerHTML = '<img src=x><b>bold</b>\\u00a0'; d.innerHTML", "<img src=\"x\"><b>bold</b>&nbsp;"},
        {"d.innerHTML = '<td>cell</td><p>one<p>two'; d.innerHTML", "cell<p>one</p><p>two</p>"},
        {"d.innerHTML = '<script>console.log(\"ran\")</script>'; d.innerHTML", "<script>console.log(\"ran\")</script>"},
        {"d.style.display = 'none'; d.style.zIndex = 3; d.getAttribute('style')", "display: none; z-index: 3"},
        {"d.style.display", "none"},
        {"document.getElementsByTagName('div').length", "1"},
        {"document.body.appendChild(d); document.getElementsByTagName('div').length", "2"},
        {"document.getElementById('box').textContent", "a"},
        {"navigator.userAgent.indexOf('AppleWebKit') > 0", "true"},
        {"location.href", "http://ads.example/page.html"},
        {"document.body.removeChild(d) === d", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.answer) << c.script;
    for (const auto& line : view->consoleLines()) EXPECT_NE(line, "ran");
    auto color = view->pageBackgroundColor();
    ASSERT_TRUE(color);
    // 0x99 is 153, so blue is 153 / 255 = 0.6.
    EXPECT_NEAR(color->blue(), 0x99 / 255.0, 1e-6);
}

// The driver: the page's text without its hidden parts, links, images by id or alt; `tap` by
// name and `touch` on an absolutely placed element.
TEST_F(WebViewTest, DescribesItselfAndTakesTapsAndTouches) {
    loadPage("<body><p>Big sale</p><div style='display:none'>secret</div><a href='/more'>More</a>"
             "<img alt='Logo' src='l.png'>"
             "<div id='btn' style='position:absolute; right:10px; top:10px; width:50px; height:50px; z-index:5'></div>"
             "<div id='under' style='position:absolute; left:250px; top:0px; width:70px; height:70px'></div>"
             "<script>var hits = []; document.body.addEventListener('click', function (e) { hits.push(e.target.tagName + ':' + e.target.id); });</script>"
             "</body>");
    UIScreenDescription screen;
    // The description is taken from the laid-out page before any clicks change it.
    screen.describeView(view);
    std::string text = screen.text();
    EXPECT_NE(text.find("web: http://ads.example/page.html"), std::string::npos) << text;
    EXPECT_NE(text.find("Big sale More"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("[More]"), std::string::npos) << text;
    EXPECT_NE(text.find("(Logo)"), std::string::npos) << text;

    UIScreenReply reply;
    EXPECT_TRUE(screen.tap("btn", reply)) << reply.error;
    // (255, 65) then lies inside under (250 to 320 by 0 to 70) but below btn's 10 to 60 band; (10,
    // 400) hits neither, so body takes it with an empty id.
    view->clickAt(CGPointMake(280, 30));  // both hold it: the higher z-index takes it
    view->clickAt(CGPointMake(255, 65));
    view->clickAt(CGPointMake(10, 400));
    EXPECT_EQ(eval("hits.join(',')"), "DIV:btn,DIV:btn,DIV:under,BODY:");
    // No element is named Nothing, so the call fails rather than clicking anywhere.
    EXPECT_FALSE(view->clickNamed("Nothing", reply));
}

// A URL is bounded as browsers bound it, by its text once escaped and resolved: whichever way a
// page names one, a URL at the bound reaches the policy escaped, and one a character past it (or
// past it once resolved against the page's) goes nowhere: no policy call, a blocked window is
// said to be blank, and an image of it fails.
TEST_F(WebViewTest, URLsPastTheBoundGoNowhere) {
    constexpr std::size_t kPrefix = std::char_traits<char>::length("http://127.0.0.1:9/");
    // With a bound of 2048, for example, (2048 - 19) / 6 = 338 é's, which escape to 2028
    // characters plus the 19-character prefix, 2047 in all; one more é gives 2053, past the bound.
    constexpr std::size_t kAtBound = (NSURL::kMaxNavigationLength - kPrefix) / 6;  // "%C3%A9" each
    std::string escaped = "http://127.0.0.1:9/";
    for (std::size_t i = 0; i < kAtBound; ++i) escaped += "%C3%A9";
    struct Reference {
        const char* name;
        std::string script;  // sets u
        bool goes;
    };
    const Reference references[] = {
        {"at the bound", "var u = 'http://127.0.0.1:9/' + '\\u00e9'.repeat(" + std::to_string(kAtBound) + ");", true},
        {"a character past it", "var u = 'http://127.0.0.1:9/' + '\\u00e9'.repeat(" + std::to_string(kAtBound + 1) + ");", false},
        {"past it once resolved", "var u = 'x'.repeat(" + std::to_string(NSURL::kMaxNavigationLength) + ");", false},
    };
    struct Way {
        const char* name;
        const char* script;
        int type;  // of the policy call; -1 for none
    };
    const Way ways[] = {
        {"location", "location.href = u;", 5},
        {"a link a script clicks", "var a = document.createElement('a'); a.href = u; document.body.appendChild(a); a.click();", 5},
        {"a frame", "var f = document.createElement('iframe'); f.src = u; document.body.appendChild(f);", 5},
        {"a window without a touch", "window.open(u);", -1},
        {"an image", "var i = new Image(); i.onerror = function () { console.log('image failed'); }; i.src = u;", -1},
    };
    for (const auto& reference : references) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(reference.name) + ", " + way.name);
            // Allowing the load lets the blank page arrive; refusing afterwards keeps every
            // navigation from replacing it.
            delegate->allow = true;
            loadPage("<body></body>");
            delegate->events.clear();
            delegate->allow = false;
            eval(reference.script + way.script);
            // An image's failure arrives asynchronously, so its console line is awaited before
            // events are collected.
            if (std::string(way.name) == "an image") {
                EXPECT_TRUE(runMainUntil([&] {
                    const auto& lines = view->consoleLines();
                    return std::find(lines.begin(), lines.end(), "image failed") != lines.end();
                }));
            }
            drainMain();
            delegate->flush(*view);
            std::vector<std::string> policies;
            for (const auto& event : delegate->events)
                if (event.rfind("policy ", 0) == 0) policies.push_back(event);
            // Window and image ways make no policy call even in bound, so only frames, links and
            // location expect exactly one.
            if (reference.goes && way.type >= 0) {
                ASSERT_EQ(policies.size(), 1u);
                // Each way is expected to hand the policy the escaped form, whether the page named
                // the URL with é or as a relative URL.
                EXPECT_TRUE(policies[0] == "policy " + escaped + " " + std::to_string(way.type));
            } else {
                EXPECT_TRUE(policies.empty());
            }
            if (std::string(way.name) == "a window without a touch") {
                // A window opened without a touch is reported as the last console line.
                const std::string said = view->consoleLines().back();
                // An in-bound URL is reported escaped, matched here only by its first é; a URL
                // past the bound is reported as about:blank; the failure message is cut to 80
                // characters.
                EXPECT_EQ(said.rfind(reference.goes ? "window blocked (no touch): http://127.0.0.1:9/%C3%A9" : "window blocked (no touch): about:blank", 0), 0u) << said.substr(0, 80);
            }
        }
    }
}

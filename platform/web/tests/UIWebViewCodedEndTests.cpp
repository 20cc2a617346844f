// A page in a content coding is the page only where its coding ended: one cut or damaged before
// then, in any framing, fails its load as undecodable, once; a whole one loads.

#include "platform/net/NSURLError.h"
#include "platform/testsupport/CodedBodies.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/web/tests/WebViewTestSupport.h"

#include <algorithm>

TEST_F(WebViewTest, ACodedPageCutBeforeItsCodingEndsFailsToLoad) {
    LoopbackHTTPServer server;
    int n = 0;
    for (const auto& body : coded_bodies::truncationTable()) {
        for (auto framing : coded_bodies::kFramings) {
            SCOPED_TRACE(std::string(body.name) + ", " + coded_bodies::framingName(framing));
            const std::string path = "/coded" + std::to_string(n++) + ".html";
            server.route(path, coded_bodies::framed(body, framing, {{"Content-Type", "text/html"}}));
            delegate->events.clear();
            view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url(path))));
            waitForEnd();
            const auto ends = std::count_if(delegate->events.begin(), delegate->events.end(),
                                            [](const std::string& e) { return e == "finish" || e.rfind("fail", 0) == 0; });
            EXPECT_EQ(ends, 1);
            EXPECT_EQ(delegate->events.back(),
                      body.whole ? std::string("finish") : "fail " + std::to_string(NSURLErrorCannotDecodeContentData));
        }
    }
}

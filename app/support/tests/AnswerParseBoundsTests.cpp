// The app's readers of outside answers (the update check's reply, a video's details) read a large
// or hostile JSON answer within the reader's bound: refused with its error before anything is
// built, the process's peak no more than the answer's own copies.

#include "app/support/TDSites.h"
#include "app/support/VPYoutubeParser.h"
#include "app/support/VTVersion.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/PeakResident.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace {

constexpr std::size_t kReplyBytes = 40u << 20;
// What a load may hold beside the reply's copies (the server's, the gathered body, the reader's)
// and the growth of the buffer it gathers into.
constexpr std::size_t kReplyCopies = 5;
constexpr std::size_t kReplySlack = 48u << 20;

// A JSON object that opens as a reply should and goes on with `item` repeated to kReplyBytes.
std::string paddedReply(const std::string& head, const std::string& item) {
    std::string text = "{" + head + ",\"padding\":[";
    text.reserve(kReplyBytes + 16);
    const std::size_t start = text.size();
    while (text.size() < kReplyBytes) {
        if (text.size() > start) text += ',';
        text += item;
    }
    return text + "]}";
}

struct AppReply {
    const char* name;
    const char* path;
    std::string body;
    std::function<std::string(LoopbackHTTPServer&)> load;
    std::string expected;
};

class AppAnswerParseBoundsTest : public DeviceTest {
protected:
    void TearDown() override {
        TDSites::setVideoSiteOrigin("");
        server_.stop();
        DeviceTest::TearDown();
    }
    LoopbackHTTPServer server_;
};

TEST_F(AppAnswerParseBoundsTest, LargeJSONRepliesAreRefusedWithinTheBound) {
    auto updateCheck = [](LoopbackHTTPServer& server) {
        auto latest = VTVersion::latestRemoteVersionForChannelWithBaseUrl("release", server.url("/Tandrel"));
        return latest ? "version " + latest->versionString() : std::string("no version");
    };
    auto videoDetails = [](LoopbackHTTPServer& server) {
        EXPECT_TRUE(TDSites::setVideoSiteOrigin(server.url("")));
        std::promise<std::string> outcome;
        VPYoutubeParser::detailsForYouTubeURLCompleteBlock(NSURL::URLWithString("http://www.youtube.com/watch?v=vid42"),
                                                           [&](const std::optional<Value>& details, const NSErrorPtr& error) {
                                                               outcome.set_value(details ? std::string("details")
                                                                                 : error ? "error " + std::to_string(error->code())
                                                                                         : std::string("nothing"));
                                                           });
        auto future = outcome.get_future();
        if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return std::string("no answer");
        return future.get();
    };
    const std::vector<AppReply> replies = {
        {"an update reply of small integers", "/Tandrel/track/release", paddedReply(R"("version":{"number":"9.9"})", "0"), updateCheck,
         "no version"},
        {"an update reply of empty arrays", "/Tandrel/track/release", paddedReply(R"("version":{"number":"9.9"})", "[]"), updateCheck,
         "no version"},
        {"video details of empty objects", "/feeds/api/videos/vid42", paddedReply(R"("entry":{"title":"T"})", "{}"), videoDetails,
         "error 3840"},
    };
    // The first load of each kind (the loader's threads, curl) is made before anything is measured.
    server_.route("/Tandrel/track/release", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, R"({"version":{"number":"1.3"}})"));
    EXPECT_EQ(updateCheck(server_), "version 1.3");
    for (const AppReply& reply : replies) {
        SCOPED_TRACE(reply.name);
        server_.route(reply.path, LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, reply.body));
        PeakResident peak;
        EXPECT_EQ(reply.load(server_), reply.expected);
        if (peak.measured()) {
            EXPECT_LE(peak.grown(), kReplyCopies * reply.body.size() + kReplySlack);
        }
    }
}

} // namespace

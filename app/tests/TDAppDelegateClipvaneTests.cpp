// Clipvane requests against a loopback video site: the sheet the page's streams give, the
// download a choice starts a second later, and what is left on disk when it fails.

#include "app/TDAppDelegate.h"
#include "app/support/TDSites.h"
#include "app/support/tests/VPYoutubeReplies.h"
#include "controls/progress/PBProgressIndicator.h"
#include "platform/device/Driver.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/RunLoopSupport.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplicationLifeCycle.h"
#include "platform/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include <sys/stat.h>

using namespace vpfixture;

namespace {
namespace fs = std::filesystem;

// 5000 bytes, the total the Content-Range headers below declare; 1250 is a quarter of it.
const std::string kBody(5000, 'v');

class ClipvaneTest : public DeviceTest {
protected:
    // The delegate runs on the ManualClock created here. The video-site origin points lookups at
    // the loopback server, and the key window with a root controller gives the sheet somewhere to
    // appear. The shared indicator is created before any download uses it.
    void SetUp() override {
        DeviceTest::SetUp();
        UIApplication::sharedApplication()->reset();
        clock_.emplace();
        makeDirectory(TDAppFolderPath);
        // The origin must be accepted, or every lookup would miss the loopback server.
        ASSERT_TRUE(TDSites::setVideoSiteOrigin(server_.url("")));
        window_ = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(std::make_shared<UIViewController>());
        window_->makeKeyAndVisible();
        delegate_ = std::make_shared<TDAppDelegate>();
        UIApplication::sharedApplication()->setDelegate(delegate_);
        PBProgressIndicator::sharedIndicator();
    }
    void TearDown() override {
        // Stops the server before the origin is cleared and the clock destroyed, and resets the
        // application before the base teardown.
        server_.stop();
        TDSites::setVideoSiteOrigin("");
        clock_.reset();
        UIApplication::sharedApplication()->reset();
        DeviceTest::TearDown();
    }

    // The video-information reply for a page with these qualities, each stream at /stream/QUALITY.
    void serveVideo(const std::vector<std::string>& qualities, const std::string& title = "A Title") {
        std::vector<Stream> streams;
        // Each stream URL carries a query, while routes match on the path /stream/QUALITY alone.
        for (const auto& q : qualities) streams.push_back({.quality = q, .url = server_.url("/stream/" + q + "?k=1")});
        // The title and thumbnail URL are percent-encoded into the reply's extra fields.
        const std::string more = "&title=" + enc(title) + "&iurl=" + enc(server_.url("/thumb.png")) + "&length_seconds=9";
        serveInformation(reply(streams, more));
    }
    void serveInformation(const std::string& body) {
        server_.route("/get_video_info", LoopbackHTTPServer::fixed(200, {{"Content-Type", "text/plain"}}, body));
    }
    void open(const std::string& url) {
        // The open must be handled; the second argument names the source application.
        ASSERT_TRUE(UIApplication::sharedApplication()->handleOpenURL(NSURL::URLWithString(url), "com.apple.mobilesafari"));
    }
    bool tap(const std::string& text) {
        Driver driver;
        // The driver answers an empty string on success, so tap is true only when the command
        // produced no output.
        return driver.execute("tap " + text).empty();
    }
    // Lets the sheet fade, then the choice's second pass.
    void chooseAndWait(const std::string& label) {
        ASSERT_TRUE(tap(label));
        // Ten steps of just over 0.1 s pass one second. The small excess makes sure each boundary
        // is crossed rather than met.
        for (int i = 0; i < 10; ++i) clock_->advance(0.1 + 1e-6);
    }
    // The bar's message once the flash that ends the download shows it.
    std::string outcome() {
        // Waits for the ending flash, then steps through its two phases so that the label holds
        // the final message.
        runMainUntil([] { return PBProgressIndicator::sharedIndicator()->isFlashing(); });
        clock_->advance(0.3 + 1e-6);
        clock_->advance(0.5 + 1e-6);
        return PBProgressIndicator::sharedIndicator()->titleLabel()->text();
    }
    std::vector<std::string> appFolder() const {
        std::vector<std::string> names;
        // host maps the app's path to the host file system.
        for (const auto& entry : fs::directory_iterator(host(TDAppFolderPath))) names.push_back(entry.path().filename());
        // Sorted, so comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::size_t streamRequests() const {
        std::size_t count = 0;
        // rfind at position 0 is a prefix test on the path.
        for (const auto& r : server_.requests()) count += r.path.rfind("/stream/", 0) == 0;
        return count;
    }

    LoopbackHTTPServer server_;
    // Optional so that the clock is built in SetUp and destroyed in TearDown, inside the base
    // fixture's lifetime.
    std::optional<ManualClock> clock_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<TDAppDelegate> delegate_;
};

TEST_F(ClipvaneTest, TheMobilePageGivesASheetOfItsQualitiesAndAChoiceDownloadsASecondLater) {
    serveVideo({"small", "medium"});
    // Only the chosen medium stream is routed.
    server_.route("/stream/medium", LoopbackHTTPServer::fixed(200, {{"Content-Type", "video/mp4"}}, kBody));
    // A real PNG, so the sheet gets a picture and switches to image content.
    auto png = UIImagePNGRepresentation(UIImage::imageNamed("egg"));
    server_.route("/thumb.png", LoopbackHTTPServer::fixed(200, {{"Content-Type", "image/png"}}, std::string(png->stringView())));

    open("tandrel://http//m.youtube.com/watch?v=vid%2F42&feature=share");
    EXPECT_TRUE(log_->contains("YouTube URL: http://www.youtube.com/watch?v=vid%2F42&feature=share"));
    auto info = server_.requests().at(0);
    EXPECT_EQ(info.path, "/get_video_info");
    // The video id stays percent-encoded in the information request.
    EXPECT_NE(info.target.find("video_id=vid%2F42"), std::string::npos) << info.target;

    // Qualities are listed best first, whatever order the streams came in: medium is "Medium
    // Quality" and small is "Low Quality".
    EXPECT_EQ(delegate_->videoQualities(), (std::vector<std::string>{"Medium Quality", "Low Quality"}));
    auto sheet = delegate_->videoDLSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nAnimationType(), PSActionSheet::kFade);
    EXPECT_EQ(sheet->nContentMode(), PSActionSheet::kContentImage);
    ASSERT_TRUE(sheet->iImage());
    Driver driver;
    // Checks the title and the button order; on failure the screen dump is printed.
    EXPECT_NE(driver.execute("screen").find("action sheet: \"A Title\" [Medium Quality] [Low Quality] [Cancel]"), std::string::npos)
        << driver.execute("screen");

    ASSERT_TRUE(tap("Medium Quality"));
    // At 0.9 s after the tap, nothing has been requested and no choice is recorded; the download
    // waits a full second.
    clock_->advance(0.9);
    EXPECT_EQ(streamRequests(), 0u) << "not before a second has passed";
    EXPECT_EQ(delegate_->clickedInt(), 0);
    // Crossing one second starts the single stream request.
    clock_->advance(0.1 + 1e-6);
    ASSERT_TRUE(runMainUntil([&] { return streamRequests() == 1; }));
    EXPECT_EQ(PBProgressIndicator::sharedIndicator()->titleLabel()->text(), "Downloading Video");
    EXPECT_EQ(outcome(), "Download Complete");
    // The video is saved as the title with ".mov".
    EXPECT_EQ(readFile(TDAppFolderPath + "/A Title.mov"), kBody);
    EXPECT_EQ(appFolder(), (std::vector<std::string>{"A Title.mov"})) << "no temporary file left";
    EXPECT_TRUE(log_->contains("Choosed quality: Medium Quality"));
}

TEST_F(ClipvaneTest, AFailedDownloadSaysSoAndLeavesAnEarlierFileAsItWas) {
    struct Case {
        const char* name;
        LoopbackHTTPServer::Handler stream;
    };
    const Case cases[] = {
        {"a body cut short", LoopbackHTTPServer::truncated(200, kBody.size(), kBody.substr(0, 1000))},
        {"not found", LoopbackHTTPServer::fixed(404, {{"Content-Type", "text/html"}}, "<p>gone</p>")},
        {"a server error", LoopbackHTTPServer::fixed(500, {}, "")},
        {"no content", LoopbackHTTPServer::fixed(204, {}, "")},
        // A quarter of the video, answered to a request for the whole of it.
        {"a part", LoopbackHTTPServer::fixed(206, {{"Content-Range", "bytes 0-1249/5000"}}, kBody.substr(0, 1250))},
        {"the whole video as a part", LoopbackHTTPServer::fixed(206, {{"Content-Range", "bytes 0-4999/5000"}}, kBody)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(TDAppFolderPath + "/A Title.mov", "earlier");
        serveVideo({"hd720"});
        server_.route("/stream/hd720", c.stream);
        open("tandrel://http://www.youtube.com/watch?v=abc");
        chooseAndWait("High Quality");
        EXPECT_EQ(outcome(), "Download Failed");
        EXPECT_EQ(readFile(TDAppFolderPath + "/A Title.mov"), "earlier");
        EXPECT_EQ(appFolder(), (std::vector<std::string>{"A Title.mov"})) << "the partial file is removed";
        EXPECT_TRUE(log_->contains("Download failed: ")) << "the log says why";
        log_->clear();
        // Four seconds let the flash and any pending timers finish before the next case starts.
        for (int i = 0; i < 40; ++i) clock_->advance(0.1);
    }
}

TEST_F(ClipvaneTest, ADownloadOntoAFifoIsRefusedAndTheLogSaysWhy) {
    const std::string path = TDAppFolderPath + "/A Title.mov";
    // A FIFO stands at the destination path.
    ASSERT_EQ(::mkfifo(host(path).c_str(), 0600), 0);
    serveVideo({"medium"});
    server_.route("/stream/medium", LoopbackHTTPServer::fixed(200, {}, kBody));
    open("tandrel://http://www.youtube.com/watch?v=abc");
    chooseAndWait("Medium Quality");
    EXPECT_EQ(outcome(), "Download Failed");
    // The FIFO is left in place rather than replaced.
    EXPECT_TRUE(fs::is_fifo(host(path)));
    EXPECT_EQ(appFolder(), (std::vector<std::string>{"A Title.mov"})) << "no temporary left";
    EXPECT_TRUE(log_->contains("Download failed: " + path + " cannot be replaced: it is not a regular file"));
}

TEST_F(ClipvaneTest, AQuitDuringADownloadLeavesNoTemporary) {
    writeFile(TDAppFolderPath + "/A Title.mov", "earlier");
    auto gate = std::make_shared<LoopbackGate>();
    serveVideo({"medium"});
    // Sends the first 1000 bytes, then holds the rest until the gate opens or is cancelled.
    server_.route("/stream/medium", LoopbackHTTPServer::gated(200, {}, kBody, 1000, gate));
    open("tandrel://http://www.youtube.com/watch?v=abc");
    chooseAndWait("Medium Quality");
    // The first piece is in the hidden file; the rest waits for the gate.
    ASSERT_TRUE(runMainUntil([&] { return gate->waiting() > 0 && appFolder().size() == 2; }));
    // Termination removes the hidden file while the transfer is still held.
    UIApplicationWillTerminate();
    EXPECT_EQ(appFolder(), (std::vector<std::string>{"A Title.mov"}));
    gate->cancel();
    runMainUntil([&] { return PBProgressIndicator::sharedIndicator()->isFlashing(); });
    EXPECT_EQ(appFolder(), (std::vector<std::string>{"A Title.mov"})) << "nothing brings the hidden file back";
    EXPECT_EQ(readFile(TDAppFolderPath + "/A Title.mov"), "earlier");
}

TEST_F(ClipvaneTest, AnAppFolderThatCannotBeWrittenFailsTheDownload) {
    serveVideo({"medium"});
    server_.route("/stream/medium", LoopbackHTTPServer::fixed(200, {}, kBody));
    open("tandrel://http://www.youtube.com/watch?v=abc");
    // The folder is removed after the lookup but before the choice, so only the download meets its
    // absence.
    fs::remove_all(host(TDAppFolderPath));
    chooseAndWait("Medium Quality");
    EXPECT_EQ(outcome(), "Download Failed");
    // A failed download does not recreate the folder.
    EXPECT_FALSE(fs::exists(host(TDAppFolderPath)));
}

TEST_F(ClipvaneTest, TitlesBecomeOneNameInTheAppFolder) {
    struct Case {
        std::string title;
        std::string path;
    };
    // Slashes and NULs become "_", and leading dots are dropped: "../../etc/passwd" becomes
    // ".._.._etc_passwd" and then "_.._etc_passwd". A name left empty ("" or "..") falls back to
    // the video id. Names are cut to 250 bytes: 249 x's plus the two-byte é would be cut
    // mid-character, so the é is dropped and 249 x's remain.
    const Case cases[] = {
        {"Plain", TDAppFolderPath + "/Plain.mov"},
        {"a/b/c", TDAppFolderPath + "/a_b_c.mov"},
        {"../../etc/passwd", TDAppFolderPath + "/_.._etc_passwd.mov"},
        {"..", TDAppFolderPath + "/ID.mov"},
        {"", TDAppFolderPath + "/ID.mov"},
        {".hidden", TDAppFolderPath + "/hidden.mov"},
        {std::string("nul\0inside", 10), TDAppFolderPath + "/nul_inside.mov"},
        {std::string(300, 'x'), TDAppFolderPath + "/" + std::string(250, 'x') + ".mov"},
        {std::string(249, 'x') + "\xC3\xA9", TDAppFolderPath + "/" + std::string(249, 'x') + ".mov"},
    };
    // "ID" is the fallback passed in place of a video id.
    for (const auto& c : cases) EXPECT_EQ(TDAppDelegate::videoDestinationPath(c.title, "ID"), c.path) << c.title;
}

TEST_F(ClipvaneTest, ATitleWithSlashesAndDotsIsSavedInsideTheAppFolderAndAMissingTitleUnderTheVideoID) {
    struct Case {
        const char* name;
        std::string more;
        std::string saved;
    };
    const Case cases[] = {
        {"slashes and dots", "&title=..%2F..%2Fescape", "_.._escape.mov"},
        {"no title", "&length_seconds=3", "xyz.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder so that each case's single saved name can be compared.
        fs::remove_all(host(TDAppFolderPath));
        makeDirectory(TDAppFolderPath);
        serveInformation(reply({{.quality = "small", .url = server_.url("/stream/small?k=1")}}, c.more));
        server_.route("/stream/small", LoopbackHTTPServer::fixed(200, {}, kBody));
        open("tandrel://http://www.youtube.com/watch?v=xyz");
        chooseAndWait("Low Quality");
        EXPECT_EQ(outcome(), "Download Complete");
        EXPECT_EQ(appFolder(), (std::vector<std::string>{c.saved}));
        for (int i = 0; i < 40; ++i) clock_->advance(0.1);
    }
}

TEST_F(ClipvaneTest, APageWithoutTheThreeQualitiesShowsAnErrorInsteadOfASheet) {
    struct Case {
        const char* name;
        std::string body;
        std::string reason; // the lookup's logged reason, none when the lookup gave a result
    };
    // A failed status lists no streams, and a WebM-only page has no MP4; both log a reason. A live
    // video, or one with only a quality outside the three, gives a lookup result but still no
    // sheet, and nothing is logged.
    const Case cases[] = {
        {"unparsable page", "status=fail&reason=nope", "The video information lists no streams"},
        {"live video", "status=ok&live_playback=1&hlsvp=" + enc("http://live/x.m3u8"), ""},
        {"other qualities only", reply({{.quality = "hd1080", .url = "http://cdn/big"}}), ""},
        {"no MP4 stream: the empty result", reply({{.quality = "medium", .url = "http://cdn/webm", .type = "video/webm"}}),
         "The video has no MP4 stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        // The reset clears the previous case's alert, and the delegate is set again after it.
        UIApplication::sharedApplication()->reset();
        UIApplication::sharedApplication()->setDelegate(delegate_);
        serveInformation(c.body);
        open("tandrel://http://www.youtube.com/watch?v=abc");
        EXPECT_FALSE(delegate_->videoDLSheet());
        auto& alerts = UIApplication::sharedApplication()->visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Error");
        EXPECT_EQ(alerts[0]->message(), "This video cannot be downloaded.");
        // A lookup that gave a result logs no failure line.
        EXPECT_EQ(log_->count("Video lookup failed: "), c.reason.empty() ? 0u : 1u);
        if (!c.reason.empty()) {
            EXPECT_TRUE(log_->contains("Video lookup failed: " + c.reason));
        }
    }
}

// Under a script the video's information and its thumbnail are waited for on the main thread as a
// device waits: time passes meanwhile, so a server that never answers ends each at its time-out
// (60 s), the information with the error, the thumbnail with the sheet but no picture.
// Each case waits the whole designed time-out in real time, so each runs as a test of its own and
// the two wait side by side. The parameter: whether the video information was answered (and the
// thumbnail never was), else the information never was.
class ClipvaneTimeOutTest : public ClipvaneTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClipvaneTimeOutTest, UnderAScriptAnUnansweredLookupEndsAtItsTimeOut) {
    const struct {
        const char* name;
        bool informationAnswered;
    } c = {GetParam() ? "the thumbnail never answered" : "the information never answered", GetParam()};
    constexpr double kTimeout = 60;
    // Silent past the time-out (the server's own silence ends sooner), until the case is over.
    struct Silence {
        std::mutex mutex;
        std::condition_variable over;
        bool ended = false;
    };
    SCOPED_TRACE(c.name);
    auto silence = std::make_shared<Silence>();
    // Holds the request open until the case ends, capped at 300 seconds.
    auto silent = [silence](LoopbackExchange&) {
        std::unique_lock lock(silence->mutex);
        silence->over.wait_for(lock, std::chrono::seconds(300), [&] { return silence->ended; });
    };
    UIApplication::sharedApplication()->reset();
    UIApplication::sharedApplication()->setDelegate(delegate_);
    if (c.informationAnswered) {
        serveVideo({"medium"});
        server_.route("/thumb.png", silent);
    } else {
        server_.route("/get_video_info", silent);
    }
    Driver driver;
    // Real monotonic time: the ManualClock does not govern this wait.
    const double start = PlatformClock::monotonic();
    // The scripted open returns only when the lookup ends, so its duration is the time-out.
    EXPECT_EQ(driver.execute("open tandrel://http://www.youtube.com/watch?v=abc"), "");
    const double taken = PlatformClock::monotonic() - start;
    EXPECT_GE(taken, kTimeout - 1e-6);
    // Allows half a second of slack past the 60 seconds.
    EXPECT_LE(taken, kTimeout + 0.5);
    auto& alerts = UIApplication::sharedApplication()->visibleAlerts();
    if (c.informationAnswered) {
        EXPECT_TRUE(alerts.empty());
        ASSERT_TRUE(delegate_->videoDLSheet());
        EXPECT_FALSE(delegate_->videoDLSheet()->iImage());
    } else {
        EXPECT_FALSE(delegate_->videoDLSheet());
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), "This video cannot be downloaded.");
        EXPECT_TRUE(log_->contains("Video lookup failed: The video information could not be fetched"));
    }
    {
        // Ends the silence so that the held request handler returns and the server can stop in
        // TearDown.
        std::lock_guard guard(silence->mutex);
        silence->ended = true;
    }
    silence->over.notify_all();
}

INSTANTIATE_TEST_SUITE_P(Lookups, ClipvaneTimeOutTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "ThumbnailNeverAnswered" : "InformationNeverAnswered");
});

// Two requests within the second: each choice downloads its own video under its own title.
TEST_F(ClipvaneTest, AChoiceKeepsItsVideoWhenAnotherRequestFollowsWithinTheSecond) {
    serveVideo({"hd720", "medium"}, "First");
    server_.route("/stream/hd720", LoopbackHTTPServer::fixed(200, {}, "first video"));
    open("tandrel://http://www.youtube.com/watch?v=one");
    ASSERT_TRUE(tap("High Quality"));
    // Half a second after the first choice, before its second has passed, a second request
    // arrives.
    clock_->advance(0.5);

    // The second page's only stream has no route, so a download of it could not complete.
    serveVideo({"small"}, "Second");
    open("tandrel://http://www.youtube.com/watch?v=two");
    // Only one video URL is held, though two pages were opened.
    EXPECT_EQ(delegate_->videoURLS().size(), 1u);
    // Crosses the first choice's one second, which starts its download.
    clock_->advance(0.5 + 1e-6);
    EXPECT_EQ(outcome(), "Download Complete");
    EXPECT_EQ(readFile(TDAppFolderPath + "/First.mov"), "first video");
    // Only the first choice's video is saved, under its own title.
    EXPECT_EQ(appFolder(), (std::vector<std::string>{"First.mov"}));
}

TEST_F(ClipvaneTest, CancelDownloadsNothing) {
    serveVideo({"medium"});
    open("tandrel://http://www.youtube.com/watch?v=abc");
    chooseAndWait("Cancel");
    // Two more seconds pass with no stream request and nothing written.
    for (int i = 0; i < 20; ++i) clock_->advance(0.1);
    EXPECT_EQ(streamRequests(), 0u);
    EXPECT_TRUE(appFolder().empty());
}

TEST_F(ClipvaneTest, InstallBookmarkOpensTheInstallerPage) {
    delegate_->installBookmark();
    auto& opened = UIApplication::sharedApplication()->openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // The opened address is exactly the installer URL from TDSites.
    EXPECT_EQ(opened[0]->absoluteString(), TDSites::bookmarkletInstallerURL());
}
} // namespace

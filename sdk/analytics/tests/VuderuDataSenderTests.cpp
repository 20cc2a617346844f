/*
 * Drives the analytics data sender end to end against a local collector. Each test launches a
 * sender through the fixture, hands it reports and waits for it to settle. It then checks three
 * things: what the collector received, which block identifiers the sender's index still names, and
 * which block files lie in the data directory. Failures come from scripted collector answers, a
 * refused address, a simulated network and relaunches. TearDown ends any launch and resets the
 * network and the global storage, so no test sees another's blocks, index or network state.
 */
#include "platform/foundation/WholeFile.h"
#include "platform/net/SCNetworkReachability.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecTrust.h"
#include "platform/testsupport/CodedBodies.h"
#include "platform/testsupport/DeviceTest.h"
#include "sdk/analytics/VuderuSession.h"
#include "sdk/analytics/tests/VuderuSenderFixture.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <cctype>

namespace {

using namespace sender_fixture;

class VuderuDataSenderTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A level above 1 also switches on the debug counters and the exception reports, as
        // VuderuUtil declares them.
        VuderuUtil::setLogLevel(2);
    }
    void TearDown() override {
        // The launch is ended first, so no sender is still at work while the network is set back
        // to Measured and the global storage is cleared.
        endLaunch();
        SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::Measured);
        VuderuGlobalVariableStorage::cleanup();
        DeviceTest::TearDown();
    }
    // An address at which connections are refused: every upload to it fails as "Could not
    // connect", and a test can later point the server URL at a live collector.
    std::string refusedURL() const { return "http://" + AnalyticsCollector::refusedHostAndPort() + "/aas.do"; }

    AnalyticsCollector collector_;
};

TEST_F(VuderuDataSenderTest, AcceptedReportsArriveByteForByteAndLeaveNothingStored) {
    auto sender = launch(collector_.url());
    // The literal's written bytes are 18 (3 + 8 + 1 + 6); a length of 19 also takes its closing
    // zero. Giving a length keeps the embedded zeros, which would otherwise end the string at the
    // first one.
    const std::string report("\x01\x00\xff report \x00 bytes", 19);
    send(sender, report);
    ASSERT_TRUE(settle(sender));
    ASSERT_EQ(collector_.requestCount(), 1u);
    auto request = collector_.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/aas.do");
    EXPECT_EQ(request.body, report);
    EXPECT_EQ(request.header("content-type"), "application/octet-stream");
    EXPECT_TRUE(storedIdentifiers(sender).empty());
    EXPECT_TRUE(blockFiles().empty());
    bool sent = false;
    // The flag is read through onQueue, as the other tests do for every direct call on the sender.
    onQueue([&] { sent = sender->everSentReportSuccessfully(); });
    EXPECT_TRUE(sent);
    EXPECT_TRUE(log_->contains("VuderuSession: async http response code: 200, id ["));
}

// A failed upload keeps its block; the next success sends it again.
TEST_F(VuderuDataSenderTest, AFailedUploadIsKeptUntilTheNextSuccess) {
    // Each row provides one way for the first upload to fail. Refused rows script no answer and
    // post to refusedURL, so the collector never sees that first request.
    struct Row {
        const char* name;
        CollectorAnswer failure;
        bool refused;
    };
    const std::string gzip = coded_bodies::compressed("accepted", coded_bodies::Format::Gzip);
    // A gzip trailer is its last 8 bytes (CRC-32 and input size). This body stops just before
    // them, so it never decodes whole.
    const std::string gzipWithoutTrailer = gzip.substr(0, gzip.size() - 8);
    const Row rows[] = {
        {"500", CollectorAnswer::withStatus(500, "broken"), false},
        {"404", CollectorAnswer::withStatus(404, "gone"), false},
        {"drop mid-body", CollectorAnswer::dropMidBody(), false},
        {"gzip cut before its trailer", CollectorAnswer::ok("accepted").withContentCoding("gzip", gzipWithoutTrailer), false},
        {"drop before the answer", CollectorAnswer::dropBeforeAnswer(), false},
        {"refused", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh collector per row makes its request count start at 0.
        AnalyticsCollector collector;
        if (!row.refused) collector.script({row.failure});
        auto sender = launch(row.refused ? refusedURL() : collector.url());
        send(sender, "first");
        ASSERT_TRUE(settle(sender));
        EXPECT_EQ(storedReports(sender), std::vector<std::string>{"first"});
        EXPECT_EQ(blockFiles().size(), 1u);
        EXPECT_TRUE(log_->contains("VuderuSession: Could not connect to server: "));

        // Pointing the server at the live collector makes the next upload succeed, and that
        // success sends the kept block again.
        VuderuNetworkUtil::setServerURL(collector.url());
        send(sender, "second");
        ASSERT_TRUE(settle(sender));
        // Scripted rows see 3 requests: the failed "first", "first" again and "second". Refused
        // rows see 2, because the failed "first" never arrived.
        ASSERT_TRUE(runMainUntil([&] { return collector.requestCount() == (row.refused ? 2u : 3u); }));
        auto bodies = collector.bodies();
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "first"), row.refused ? 1 : 2);
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "second"), 1);
        EXPECT_TRUE(storedIdentifiers(sender).empty());
        EXPECT_TRUE(blockFiles().empty());
        // Each row ends its launch so the next row starts from an empty store.
        endLaunch();
    }
}

TEST_F(VuderuDataSenderTest, TheNetworkComingBackSendsTheKeptBlock) {
    // The network is WiFi before reachability is initialised, so the later change to None is seen
    // as a change.
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::WiFi);
    VuderuNetworkUtil::initNetworkReachability();
    // The one scripted 500 makes the first upload fail and keeps its block.
    collector_.script({CollectorAnswer::withStatus(500)});
    auto sender = launch(collector_.url());
    send(sender, "kept");
    ASSERT_TRUE(settle(sender));

    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::None);
    ASSERT_TRUE(runMainUntil([&] { return log_->contains("VuderuSession: networkStatusChanged to not reachable"); }));
    // An empty step on the sender's queue, followed by draining the main thread, flushes whatever
    // the loss of the network queued. Then no second request may have been made.
    onQueue([] {});
    drainMain();
    EXPECT_EQ(collector_.requestCount(), 1u);

    // Reachability returning is what makes the sender post the kept block: it is the second
    // request, and no new report is sent.
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::Cellular);
    ASSERT_TRUE(runMainUntil([&] { return collector_.requestCount() == 2; }));
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(collector_.bodies(), (std::vector<std::string>{"kept", "kept"}));
    EXPECT_TRUE(storedIdentifiers(sender).empty());
}

TEST_F(VuderuDataSenderTest, TheNextStartSendsTheKeptBlock) {
    collector_.script({CollectorAnswer::withStatus(503)});
    auto sender = launch(collector_.url());
    send(sender, "kept");
    ASSERT_TRUE(settle(sender));
    // The launch ends with the block still stored. The next launch sends it without being handed
    // any report.
    endLaunch();

    sender = launch(collector_.url());
    ASSERT_TRUE(runMainUntil([&] { return collector_.requestCount() == 2; }));
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(collector_.bodies(), (std::vector<std::string>{"kept", "kept"}));
    EXPECT_TRUE(storedIdentifiers(sender).empty());
    EXPECT_TRUE(blockFiles().empty());
}

// The upload's 20-second time-out passes in real time.
TEST_F(VuderuDataSenderTest, AStallUntilTheTimeOutKeepsTheBlock) {
    collector_.script({CollectorAnswer::stall()});
    auto sender = launch(collector_.url());
    send(sender, "slow");
    ASSERT_TRUE(runMainUntil([&] { return collector_.stalledCount() == 1; }));
    // The wider wait lets the 20-second upload time-out pass, after which the block is still
    // stored.
    ASSERT_TRUE(settle(sender, 60));
    EXPECT_EQ(storedReports(sender), std::vector<std::string>{"slow"});
    // Stalled connections are let go before the launch ends, so they do not hang over the
    // relaunch.
    collector_.releaseStalls();
    endLaunch();

    sender = launch(collector_.url());
    ASSERT_TRUE(runMainUntil([&] { return collector_.requestCount() == 2; }));
    ASSERT_TRUE(settle(sender));
    EXPECT_TRUE(storedIdentifiers(sender).empty());
}

TEST_F(VuderuDataSenderTest, NineStalledUploadsHoldTheTenthUntilOneSucceeds) {
    // Only the first nine answers stall. The asserts below show that at most nine uploads run at
    // once while all ten reports are stored.
    collector_.script(std::vector<CollectorAnswer>(9, CollectorAnswer::stall()));
    auto sender = launch(collector_.url());
    std::vector<std::string> reports;
    for (int i = 0; i < 10; ++i) {
        reports.push_back("report " + std::to_string(i));
        send(sender, reports.back());
    }
    ASSERT_TRUE(runMainUntil([&] { return collector_.stalledCount() == 9; }));
    drainMain();
    EXPECT_EQ(collector_.requestCount(), 9u);
    EXPECT_EQ(storedIdentifiers(sender).size(), 10u);
    EXPECT_EQ(runningCount(sender), 9u);

    // Once a stalled upload ends, the held tenth report goes out as the tenth request.
    collector_.releaseStalls();
    ASSERT_TRUE(runMainUntil([&] { return collector_.requestCount() == 10; }));
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(sorted(collector_.bodies()), sorted(reports));
    EXPECT_TRUE(storedIdentifiers(sender).empty());
    EXPECT_TRUE(blockFiles().empty());
}

TEST_F(VuderuDataSenderTest, FiftyOneBlocksBecomeTheNewestFiftyWhenTheLastUploadEnds) {
    auto sender = launch(refusedURL());
    std::vector<std::string> identifiers;
    onQueue([&] {
        // Blocks are stored directly, 51 of them, without uploads. storeData's identifier is taken
        // as present.
        for (int i = 0; i < 51; ++i) identifiers.push_back(*sender->storeData(NSData::dataWithString("r" + std::to_string(i))));
        // The single upload goes to the refused address and fails. Only when it ends is the store
        // cut to the newest 50, dropping identifiers[0] ("r0").
        sender->sendDataWithIdentifier(NSData::dataWithString("r50"), identifiers.back());
    });
    EXPECT_EQ(blockFiles().size(), 51u);
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(storedIdentifiers(sender), std::vector<std::string>(identifiers.begin() + 1, identifiers.end()));
    // The index keeps the order of storing, whereas the block files are compared as a sorted list.
    EXPECT_EQ(blockFiles(), sorted(std::vector<std::string>(identifiers.begin() + 1, identifiers.end())));
}

TEST_F(VuderuDataSenderTest, ReportsWhileTheCollectorRefusesStayBoundedAcrossRelaunches) {
    std::vector<std::string> reports;
    // Three launches of 20 reports give 60. Since at most 50 are kept, the last launch must post
    // reports 10 to 59, that is "report 0.10" to "report 2.19".
    for (int launchNumber = 0; launchNumber < 3; ++launchNumber) {
        auto sender = launch(refusedURL());
        for (int i = 0; i < 20; ++i) {
            reports.push_back("report " + std::to_string(launchNumber) + "." + std::to_string(i));
            send(sender, reports.back());
        }
        ASSERT_TRUE(settle(sender));
        EXPECT_LE(storedIdentifiers(sender).size(), 50u);
        endLaunch();
    }
    auto sender = launch(collector_.url());
    ASSERT_TRUE(runMainUntil([&] { return collector_.requestCount() == 50; }));
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(sorted(collector_.bodies()), sorted(std::vector<std::string>(reports.end() - 50, reports.end())));
    EXPECT_TRUE(blockFiles().empty());
}

TEST_F(VuderuDataSenderTest, AnotherKeyAtStartDropsTheOldKeysBlocks) {
    // Blocks stored under OLDKEY must neither survive a start with NEWKEY nor be posted by it.
    auto sender = launch(refusedURL(), "OLDKEY");
    send(sender, "a");
    send(sender, "b");
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(blockFiles().size(), 2u);
    endLaunch();
    sender = launch(collector_.url(), "NEWKEY");
    EXPECT_TRUE(storedIdentifiers(sender).empty());
    EXPECT_TRUE(blockFiles().empty());
    drainMain();
    EXPECT_EQ(collector_.requestCount(), 0u);
}

// A process ended between a removal's file delete and its index save leaves such a record: the
// launch keeps it, and the next start forgets it.
TEST_F(VuderuDataSenderTest, ABlockWhoseFileIsGoneIsSkippedUntilTheNextStartForgetsIt) {
    auto sender = launch(refusedURL());
    send(sender, "gone");
    send(sender, "here");
    ASSERT_TRUE(settle(sender));
    auto identifiers = storedIdentifiers(sender);
    ASSERT_EQ(identifiers.size(), 2u);
    // The first block's file is deleted behind the sender's back while its index record stays.
    ASSERT_TRUE(NSFileManager::defaultManager()->removeItemAtPath(VuderuUtil::filePathDirectory() + "/" + identifiers[0], nullptr));
    VuderuNetworkUtil::setServerURL(collector_.url());
    // The retransmission posts only "here". The record whose file is gone stays in the index for
    // the rest of the launch.
    onQueue([&] { sender->retransmitNotSentBlocks(); });
    ASSERT_TRUE(runMainUntil([&] { return collector_.requestCount() == 1; }));
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(collector_.bodies(), std::vector<std::string>{"here"});
    EXPECT_EQ(storedIdentifiers(sender), std::vector<std::string>{identifiers[0]});

    endLaunch();
    // The next start forgets that record. The relaunch after it proves the record never turns into
    // a post, since the collector still holds one request.
    sender = launch(collector_.url());
    EXPECT_TRUE(storedIdentifiers(sender).empty());
    endLaunch();
    sender = launch(collector_.url());
    EXPECT_TRUE(storedIdentifiers(sender).empty());
    EXPECT_EQ(collector_.requestCount(), 1u);
}

// At start the sender adopts the reports its index does not name (written, never posted) and
// sends them. The directory is shared with the ad-log sender, whose blocks are named the same way,
// and with a live writer's temporaries: only our own payloads under a block's name are taken, and
// no file is removed.
TEST_F(VuderuDataSenderTest, AtStartReportsTheIndexDoesNotNameAreAdoptedAndNothingElse) {
    // A real report built from no sessions, which isReportData accepts: the kind of payload
    // adoption looks for.
    const NSDataPtr report = std::make_shared<VuderuSession>(kKey, "1.0", NSDate::date())->dataForSessions({});
    ASSERT_TRUE(VuderuSession::isReportData(*report));
    const std::string folder = VuderuUtil::filePathDirectory() + "/";
    // Lower-cased copies of generated UUIDs, which are upper-case, give a name that is not a
    // block's name.
    auto lower = [](std::string name) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name;
    };
    struct File {
        const char* name;
        std::string file;
        NSDataPtr bytes;
        bool adopted;
    };
    // Adoption is checked twice: once after the index has been overwritten with bytes that are not
    // an archive, and once with the index left whole.
    for (const bool damagedIndex : {true, false}) {
        SCOPED_TRACE(damagedIndex ? "damaged index" : "whole index");
        auto sender = launch(refusedURL());
        onQueue([&] { sender->sendSessionsData(report); });
        ASSERT_TRUE(settle(sender));
        const auto indexed = storedIdentifiers(sender);
        ASSERT_EQ(indexed.size(), 1u);
        endLaunch();
        if (damagedIndex) {
            ASSERT_TRUE(NSData::dataWithString("not an archive")->writeToFile(VuderuDataSenderIndex::indexFilePath(), true));
        }

        // Only the first file is our payload under a block's name. The others differ by content,
        // by the case of their name, or by not being named like a block at all.
        const File files[] = {
            {"our report, unnamed", VuderuUtil::generateCFUUID(), report, true},
            {"the ad-log sender's block", VuderuUtil::generateCFUUID(), NSData::dataWithString("\x02\x0c ad log request"), false},
            {"a report under another name", lower(VuderuUtil::generateCFUUID()), report, false},
            {"another file of the directory", "vuderuResponse7", report, false},
        };
        for (const File& f : files) {
            ASSERT_TRUE(f.bytes->writeToFile(folder + f.file, true)) << f.name;
        }
        const std::string liveName = VuderuUtil::generateCFUUID();
        // A writer is begun but not committed, so during the start only its temporary file exists
        // beside the real name.
        WholeFileWriter live;
        ASSERT_EQ(live.begin(folder + liveName), 0);
        ASSERT_EQ(NSWriteAll(live.fd(), report->bytes(), report->length()), 0);

        sender = launch(refusedURL());
        auto fileManager = NSFileManager::defaultManager();
        // The report stored before the relaunch must still be named after it, whether the index is
        // damaged or whole.
        std::set<std::string> expected{indexed[0]};
        for (const File& f : files) {
            EXPECT_TRUE(fileManager->fileExistsAtPath(folder + f.file)) << f.name;
            if (f.adopted) expected.insert(f.file);
        }
        EXPECT_TRUE(fileManager->fileExistsAtPath(folder + indexed[0])) << "the stored report";
        const auto stored = storedIdentifiers(sender);
        EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
        EXPECT_TRUE(fileManager->fileExistsAtPath(folder + live.temporaryName())) << "a live writer's temporary";
        // The writer commits only after the checks, proving the start left its temporary in place.
        EXPECT_EQ(live.commit(WholeFileWriter::Sync::None), 0);
        endLaunch();
        // Every file is removed so that the second pass starts from an empty directory.
        for (const std::string& name : {indexed[0], liveName}) fileManager->removeItemAtPath(folder + name, nullptr);
        for (const File& f : files) fileManager->removeItemAtPath(folder + f.file, nullptr);
    }
}

// An adopted report is posted like any other, once, and goes when it is accepted.
TEST_F(VuderuDataSenderTest, AnAdoptedReportIsSentOnce) {
    const NSDataPtr report = std::make_shared<VuderuSession>(kKey, "1.0", NSDate::date())->dataForSessions({});
    // A report written under a fresh upper-case UUID, the form the index names blocks by, but not
    // in the index.
    ASSERT_TRUE(report->writeToFile(VuderuUtil::filePathDirectory() + "/" + VuderuUtil::generateCFUUID(), true));
    auto sender = launch(collector_.url());
    ASSERT_TRUE(runMainUntil([&] { return collector_.requestCount() == 1; }));
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(collector_.bodies(), std::vector<std::string>{std::string(report->stringView())});
    EXPECT_TRUE(storedIdentifiers(sender).empty());
    endLaunch();
    // After the report is accepted the relaunch posts nothing, so the request count stays at 1.
    sender = launch(collector_.url());
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(collector_.requestCount(), 1u);
}

TEST_F(VuderuDataSenderTest, ReportsReachAnHTTPSCollectorTrustedThroughTheSystemAnchors) {
    AnalyticsCollector secure(true);
    auto root = secure.rootCertificateDER();
    // The collector's root certificate is added as an extra system anchor, so the HTTPS upload
    // passes the ordinary trust check.
    SecTrustSetAdditionalSystemAnchorsForTesting({SecCertificateCreateWithData(NSData::dataWithBytes(root.data(), root.size()))});
    auto sender = launch("https://localhost:" + std::to_string(secure.port()) + "/aas.do");
    send(sender, "over TLS");
    ASSERT_TRUE(settle(sender));
    EXPECT_EQ(secure.bodies(), std::vector<std::string>{"over TLS"});
    EXPECT_TRUE(storedIdentifiers(sender).empty());
}

} // namespace

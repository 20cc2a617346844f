// Launches of the sending side in child processes on one device, killed mid-upload or ended.
// The collector lives in the test process, so it outlives every launch and synchronises with
// them: a launch is killed only once the collector holds its uploads.

#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/DeviceTest.h"
#include "sdk/analytics/VuderuDataSenderIndex.h"
#include "sdk/analytics/VuderuSession.h"
#include "sdk/analytics/tests/VuderuReportReader.h"
#include "sdk/analytics/tests/VuderuSenderFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace sender_fixture;

constexpr double kChildWaitSeconds = 60;

struct Launch {
    std::vector<CollectorAnswer> answers = {};  // then 200 for the rest
    std::vector<std::string> reports = {};      // handed to the sender after its start
    bool refused = false;                  // the collector's address refuses connections
    std::size_t killAfterStalls = 0;       // 0: the launch ends once its uploads are over
};

class VuderuSenderRelaunchTest : public DeviceTest {
protected:
    // Runs one launch in a child process. An ended launch answers how many blocks its sender
    // found stored at start; a killed one -1.
    int run(const Launch& launch) {
        collector_.script(launch.answers);
        const std::string url = launch.refused ? refused_ : collector_.url();
        auto body = [&]() -> int {
            auto sender = sender_fixture::launch(url);
            const int storedAtStart = static_cast<int>(std::min<std::size_t>(storedIdentifiers(sender).size(), 250));
            for (const auto& report : launch.reports) send(sender, report);
            if (launch.killAfterStalls > 0) {
                runMainUntil([] { return false; }, kChildWaitSeconds * 2);
                return 254;
            }
            return settle(sender, kChildWaitSeconds) ? storedAtStart : 253;
        };
        if (launch.killAfterStalls == 0) return runInChildProcess(body);
        pid_t child = startChildProcess(body);
        EXPECT_GT(child, 0);
        EXPECT_TRUE(collector_.waitForStalls(launch.killAfterStalls, kChildWaitSeconds));
        ::kill(child, SIGKILL);
        int status = waitForChildProcess(child);
        collector_.releaseStalls();
        return status;
    }

    // A last launch against a willing collector, until nothing is stored; the blocks it found.
    int deliverRest() {
        collector_.script({});
        return runInChildProcess([&]() -> int {
            auto sender = launch(collector_.url());
            const int storedAtStart = static_cast<int>(std::min<std::size_t>(storedIdentifiers(sender).size(), 250));
            bool empty = runMainUntil([&] { return storedIdentifiers(sender).empty() && runningCount(sender) == 0; }, kChildWaitSeconds);
            return empty ? storedAtStart : 252;
        });
    }

    AnalyticsCollector collector_;
    const std::string refused_ = "http://" + AnalyticsCollector::refusedHostAndPort() + "/aas.do";
};

TEST_F(VuderuSenderRelaunchTest, ALaunchKilledMidUploadLosesNothing) {
    const std::vector<std::string> reports{std::string("first\0report", 12), "second report", std::string(3000, '\x7f')};
    EXPECT_EQ(run({.answers = std::vector<CollectorAnswer>(3, CollectorAnswer::stall()), .reports = reports, .killAfterStalls = 3}), -1);
    ASSERT_EQ(collector_.requestCount(), 3u);
    EXPECT_EQ(sorted(collector_.bodies()), sorted(reports));

    EXPECT_EQ(deliverRest(), 3);
    auto bodies = collector_.bodies();
    ASSERT_EQ(bodies.size(), 6u);
    EXPECT_EQ(sorted(std::vector<std::string>(bodies.begin() + 3, bodies.end())), sorted(reports));
    EXPECT_TRUE(blockFiles().empty());
}

TEST_F(VuderuSenderRelaunchTest, FailureAndRelaunchSequencesDeliverEveryReport) {
    const auto stall = CollectorAnswer::stall();
    const auto failed = CollectorAnswer::withStatus(500, "no");
    struct Row {
        const char* name;
        std::vector<Launch> launches;
    };
    const std::vector<Row> rows = {
        {"refused, then delivered", {{.reports = {"a", "b"}, .refused = true}}},
        {"failed, then killed mid-upload",
         {{.answers = {failed, failed}, .reports = {"a", "b"}}, {.answers = {stall}, .reports = {"c"}, .killAfterStalls = 1}}},
        {"dropped, refused, then every upload killed",
         {{.answers = {CollectorAnswer::dropBeforeAnswer(), CollectorAnswer::dropMidBody()}, .reports = {"a", "b"}},
          {.reports = {"c"}, .refused = true},
          {.answers = {stall, stall, stall}, .killAfterStalls = 3}}},
        {"killed twice",
         {{.answers = {stall, stall}, .reports = {"a", "b"}, .killAfterStalls = 2},
          {.answers = {stall, stall}, .reports = {"c"}, .killAfterStalls = 2}}},
        {"a 404 and a success in one launch", {{.answers = {CollectorAnswer::withStatus(404)}, .reports = {"a", "b", "c"}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        removeHostTree(host("/var/mobile/Library"));
        std::vector<std::string> reports;
        const std::size_t before = collector_.requestCount();
        for (const Launch& launch : row.launches) {
            int status = run(launch);
            EXPECT_EQ(status, launch.killAfterStalls ? -1 : status);
            EXPECT_LT(status, 250);
            reports.insert(reports.end(), launch.reports.begin(), launch.reports.end());
        }
        EXPECT_LT(deliverRest(), 250);
        auto bodies = collector_.bodies();
        bodies.erase(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(before));
        for (const auto& report : reports) EXPECT_NE(std::find(bodies.begin(), bodies.end(), report), bodies.end()) << report;
        EXPECT_TRUE(blockFiles().empty());
    }
}

// Launches at once on one device, in rounds of real processes let go together: each launch
// names its session (the user ID), reports the sessions ended launches left and ends without
// ending its session, which the next round takes; a last launch alone reports the rest. Every
// session, and every report an earlier launch stored, reaches the collector exactly once. With
// holdStored, a launch started first holds the stored reports' uploads at the collector while the
// rounds run: only it posts them.
TEST_F(VuderuSenderRelaunchTest, LaunchesAtOnceSendEachSessionAndStoredReportOnce) {
    struct Row {
        const char* name;
        std::vector<std::string> stored;
        bool holdStored;
        int rounds;
        int perRound;
    };
    const Row rows[] = {
        {"one launch while another holds the stored uploads", {"stored one", "stored two", "stored three"}, true, 1, 1},
        {"three at once while another holds the stored uploads", {"stored one", "stored two"}, true, 1, 3},
        {"four rounds of three", {}, false, 4, 3},
        {"two rounds of five over stored reports", {"stored one", "stored two"}, false, 2, 5},
    };
    // A launch whose session is named: it reports what is saved, then ends as a process does.
    auto namedLaunch = [&](const std::string& userID) -> int {
        auto sender = launch(collector_.url());
        auto session = VuderuImpl::instance()->session();
        if (!session) return 250;
        onQueue([&] {
            session->setUserID(userID);
            session->saveToDisk();
            session->sendSessionsToServerForCreateSession();
        });
        return settle(sender, kChildWaitSeconds) ? 0 : 253;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        removeHostTree(host("/var/mobile/Library"));
        const std::size_t before = collector_.requestCount();
        if (!row.stored.empty()) {
            ASSERT_EQ(run({.reports = row.stored, .refused = true}), 0);
        }

        pid_t holder = -1;
        collector_.script(row.holdStored ? std::vector<CollectorAnswer>(row.stored.size(), CollectorAnswer::stall())
                                         : std::vector<CollectorAnswer>{});
        if (row.holdStored) {
            holder = startChildProcess([&]() -> int { return namedLaunch("holder"); });
            ASSERT_GT(holder, 0);
            ASSERT_TRUE(collector_.waitForStalls(row.stored.size(), kChildWaitSeconds));
        }
        std::vector<std::string> named;
        for (int round = 0; round < row.rounds; ++round) {
            // Each child waits for the end of the pipe, which comes once all have started.
            int gate[2];
            ASSERT_EQ(::pipe(gate), 0);
            std::vector<pid_t> children;
            for (int i = 0; i < row.perRound; ++i) {
                const std::string userID = "launch " + std::to_string(round) + "." + std::to_string(i);
                named.push_back(userID);
                children.push_back(startChildProcess([&, userID]() -> int {
                    ::close(gate[1]);
                    char byte;
                    while (::read(gate[0], &byte, 1) > 0) {
                    }
                    return namedLaunch(userID);
                }));
            }
            ::close(gate[0]);
            ::close(gate[1]);
            for (pid_t child : children) {
                EXPECT_GT(child, 0);
                EXPECT_EQ(waitForChildProcess(child), 0);
            }
        }
        if (holder > 0) {
            collector_.releaseStalls();
            EXPECT_EQ(waitForChildProcess(holder), 0);
        }
        // The last launch, alone, until nothing is stored.
        collector_.script({});
        EXPECT_EQ(runInChildProcess([&]() -> int {
                      if (namedLaunch("last") != 0) return 253;
                      auto sender = VuderuDataSender::instance();
                      return runMainUntil([&] { return storedIdentifiers(sender).empty() && runningCount(sender) == 0; },
                                          kChildWaitSeconds)
                                 ? 0
                                 : 252;
                  }),
                  0);

        std::map<std::string, int> delivered;
        const auto bodies = collector_.bodies();
        for (std::size_t i = before; i < bodies.size(); ++i) {
            const std::string& body = bodies[i];
            if (!VuderuSession::isReportData(*NSData::dataWithString(body))) {
                ++delivered[body];
                continue;
            }
            for (const SessionRecord& session : readReport({body.begin(), body.end()}).sessions) ++delivered[session.userID];
        }
        for (const std::string& report : row.stored) EXPECT_EQ(delivered[report], 1) << report;
        for (const std::string& userID : named) EXPECT_EQ(delivered[userID], 1) << userID;
        if (row.holdStored) {
            EXPECT_EQ(delivered["holder"], 1);
        }
        EXPECT_TRUE(blockFiles().empty());
    }
}

// A launch killed mid-upload never reaches the trim at the end of its last upload; the next
// start trims.
TEST_F(VuderuSenderRelaunchTest, LaunchesKilledMidUploadKeepAtMostFiftyBlocks) {
    int serial = 0;
    for (int launch = 0; launch < 4; ++launch) {
        Launch killed{.answers = std::vector<CollectorAnswer>(9, CollectorAnswer::stall()), .killAfterStalls = 9};
        for (int i = 0; i < 15; ++i) killed.reports.push_back("report " + std::to_string(serial++));
        EXPECT_EQ(run(killed), -1);
    }
    EXPECT_EQ(run({.refused = true}), 50);
    EXPECT_LE(blockFiles().size(), 50u);
    EXPECT_EQ(deliverRest(), 50);
    EXPECT_TRUE(blockFiles().empty());
}

// What a launch cannot keep it says in the log: a session and a report it cannot store on a full
// disk while offline (then lost), a damaged index or settings file (then started afresh), and a
// folder where an ended launch's session was (left as it is, with what it holds).
// Each row runs a launch in a child process of its own, prepared before the launch starts.
TEST_F(VuderuSenderRelaunchTest, WhatALaunchCannotKeepIsSaidInTheLog) {
    auto damage = [](const std::string& path) {
        NSFileManager::defaultManager()->createDirectoryAtPath(VuderuUtil::filePathDirectory(), true, nullptr, nullptr);
        return NSData::dataWithString("not an archive")->writeToFile(path, true);
    };
    using Lines = std::vector<std::string>;
    struct Row {
        const char* name;
        bool fullDisk;
        std::function<Lines()> prepare;  // the lines the log must hold; none when it could not be made so
        std::function<bool()> kept = {};  // what must still be there after the launch
    };
    const std::string userFile = "/keep.txt";
    std::string folder;
    const Row rows[] = {
        {"a full disk while offline", true,
         [&]() -> Lines {
             // The folder is named rather than asked of the SDK, which would open the device root
             // first: paths walked from a descriptor opened before the child's mount never see it.
             if (!mountFullDisk(host("/var/mobile/Library/Application Support/VuderuFiles"))) return {};
             return {"VuderuSession: a session report of 8 bytes could not be stored", "VuderuSession: sessions could not be stored at"};
         }},
        {"a damaged index", false,
         [&]() -> Lines {
             const std::string path = VuderuDataSenderIndex::indexFilePath();
             if (!damage(path)) return {};
             return {"Vuderu: " + path + " is damaged ("};
         }},
        {"damaged settings", false,
         [&]() -> Lines {
             VuderuGlobalVariableStorage::sharedInstance()->setApiKey(kKey);
             const auto path = VuderuGlobalVariableStorage::sharedInstance()->persistentGlobalsFilePath();
             VuderuGlobalVariableStorage::cleanup();
             if (!path || !damage(*path)) return {};
             return {"Vuderu: " + *path + " is damaged ("};
         }},
        {"a folder at an ended launch's session file", false,
         [&]() -> Lines {
             auto earlier = launch(refused_);
             if (!settle(earlier, kChildWaitSeconds)) return {};
             onQueue([&] { folder = VuderuSession::currentSessionFilePath(); });
             VuderuSession::cleanup();
             drainMain();
             auto files = NSFileManager::defaultManager();
             if (!files->removeItemAtPath(folder, nullptr) || !files->createDirectoryAtPath(folder, false, nullptr, nullptr) ||
                 !NSData::dataWithString("user data")->writeToFile(folder + userFile, true))
                 return {};
             return {"VuderuSession: a session could not be stored or taken at " + folder + ": it is not a file"};
         },
         [&] { return NSData::dataWithContentsOfFile(folder + userFile) != nullptr; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.fullDisk && !canMountPrivately()) continue;
        removeHostTree(host("/var/mobile/Library"));
        const int status = runInChildProcess([&]() -> int {
            const Lines lines = row.prepare();
            if (lines.empty()) return 80;
            auto sender = launch(refused_);
            onQueue([] { std::make_shared<VuderuSession>(kKey, "1.0", NSDate::date())->saveToDisk(); });
            send(sender, "unstored");
            if (!settle(sender, kChildWaitSeconds)) return 1;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (!log_->contains(lines[i])) return 2 + static_cast<int>(i);
            return row.kept && !row.kept() ? 10 : 0;
        });
        EXPECT_EQ(status, 0);
    }
}

} // namespace

namespace {

// Kept as designed: a report whose block cannot be written goes out once, untagged, and its
// success deletes nothing.
TEST_F(VuderuSenderRelaunchTest, AReportWhoseBlockCannotBeWrittenIsSentOnceUntagged) {
    int status = runInChildProcess(
        [&]() -> int {
            VuderuUtil::setLogLevel(2);
            auto sender = launch(collector_.url());
            ::chmod(host(VuderuUtil::filePathDirectory()).c_str(), 0555);
            send(sender, "unstored");
            if (!settle(sender, kChildWaitSeconds)) return 1;
            if (!log_->contains("Failed to create VuderuDataSenderBlockInfo for data size 8")) return 2;
            if (!log_->contains("VuderuSession: a session report of 8 bytes could not be stored")) return 5;
            if (!log_->contains("VuderuSession: async http response code: 200, id []")) return 3;
            return storedIdentifiers(sender).empty() ? 0 : 4;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(collector_.bodies(), std::vector<std::string>{"unstored"});
}

} // namespace

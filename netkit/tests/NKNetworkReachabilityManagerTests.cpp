/*
 * Tests the reachability manager from flag mapping up to route-driven monitoring. A flag table
 * pins the status that each set of reachability flags maps to, and the status strings. A fixture
 * collects the status item of each posted reachability-change notification. Tests set the device
 * network with `SCNetworkReachabilitySetDeviceNetwork` and wait on the main run loop, checking
 * key-path observers, the change block, posts and the stored status. A last test runs in a child
 * process with a network namespace of its own and adds and removes a default route.
 */
#include "netkit/NKNetworkReachabilityManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/system/NetworkInterfaces.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>

#include <cstdlib>

namespace {

// Each row is one case: Reachable together with ConnectionRequired is not reachable, but adding
// ConnectionOnTraffic makes it reachable via WiFi. Adding InterventionRequired to an on-demand
// connection keeps it not reachable. IsWWAN without Reachable is not reachable.
TEST(NKNetworkReachabilityManagerTest, StatusFromFlags) {
    constexpr auto R = kSCNetworkReachabilityFlagsReachable;
    constexpr auto Required = kSCNetworkReachabilityFlagsConnectionRequired;
    struct Row {
        SCNetworkReachabilityFlags flags;
        NKNetworkReachabilityStatus status;
    } rows[] = {
        {0, NKNetworkReachabilityStatusNotReachable},
        {R, NKNetworkReachabilityStatusReachableViaWiFi},
        {R | kSCNetworkReachabilityFlagsIsWWAN, NKNetworkReachabilityStatusReachableViaWWAN},
        {R | Required, NKNetworkReachabilityStatusNotReachable},
        {R | Required | kSCNetworkReachabilityFlagsConnectionOnTraffic, NKNetworkReachabilityStatusReachableViaWiFi},
        {R | Required | kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsInterventionRequired,
         NKNetworkReachabilityStatusNotReachable},
        {kSCNetworkReachabilityFlagsIsWWAN, NKNetworkReachabilityStatusNotReachable},
    };
    // Streaming the flags names the failing row.
    for (const auto& row : rows) EXPECT_EQ(NKNetworkReachabilityStatusForFlags(row.flags), row.status) << row.flags;
    // Values outside the enum, above or below it, read as "Unknown", the same string the -1 of a
    // manager that has not yet read any flags maps to.
    EXPECT_EQ(NKStringFromNetworkReachabilityStatus(7), "Unknown");
    EXPECT_EQ(NKStringFromNetworkReachabilityStatus(-1), "Unknown");
    EXPECT_EQ(NKStringFromNetworkReachabilityStatus(1), "Reachable via WWAN");
}

// Every test made with this fixture records each posted status, in order, in `posted_`.
class NKNetworkReachabilityMonitoringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The token is kept only so that TearDown can remove this observer.
        token_ = NSNotificationCenter::defaultCenter()->addObserverForName(NKNetworkingReachabilityDidChangeNotification, nullptr, nullptr,
                                                                          [this](const auto& note) {
                                                                              posted_.push_back(note->userInfo()
                                                                                                    .at(NKNetworkingReachabilityNotificationStatusItem)
                                                                                                    .integerValue());
                                                                          });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter()->removeObserver(token_);
        // Restores the Measured network, which a later test relies on when it gives its domain no
        // network of its own.
        SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::Measured);
        // Runs callbacks still queued on the main loop now, so they land before the next test
        // starts.
        drainMain();
    }
    std::shared_ptr<NSObject> token_;
    std::vector<long long> posted_;
};

TEST_F(NKNetworkReachabilityMonitoringTest, CallbacksSetTheStatusTellObserversAndPost) {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    auto manager = NKNetworkReachabilityManager::managerForAddress(reinterpret_cast<const sockaddr*>(&zero));
    EXPECT_EQ(manager->networkReachabilityAssociation(), 1u);
    // Before monitoring starts the status is -1, which the string function reads as "Unknown".
    EXPECT_EQ(manager->networkReachabilityStatus(), -1);
    std::vector<std::string> told;
    std::vector<long long> blocks;
    // Each of the three key paths is told on every change, so one change adds 3 entries and two
    // changes add 6.
    for (const char* key : {"reachable", "reachableViaWWAN", "reachableViaWiFi"}) {
        manager->addObserverForKeyPath(key, [&told](const std::string& path, bool) { told.push_back(path); });
    }
    manager->setReachabilityStatusChangeBlock([&](long long status) { blocks.push_back(status); });
    // Cellular is set before the start, so the first read yields WWAN.
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::Cellular);
    manager->startMonitoring();
    // The first read posts nothing.
    ASSERT_TRUE(runMainUntil([&] { return !blocks.empty(); }));
    EXPECT_EQ(blocks.back(), NKNetworkReachabilityStatusReachableViaWWAN);
    EXPECT_EQ(told.size(), 3u);
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::WiFi);
    // The WiFi change is the first post, since the first read posted nothing.
    ASSERT_TRUE(runMainUntil([&] { return posted_.size() == 1; }));
    EXPECT_EQ(posted_.back(), NKNetworkReachabilityStatusReachableViaWiFi);
    EXPECT_TRUE(manager->isReachableViaWiFi());
    EXPECT_TRUE(manager->isReachable());
    EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "Reachable via WiFi");
    EXPECT_EQ(told.size(), 6u);
    // After the stop, the change to None reaches neither the posts nor the status, which stays
    // WiFi.
    manager->stopMonitoring();
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::None);
    drainMain();
    EXPECT_EQ(posted_.size(), 1u);
    EXPECT_EQ(manager->networkReachabilityStatus(), NKNetworkReachabilityStatusReachableViaWiFi);
}

// A domain manager reads no flags itself: its first status comes with the callback that follows
// the name's resolution, on the main run loop, telling its block and posting like any change. A
// restart gets a first status again; a stop before the name is resolved gets none.
TEST_F(NKNetworkReachabilityMonitoringTest, ADomainManagerGetsItsFirstStatusOnceTheNameIsResolved) {
    auto manager = NKNetworkReachabilityManager::managerForDomain("localhost");
    EXPECT_EQ(manager->networkReachabilityAssociation(), 3u);
    std::vector<long long> blocks;
    manager->setReachabilityStatusChangeBlock([&](long long status) { blocks.push_back(status); });
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::WiFi);
    manager->startMonitoring();
    // Right after the start the status is still -1; it changes only once the name is resolved.
    EXPECT_EQ(manager->networkReachabilityStatus(), -1);
    // Unlike an address manager's first read, this first status is posted.
    ASSERT_TRUE(runMainUntil([&] { return posted_.size() == 1; }));
    EXPECT_EQ(manager->networkReachabilityStatus(), NKNetworkReachabilityStatusReachableViaWiFi);
    EXPECT_EQ(blocks, std::vector<long long>{NKNetworkReachabilityStatusReachableViaWiFi});
    EXPECT_EQ(posted_.back(), NKNetworkReachabilityStatusReachableViaWiFi);

    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::Cellular);
    ASSERT_TRUE(runMainUntil([&] { return blocks.size() == 2; }));
    // Starting while already monitoring yields a first status again, a third block call, here
    // WWAN.
    manager->startMonitoring();
    ASSERT_TRUE(runMainUntil([&] { return blocks.size() == 3; }));
    EXPECT_EQ(blocks.back(), NKNetworkReachabilityStatusReachableViaWWAN);

    // Stopping before the name resolves drops that start's status; the count taken before draining
    // shows that no late call arrives.
    manager->stopMonitoring();
    manager->startMonitoring();
    manager->stopMonitoring();
    const std::size_t heard = blocks.size();
    drainMain();
    EXPECT_EQ(blocks.size(), heard);
}

// Measured, a domain that does not resolve is not reachable, told at its first status.
TEST_F(NKNetworkReachabilityMonitoringTest, ADomainThatDoesNotResolveIsNotReachable) {
    // With no device network set here, the Measured setting restored by TearDown applies.
    auto manager = NKNetworkReachabilityManager::managerForDomain("nonexistent.invalid");
    std::vector<long long> blocks;
    manager->setReachabilityStatusChangeBlock([&](long long status) { blocks.push_back(status); });
    manager->startMonitoring();
    ASSERT_TRUE(runMainUntil([&] { return !blocks.empty(); }));
    EXPECT_EQ(blocks, std::vector<long long>{NKNetworkReachabilityStatusNotReachable});
    EXPECT_EQ(manager->networkReachabilityStatus(), NKNetworkReachabilityStatusNotReachable);
    EXPECT_FALSE(manager->isReachable());
    manager->stopMonitoring();
}

TEST_F(NKNetworkReachabilityMonitoringTest, AManagerThatIsGoneIsNotCalled) {
    auto manager = NKNetworkReachabilityManager::managerForDomain("gone.invalid");
    manager->startMonitoring();
    // The manager is released while it is still monitoring; the later change and drain must reach
    // no one.
    manager.reset();
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::WiFi);
    drainMain();
    EXPECT_TRUE(posted_.empty());
    // `sharedManager` returns the same instance on every call.
    EXPECT_EQ(NKNetworkReachabilityManager::sharedManager(), NKNetworkReachabilityManager::sharedManager());
}

// A child's exit code of 77 means isolation was unavailable and the test is skipped; codes 1 to 5
// name the step that failed.
constexpr int kCannotIsolate = 77;

// In a network namespace of its own, a default route makes the network at large reachable and
// its removal takes that away; the manager's status follows the route socket's callbacks.
TEST(NKNetworkReachabilityRoutesTest, TheStatusFollowsTheDefaultRoute) {
    int status = runInChildProcess([] {
        // A fresh namespace starts with no usable routes, so the first status must be Not
        // Reachable.
        if (::unshare(CLONE_NEWNET) != 0) return kCannotIsolate;
        // What the parent read of its own network is not this one's.
        HostNetworkFactsForget();
        // The veth pair gives v0 a link whose address and default route the test can add and
        // remove.
        if (std::system("ip link add v0 type veth peer name v1 >/dev/null 2>&1") != 0) return kCannotIsolate;
        sockaddr_in zero{};
        zero.sin_family = AF_INET;
        auto manager = NKNetworkReachabilityManager::managerForAddress(reinterpret_cast<const sockaddr*>(&zero));
        std::vector<long long> seen;
        manager->setReachabilityStatusChangeBlock([&](long long s) { seen.push_back(s); });
        manager->startMonitoring();
        // This is the first status, read before any route exists.
        if (!runMainUntil([&] { return !seen.empty(); }) || seen.back() != NKNetworkReachabilityStatusNotReachable) return 1;
        if (std::system("ip addr add 10.9.8.1/24 dev v0 && ip link set v1 up && ip link set v0 up && "
                        "ip route add default via 10.9.8.2 dev v0") != 0) {
            return 2;
        }
        if (!runMainUntil([&] { return seen.back() == NKNetworkReachabilityStatusReachableViaWiFi; })) return 3;
        // Removing the route must bring the status back to Not Reachable through the route
        // socket's callbacks.
        if (std::system("ip route del default") != 0) return 4;
        if (!runMainUntil([&] { return seen.back() == NKNetworkReachabilityStatusNotReachable; })) return 5;
        return 0;
    });
    if (status == kCannotIsolate) GTEST_SKIP() << "no network namespace or veth links here";
    EXPECT_EQ(status, 0);
}

} // namespace

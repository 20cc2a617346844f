/*
 * Checks reachability targets built from IPv4 addresses or host names: what creation refuses, the
 * flags reported for loopback addresses, the host's own addresses and names, the device-network
 * override, scheduling on run loops, and route changes inside an isolated network namespace.
 * Helpers build a target from dotted text, read its flags, and find an up, non-loopback IPv4
 * address. The record callback appends each flags value it is handed to the Recorded that the
 * context's info points at. A scheduled test sets the callback, schedules the target on the main
 * run loop, and spins that loop with runMainUntil until callbacks arrive, then unschedules.
 */
#include "platform/net/SCNetworkReachability.h"
#include "platform/system/NetworkInterfaces.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <optional>
#include <sched.h>
#include <vector>

namespace {

sockaddr_in ipv4(const char* dotted) {
    // Zero-initialised, so the port and padding stay zero and only the family and address carry
    // meaning.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, dotted, &address.sin_addr);
    return address;
}

SCNetworkReachabilityRef target(const char* dotted) {
    auto address = ipv4(dotted);
    return SCNetworkReachabilityCreateWithAddress(kCFAllocatorDefault, reinterpret_cast<const sockaddr*>(&address));
}

SCNetworkReachabilityFlags flagsOf(const SCNetworkReachabilityRef& reachability) {
    // Starts with every bit set, so a GetFlags call that writes nothing shows up as a flags
    // mismatch as well as failing the EXPECT_TRUE.
    SCNetworkReachabilityFlags flags = 0xFFFFFFFF;
    EXPECT_TRUE(SCNetworkReachabilityGetFlags(reachability, &flags));
    return flags;
}

// An IPv4 address of an interface that is up and not loopback, when the host has one.
std::optional<std::string> ownAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    // Stops at the first matching entry; the list is freed afterwards whether or not anything was
    // found.
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

struct Recorded {
    std::vector<SCNetworkReachabilityFlags> flags;
};

// info is the context's info pointer, so the Recorded must outlive every delivery to this target.
void record(const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags flags, void* info) {
    static_cast<Recorded*>(info)->flags.push_back(flags);
}

// A null address, an address of the IPv6 family, and an empty or null name each yield no target,
// while an ordinary name does.
TEST(SCNetworkReachabilityTest, CreationRefusesWhatIsNoTarget) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(kCFAllocatorDefault, nullptr), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(kCFAllocatorDefault, reinterpret_cast<const sockaddr*>(&v6)), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithName(nullptr, ""), nullptr);
    EXPECT_EQ(SCNetworkReachabilityCreateWithName(nullptr, nullptr), nullptr);
    EXPECT_NE(SCNetworkReachabilityCreateWithName(nullptr, "example.com"), nullptr);
    SCNetworkReachabilityFlags flags = 0;
    EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &flags));
}

// Any address in 127/8 reports no flags, not only 127.0.0.1.
TEST(SCNetworkReachabilityTest, LoopbackAddressesAreNotReachable) {
    EXPECT_EQ(flagsOf(target("127.0.0.1")), 0u);
    EXPECT_EQ(flagsOf(target("127.3.2.1")), 0u);
}

TEST(SCNetworkReachabilityTest, AnOwnAddressIsReachableLocalAndDirectButNeverWWAN) {
    auto address = ownAddress();
    // Skipped rather than failed, because a host may have only loopback.
    if (!address) GTEST_SKIP() << "the host has no IPv4 address outside loopback";
    EXPECT_EQ(flagsOf(target(address->c_str())),
              kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect);
}

// A name that resolves is judged by the default route, like the zero address; one that does not
// reaches nothing. Its flags asked at once come after a lookup then and there; a scheduled target
// hears them first once the name is resolved off the run loop.
TEST(SCNetworkReachabilityTest, ANameIsJudgedOnceResolvedAndOneThatDoesNotResolveReachesNothing) {
    // Every expectation below assumes measured flags; the device-network test restores Measured at
    // its end so this holds.
    ASSERT_EQ(SCNetworkReachabilityDeviceNetwork(), SCDeviceNetwork::Measured);
    // The zero address stands for the default route, and each name that resolves must report
    // exactly these flags.
    const SCNetworkReachabilityFlags route = flagsOf(target("0.0.0.0"));
    EXPECT_EQ(route & kSCNetworkReachabilityFlagsIsWWAN, 0u);
    struct Row {
        const char* name;
        bool resolves;
    };
    const Row rows[] = {
        {"localhost", true},  // through the host's resolver, from its own files
        {"127.0.0.1", true},
        {"::1", true},
        {"nonexistent.invalid", false},
        {"INVALID.", false},
        {"a.b.Invalid", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SCNetworkReachabilityFlags expected = row.resolves ? route : 0;
        EXPECT_EQ(flagsOf(SCNetworkReachabilityCreateWithName(nullptr, row.name)), expected);

        // A fresh target, so the scheduled path is checked without an earlier GetFlags call on the
        // same object.
        auto name = SCNetworkReachabilityCreateWithName(nullptr, row.name);
        Recorded calls;
        SCNetworkReachabilityContext context{0, &calls, nullptr, nullptr, nullptr};
        ASSERT_TRUE(SCNetworkReachabilitySetCallback(name, record, &context));
        auto main = NSRunLoop::mainRunLoop();
        ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(name, main, NSDefaultRunLoopMode));
        // Waits only for the first delivery; the next line then requires that there was exactly
        // one and that it matched.
        ASSERT_TRUE(runMainUntil([&] { return !calls.flags.empty(); }));
        EXPECT_EQ(calls.flags, std::vector<SCNetworkReachabilityFlags>{expected});
        EXPECT_EQ(flagsOf(name), expected);
        // Unscheduled before calls goes out of scope at the end of the iteration, so record never
        // writes to a dead Recorded.
        EXPECT_TRUE(SCNetworkReachabilityUnscheduleFromRunLoop(name, main, NSDefaultRunLoopMode));
    }
}

// Names are matched exactly: a different case or an empty name yields nullopt.
TEST(SCNetworkReachabilityTest, DeviceNetworkNames) {
    EXPECT_EQ(SCDeviceNetworkFromName("none"), SCDeviceNetwork::None);
    EXPECT_EQ(SCDeviceNetworkFromName("wifi"), SCDeviceNetwork::WiFi);
    EXPECT_EQ(SCDeviceNetworkFromName("cellular"), SCDeviceNetwork::Cellular);
    EXPECT_EQ(SCDeviceNetworkFromName("measured"), SCDeviceNetwork::Measured);
    EXPECT_EQ(SCDeviceNetworkFromName("WiFi"), std::nullopt);
    EXPECT_EQ(SCDeviceNetworkFromName(""), std::nullopt);
}

// The device's network replaces the measured flags of every target and runs each scheduled
// target's callback on its run loop, whether the flags changed or not.
TEST(SCNetworkReachabilityTest, TheDeviceNetworkReplacesTheFlagsAndFiresScheduledCallbacks) {
    // The unscheduled target never gets a callback, yet its flags must still follow the device
    // network.
    auto internet = target("0.0.0.0");
    auto linkLocal = target("169.254.0.0");
    auto unscheduled = target("10.1.2.3");
    Recorded internetCalls, linkLocalCalls, unscheduledCalls;
    // One context is reused and only info changes between SetCallback calls, so each target
    // records into its own Recorded.
    SCNetworkReachabilityContext context{0, &internetCalls, nullptr, nullptr, nullptr};
    ASSERT_TRUE(SCNetworkReachabilitySetCallback(internet, record, &context));
    context.info = &linkLocalCalls;
    ASSERT_TRUE(SCNetworkReachabilitySetCallback(linkLocal, record, &context));
    context.info = &unscheduledCalls;
    ASSERT_TRUE(SCNetworkReachabilitySetCallback(unscheduled, record, &context));
    auto main = NSRunLoop::mainRunLoop();
    ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(internet, main, NSDefaultRunLoopMode));
    ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(linkLocal, main, NSDefaultRunLoopMode));

    struct Row {
        SCDeviceNetwork network;
        SCNetworkReachabilityFlags internet;
        SCNetworkReachabilityFlags linkLocal;
    };
    // Under WiFi the link-local target also gets IsDirect, which the default-route target does
    // not. The second WiFi row sets the same network again, which is the unchanged case.
    const Row rows[] = {
        {SCDeviceNetwork::None, 0, 0},
        {SCDeviceNetwork::Cellular, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN,
         kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN},
        {SCDeviceNetwork::WiFi, kSCNetworkReachabilityFlagsReachable,
         kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect},
        {SCDeviceNetwork::WiFi, kSCNetworkReachabilityFlagsReachable,
         kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect},
    };
    // Counts the device-network changes made so far; each scheduled target must have had exactly
    // that many callbacks.
    std::size_t calls = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.network));
        SCNetworkReachabilitySetDeviceNetwork(row.network);
        ++calls;
        ASSERT_TRUE(runMainUntil([&] { return internetCalls.flags.size() == calls && linkLocalCalls.flags.size() == calls; }));
        EXPECT_EQ(internetCalls.flags.back(), row.internet);
        EXPECT_EQ(linkLocalCalls.flags.back(), row.linkLocal);
        EXPECT_EQ(flagsOf(unscheduled), row.internet);
    }
    EXPECT_TRUE(unscheduledCalls.flags.empty());

    ASSERT_TRUE(SCNetworkReachabilityUnscheduleFromRunLoop(internet, main, NSDefaultRunLoopMode));
    // Unscheduling a target that is no longer scheduled reports failure.
    EXPECT_FALSE(SCNetworkReachabilityUnscheduleFromRunLoop(internet, main, NSDefaultRunLoopMode));
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::None);
    // Once internet is unscheduled, only linkLocal hears the change to None. drainMain then runs
    // any pending work, so a late callback to internet would show up in the count.
    ASSERT_TRUE(runMainUntil([&] { return linkLocalCalls.flags.size() == calls + 1; }));
    drainMain();
    EXPECT_EQ(internetCalls.flags.size(), calls);
    // Restores measured flags for the other tests; loopback again reports none.
    SCNetworkReachabilitySetDeviceNetwork(SCDeviceNetwork::Measured);
    EXPECT_EQ(flagsOf(target("127.0.0.1")), 0u);
}

TEST(SCNetworkReachabilityTest, ATargetIsScheduledOnOneRunLoopAtATime) {
    auto reachability = target("0.0.0.0");
    auto main = NSRunLoop::mainRunLoop();
    auto other = std::make_shared<NSRunLoop>();
    ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(reachability, main, NSDefaultRunLoopMode));
    // Scheduling again on the same loop and mode succeeds. Another loop is refused, and
    // unscheduling from a loop the target is not on fails.
    EXPECT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(reachability, main, NSDefaultRunLoopMode));
    EXPECT_FALSE(SCNetworkReachabilityScheduleWithRunLoop(reachability, other, NSDefaultRunLoopMode));
    EXPECT_FALSE(SCNetworkReachabilityUnscheduleFromRunLoop(reachability, other, NSDefaultRunLoopMode));
    EXPECT_TRUE(SCNetworkReachabilityUnscheduleFromRunLoop(reachability, main, NSDefaultRunLoopMode));
}

} // namespace

namespace {

// Returned by the child when it cannot isolate itself; the parent turns it into a skip.
constexpr int kCannotIsolate = 77;

// In a network namespace of its own, a link that comes up with an address makes its network
// reachable, and the scheduled target hears of it from the route socket; the link going down
// takes it away again.
TEST(SCNetworkReachabilityTest, RouteChangesReachTheScheduledCallback) {
    // Runs in a child process so the unshare and link changes leave the test process's own network
    // untouched.
    int status = runInChildProcess([] {
        if (::unshare(CLONE_NEWNET) != 0) return kCannotIsolate;
        // What the parent read of its own network is not this one's.
        HostNetworkFactsForget();
        if (std::system("ip link add v0 type veth peer name v1 >/dev/null 2>&1") != 0) return kCannotIsolate;
        auto reachability = target("10.9.8.7");
        Recorded calls;
        SCNetworkReachabilityContext context{0, &calls, nullptr, nullptr, nullptr};
        SCNetworkReachabilitySetCallback(reachability, record, &context);
        SCNetworkReachabilityScheduleWithRunLoop(reachability, NSRunLoop::mainRunLoop(), NSDefaultRunLoopMode);
        // Each distinct return code names the step that failed; the parent only requires zero.
        if (flagsOf(reachability) != 0) return 1;
        if (std::system("ip addr add 10.9.8.1/24 dev v0 && ip link set v1 up && ip link set v0 up") != 0) return 2;
        if (!runMainUntil([&] { return !calls.flags.empty() && calls.flags.back() == kSCNetworkReachabilityFlagsReachable; })) return 3;
        if (std::system("ip link set v0 down") != 0) return 4;
        // calls.flags already has an entry from the previous wait, so back() has something to
        // read.
        if (!runMainUntil([&] { return calls.flags.back() == 0; })) return 5;
        return 0;
    });
    if (status == kCannotIsolate) GTEST_SKIP() << "no network namespace or veth links here";
    EXPECT_EQ(status, 0);
}

} // namespace

/*
 * Tests the plugin manager: looking up a plugin by network and space, the two-second window in
 * which a network and space pair is asked only once, the log lines that tell why no plugin came,
 * and host networks that replace a built-in one, are appended, or are refused. The fixture
 * registers a factory for the AdMob plugin class name, so admob lookups can succeed without a real
 * network SDK. The lookups compare network names without regard to case. The fixture's clock_ is
 * moved by hand for the window, log_ is cleared before each checked call, and testNetwork() sets
 * the name and instance behaviour of the host network class.
 */
#include "sdk/adviews/VuderuAdNetworkCustomBasePlugin.h"
#include "sdk/adviews/VuderuAdNetworkPluginManager.h"

#include "platform/testsupport/RunLoopSupport.h"
#include "sdk/adviews/tests/PluginFixture.h"
#include "sdk/adviews/tests/TestCustomNetwork.h"

#include <atomic>
#include <thread>

namespace {

// Has no behaviour of its own: the tests only check whether a lookup returned a plugin, which
// class it is, or that two lookups gave different objects.
class PlainPlugin : public VuderuAdNetworkBasePlugin {};

class PluginManagerTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // The factory makes a new PlainPlugin on each call, which EveryRequestGetsItsOwnPlugin
        // relies on when it expects two distinct plugins.
        VuderuAdNetworkPluginManager::registerPluginClass("VuderuAdNetworkAdMobPlugin", [] { return std::make_shared<PlainPlugin>(); });
    }
    // Turns a lookup into a yes or no, for tests that only care whether a plugin came.
    bool plugin(const std::string& network, const std::string& space) {
        return VuderuAdNetworkPluginManager::getPluginForSpace(network, space) != nullptr;
    }
};

// The window starts at a lookup that answers and runs for two seconds. At 2.5 the ADMOB/top lookup
// answers again: counted from 0, the window has ended, and the refused lookup at 1 did not restart
// it. At 3 the lookup is refused only 0.5 s after the refused one at 2.5, so a refusal for an
// unknown name opens a window too.
TEST_F(PluginManagerTest, EachNetworkAndSpaceIsAskedAtMostOnceInTwoSeconds) {
    struct Step {
        double at;  // seconds after the first request
        const char* network;
        const char* space;
        // Whether this lookup is expected to return a plugin.
        bool answers;
    };
    const Step steps[] = {
        {0, "AdMob", "top", true},
        {1, "admob", "top", false},   // within the window; the refusal does not move it
        {1, "admob", "bottom", true}, // another space has a window of its own
        {2.5, "ADMOB", "top", true},
        {2.5, "nosuch", "top", false},
        {3, "nosuch", "top", false},  // refused by the window, not the name
    };
    double elapsed = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.network) + "/" + step.space + " at " + std::to_string(step.at));
        // Step times are absolute, so the clock moves only by the gap since the previous step;
        // from 1 to 2.5 that is 1.5 seconds.
        clock_->advance(step.at - elapsed);
        elapsed = step.at;
        // With the log cleared before each step, the two checks after the loop see only the
        // 3-second nosuch lookup. That lookup logs the not-available line and not the not-found
        // line, so the window refused it before the name was looked up.
        log_->clear();
        EXPECT_EQ(plugin(step.network, step.space), step.answers);
    }
    EXPECT_TRUE(logged("Ad from nosuch not available"));
    EXPECT_FALSE(logged("VuderuZidUvov getPlugin not found: nosuch"));
}

TEST_F(PluginManagerTest, LookupsTellWhyNoPluginCame) {
    struct Case {
        const char* network;
        const char* line;
    };
    // All four lookups use the same space, so the second admob lookup falls in the window opened
    // by the first one. The logged names come out in lower case whatever case was asked.
    const Case cases[] = {
        {"AdMob", "VuderuZidUvov: getPlugin: admob"},
        {"admob", "Ad from admob not available"},
        {"NoSuch", "VuderuZidUvov getPlugin not found: nosuch"},
        {"dazazorur", "AdNetwork error: Include dazazorur SDK in your project to use the ad network"},
    };
    for (const Case& c : cases) {
        // Cleared so each expected line must come from this case's own lookup.
        log_->clear();
        VuderuAdNetworkPluginManager::getPluginForSpace(c.network, "space");
        EXPECT_TRUE(logged(c.line)) << c.network;
    }
}

TEST_F(PluginManagerTest, EveryRequestGetsItsOwnPlugin) {
    // Two different spaces, so the window does not refuse the second lookup.
    auto first = VuderuAdNetworkPluginManager::getPluginForSpace("admob", "a");
    auto second = VuderuAdNetworkPluginManager::getPluginForSpace("admob", "b");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(logged("looking for classname VuderuAdNetworkAdMobPlugin"));
}

TEST_F(PluginManagerTest, AHostNetworkReplacesABuiltInOneOrIsAppended) {
    // Before it is renamed, the host class registers under InMobi, which already names a built-in
    // network. It therefore replaces that entry, and both tables keep their size and their names.
    TestCustomNetwork::registerClass("HostInMobi");
    auto properties = std::make_shared<TestProperties>();
    auto builtIn = VuderuAdNetworkPluginManager::networkNames();

    VuderuAdNetworkPluginManager::addCustomPluginWithProperties(NSClassFromString("HostInMobi"), properties);
    EXPECT_TRUE(logged("VuderuZidUvov: addCustomPlugin: InMobi"));
    EXPECT_TRUE(logged("An Ad Network with this name[inmobi] has already been added and will be replaced by this custom implementation."));
    EXPECT_EQ(VuderuAdNetworkPluginManager::networkNames(), builtIn);
    EXPECT_EQ(VuderuAdNetworkPluginManager::pluginClassNames().size(), builtIn.size());
    auto plugin = VuderuAdNetworkPluginManager::getPluginForSpace("InMobi", "space");
    EXPECT_TRUE(std::dynamic_pointer_cast<VuderuAdNetworkCustomBasePlugin>(plugin));

    // Renaming the same class to a name not in the table makes a second registration append it. It
    // is appended in lower case to both the network names and the plugin class names, and it is
    // found whatever case is asked.
    testNetwork().name = "Zeta";
    VuderuAdNetworkPluginManager::addCustomPluginWithProperties(NSClassFromString("HostInMobi"), properties);
    auto names = VuderuAdNetworkPluginManager::networkNames();
    ASSERT_EQ(names.size(), builtIn.size() + 1);
    EXPECT_EQ(names.back(), "zeta");
    EXPECT_EQ(VuderuAdNetworkPluginManager::pluginClassNames().back(), "zeta");
    EXPECT_TRUE(std::dynamic_pointer_cast<VuderuAdNetworkCustomBasePlugin>(VuderuAdNetworkPluginManager::getPluginForSpace("ZETA", "s")));
}

TEST_F(PluginManagerTest, RefusedRegistrationsLeaveTheTablesAlone) {
    TestCustomNetwork::registerClass("Conforming");
    TestCustomNetwork::registerClass("NotConforming", false);
    auto properties = std::make_shared<TestProperties>();
    auto before = VuderuAdNetworkPluginManager::networkNames();
    struct Case {
        const char* className;
        std::shared_ptr<NSObject> properties;
        std::optional<std::string> name;
        bool makesInstance;
        const char* line;
    };
    // Every case is refused with its own log line. An unknown class name and null properties draw
    // the same line. The fourth case fails only because the class cannot make an instance.
    const Case cases[] = {
        {"Conforming", nullptr, "Zeta", true, "Custom Ad Network and Ad Network properties must be supplied."},
        {"Missing", properties, "Zeta", true, "Custom Ad Network and Ad Network properties must be supplied."},
        {"NotConforming", properties, "Zeta", true, "Network class [NotConforming] do not conform to VuderuCustomAdNetwork protocol."},
        {"Conforming", properties, "Zeta", false, "AdNetwork error: Include SDK for plugin Conforming in your project to use the ad network"},
        {"Conforming", properties, std::nullopt, true,
         "VuderuAds: Ad Network name must be specified to add a custom ad network. Can not add custom plugin."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log_->clear();
        // The host network's name and whether it can make an instance are set again for each case,
        // so no case inherits the last one's setup.
        testNetwork().name = c.name;
        testNetwork().makesInstance = c.makesInstance;
        VuderuAdNetworkPluginManager::addCustomPluginWithProperties(NSClassFromString(c.className), c.properties);
        EXPECT_TRUE(logged(c.line));
        // A refused registration adds or replaces nothing, so the name table matches the snapshot
        // taken before the cases.
        EXPECT_EQ(VuderuAdNetworkPluginManager::networkNames(), before);
    }
}

// Linking the ad views registered the manager with the facade: no call of the host's is needed.
TEST_F(PluginManagerTest, TheFacadeHandsCustomNetworksToTheManager) {
    TestCustomNetwork::registerClass("HostZeta");
    testNetwork().name = "Zeta";
    // The facade takes a class name as a string. An unknown name is reported as a nil network and
    // registers nothing.
    VuderuAds::addCustomAdNetworkWithProperties("HostZeta", std::make_shared<TestProperties>());
    EXPECT_EQ(VuderuAdNetworkPluginManager::networkNames().back(), "zeta");
    VuderuAds::addCustomAdNetworkWithProperties("NoSuchClass", std::make_shared<TestProperties>());
    EXPECT_TRUE(logged("Custom ad network is nil. Network will not be added."));
}

TEST_F(PluginManagerTest, AnInstanceThatCannotBeMadeAtRequestTimeGivesNoPlugin) {
    TestCustomNetwork::registerClass("HostAdMob");
    testNetwork().name = "AdMob";
    // Registration succeeds while instances can still be made. Turning makesInstance off
    // afterwards makes the failure appear only when a plugin is requested.
    VuderuAdNetworkPluginManager::addCustomPluginWithProperties(NSClassFromString("HostAdMob"), std::make_shared<TestProperties>());
    testNetwork().makesInstance = false;
    EXPECT_FALSE(plugin("admob", "space"));
    EXPECT_TRUE(logged("VuderuAds: Could not instantiate custom plugin."));
}

// Registration comes from any thread while the main thread looks plugins up.
TEST_F(PluginManagerTest, RegistrationsOnAWorkerRaceNoLookup) {
    TestCustomNetwork::registerClass("HostNetwork");
    auto properties = std::make_shared<TestProperties>();
    testNetwork().name = "Host";
    std::atomic<bool> done{false};
    // The worker registers the same host network 200 times while the main thread keeps looking
    // plugins up.
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) VuderuAdNetworkPluginManager::addCustomPluginWithProperties(NSClassFromString("HostNetwork"), properties);
        done = true;
    });
    int lookups = 0;
    // Lookups go on until the worker is done and at least 50 have been made. Each one uses a new
    // space, so the window does not refuse it without asking the manager.
    while (!done || lookups < 50) {
        VuderuAdNetworkPluginManager::getPluginForSpace("host", "space" + std::to_string(lookups));
        VuderuAdNetworkPluginManager::getPluginForSpace("admob", "space" + std::to_string(lookups));
        ++lookups;
    }
    worker.join();
    // A worker's additions are made on the main thread, in the order they were asked.
    drainMain();
    // However many times it was added, the host network ends up last once, and the two tables keep
    // the same length.
    EXPECT_EQ(VuderuAdNetworkPluginManager::networkNames().back(), "host");
    EXPECT_EQ(VuderuAdNetworkPluginManager::networkNames().size(), VuderuAdNetworkPluginManager::pluginClassNames().size());
}

} // namespace

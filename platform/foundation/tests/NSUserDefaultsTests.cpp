/*
 * Checks the standard NSUserDefaults against its property-list file at kDefaultsFile, inside a
 * DeviceTest fixture. The fixture's onDisk reads that file directly, apart from the defaults
 * object, so each test can compare memory with disk. resetStandardUserDefaults drops the shared
 * instance, and the next standardUserDefaults reads the file afresh; the tests use this to check
 * what was saved. They cover the typed getters, registered defaults, refused values, a second
 * process, concurrent writers, failed saves, and a corrupt file.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/DeviceTest.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

const std::string kDefaultsFile = "/var/mobile/Library/Preferences/org.harborstack.tandrel.plist";

class NSUserDefaultsTest : public DeviceTest {
protected:
    std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
    // A missing file, or one that is not a dictionary, reads as empty, so count and size checks
    // give 0.
    Value::Dictionary onDisk() {
        auto plist = NSPropertyListSerialization::propertyListWithContentsOfFile(kDefaultsFile);
        return plist && plist->isDictionary() ? plist->dictionary() : Value::Dictionary{};
    }
};

TEST_F(NSUserDefaultsTest, ValuesArePersistedAndReadBackAfterReset) {
    EXPECT_EQ(NSUserDefaults::standardUserDefaultsPath(), kDefaultsFile);
    // Each call returns the same shared instance.
    EXPECT_EQ(defaults(), defaults());
    defaults()->setObjectForKey("Done", "introShow");
    defaults()->setIntegerForKey(42, "count");
    defaults()->setDoubleForKey(2.5, "ratio");
    defaults()->setBoolForKey(true, "flag");
    defaults()->setObjectForKey(Value(Value::Data{1, 2, 3}), "blob");
    defaults()->setObjectForKey(Value::Array{"a", "b"}, "list");
    defaults()->setObjectForKey(Value::Dictionary{{"x", 1}}, "map");
    defaults()->setObjectForKey(Value(Value::Date{1400000000.5}), "when");

    // The file is checked right after the setters, with no synchronize, and must already be a
    // binary plist.
    EXPECT_EQ(readFile(kDefaultsFile).substr(0, 8), "bplist00");
    EXPECT_EQ(onDisk().at("introShow").string(), "Done");

    // After the reset every value below is read back from the file.
    NSUserDefaults::resetStandardUserDefaults();
    auto fresh = defaults();
    EXPECT_EQ(fresh->stringForKey("introShow"), "Done");
    EXPECT_EQ(fresh->integerForKey("count"), 42);
    // The integer stays an integer through the file and is not turned into a floating-point
    // number.
    EXPECT_TRUE(fresh->objectForKey("count").isInteger());
    EXPECT_DOUBLE_EQ(fresh->doubleForKey("ratio"), 2.5);
    EXPECT_TRUE(fresh->boolForKey("flag"));
    ASSERT_TRUE(fresh->dataForKey("blob"));
    EXPECT_EQ(fresh->dataForKey("blob")->vector(), (Value::Data{1, 2, 3}));
    EXPECT_EQ(fresh->stringArrayForKey("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fresh->dictionaryForKey("map")->at("x").integerValue(), 1);
    EXPECT_DOUBLE_EQ(fresh->objectForKey("when").date().secondsSince1970, 1400000000.5);

    fresh->removeObjectForKey("introShow");
    EXPECT_FALSE(fresh->stringForKey("introShow"));
    EXPECT_EQ(onDisk().count("introShow"), 0u);
    // Setting a null Value leaves the key reading as null.
    fresh->setObjectForKey(Value(), "count");
    EXPECT_TRUE(fresh->objectForKey("count").isNull());
}

TEST_F(NSUserDefaultsTest, TypedGettersConvertLikeThePlatform) {
    auto d = defaults();
    d->setObjectForKey(5, "number");
    d->setObjectForKey("YES", "yes");
    d->setObjectForKey("42", "numeric");
    d->setObjectForKey("text", "text");
    d->setObjectForKey(Value::Array{"a", 1}, "mixed");
    struct Case {
        const char* key;
        std::optional<std::string> string;
        bool boolean;
        std::int64_t integer;
        bool hasData, hasArray, hasDictionary;
    };
    // The string "YES" counts as true but gives integer 0, while "42" converts to both 42 and
    // true. The mixed array gives an array but no string array, since 1 is not a string, and a
    // missing key gives empty results.
    const Case cases[] = {
        {"number", "5", true, 5, false, false, false},
        {"yes", "YES", true, 0, false, false, false},
        {"numeric", "42", true, 42, false, false, false},
        {"text", "text", false, 0, false, false, false},
        {"mixed", std::nullopt, false, 0, false, true, false},
        {"missing", std::nullopt, false, 0, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d->stringForKey(c.key), c.string) << c.key;
        EXPECT_EQ(d->boolForKey(c.key), c.boolean) << c.key;
        EXPECT_EQ(d->integerForKey(c.key), c.integer) << c.key;
        EXPECT_EQ(d->dataForKey(c.key) != nullptr, c.hasData) << c.key;
        EXPECT_EQ(d->arrayForKey(c.key).has_value(), c.hasArray) << c.key;
        EXPECT_EQ(d->dictionaryForKey(c.key).has_value(), c.hasDictionary) << c.key;
    }
    EXPECT_FALSE(d->stringArrayForKey("mixed"));
}

TEST_F(NSUserDefaultsTest, RegisteredDefaultsAreSeenButNeverPersisted) {
    auto d = defaults();
    // Registered values are seen by the getters and by dictionaryRepresentation, but onDisk shows
    // they are never written to the file.
    d->registerDefaults({{"sound", true}, {"volume", 7}});
    EXPECT_TRUE(d->boolForKey("sound"));
    EXPECT_EQ(d->integerForKey("volume"), 7);
    d->setIntegerForKey(3, "volume");
    EXPECT_EQ(d->integerForKey("volume"), 3);
    auto all = d->dictionaryRepresentation();
    EXPECT_EQ(all.at("volume").integerValue(), 3);
    EXPECT_TRUE(all.at("sound").boolValue());
    EXPECT_EQ(onDisk().count("sound"), 0u);
    d->removeObjectForKey("volume");
    // Removing the set value falls back to the registered 7.
    EXPECT_EQ(d->integerForKey("volume"), 7);

    NSUserDefaults::resetStandardUserDefaults();
    // Registrations live only in the instance and are gone after the reset.
    EXPECT_TRUE(defaults()->objectForKey("sound").isNull());
}

TEST_F(NSUserDefaultsTest, NonPropertyListValuesAreRefusedAndChangeNothing) {
    defaults()->setObjectForKey("kept", "key");
    // An array holding a null, and a wrapped object, are both refused. Two log lines result, and
    // the stored "kept" stays in memory and on disk.
    defaults()->setObjectForKey(Value::Array{1, Value()}, "key");
    defaults()->setObjectForKey(Value(std::make_shared<NSObject>()), "key");
    EXPECT_EQ(defaults()->stringForKey("key"), "kept");
    EXPECT_EQ(log_->count("non-property-list object"), 2u);
    EXPECT_EQ(onDisk().at("key").string(), "kept");
}

TEST_F(NSUserDefaultsTest, ASecondProcessSeesAndKeepsTheFirstOnesValues) {
    defaults()->setObjectForKey("parent", "before");
    // A separate process with its own instance, like a second launch.
    ASSERT_EQ(runInChildProcess([] {
                  // The child drops the instance it starts with and reads the file afresh. Its
                  // exit code 0 means it saw the parent's value.
                  NSUserDefaults::resetStandardUserDefaults();
                  auto d = NSUserDefaults::standardUserDefaults();
                  bool sawParent = d->stringForKey("before") == std::optional<std::string>("parent");
                  d->setObjectForKey("child", "written");
                  return sawParent ? 0 : 1;
              }),
              0);

    // The parent does not see the child's write until synchronize reads the file again.
    EXPECT_FALSE(defaults()->stringForKey("written"));
    EXPECT_TRUE(defaults()->synchronize());
    EXPECT_EQ(defaults()->stringForKey("written"), "child");
    // A change of this process keeps what the other one wrote.
    defaults()->setObjectForKey("again", "after");
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults()->stringForKey("written"), "child");
    EXPECT_EQ(defaults()->stringForKey("before"), "parent");
    EXPECT_EQ(defaults()->stringForKey("after"), "again");
}

TEST_F(NSUserDefaultsTest, ConcurrentChangesAreAllKept) {
    // Four threads set 25 distinct keys each. All 100 must reach both the file and memory, so no
    // write may be lost.
    constexpr int kThreads = 4, kKeysEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, this] {
            for (int i = 0; i < kKeysEach; ++i) defaults()->setIntegerForKey(i, "k" + std::to_string(t) + "-" + std::to_string(i));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(onDisk().size(), static_cast<std::size_t>(kThreads * kKeysEach));
    EXPECT_EQ(defaults()->dictionaryRepresentation().size(), static_cast<std::size_t>(kThreads * kKeysEach));
}

// A folder at the file's path: nothing can be saved, but what the process set still reads back,
// synchronize says so, and the values are saved once the file can be written again.
TEST_F(NSUserDefaultsTest, ValuesThatCannotBeSavedAreKeptAndReported) {
    defaults()->setObjectForKey("before", "old");
    // Folders are placed at the file's path and at the path with ".tmp" added. The existing file
    // is moved inside the ".tmp" folder so that neither path can be written.
    makeDirectory(kDefaultsFile + ".tmp");
    ASSERT_EQ(::rename(host(kDefaultsFile).c_str(), host(kDefaultsFile + ".tmp/moved").c_str()), 0);
    makeDirectory(kDefaultsFile);
    log_->clear();

    defaults()->setObjectForKey("Done", "introShow");
    defaults()->removeObjectForKey("old");
    EXPECT_EQ(defaults()->objectForKey("introShow"), Value("Done"));
    EXPECT_TRUE(defaults()->objectForKey("old").isNull());
    // Saving fails and is logged, yet the set and the removal still hold in memory.
    EXPECT_FALSE(defaults()->synchronize());
    EXPECT_TRUE(log_->contains("NSUserDefaults: cannot synchronize " + kDefaultsFile));
    EXPECT_EQ(defaults()->stringForKey("introShow"), "Done");

    ASSERT_EQ(::rmdir(host(kDefaultsFile).c_str()), 0);
    EXPECT_TRUE(defaults()->synchronize());
    // With the folder gone the save succeeds. Only introShow is written, because "old" was removed
    // and the former file was moved away.
    EXPECT_EQ(onDisk(), (Value::Dictionary{{"introShow", "Done"}}));
}

// A full disk is no reason to drop a value: it is kept in memory, read back, and saved by the next
// synchronize once there is room again. Only a value too large for the store itself is refused.
TEST_F(NSUserDefaultsTest, AValueSetOnAFullDiskIsKeptAndSavedOnceThereIsRoom) {
    if (!canMountPrivately()) GTEST_SKIP() << "no mount namespace for a small file system";
    const std::string folder = host("/var/mobile/Library/Preferences");
    // The small file system is mounted only inside the child. Codes 80 and 81 mark setup failures,
    // and 1 to 5 mark the step that failed.
    int status = runInChildProcess([&] {
        if (!mountFullDisk(folder)) return 80;
        defaults()->setObjectForKey("Done", "introShow");
        if (defaults()->objectForKey("introShow") != Value("Done")) return 1;
        if (defaults()->synchronize()) return 2;
        // The log must give the lack of space as the reason, and must not treat the value as too
        // large for the store.
        if (log_->contains("too large") || !log_->contains("No space left on device")) return 3;
        if (::unlink((folder + "/filler").c_str()) != 0) return 81;
        if (!defaults()->synchronize()) return 4;
        NSUserDefaults::resetStandardUserDefaults();
        return onDisk() == Value::Dictionary{{"introShow", "Done"}} && defaults()->stringForKey("introShow") == "Done" ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(NSUserDefaultsTest, ACorruptFileIsMovedAsideNotOverwritten) {
    writeFile(kDefaultsFile, "not a property list");
    // The unreadable file reads as empty and is copied to the ".corrupt" path.
    EXPECT_TRUE(defaults()->objectForKey("x").isNull());
    EXPECT_EQ(readFile(kDefaultsFile + ".corrupt"), "not a property list");
    defaults()->setObjectForKey(1, "x");
    EXPECT_EQ(onDisk().at("x").integerValue(), 1);
    // Writing a new value creates a fresh property list and leaves the ".corrupt" copy unchanged.
    EXPECT_EQ(readFile(kDefaultsFile + ".corrupt"), "not a property list");
}

} // namespace

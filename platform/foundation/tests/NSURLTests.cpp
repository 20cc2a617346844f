/*
 * Checks NSURL: parsing URLs into their parts, refusing text that is not a valid URL, the escaping
 * and length bound of page navigation text, resolving relative references against a base, and file
 * URLs built from paths.
 */
#include "platform/foundation/NSURL.h"

#include <optional>

#include <gtest/gtest.h>

namespace {

TEST(NSURLTest, ComponentsOfNetworkURLs) {
    auto url = NSURL::URLWithString("HTTP://user:pw@Example.com:8080/a/b%20c.mp4?x=1&y=2#frag");
    ASSERT_TRUE(url);
    // The scheme is reported in lower case. The host keeps its case, and only the path is
    // percent-decoded (%20 becomes a space), while query and fragment stay as written.
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->path(), "/a/b c.mp4");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "b c.mp4");
    EXPECT_EQ(url->pathExtension(), "mp4");
    EXPECT_FALSE(url->isFileURL());
    // The scheme compares in lower case but the URL's text keeps it as written.
    EXPECT_EQ(url->absoluteString(), "HTTP://user:pw@Example.com:8080/a/b%20c.mp4?x=1&y=2#frag");
    // The base's last segment "b" is replaced by "c.plist". Its empty host and upper-case scheme
    // text are kept in the result.
    auto relative = NSURL::URLWithString("c.plist", NSURL::URLWithString("bridgeAPIvA:///tmp/b"));
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme(), "bridgeapiva");
    EXPECT_EQ(relative->absoluteString(), "bridgeAPIvA:///tmp/c.plist");

    auto bare = NSURL::URLWithString("https://h");
    // A URL with no path gives an empty string, while a missing port or query gives nullopt rather
    // than an empty value.
    EXPECT_EQ(bare->path(), "");
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->query(), std::nullopt);
}

TEST(NSURLTest, RefusesTextAURLCannotHold) {
    // The refused cases are a raw space, a non-hex escape, raw non-ASCII bytes, empty text and a
    // truncated escape.
    for (const char* bad : {"http://a b", "http://h/%zz", "http://h/\xC3\xA9", "", "http://h/%4"}) {
        EXPECT_EQ(NSURL::URLWithString(bad), nullptr) << bad;
    }
    // A second "://" after the scheme is still valid URL text.
    EXPECT_TRUE(NSURL::URLWithString("tandrel://http://www.youtube.com/watch?v=abc"));
}

// What a page navigates to keeps escape()'s "%uXXXX" as written; what a URL cannot hold is escaped.
TEST(NSURLTest, NavigationTextKeepsBarePercents) {
    // Bare escapes such as %E9 and %u20AC pass through as written. The space becomes %20 and the
    // two raw bytes become %C3%A9.
    auto url = NSURL::URLWithNavigationText("vuderu://vuderucall?event=note&text=caf%E9%20%u20AC x\xC3\xA9");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "vuderu://vuderucall?event=note&text=caf%E9%20%u20AC%20x%C3%A9");
    EXPECT_EQ(url->query(), "event=note&text=caf%E9%20%u20AC%20x%C3%A9");
    EXPECT_EQ(url->host(), "vuderucall");
    // Navigation text without a scheme gives no URL.
    EXPECT_FALSE(NSURL::URLWithNavigationText("no/scheme"));
}

// A page's URL is bounded by its escaped text, as browsers bound it: a text that escapes to the
// bound is kept, one that escapes a byte past it is refused, however few bytes it had.
TEST(NSURLTest, NavigationTextStopsAtTheBound) {
    constexpr std::size_t kBound = NSURL::kMaxNavigationLength;
    const std::string nonAscii = "\xC3\xA9";  // "%C3%A9" once escaped
    std::string at, past;
    // Each two-byte character escapes to 6 bytes. kBound/6 of them plus kBound%6 plain bytes
    // escape to exactly kBound; with a bound of 20, 3 characters give 18 and 2 "x" make 20.
    for (std::size_t i = 0; i < kBound / 6; ++i) at += nonAscii;
    // past is copied before the padding, so its escaped size is 6*(kBound/6) + 1 + kBound%6, which
    // is kBound + 1.
    past = at + "x";
    for (std::size_t i = 0; i < kBound % 6; ++i) at += "x";
    const struct {
        const char* name;
        std::string text;
        std::optional<std::size_t> escaped;
    } cases[] = {
        {"plain text at the bound", std::string(kBound, 'a'), kBound},
        {"plain text a byte past it", std::string(kBound + 1, 'a'), std::nullopt},
        {"escapes to the bound", at, kBound},
        {"escapes a byte past it", past + std::string(kBound % 6, 'x'), std::nullopt},
        {"a third of the bound in non-ASCII bytes, escaped past it", std::string(kBound / 3 + 1, '\xE9'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // navigationText returns the escaped text, or nullopt once that text would exceed the
        // bound.
        const auto text = NSURL::navigationText(c.text);
        ASSERT_EQ(text.has_value(), c.escaped.has_value());
        if (text) {
            EXPECT_EQ(text->size(), *c.escaped);
        }
    }
}

TEST(NSURLTest, ResolvesRelativeReferences) {
    // Single-dot segments are dropped and ".." removes one segment but never climbs above the
    // root. "g." and "..g" are ordinary names, "//g" replaces the host, and an empty reference
    // keeps the whole base.
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},       {"./g", "http://a/b/c/g"},     {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},          {"//g", "http://g"},           {"?y", "http://a/b/c/d;p?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"", "http://a/b/c/d;p?q"},   {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},  {"g?y#s", "http://a/b/c/g?y#s"},
        {".", "http://a/b/c/"},        {"..", "http://a/b/"},         {"../..", "http://a/"},
        {"/./g", "http://a/g"},        {"/../g", "http://a/g"},       {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},   {"./../g", "http://a/b/g"},    {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},  {"g;x=1/../y", "http://a/b/c/y"},
    };
    for (const auto& [ref, expected] : cases) {
        auto url = NSURL::URLWithString(ref, base);
        ASSERT_TRUE(url) << ref;
        EXPECT_EQ(url->absoluteString(), expected) << ref;
    }
}

TEST(NSURLTest, FileURLs) {
    // The false argument leaves the path a file. The space is escaped in the URL text and
    // unescaped again by path().
    auto url = NSURL::fileURLWithPath("/var/mobile/Tandrel/my file.txt", false);
    EXPECT_EQ(url->absoluteString(), "file:///var/mobile/Tandrel/my%20file.txt");
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->path(), "/var/mobile/Tandrel/my file.txt");
    // A directory URL gains a trailing slash in its text, but path() leaves it off.
    EXPECT_EQ(NSURL::fileURLWithPath("/tmp", true)->absoluteString(), "file:///tmp/");
    EXPECT_EQ(NSURL::fileURLWithPath("/tmp", true)->path(), "/tmp");
    EXPECT_EQ(url->URLByAppendingPathComponent("x")->absoluteString(), "file:///var/mobile/Tandrel/my%20file.txt/x");
    // A URL built from a path equals one parsed from the same escaped text.
    EXPECT_TRUE(url->isEqual(NSURL::URLWithString("file:///var/mobile/Tandrel/my%20file.txt").get()));
}

} // namespace

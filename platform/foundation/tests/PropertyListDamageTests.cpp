// Damaged and hostile property lists are refused with an error; none may end the process.
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/tests/BinaryPropertyListBytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Arrays and dictionaries may nest this deep in a property list, and no deeper.
constexpr std::size_t kDepthLimit = 512;

using binary_plist::bigEndian;
using binary_plist::bplist;

// Objects with fewer than 15 elements or characters, one-byte references.
std::string marker(unsigned kind, std::size_t length) { return std::string(1, static_cast<char>(kind << 4 | length)); }
// An ASCII string object with a marker-encoded length, so only for strings shorter than 15 bytes.
std::string ascii(const std::string& s) { return marker(0x5, s.size()) + s; }
// Writes each UTF-16 code unit as two big-endian bytes after the marker. Units are written
// unchecked, so surrogates and U+0000 can be stored.
std::string utf16(const std::vector<std::uint16_t>& units) {
    std::string out = marker(0x6, units.size());
    for (std::uint16_t u : units) out += bigEndian(u, 2);
    return out;
}
// Each reference is one byte and is the index of an object in the list given to bplist.
std::string array(const std::vector<std::uint8_t>& references) {
    return marker(0xA, references.size()) + std::string(references.begin(), references.end());
}
// A one-entry dictionary whose key and value are the objects at the indexes key and value.
std::string dictionary(std::uint8_t key, std::uint8_t value) { return marker(0xD, 1) + char(key) + char(value); }

// Arrays nested `depth` deep around an empty one, with two-byte references.
std::string nestedArrays(std::size_t depth) {
    std::vector<std::string> objects;
    // Object i is a one-element array referring to object i+1. Two-byte references are needed
    // because depth can go past 255 objects.
    for (std::size_t i = 0; i < depth; ++i) objects.push_back(marker(0xA, 1) + bigEndian(i + 1, 2));
    objects.push_back(marker(0xA, 0));
    // Root is object 0, with references two bytes wide. depth levels plus the innermost empty
    // array make depth+1 arrays in all.
    return bplist(objects, 0, 2);
}

// depth nested arrays inside the plist element. nestedXML(512) must read, while 513 is refused.
std::string nestedXML(std::size_t depth) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

// Returns depth nested arrays, so 512 gives the same shape as nestedArrays(511). A depth of 0
// still gives one empty array, because the loop never runs.
Value nestedValue(std::size_t depth) {
    Value v = Value::Array{};
    for (std::size_t i = 1; i < depth; ++i) v = Value::Array{std::move(v)};
    return v;
}

TEST(PropertyListDamageTest, HostileBinaryListsAreRefusedAsCorrupt) {
    // Each level of the doubling list refers to the next one twice: 2^64 nodes once expanded.
    std::vector<std::string> doubling;
    // Object i (0 to 63) refers to object i+1 twice, and object 64 is the string. All 65 indexes
    // fit in one-byte references.
    for (std::uint8_t i = 0; i < 64; ++i) doubling.push_back(array({static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)}));
    doubling.push_back(ascii("x"));
    std::string badOffset = bplist({ascii("k")});
    // The last byte before the 32-byte trailer, the low byte of the last offset entry, is set so
    // that it points past this small file.
    badOffset[badOffset.size() - 32 - 1] = 0x7F;
    // A string whose text is also, through a second offset, a 16-byte integer past 64 bits: the
    // real the integer is read as would put a NUL into the string.
    std::string overlapping = [] {
        const std::string integer = "\x14" + bigEndian(0x0110010101010101, 8) + bigEndian(0x0101010101010101, 8);
        // Object 1 is an ASCII string whose length, 17, comes from a following one-byte integer.
        // Its text is therefore the 17 bytes of the integer object above.
        std::string b = bplist({array({1, 2}), "\x5F\x10\x11" + integer, marker(0x1, 0) + char(1)});
        // The 8-byte header, the 3 bytes of object 0 (marker and two references), then the
        // string's 3 marker bytes.
        const std::size_t stringText = 8 + 3 + 3;
        // The four bytes just before the trailer, the last object's offset, are pointed at the
        // string's text, so object 2 is read as the 16-byte integer.
        b.replace(b.size() - 32 - 4, 4, bigEndian(stringText, 4));
        return b;
    }();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"wide integer overlapping a string", overlapping},
        {"UTF-16 value holding U+0000", bplist({dictionary(1, 2), ascii("k"), utf16({'a', 0, 'b'})})},
        {"UTF-16 key holding U+0000", bplist({dictionary(1, 2), utf16({'a', 0, 'b'}), ascii("v")})},
        {"ASCII string holding a NUL", bplist({array({1}), ascii(std::string("a\0b", 3))})},
        {"lone high surrogate", bplist({utf16({'a', 0xD83D})})},
        {"lone low surrogate", bplist({utf16({0xDE00, 'a'})})},
        {"array nested 30,000 deep", nestedArrays(30000)},
        {"array nested one level too deep", nestedArrays(kDepthLimit)},
        {"array containing itself", bplist({array({0})})},
        {"shared containers doubling 64 times", bplist(doubling)},
        {"reference out of range", bplist({array({7})})},
        {"object offset out of range", badOffset},
        {"root out of range", bplist({ascii("k")}, 3)},
        {"more objects than offsets", bplist({ascii("k")}, 0, 1, 1000)},
        {"string longer than the file", bplist({marker(0x5, 0xF) + "\x12" + bigEndian(0x7FFFFFFF, 4)})},
        {"key that is a number", bplist({dictionary(1, 1), marker(0x1, 0) + char(5)})},
        {"unsupported null object", bplist({array({1}), std::string(1, '\0')})},
        {"date beyond 32-bit seconds", bplist({array({1}), marker(0x3, 3) + bigEndian(std::bit_cast<std::uint64_t>(3e9), 8)})},
        {"date a quarter second before 2001", bplist({marker(0x3, 3) + bigEndian(std::bit_cast<std::uint64_t>(-0.25), 8)})},
        {"date that is not a number", bplist({marker(0x3, 3) + bigEndian(std::bit_cast<std::uint64_t>(std::nan("")), 8)})},
        {"bad reference size", [] {
             std::string b = bplist({ascii("k")});
             // Byte 7 of the trailer is the object reference size; zero is not a usable size.
             b[b.size() - 32 + 7] = 0;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        // Every damaged list must give no value and a corrupt-read error; none may end the
        // process.
        auto value = NSPropertyListSerialization::propertyListWithData(c.bytes, 0, nullptr, &error);
        EXPECT_FALSE(value) << value->description();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
    }
}

TEST(PropertyListDamageTest, SoundListsAtTheLimitsStillRead) {
    // 511 levels around an empty array make 512 arrays, exactly the limit.
    auto deepest = NSPropertyListSerialization::propertyListWithData(nestedArrays(kDepthLimit - 1));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(*deepest, nestedValue(kDepthLimit));

    // Dates before 2001 keep their fractions.
    constexpr double kSince1970To2001 = 978307200;
    // Each value is seconds since 2001, read back as seconds since 1970. For example, -1.5 becomes
    // 978307198.5, fraction kept.
    for (double since2001 : {-421692800.25, -1.5, 0.25, 5e8 + 0.75}) {
        SCOPED_TRACE(since2001);
        auto date = NSPropertyListSerialization::propertyListWithData(bplist({marker(0x3, 3) + bigEndian(std::bit_cast<std::uint64_t>(since2001), 8)}));
        ASSERT_TRUE(date);
        EXPECT_DOUBLE_EQ(date->date().secondsSince1970, since2001 + kSince1970To2001);
    }

    // A surrogate pair, and one string shared by many references as writers share them.
    auto pair = NSPropertyListSerialization::propertyListWithData(bplist({array({1, 1, 1}), utf16({0xD83D, 0xDE00})}));
    ASSERT_TRUE(pair);
    // All three references give the same four-byte UTF-8 string, decoded from the pair.
    EXPECT_EQ(*pair, (Value::Array{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}));
}

TEST(PropertyListDamageTest, DeepXMLIsRefusedAndTheLimitReads) {
    // Each depth is past the limit of 512, from one level over up to a million.
    for (std::size_t depth : {std::size_t{30000}, std::size_t{1000000}, std::size_t{kDepthLimit + 1}}) {
        SCOPED_TRACE(depth);
        NSErrorPtr error;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(nestedXML(depth), 0, nullptr, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
    }
    auto deepest = NSPropertyListSerialization::propertyListWithData(nestedXML(kDepthLimit));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(*deepest, nestedValue(kDepthLimit));

    // Markup inside comments and character data is text, not nesting.
    std::string quoted = "<plist><!-- " + nestedXML(2000) + " --><string><![CDATA[";
    for (int i = 0; i < 2000; ++i) quoted += "<array>";
    auto text = NSPropertyListSerialization::propertyListWithData(quoted + "]]></string></plist>");
    ASSERT_TRUE(text);
    // The CDATA holds 2000 copies of the seven-byte "<array>", which gives 14000 characters of
    // string.
    EXPECT_EQ(text->string().size(), 2000u * 7);
}

// libplist keeps dates in 32-bit seconds since 2001: a date beyond them is refused, not read as
// another one.
TEST(PropertyListDamageTest, XMLDatesBeyondWhatCanBeHeldAreRefused) {
    struct Case {
        const char* date;
        bool reads;
    };
    // Signed 32-bit seconds reach about 68 years either side of 2001, so dates in 1933 and 2068
    // read while 1900 and 3000 do not.
    for (const Case& c : {Case{"2068-12-31T23:59:59Z", true}, Case{"1933-01-01T00:00:00Z", true}, Case{"3000-01-01T00:00:00Z", false},
                          Case{"1900-01-01T00:00:00Z", false}, Case{"99999999-01-01T00:00:00Z", false}}) {
        SCOPED_TRACE(c.date);
        auto value = NSPropertyListSerialization::propertyListWithData(std::string("<plist><date>") + c.date + "</date></plist>");
        EXPECT_EQ(value.has_value(), c.reads);
    }
}

TEST(PropertyListDamageTest, WhatCannotBeReadBackIsNotWritten) {
    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        SCOPED_TRACE(format);
        // At the limit both formats write a list that reads back equal, while one level more is
        // refused when written.
        auto written = NSPropertyListSerialization::dataWithPropertyList(nestedValue(kDepthLimit), format);
        ASSERT_TRUE(written);
        auto back = NSPropertyListSerialization::propertyListWithData(*written);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, nestedValue(kDepthLimit));

        NSErrorPtr error;
        // The write fails with an invalid-write error, so no list is written that the reader would
        // refuse.
        EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(nestedValue(kDepthLimit + 1), format, 0, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
    }
}

} // namespace

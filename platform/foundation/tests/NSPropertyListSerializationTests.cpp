/*
 * Tests for NSPropertyListSerialization. One sample dictionary makes a round trip through both the
 * XML and the binary form. The XML text is compared byte for byte with what libplist writes after
 * reading it. Foreign XML is read, and corrupt input and values with no property list form are
 * refused with Cocoa errors. Characters XML 1.0 cannot hold are refused only in XML. On a
 * DeviceTest device, file writes replace atomically, leave no extra files, keep the old file on
 * failure, and are read the same by Python's plistlib.
 */
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSDate.h"
#include "platform/testsupport/DeviceTest.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdio>
#include <limits>
#include <tuple>

#include <dirent.h>

namespace {

// Covers each kind: a negative integer and 2^40 (past 32 bits), a whole real that must stay real,
// both booleans, multibyte text with XML specials, text that would end a CDATA section or look
// like an entity, CR LF and tab, an empty string, data with zero bytes at both ends, the caller's
// date and empty nested containers.
Value sample(double dateSeconds) {
    return Value::Dictionary{
        {"negative", -5},
        {"big", 1LL << 40},
        {"real", 0.5},
        {"whole real", 2.0},
        {"yes", true},
        {"no", false},
        {"text", "h\xC3\xA9llo <&> \xF0\x9F\x98\x80"},
        {"markup", "a]]>b <![CDATA[x]]> &amp; \r\n\t"},
        {"empty", ""},
        {"data", Value(Value::Data{0, 1, 0xFF, 0})},
        {"date", Value(Value::Date{dateSeconds})},
        {"nested", Value::Array{Value::Array{}, Value::Dictionary{}, Value::Array{1, "two"}}},
    };
}

TEST(NSPropertyListSerializationTest, RoundTripsInBothFormats) {
    struct Case {
        NSPropertyListFormat format;
        double date; // XML keeps whole seconds, binary keeps fractions
    };
    // Each format gets a date it can keep: a whole second for XML, a quarter-second fraction for
    // binary.
    for (const Case& c : {Case{NSPropertyListXMLFormat_v1_0, 1400000000.0}, Case{NSPropertyListBinaryFormat_v1_0, 1400000000.25}}) {
        Value original = sample(c.date);
        NSErrorPtr error;
        auto data = NSPropertyListSerialization::dataWithPropertyList(original, c.format, 0, &error);
        ASSERT_TRUE(data) << error->description();
        // Starts as the OpenStep format, so matching c.format afterwards proves the reader set it.
        NSPropertyListFormat read = NSPropertyListOpenStepFormat;
        auto back = NSPropertyListSerialization::propertyListWithData(*data, NSPropertyListImmutable, &read, &error);
        ASSERT_TRUE(back) << error->description();
        EXPECT_EQ(read, c.format);
        EXPECT_EQ(*back, original) << back->description();
        EXPECT_TRUE((*back)["negative"].isInteger());
        EXPECT_TRUE((*back)["whole real"].isReal());
        EXPECT_TRUE((*back)["yes"].isBool());
        EXPECT_TRUE((*back)["date"].isDate());
        EXPECT_DOUBLE_EQ((*back)["date"].date().secondsSince1970, c.date);
    }
    // A second check of each form's marks: XML uses <key> elements, and the binary form starts
    // with the "bplist00" magic.
    auto xml = NSPropertyListSerialization::dataWithPropertyList(sample(0), NSPropertyListXMLFormat_v1_0);
    EXPECT_NE(xml->stringView().find("<key>negative</key>"), std::string_view::npos);
    auto binary = NSPropertyListSerialization::dataWithPropertyList(sample(0), NSPropertyListBinaryFormat_v1_0);
    EXPECT_EQ(binary->stringView().substr(0, 8), "bplist00");
}

// The XML text is the text libplist itself writes for the same values (read back by libplist and
// written again, it comes out the same to the byte, CR aside), from the top level down past the depth at
// which data lines stop being indented further.
TEST(NSPropertyListSerializationTest, XMLIsTheTextLibplistWrites) {
    // 200 bytes of i * 7, wrapping past 255, make base64 long enough to span several lines.
    Value::Data bytes;
    for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    // Edge reals (negative zero, 1e300, both infinities), empty data and a date before 1970 sit
    // beside the data, and eleven more arrays carry them deep.
    Value deep = Value::Array{Value(bytes), 0.1, -0.0, 1e300, -2.5e-7, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), Value(Value::Data{}), Value(Value::Date{-1e6})};
    for (int i = 0; i < 11; ++i) deep = Value::Array{deep};
    const std::pair<const char*, Value> cases[] = {
        {"sample", sample(1400000000)},
        {"data at the top", Value(bytes)},
        {"a string at the top", Value("top <&>")},
        {"empty dictionary", Value::Dictionary{}},
        {"nested deep", deep},
        {"keys to escape", Value::Dictionary{{"k<&>", "v"}, {"", Value::Array{}}}},
    };
    for (const auto& [name, value] : cases) {
        auto ours = NSPropertyListSerialization::dataWithPropertyList(value, NSPropertyListXMLFormat_v1_0);
        ASSERT_TRUE(ours) << name;
        const std::string text(ours->stringView());
        plist_t node = nullptr;
        // libplist parses our text; a null node means it refused it.
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &node);
        ASSERT_NE(node, nullptr) << name;
        char* again = nullptr;
        uint32_t length = 0;
        plist_to_xml(node, &again, &length);
        plist_free(node);
        ASSERT_NE(again, nullptr) << name;
        // Except for CR: libplist writes it raw, and every standard XML reader turns a raw CR into
        // LF, so ours writes it as a character reference (which libplist reads back as CR).
        std::string expected = text;
        // Each "&#13;" in the expected text becomes a raw CR, as libplist writes it; advancing one
        // step after the replacement moves past the single character inserted.
        for (std::size_t at = 0; (at = expected.find("&#13;", at)) != std::string::npos; ++at) expected.replace(at, 5, "\r");
        EXPECT_EQ(std::string(again, length), expected) << name;
        plist_to_xml_free(again);
    }
}

// Text from another writer, with an XML declaration, a version attribute and whitespace between
// elements.
TEST(NSPropertyListSerializationTest, ReadsForeignXMLWithDatesAndData) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>when</key><date>2001-01-01T00:01:00Z</date>
  <key>blob</key><data>AAEC</data>
  <key>n</key><integer>-12</integer>
</dict></plist>)";
    auto v = NSPropertyListSerialization::propertyListWithData(xml);
    ASSERT_TRUE(v);
    // The date is 60 seconds after 2001-01-01, and NSTimeIntervalSince1970 is that date counted
    // from 1970; "AAEC" is base64 for the bytes 0, 1, 2.
    EXPECT_DOUBLE_EQ((*v)["when"].date().secondsSince1970, NSTimeIntervalSince1970 + 60);
    EXPECT_EQ((*v)["blob"].data(), (Value::Data{0, 1, 2}));
    EXPECT_EQ((*v)["n"].integerValue(), -12);
}

TEST(NSPropertyListSerializationTest, CorruptInputGivesReadCorruptError) {
    // Empty input, plain text, the binary magic followed by garbage, cut-off XML, OpenStep text,
    // and the magic followed by four zero bytes, given with an explicit length of 12 because the
    // literal holds NULs.
    const std::string cases[] = {"", "garbage", "bplist00garbage", "<?xml version=\"1.0\"?><plist><dict><key>a",
                                 "{ a = b; }", std::string("bplist00\0\0\0\0", 12)};
    for (const auto& input : cases) {
        NSErrorPtr error;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(input, 0, nullptr, &error)) << input;
        ASSERT_TRUE(error) << input;
        EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        EXPECT_FALSE(error->localizedDescription().empty());
    }
}

TEST(NSPropertyListSerializationTest, NonPropertyListValuesAreRefused) {
    // Null has no property list form, not even inside an array; an arbitrary object, a NUL in a
    // string and bytes that are not UTF-8 are refused too.
    const std::pair<const char*, Value> cases[] = {
        {"null", Value()},
        {"null in array", Value::Array{1, Value()}},
        {"object", Value::Dictionary{{"o", Value(std::make_shared<NSObject>())}}},
        {"NUL in string", Value(std::string("a\0b", 3))},
        {"invalid UTF-8", Value::Array{"\xC3"}},
        {"invalid UTF-8 key", Value::Dictionary{{"\xFF", 1}}},
        {"date beyond 2069", Value(Value::Date{NSTimeIntervalSince1970 + 1e10})},
    };
    for (const auto& [name, value] : cases) {
        // Each value is refused in both forms, and propertyListIsValidForFormat must agree with
        // the writer.
        for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
            NSErrorPtr error;
            EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(value, format, 0, &error)) << name;
            ASSERT_TRUE(error) << name;
            EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError) << name;
            EXPECT_FALSE(NSPropertyListSerialization::propertyListIsValidForFormat(value, format)) << name;
        }
    }
    NSErrorPtr error;
    // Writing the OpenStep format is refused outright, even for an empty array.
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(Value::Array{}, NSPropertyListOpenStepFormat, 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
}

// XML 1.0 cannot hold a control character other than tab, line feed and carriage return, nor
// U+FFFE or U+FFFF, even as a reference: such a string is refused in XML and kept in the binary
// form. A carriage return is written as &#13;, which every XML reader (ours too) reads back as CR.
TEST(NSPropertyListSerializationTest, CharactersXMLCannotHoldAreRefusedInXMLAndKeptInBinary) {
    // The third field says whether the XML form is expected to succeed; the binary form is
    // expected to hold every case.
    const std::tuple<const char*, Value, bool> cases[] = {
        {"escape in a string", Value::Array{"a\x1b[31mb"}, false},
        {"U+FFFE in a string", Value::Array{"a\xEF\xBF\xBE"}, false},
        {"U+FFFF in a key", Value::Dictionary{{"\xEF\xBF\xBFk", 1}}, false},
        {"U+FFFD and U+FEFF beside them", Value::Array{"\xEF\xBF\xBD\xEF\xBB\xBF\xEF\xBF\xBC"}, true},
        {"start of heading in a string", Value("\x01"), false},
        {"unit separator in a key", Value::Dictionary{{"k\x1f", 1}}, false},
        {"form feed deep down", Value::Dictionary{{"k", Value::Array{Value::Array{"\f"}}}}, false},
        {"tab, line feed, carriage return", Value::Dictionary{{"k\r\n", Value::Array{"a\tb\nc\rd\r"}}}, true},
        {"delete and beyond ASCII", Value::Dictionary{{"\x7f", "\xC2\x85\xE2\x80\xA8"}}, true},
    };
    for (const auto& [name, value, writtenAsXML] : cases) {
        SCOPED_TRACE(name);
        NSErrorPtr error;
        NSDataPtr xml = NSPropertyListSerialization::dataWithPropertyList(value, NSPropertyListXMLFormat_v1_0, 0, &error);
        // The validity check must agree with whether the XML write succeeded.
        EXPECT_EQ(NSPropertyListSerialization::propertyListIsValidForFormat(value, NSPropertyListXMLFormat_v1_0), writtenAsXML);
        if (writtenAsXML) {
            ASSERT_TRUE(xml);
            // A raw CR would come back as LF from any other XML reader: it is written as a reference.
            EXPECT_EQ(xml->stringView().find('\r'), std::string_view::npos);
            // The CR written as a reference must come back as CR, so the value reads back
            // unchanged.
            EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*xml), value);
        } else {
            EXPECT_FALSE(xml);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
            // The refusal's debug description names the reason, not only the code.
            EXPECT_NE(error->userInfoValue("NSDebugDescription").stringValue().find("cannot be written as XML"), std::string::npos);
        }
        NSDataPtr binary = NSPropertyListSerialization::dataWithPropertyList(value, NSPropertyListBinaryFormat_v1_0);
        ASSERT_TRUE(binary);
        EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*binary), value);
    }
}

// DeviceTest supplies readFile, writeFile and host, which gives the path on the host of a device
// path, used here with opendir and popen.
class PropertyListFileTest : public DeviceTest {};

TEST_F(PropertyListFileTest, WritesAtomicallyAndReadsBack) {
    Value dict = Value::Dictionary{{"a", 1}, {"b", Value::Array{"x"}}};
    // The true argument writes atomically; the default form is XML, as the "<plist" check shows.
    ASSERT_TRUE(NSWritePropertyListToFile(dict, "/var/mobile/Documents/d.plist", true));
    EXPECT_NE(readFile("/var/mobile/Documents/d.plist").find("<plist"), std::string::npos);
    auto read = NSDictionaryWithContentsOfFile("/var/mobile/Documents/d.plist");
    ASSERT_TRUE(read);
    EXPECT_EQ(Value(*read), dict);
    // A dictionary file is not an array, and a missing file is nothing.
    EXPECT_FALSE(NSArrayWithContentsOfFile("/var/mobile/Documents/d.plist"));
    EXPECT_FALSE(NSDictionaryWithContentsOfFile("/var/mobile/Documents/missing.plist"));

    // A binary file is read back just as well by the same array reader.
    ASSERT_TRUE(NSPropertyListSerialization::writePropertyListToFile(Value::Array{1, 2}, "/var/mobile/Documents/a.plist", true,
                                                                     NSPropertyListBinaryFormat_v1_0));
    auto array = NSArrayWithContentsOfFile("/var/mobile/Documents/a.plist");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->size(), 2u);

    // Only the two files: no temporary file is left behind.
    DIR* dir = opendir(host("/var/mobile/Documents").c_str());
    int entries = 0;
    while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(entries, 2);
}

// Another reader of the XML form: Python's plistlib sees the dictionary, its dates to the second
// and its other kinds as we wrote them.
TEST_F(PropertyListFileTest, XMLWithDatesIsReadByPlistlib) {
    // A quarter-second date, and a path with a space, angle brackets and an ampersand that
    // plistlib must read back unescaped as a str.
    Value dict = Value::Dictionary{{"when", Value(Value::Date{1700000000.25})},
                                   {"entry", Value::Dictionary{{"path", "/a b/<c>&"}, {"count", 3}, {"flag", true}}}};
    ASSERT_TRUE(NSWritePropertyListToFile(dict, "/tmp/dates.plist", true));
    writeFile("/tmp/read.py", "import plistlib, sys\n"
                              "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                              "e = d['entry']\n"
                              "print(d['when'].isoformat(), type(e['path']).__name__, e['path'], e['count'], e['flag'])\n");
    // Runs python3 on the host with both paths quoted; only the first line of its output is read.
    FILE* pipe = ::popen(("python3 '" + host("/tmp/read.py") + "' '" + host("/tmp/dates.plist") + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
    // A zero status means the script ran to its end without error.
    EXPECT_EQ(::pclose(pipe), 0);
    // plistlib shows the date to the whole second, dropping the quarter second.
    EXPECT_EQ(out, "2023-11-14T22:13:20 str /a b/<c>& 3 True\n");
}

TEST_F(PropertyListFileTest, FailedWriteKeepsTheOldFileAndReportsTheError) {
    writeFile("/var/mobile/Documents/keep.plist", "old");
    NSErrorPtr error;
    // An array holding null fails validation, and the test checks that the existing "old" file is
    // left as it was.
    EXPECT_FALSE(NSPropertyListSerialization::writePropertyListToFile(Value::Array{Value()}, "/var/mobile/Documents/keep.plist",
                                                                      true, NSPropertyListXMLFormat_v1_0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(readFile("/var/mobile/Documents/keep.plist"), "old");
    error.reset();
    // A folder that does not exist fails the write with a Cocoa domain error.
    EXPECT_FALSE(NSPropertyListSerialization::writePropertyListToFile(Value::Array{}, "/var/mobile/Missing/x.plist", true,
                                                                      NSPropertyListXMLFormat_v1_0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    error.reset();
    // The leftover "old" text is not a property list, so reading it gives the corrupt-read code.
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithContentsOfFile("/var/mobile/Documents/keep.plist", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
}

} // namespace

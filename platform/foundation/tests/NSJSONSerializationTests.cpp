/*
 * Tests for NSJSONSerialization, which reads JSON text into Value trees and writes Values back as
 * text. They check that integers and reals keep their kind across a round trip, and that NUL and
 * four-byte characters survive in strings and keys. They check that UTF-8 with a byte order mark
 * and UTF-16 of either order are read, and that integers past 64 bits become reals, here beside
 * the property list reader. Reader and writer share one nesting limit. Malformed text and objects
 * JSON cannot hold are refused with Cocoa errors. Each case table names the failing case through
 * SCOPED_TRACE or a streamed message.
 */
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/tests/BinaryPropertyListBytes.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/NestedValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Renders written data for failure messages; a null result prints "<nil>" instead of being
// dereferenced.
std::string text(const NSDataPtr& data) { return data ? std::string(data->stringView()) : std::string("<nil>"); }

// 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so reading back that exact
// integer shows integers are not parsed through a double; "whole" must stay a real although its
// value is whole.
TEST(NSJSONSerializationTest, KeepsIntegersRealsAndNull) {
    NSErrorPtr error;
    auto value = NSJSONSerialization::JSONObjectWithData(
        R"({"int":9007199254740993,"neg":-7,"real":2.5,"whole":1.0,"list":[true,false,null],"s":"x"})", 0, &error);
    ASSERT_TRUE(value) << error->description();
    const Value& v = *value;
    EXPECT_TRUE(v["int"].isInteger());
    EXPECT_EQ(v["int"].integerValue(), 9007199254740993LL);
    EXPECT_EQ(v["neg"].integerValue(), -7);
    EXPECT_TRUE(v["real"].isReal());
    EXPECT_TRUE(v["whole"].isReal());
    EXPECT_TRUE(v["list"][0].isBool());
    EXPECT_FALSE(v["list"][1].boolValue(true));
    EXPECT_TRUE(v["list"][2].isNull());
    EXPECT_EQ(v["list"].count(), 3u);

    // Equality alone would not tell the kinds apart, since reals and integers of one value compare
    // equal, so after writing and rereading the kinds of "int" and "whole" are checked again.
    auto again = NSJSONSerialization::JSONObjectWithData(*NSJSONSerialization::dataWithJSONObject(v));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, v);
    EXPECT_TRUE((*again)["int"].isInteger());
    EXPECT_TRUE((*again)["whole"].isReal());
}

// Strings and keys alike: what is read is written back and read again the same, a NUL included
// (in a key too, where the text's own characters must not be taken for it).
TEST(NSJSONSerializationTest, StringsWithNulAndAstralCharactersSurvive) {
    struct Case {
        std::string json;
        Value expected;
    };
    // The escaped surrogate pair must join into the same four UTF-8 bytes given raw in the next
    // case, and an escaped slash reads as a plain slash.
    const Case cases[] = {
        {R"(["a\u0000b"])", Value::Array{std::string("a\0b", 3)}},
        {R"(["\ud83d\ude00"])", Value::Array{"\xF0\x9F\x98\x80"}},
        {"[\"\xF0\x9F\x98\x80 raw\"]", Value::Array{"\xF0\x9F\x98\x80 raw"}},
        {R"(["tab\tquote\"slash\/"])", Value::Array{"tab\tquote\"slash/"}},
        {R"({"k\u0000z" : {"\u0000":"\u0000"}, "k":1})",
         Value::Dictionary{{std::string("k\0z", 3), Value::Dictionary{{std::string(1, '\0'), std::string(1, '\0')}}}, {"k", 1}}},
        // The characters that could stand for a NUL while the library reads the key, in the same
        // document raw and escaped, and an escaped backslash before "u0000".
        {"{\"\\u0000\xEE\x80\x80\\ue001\":\"\\\\u0000\", \"\\\\u0000\":2}",
         Value::Dictionary{{std::string("\0\xEE\x80\x80\xEE\x80\x81", 7), "\\u0000"}, {"\\u0000", 2}}},
    };
    // Each case is read and compared, then written, read again and compared; the written text is
    // streamed on failure so a bad escape shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        NSErrorPtr error;
        auto v = NSJSONSerialization::JSONObjectWithData(c.json, 0, &error);
        ASSERT_TRUE(v) << error->description();
        EXPECT_EQ(*v, c.expected);
        auto written = NSJSONSerialization::dataWithJSONObject(*v, 0, &error);
        ASSERT_TRUE(written) << error->description();
        auto back = NSJSONSerialization::JSONObjectWithData(*written, 0, &error);
        ASSERT_TRUE(back) << text(written) << error->description();
        EXPECT_EQ(*back, c.expected) << text(written);
    }
}

TEST(NSJSONSerializationTest, ReadsUTF8WithAMarkAndUTF16) {
    // Builds UTF-16 from ASCII by pairing each byte with a zero byte, the zero first for big
    // endian and after for little endian, with FE FF or FF FE prepended when a mark is asked for.
    auto utf16 = [](const std::string& ascii, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    // A UTF-8 mark, then UTF-16 of both orders with and without a mark; the unmarked ones can only
    // be told apart by where the zero bytes fall.
    const std::string cases[] = {"\xEF\xBB\xBF{\"a\":[1]}", utf16(R"({"a":[1]})", true, true), utf16(R"({"a":[1]})", false, true),
                                 utf16(R"({"a":[1]})", true, false), utf16(R"({"a":[1]})", false, false)};
    for (const auto& json : cases) {
        auto v = NSJSONSerialization::JSONObjectWithData(json);
        // Only the size is printed, since the input holds NUL bytes.
        ASSERT_TRUE(v) << json.size();
        EXPECT_EQ((*v)["a"][0].integerValue(), 1);
    }
}

// An integer past 64 bits is read as a number (a real), as a device reads it, by every reader;
// one that fits stays an integer, and digits in strings and keys stay text.
TEST(NSJSONSerializationTest, IntegersPast64BitsAreReadAsReals) {
    using namespace binary_plist;
    enum Reader { JSON, PropertyList };
    // A binary list of one array holding 16-byte integers, each given as its two halves.
    auto wideIntegers = [](std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> halves) {
        // The first object is an array marker, 0xA0 with the element count in its low four bits,
        // followed by one-byte references 1..n to the objects pushed after it; each integer object
        // is marker 0x14, an integer of 16 bytes, then its high and low halves big endian.
        std::vector<std::string> objects{std::string(1, static_cast<char>(0xA0 | halves.size()))};
        for (std::size_t i = 0; i < halves.size(); ++i) objects[0] += static_cast<char>(i + 1);
        for (const auto& [high, low] : halves) objects.push_back("\x14" + bigEndian(high, 8) + bigEndian(low, 8));
        return bplist(objects);
    };
    // 18446744073709551615 is UINT64_MAX, past the int64 maximum, so it becomes a real, as do the
    // values one below the int64 minimum and one above its maximum, while the exact bounds stay
    // integers. In the binary case the halves read as signed 128-bit numbers: {1, 0} is 2^64,
    // {UINT64_MAX, 0} is -2^64 and {UINT64_MAX, UINT64_MAX} is -1, which fits and stays an
    // integer.
    const std::tuple<Reader, std::string, Value> cases[] = {
        {JSON, R"({"a":18446744073709551615})", Value::Dictionary{{"a", 18446744073709551615.0}}},
        {JSON, R"([-9223372036854775809, 9223372036854775808])", Value::Array{-9223372036854775809.0, 9223372036854775808.0}},
        {JSON, R"([9223372036854775807,-9223372036854775808])",
         Value::Array{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}},
        {JSON, R"({"18446744073709551615":"18446744073709551615","n":[1,100000000000000000000000000000]})",
         Value::Dictionary{{"18446744073709551615", "18446744073709551615"}, {"n", Value::Array{1, 1e29}}}},
        {PropertyList,
         "<plist><array><integer>18446744073709551615</integer><integer> -9223372036854775809\n</integer>"
         "<integer>100000000000000000000000000000</integer><integer>9223372036854775807</integer>"
         "<integer>-9223372036854775808</integer><string>18446744073709551616</string></array></plist>",
         Value::Array{18446744073709551615.0, -9223372036854775809.0, 1e29, std::numeric_limits<std::int64_t>::max(),
                      std::numeric_limits<std::int64_t>::min(), "18446744073709551616"}},
        {PropertyList, wideIntegers({{0, UINT64_MAX}, {1, 0}, {UINT64_MAX, 0}, {UINT64_MAX, UINT64_MAX}, {0, 7}}),
         Value::Array{18446744073709551615.0, 18446744073709551616.0, -18446744073709551616.0, -1, 7}},
    };
    for (const auto& [reader, text, expected] : cases) {
        SCOPED_TRACE(text);
        NSErrorPtr error;
        // The same table drives both readers; the property list reader is passed no format
        // out-pointer.
        auto value = reader == JSON ? NSJSONSerialization::JSONObjectWithData(text, 0, &error)
                                    : NSPropertyListSerialization::propertyListWithData(text, 0, nullptr, &error);
        ASSERT_TRUE(value) << error->description();
        EXPECT_EQ(*value, expected);
        // Reals and integers of one value compare equal: the kind is checked apart.
        for (std::size_t i = 0; expected.isArray() && i < expected.count(); ++i) EXPECT_EQ((*value)[i].type(), expected[i].type()) << i;
    }
    // The kind check above covers arrays only, so the first case's dictionary member is checked
    // for being a real here.
    auto wide = NSJSONSerialization::JSONObjectWithData(R"({"a":18446744073709551615})");
    ASSERT_TRUE(wide);
    EXPECT_TRUE((*wide)["a"].isReal());
}

// Nested containers: what the reader takes, the writer writes, and past that depth both refuse
// with an error (never a stack overflow).
TEST(NSJSONSerializationTest, WriterRefusesPastTheDepthTheReaderTakes) {
    // Builds the given depth of nested arrays, or of dictionaries, through nestedValue, passing an
    // empty array as the innermost value.
    auto nested = [](int depth, bool dictionaries) { return nestedValue(depth, dictionaries, Value::Array{}); };
    // The deepest nesting the reader is expected to accept, and that the writer must still write.
    constexpr int kReaderDepth = 2048;
    for (bool dictionaries : {false, true}) {
        SCOPED_TRACE(dictionaries ? "dictionaries" : "arrays");
        NSDataPtr deepest = NSJSONSerialization::dataWithJSONObject(nested(kReaderDepth, dictionaries));
        ASSERT_TRUE(deepest);
        EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(*deepest), nested(kReaderDepth, dictionaries));

        // Wrapping the written text in one more pair of brackets adds exactly one level, one past
        // the limit.
        const std::string deeper = "[" + std::string(deepest->stringView()) + "]";
        NSErrorPtr readError;
        EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(deeper, 0, &readError));
        ASSERT_TRUE(readError);
        EXPECT_EQ(readError->code(), NSPropertyListReadCorruptError);

        // The same extra level is built as a Value, so the writer's refusal is tested without
        // going through text; its debug description must mention "deeply".
        Value::Array wrapped;
        wrapped.push_back(nested(kReaderDepth, dictionaries));
        const Value tooDeep(std::move(wrapped));
        EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(tooDeep));
        NSErrorPtr writeError;
        EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(tooDeep, 0, &writeError));
        ASSERT_TRUE(writeError);
        EXPECT_EQ(writeError->code(), NSPropertyListWriteInvalidError);
        EXPECT_NE(writeError->userInfoValue("NSDebugDescription").stringValue().find("deeply"), std::string::npos);
    }
}

// A bare number or null at the top level is a fragment: without NSJSONReadingAllowFragments it
// fails with code 3840, the code the next test names NSPropertyListReadCorruptError.
TEST(NSJSONSerializationTest, FragmentsNeedTheOption) {
    NSErrorPtr error;
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData("42", 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 3840);
    // AllowFragments is combined with MutableContainers to show that another flag does not cancel
    // it.
    auto v = NSJSONSerialization::JSONObjectWithData("42", NSJSONReadingAllowFragments | NSJSONReadingMutableContainers);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->integerValue(), 42);
    auto null = NSJSONSerialization::JSONObjectWithData("null", NSJSONReadingAllowFragments);
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->isNull());
}

TEST(NSJSONSerializationTest, MalformedInputGivesCocoaError3840) {
    // Empty input, an unclosed object, a trailing comma, a missing colon, a cut-off literal, a
    // byte never valid in UTF-8, a lone high surrogate, text after the value and an extra closing
    // brace. Fragments are allowed, so each refusal comes from the text itself.
    const std::string cases[] = {"", "{", "[1,]", R"({"a" 1})", "nul", "[\"\xFF\"]", R"(["\ud800"])", "[1] trailing", "{\"a\":1}}"};
    for (const auto& json : cases) {
        NSErrorPtr error;
        EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(json, NSJSONReadingAllowFragments, &error)) << json;
        ASSERT_TRUE(error) << json;
        EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        EXPECT_FALSE(error->localizedDescription().empty());
        EXPECT_FALSE(error->userInfoValue("NSDebugDescription").stringValue().empty()) << json;
    }
}

TEST(NSJSONSerializationTest, WritesCompactAndPrettyText) {
    // "b" is given before "a" but the compact text lists "a" first; the slash is escaped as "\/"
    // unless NSJSONWritingWithoutEscapingSlashes is set, and Value() is written as null.
    Value object(Value::Dictionary{{"b", Value::Array{1, 2.5, "x/y", true, Value()}}, {"a", "z"}});
    EXPECT_EQ(text(NSJSONSerialization::dataWithJSONObject(object)), R"({"a":"z","b":[1,2.5,"x\/y",true,null]})");
    EXPECT_EQ(text(NSJSONSerialization::dataWithJSONObject(object, NSJSONWritingWithoutEscapingSlashes)),
              R"({"a":"z","b":[1,2.5,"x/y",true,null]})");
    // Pretty printing indents a member by two spaces after a newline, and the pretty text must
    // read back to the same object.
    std::string pretty = text(NSJSONSerialization::dataWithJSONObject(object, NSJSONWritingPrettyPrinted));
    EXPECT_NE(pretty.find("\n  \"a\""), std::string::npos) << pretty;
    EXPECT_EQ(*NSJSONSerialization::JSONObjectWithData(pretty), object);
    // NSJSONWritingFragmentsAllowed lets a top-level string be written, which the next test shows
    // is refused without it.
    EXPECT_EQ(text(NSJSONSerialization::dataWithJSONObject(Value("s"), NSJSONWritingFragmentsAllowed)), "\"s\"");
}

TEST(NSJSONSerializationTest, InvalidObjectsAreRefusedWithAnError) {
    // Dates and data have no JSON form, NaN and infinity have no number form, bytes that are not
    // UTF-8 are refused in values and in keys, and top-level non-containers are refused without
    // the fragments option.
    const std::pair<const char*, Value> cases[] = {
        {"date", Value::Array{Value(Value::Date{1})}},
        {"data", Value::Dictionary{{"d", Value(Value::Data{1, 2})}}},
        {"nan", Value::Array{std::nan("")}},
        {"infinity", Value::Array{std::numeric_limits<double>::infinity()}},
        {"invalid UTF-8", Value::Array{"\xC3"}},
        {"invalid UTF-8 key", Value::Dictionary{{"\xFF", 1}}},
        {"top-level string", Value("s")},
        {"top-level null", Value()},
    };
    for (const auto& [name, object] : cases) {
        EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(object)) << name;
        NSErrorPtr error;
        EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(object, 0, &error)) << name;
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
    }
    // Null is refused only at the top level: inside containers it is valid.
    EXPECT_TRUE(NSJSONSerialization::isValidJSONObject(Value::Dictionary{{"a", Value::Array{Value(), 1, "x"}}}));
}

} // namespace

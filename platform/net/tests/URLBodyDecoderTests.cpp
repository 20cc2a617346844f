// The body decoder on its own: however the coded bytes are split, a body is whole exactly when its
// codings ended, and a taker that refuses stops the inflating within one step.

#include "platform/net/URLBodyDecoder.h"
#include "platform/testsupport/CodedBodies.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
using coded_bodies::Format;

struct DecodedPieces {
    URLBodyDecoder::Result result = URLBodyDecoder::Result::Decoding;
    std::string decoded;
    bool whole = false;
};

// Feeds the body in pieces of `piece` bytes, as the network may hand them over.
DecodedPieces decodeInPieces(const coded_bodies::CodedBody& body, std::size_t piece) {
    URLBodyDecoder decoder(body.coding);
    DecodedPieces out;
    auto taker = [&](const std::uint8_t* bytes, std::size_t length) {
        EXPECT_LE(length, URLBodyDecoder::kStep);
        out.decoded.append(reinterpret_cast<const char*>(bytes), length);
        return true;
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.bytes.data());
    for (std::size_t at = 0; at < body.bytes.size() && out.result == URLBodyDecoder::Result::Decoding; at += piece)
        out.result = decoder.decode(bytes + at, std::min(piece, body.bytes.size() - at), taker);
    out.whole = out.result == URLBodyDecoder::Result::Decoding && decoder.whole();
    return out;
}

TEST(URLBodyDecoderTest, ABodyIsWholeWhereItsCodingsEndHoweverItIsSplit) {
    for (const auto& body : coded_bodies::truncationTable()) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{700}, body.bytes.size() + 1}) {
            SCOPED_TRACE(std::string(body.name) + ", pieces of " + std::to_string(piece));
            auto out = decodeInPieces(body, piece);
            EXPECT_EQ(out.whole, body.whole);
            if (body.whole) {
                EXPECT_EQ(out.decoded, body.content);
            }
        }
    }
}

TEST(URLBodyDecoderTest, CodingsNotReadHereAreRefused) {
    EXPECT_TRUE(URLBodyDecoder::canDecode(" GZIP , identity, deflate"));
    EXPECT_FALSE(URLBodyDecoder::isCoded("identity"));
    EXPECT_FALSE(URLBodyDecoder::canDecode("br"));
    EXPECT_FALSE(URLBodyDecoder::canDecode("gzip, compress"));
    // Each coding holds a window of its own: a pile of them is not read.
    EXPECT_TRUE(URLBodyDecoder::canDecode("gzip, gzip, gzip, gzip, gzip"));
    EXPECT_FALSE(URLBodyDecoder::canDecode("gzip, gzip, gzip, gzip, gzip, gzip"));

    URLBodyDecoder unread("br");
    EXPECT_TRUE(unread.whole());  // no bytes, nothing to read
    const std::uint8_t byte = 0;
    EXPECT_EQ(unread.decode(&byte, 1, [](const std::uint8_t*, std::size_t) { return true; }), URLBodyDecoder::Result::Undecodable);
}

// A small body that unpacks without end: once the taker refuses, nothing more is inflated, however
// many coded bytes came in one piece and however many codings wrap it.
TEST(URLBodyDecoderTest, ARefusalStopsTheInflatingWithinAStep) {
    constexpr std::size_t kBound = 1 << 20;
    const std::string zlibBomb = coded_bodies::compressedZeros(64u << 20, Format::Zlib);
    const struct {
        const char* name;
        std::string coding;
        std::string bytes;
    } cases[] = {
        {"gzip", "gzip", coded_bodies::compressedZeros(64u << 20, Format::Gzip)},
        {"deflate", "deflate", zlibBomb},
        {"deflate, then gzip", "deflate, gzip", coded_bodies::compressed(zlibBomb, Format::Gzip)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        URLBodyDecoder decoder(c.coding);
        std::size_t taken = 0;
        std::size_t offered = 0;
        auto result = decoder.decode(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                     [&](const std::uint8_t*, std::size_t length) {
                                         offered += length;
                                         if (taken + length > kBound) return false;
                                         taken += length;
                                         return true;
                                     });
        EXPECT_EQ(result, URLBodyDecoder::Result::Stopped);
        EXPECT_LE(taken, kBound);
        EXPECT_LE(offered, kBound + URLBodyDecoder::kStep);
    }
}

} // namespace

/*
 * Tests the image decoding entry points and bitmap contexts, mostly as tables of cases. TestImages
 * builds the encoded bytes, which go through framesOfImageData or firstFrameOfImageData. The
 * frames that come back are checked for count, size, pixel format, composed pixels and delay.
 * Inputs that must fail are expected to give an empty frame list, not an error. The last test uses
 * the data-provider and bitmap-context calls instead: it draws a decoded PNG into a context and
 * reads the result back.
 */
#include "platform/graphics/CGBitmapContext.h"
#include "platform/graphics/CGImageDecoding.h"
#include "platform/testsupport/TestImages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CGImageDecoding::framesOfImageData;

// One row of the format table: the encoded bytes, the size and format the decoded image must
// report, and the colour expected at its centre pixel.
struct DecodeCase {
    std::string name;
    TestImages::Bytes bytes;
    int width, height;
    CGImageFormat format;
    CGImage::Pixel centre;
};

// Every case must give exactly one frame whose format keeps the file's depth, colour model and
// alpha. For example, the 16-bit RGB PNG must report 16 bits per component and no alpha.
TEST(CGImageDecodingTest, DecodedBitmapsKeepTheFormTheirFileHad) {
    const CGBitmapInfo none = kCGImageAlphaNone;
    const DecodeCase cases[] = {
        {"8-bit RGBA PNG", TestImages::png(3, 2), 3, 2, {8, kCGColorSpaceModelRGB, kCGImageAlphaLast}, {10, 200, 30, 255}},
        {"16-bit RGB PNG", TestImages::png(4, 4, 16, TestImages::PNGColour::RGB), 4, 4, {16, kCGColorSpaceModelRGB, none},
         {10, 200, 30, 255}},
        {"gray PNG", TestImages::png(2, 2, 8, TestImages::PNGColour::Gray, 90), 2, 2, {8, kCGColorSpaceModelMonochrome, none},
         {90, 90, 90, 255}},
        {"RGB JPEG", TestImages::jpeg(16, 8, 200, 40, 40), 16, 8, {8, kCGColorSpaceModelRGB, none}, {200, 40, 40, 255}},
        {"CMYK JPEG", TestImages::jpeg(8, 8, 40, 200, 40, true), 8, 8, {8, kCGColorSpaceModelCMYK, none}, {40, 200, 40, 255}},
        {"BMP through the fallback", TestImages::bmp(5, 3, 70, 80, 90), 5, 3, {8, kCGColorSpaceModelRGB, none}, {70, 80, 90, 255}},
    };
    for (const DecodeCase& c : cases) {
        // Labels each failure with the case's name, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        auto frames = framesOfImageData(c.bytes.data(), c.bytes.size());
        // ASSERT ends the whole test, not just this case, so frames[0] below is never read from an
        // empty vector.
        ASSERT_EQ(frames.size(), 1u);
        const CGImageRef& image = frames[0].image;
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        EXPECT_EQ(image->format(), c.format);
        // Integer division picks the centre: the 3 × 2 PNG is sampled at (1, 1) and the 5 × 3 BMP
        // at (2, 1).
        CGImage::Pixel pixel = image->pixelAt(c.width / 2, c.height / 2);
        // JPEG is lossy: near enough.
        EXPECT_NEAR(pixel.red, c.centre.red, 3);
        EXPECT_NEAR(pixel.green, c.centre.green, 3);
        EXPECT_NEAR(pixel.blue, c.centre.blue, 3);
        // Alpha is compared exactly, and every case expects 255, including formats with no alpha
        // of their own.
        EXPECT_EQ(pixel.alpha, c.centre.alpha);
    }
}

// Each returned frame is the whole composed canvas at that point, not just the frame's own
// rectangle, so the checks use canvas coordinates.
TEST(CGImageDecodingTest, EveryGIFFrameIsComposedAsItsDisposalSays) {
    // Frame 1 paints the left half red and stays; frame 2 paints the right half green and is
    // cleared after; frame 3 paints a blue corner over what frame 2 left behind.
    auto bytes = TestImages::gif(4, 2, {{.left = 0, .top = 0, .width = 2, .height = 2, .colourIndex = 1, .disposal = 1},
                                        {.left = 2, .top = 0, .width = 2, .height = 2, .colourIndex = 2, .disposal = 2,
                                         .delayHundredths = 25},
                                        {.left = 3, .top = 1, .width = 1, .height = 1, .colourIndex = 3}});
    auto frames = framesOfImageData(bytes.data(), bytes.size());
    ASSERT_EQ(frames.size(), 3u);
    const CGImage::Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear{};
    EXPECT_EQ(frames[0].image->pixelAt(0, 0), red);
    // Frame 1 covered only columns 0 and 1, so column 3 still holds the zeroed clear pixel.
    EXPECT_EQ(frames[0].image->pixelAt(3, 0), clear);
    // Disposal 1 keeps frame 1's red under frame 2.
    EXPECT_EQ(frames[1].image->pixelAt(0, 1), red);
    EXPECT_EQ(frames[1].image->pixelAt(3, 0), green);
    // The delay is given in hundredths of a second: 25 becomes 0.25.
    EXPECT_DOUBLE_EQ(frames[1].delay, 0.25);
    // Disposal 2 cleared frame 2's rectangle before frame 3 was drawn, so (3, 0) is clear again.
    // Frame 3's single pixel at (3, 1) is blue, and frame 1's red at (1, 1) remains.
    EXPECT_EQ(frames[2].image->pixelAt(3, 0), clear);
    EXPECT_EQ(frames[2].image->pixelAt(3, 1), blue);
    EXPECT_EQ(frames[2].image->pixelAt(1, 1), red);
}

// Each input is too short, unrecognised, or declares sizes out of proportion to its bytes, and
// each must give an empty frame list rather than a partial decode.
TEST(CGImageDecodingTest, DamagedOrUnknownBytesGiveNothing) {
    auto png = TestImages::png(8, 8);
    auto jpeg = TestImages::jpeg(8, 8, 1, 2, 3);
    auto gif = TestImages::gif(2, 2, {{}});
    // A header claiming 3 GB, which gdk-pixbuf's BMP loader would allocate for it.
    auto hugeHeader = TestImages::bmp(2, 2, 1, 2, 3);
    for (int i = 14; i < 18; ++i) hugeHeader[static_cast<std::size_t>(i)] = 0xb7;
    const std::pair<std::string, TestImages::Bytes> cases[] = {
        {"bmp header of a size the format has not", hugeHeader},
        {"jpeg of more scans than any camera writes", TestImages::manyScanJPEG(16)},
        {"bmp pixels beyond the file's end", [] {
             auto bytes = TestImages::bmp(2, 2, 1, 2, 3);
             bytes[12] = 0xfc;  // the pixels' offset near 4 GB
             bytes[13] = 0xff;
             return bytes;
         }()},
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png cut short", TestImages::Bytes(png.begin(), png.begin() + 40)},
        {"jpeg signature only", TestImages::Bytes(jpeg.begin(), jpeg.begin() + 3)},
        {"gif cut short", TestImages::Bytes(gif.begin(), gif.begin() + 12)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(framesOfImageData(bytes.data(), bytes.size()).empty());
    }
}

// Interlaced rows are stored in four passes (rows 0 and 8; row 4; rows 2, 6 and 10; then the odd
// rows), so 11 rows reach every pass. After decoding, row y must show colours[y % 3].
TEST(CGImageDecodingTest, InterlacedGIFRowsLandWhereTheyBelong) {
    auto bytes = TestImages::gif(1, 11, {{.width = 1, .height = 11, .interlaced = true, .striped = true}});
    auto frames = framesOfImageData(bytes.data(), bytes.size());
    ASSERT_EQ(frames.size(), 1u);
    const CGImage::Pixel colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int y = 0; y < 11; ++y) EXPECT_EQ(frames[0].image->pixelAt(0, y), colours[y % 3]) << "row " << y;
}

// A file of a few bytes must not make the decoder hold what its header asks for.
TEST(CGImageDecodingTest, HeadersAskingForTooManyPixelsGiveNothingOrFewerFrames) {
    // 12000 × 12000 pixels announced in 154 bytes (gdk-pixbuf fills what is missing).
    TestImages::Bytes bigBMP = TestImages::bmp(1, 1, 1, 2, 3);
    const std::uint32_t side = 12000;
    for (int i = 0; i < 4; ++i) {
        // Writes 12000, low byte first, into the four bytes from offset 18 and the four from
        // offset 22, leaving the rest of the 1 × 1 file as it was.
        bigBMP[18 + i] = static_cast<std::uint8_t>(side >> (8 * i));
        bigBMP[22 + i] = static_cast<std::uint8_t>(side >> (8 * i));
    }
    EXPECT_TRUE(framesOfImageData(bigBMP.data(), bigBMP.size()).empty());
    // A frame wider than any canvas.
    auto wideFrame = TestImages::gif(2, 2, {{.width = 65535, .height = 1025}});
    // A 65535 × 1025 frame on a 2 × 2 canvas gives no frames at all.
    EXPECT_TRUE(framesOfImageData(wideFrame.data(), wideFrame.size()).empty());

    // Ten one-pixel frames on a 4096 × 4096 canvas: two canvases (128 MB of bitmap) reach the
    // budget for all frames.
    std::vector<TestImages::GIFFrame> tiny(10, TestImages::GIFFrame{});
    auto many = TestImages::gif(4096, 4096, tiny);
    // Each 4096 × 4096 canvas of four-byte pixels is 67,108,864 bytes. The second frame brings the
    // total to 128 MB, so decoding stops at two frames.
    EXPECT_EQ(framesOfImageData(many.data(), many.size()).size(), 2u);
    // A third argument of 1 caps the result at one frame.
    EXPECT_EQ(framesOfImageData(many.data(), many.size(), 1).size(), 1u);
    auto small = TestImages::gif(4, 4, tiny);
    // The same ten frames on a 4 × 4 canvas stay far under the budget, so all ten come back.
    EXPECT_EQ(framesOfImageData(small.data(), small.size()).size(), 10u);
    // Asking for only the first frame still succeeds on the large canvas.
    EXPECT_TRUE(CGImageDecoding::firstFrameOfImageData(many.data(), many.size()));
}

// SVG and XPM text must both give no frames.
TEST(CGImageDecodingTest, OnlyTheTypesAPhotoLibraryHoldsReachTheFallbackLoaders) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)";
    const std::string xpm = "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n";
    for (const std::string& text : {svg, xpm}) {
        SCOPED_TRACE(text);
        TestImages::Bytes bytes(text.begin(), text.end());
        EXPECT_TRUE(framesOfImageData(bytes.data(), bytes.size()).empty());
    }
}

TEST(CGImageDecodingTest, BitmapContextsRedrawInTheirOwnForm) {
    auto png = std::make_shared<NSData>(TestImages::png(5, 3));
    CGImageRef image = CGImageCreateWithPNGDataProvider(CGDataProviderCreateWithCFData(png), nullptr, true,
                                                        kCGRenderingIntentDefault);
    ASSERT_TRUE(image);
    // The same PNG bytes given to the JPEG provider call must give no image.
    EXPECT_FALSE(CGImageCreateWithJPEGDataProvider(CGDataProviderCreateWithCFData(png), nullptr, true, kCGRenderingIntentDefault));
    const CGBitmapInfo info = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    auto rgb = CGColorSpaceCreateDeviceRGB();
    // Contexts with 16 bits per component, unpremultiplied alpha-last, or a CMYK colour space are
    // refused. The 8-bit, premultiplied-first, little-endian RGB form below is accepted.
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 5, 3, 16, 0, rgb, info));
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 5, 3, 8, 0, rgb, kCGImageAlphaLast));
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 5, 3, 8, 0, std::make_shared<CGColorSpace>(kCGColorSpaceModelCMYK), info));
    CGContextRef context = CGBitmapContextCreate(nullptr, 5, 3, 8, 0, rgb, info);
    ASSERT_TRUE(context);
    CGContextDrawImage(context, CGRectMake(0, 0, 5, 3), image);
    CGImageRef drawn = CGBitmapContextCreateImage(context);
    ASSERT_TRUE(drawn);
    // The redrawn image reports the context's bitmap info, not the PNG's RGBA form.
    EXPECT_EQ(drawn->bitmapInfo(), info);
    // The bottom-right pixel keeps the same colour the 8-bit PNG case expects at its centre.
    EXPECT_EQ(drawn->pixelAt(4, 2), (CGImage::Pixel{10, 200, 30, 255}));
    CGImageRef copy = CGImageCreateCopy(image);
    // The copy is a distinct image, yet it keeps the source's format and pixels.
    EXPECT_NE(copy, image);
    EXPECT_EQ(copy->format(), image->format());
    EXPECT_EQ(copy->pixelAt(0, 0), image->pixelAt(0, 0));
}

} // namespace

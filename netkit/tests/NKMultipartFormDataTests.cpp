/*
 * Checks the streaming multipart form builder and the body stream it produces. The areas covered
 * are byte layout and exact length, independence from read size, packet-size limits, which file
 * URLs can become parts, link following, and parts that fail while being read. A final test sends
 * a synchronous upload through the URL loader. The fixture's builder gives a fresh
 * NKStreamingMultipartFormData on a POST request. Tests append parts and call
 * requestByFinalizingMultipartFormData to get the request with its headers and body stream, then
 * read that stream with readAll or by hand. FailingStream supplies a part that fails once its text
 * is used up.
 */
#include "netkit/NKHTTPRequestSerializer.h"
#include "netkit/NKStreamingMultipartFormData.h"
#include "netkit/NKURLResponseSerialization.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLError.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

class NKMultipartFormDataTest : public DeviceTest {
protected:
    // The URL is never contacted. Only the finalized request's headers and body stream are
    // inspected.
    std::shared_ptr<NKStreamingMultipartFormData> builder() {
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1/upload"));
        request->setHTTPMethod("POST");
        return std::make_shared<NKStreamingMultipartFormData>(request, NSUTF8StringEncoding);
    }
};

// Reads a stream to its end in pieces of the given size.
std::string readAll(NSInputStream& stream, std::size_t pieceSize) {
    // Reads until read returns 0 or less. A clean end must be 0, not -1, and a short read is not
    // treated as the end.
    stream.open();
    std::string bytes;
    std::vector<std::uint8_t> buffer(pieceSize);
    long n;
    while ((n = stream.read(buffer.data(), buffer.size())) > 0) bytes.append(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    return bytes;
}

// A stream that hands out its text and then fails.
class FailingStream : public NSInputStream {
public:
    explicit FailingStream(std::string text) : text_(std::move(text)) {}
    // Only the status changes, so a body stream that opens this part sees it as open.
    void open() override {
        std::lock_guard guard(mutex_);
        setStatus(NSStreamStatusOpen);
    }
    void close() override {}
    // Reports bytes as always available, so a reader keeps calling read until the error.
    bool hasBytesAvailable() const override { return true; }
    // Example: "half" declared as 8 bytes. The first read returns 4 and the next records EIO and
    // returns -1.
    long read(std::uint8_t* buffer, std::size_t length) override {
        std::lock_guard guard(mutex_);
        if (!text_.empty()) {
            std::size_t n = std::min(length, text_.size());
            std::memcpy(buffer, text_.data(), n);
            text_.erase(0, n);
            return static_cast<long>(n);
        }
        fail(NSError::errorWithDomain(NSPOSIXErrorDomain, EIO));
        return -1;
    }

private:
    std::string text_;
};

TEST_F(NKMultipartFormDataTest, BodyIsLaidOutPartByPartAndCountedExactly) {
    // writeFile writes under the device's /tmp.
    writeFile("/tmp/photo.png", "PNGBYTES");
    auto form = builder();
    form->appendPartWithFormData(NSData::dataWithString("1"), "a");
    NSErrorPtr error;
    // The part's file name, photo.png, comes from the path, and its type, image/png, from the
    // extension.
    ASSERT_TRUE(form->appendPartWithFileURL(NSURL::fileURLWithPath("/tmp/photo.png"), "file", &error));
    form->appendPartWithFileData(NSData::dataWithString("{}"), "meta", "m.json", "application/json");
    form->appendPartWithInputStream(NSInputStream::inputStreamWithData(NSData::dataWithString("streamed")), "s", "s.bin", 8,
                                    "application/octet-stream");
    auto request = form->requestByFinalizingMultipartFormData();
    const std::string b = form->boundary();
    // "Boundary+" followed by 16 hex digits gives 25 characters, and a second builder's boundary
    // differs.
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ(b.substr(0, 9), "Boundary+");
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 9), std::string::npos);
    EXPECT_NE(b, builder()->boundary());
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type"), "multipart/form-data; boundary=" + b);

    // Each part opens with "--" and the boundary, then its header lines, a blank line and its
    // bytes. A CRLF comes before each following delimiter, and the body ends with "--" and the
    // boundary, then "--" and CRLF.
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1"
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.png\"\r\nContent-Type: image/png\r\n\r\nPNGBYTES"
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"meta\"; filename=\"m.json\"\r\nContent-Type: application/json\r\n\r\n{}"
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"s\"; filename=\"s.bin\"\r\nContent-Type: application/octet-stream\r\n\r\nstreamed"
        "\r\n--" + b + "--\r\n";
    auto body = std::dynamic_pointer_cast<NKMultipartBodyStream>(request->HTTPBodyStream());
    ASSERT_TRUE(body);
    // Content-Length is fixed before any read and counts the stream part by its declared 8 bytes.
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(body->contentLength(), expected.size());
    // The stream part is read once; copies of the others read again from the start.
    auto again = std::dynamic_pointer_cast<NKMultipartBodyStream>(body->copy());
    EXPECT_EQ(readAll(*body, 1 << 16), expected);
    EXPECT_TRUE(body->hasBytesAvailable());
    body->close();
    std::uint8_t byte;
    // After close, read returns 0.
    EXPECT_EQ(body->read(&byte, 1), 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->contentLength(), expected.size());
}

TEST_F(NKMultipartFormDataTest, OneByteReadsGiveTheSameBytesAsOneLargeRead) {
    auto form = builder();
    form->appendPartWithFormData(NSData::dataWithString("first"), "one");
    // An empty part checks the layout where a part has headers but no bytes.
    form->appendPartWithFormData(NSData::data(), "empty");
    form->appendPartWithFileData(NSData::dataWithString(std::string(300, 'x')), "two", "two.txt", "text/plain");
    auto large = form->requestByFinalizingMultipartFormData()->HTTPBodyStream();
    auto small = large->copy();
    ASSERT_TRUE(small);
    std::string whole = readAll(*large, 1 << 20);
    // One-byte reads stop at every edge between a delimiter, its headers and the data, and must
    // still give the same bytes.
    EXPECT_EQ(readAll(*small, 1), whole);
    EXPECT_EQ(whole.size(), std::dynamic_pointer_cast<NKMultipartBodyStream>(large)->contentLength());
}

TEST_F(NKMultipartFormDataTest, PacketSizeEndsACallOnceReached) {
    auto form = builder();
    for (int i = 0; i < 3; ++i) form->appendPartWithFormData(NSData::dataWithString(std::string(40, 'a' + i)), "p");
    // A packet size of 10 with no delay.
    form->throttleBandwidthWithPacketSize(10, 0);
    auto body = form->bodyStream();
    form->requestByFinalizingMultipartFormData();
    body->open();
    std::uint8_t buffer[100];
    // Three 40-byte parts plus their headers, read into a 100-byte buffer.
    long first = body->read(buffer, sizeof buffer);
    // One part read may run past the cap, up to the caller's room.
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 100);
    std::string rest;
    long n;
    while ((n = body->read(buffer, sizeof buffer)) > 0) {
        EXPECT_GE(n, 1);
        rest.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    }
    // The limit splits reads but drops nothing; the total equals contentLength.
    EXPECT_EQ(static_cast<std::uint64_t>(first) + rest.size(), body->contentLength());
}

TEST_F(NKMultipartFormDataTest, FileURLsThatCannotBeReadAddNoPart) {
    writeFile("/tmp/blob.nosuchext", "x");
    writeFile("/tmp/folder/inside.txt", "x");
    // The FIFO is made at the host path that corresponds to the device's /tmp/pipe.txt.
    ASSERT_EQ(::mkfifo(host("/tmp/pipe.txt").c_str(), 0600), 0);
    auto files = NSFileManager::defaultManager();
    // One link has a relative target, resolved from /tmp, and the other an absolute one. Both must
    // be judged by what they point at.
    for (auto [link, target] : {std::pair{"/tmp/pipe-link.txt", "pipe.txt"}, std::pair{"/tmp/folder-link.txt", "/tmp/folder"}}) {
        NSErrorPtr error;
        ASSERT_TRUE(files->createSymbolicLinkAtPath(link, target, &error));
    }
    struct Case {
        const char* name;
        NSURLPtr url;
        const char* reason;
    };
    const Case cases[] = {
        {"not a file URL", NSURL::URLWithString("http://example.com/a.png"), "Expected URL to be a file URL"},
        {"missing file", NSURL::fileURLWithPath("/tmp/none.png"), "File URL not reachable."},
        {"FIFO", NSURL::fileURLWithPath("/tmp/pipe.txt"), "File URL is not a regular file."},
        {"link to a FIFO", NSURL::fileURLWithPath("/tmp/pipe-link.txt"), "File URL is not a regular file."},
        {"folder", NSURL::fileURLWithPath("/tmp/folder"), "File URL is not a regular file."},
        {"link to a folder", NSURL::fileURLWithPath("/tmp/folder-link.txt"), "File URL is not a regular file."},
    };
    auto form = builder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        // Each refusal uses NetKit's domain with NSURLErrorBadURL, and its reason doubles as the
        // description.
        EXPECT_FALSE(form->appendPartWithFileURL(c.url, "f", &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadURL);
        EXPECT_EQ(error->localizedFailureReason(), c.reason);
        EXPECT_EQ(error->localizedDescription(), c.reason);
    }
    // No refused URL added anything.
    EXPECT_TRUE(form->bodyStream()->isEmpty());
    auto untouched = form->requestByFinalizingMultipartFormData();
    // Finalizing with no parts leaves the request with no body stream and an empty Content-Type.
    EXPECT_FALSE(untouched->HTTPBodyStream());
    EXPECT_EQ(untouched->valueForHTTPHeaderField("Content-Type"), "");

    NSErrorPtr error;
    // An extension with no known type falls back to application/octet-stream.
    ASSERT_TRUE(form->appendPartWithFileURL(NSURL::fileURLWithPath("/tmp/blob.nosuchext"), "f", &error));
    std::string body = readAll(*form->requestByFinalizingMultipartFormData()->HTTPBodyStream(), 4096);
    EXPECT_NE(body.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
}

// A link is uploaded as the file it names, found as the device finds it (an absolute target
// starts at the device's "/"), with that file's length declared; a link that names nothing adds
// no part.
TEST_F(NKMultipartFormDataTest, ALinkIsUploadedAsTheFileItNames) {
    const std::string contents(5000, 'L');
    writeFile("/tmp/data/photo.png", contents);
    auto files = NSFileManager::defaultManager();
    struct Case {
        const char* link;
        const char* target;
        bool reachable;
    };
    // "data/photo.png" resolves from the link's own directory, /tmp. An absolute target starts at
    // the device root. "chained" points at the first case's link, so the cases must run in this
    // order. A dangling target is not reachable.
    const Case cases[] = {
        {"/tmp/relative.png", "data/photo.png", true},
        {"/tmp/absolute.png", "/tmp/data/photo.png", true},
        {"/tmp/chained.png", "relative.png", true},
        {"/tmp/dangling.png", "data/none.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        NSErrorPtr error;
        ASSERT_TRUE(files->createSymbolicLinkAtPath(c.link, c.target, &error));
        auto form = builder();
        // The error is only filled for the dangling link.
        EXPECT_EQ(form->appendPartWithFileURL(NSURL::fileURLWithPath(c.link), "f", &error), c.reachable);
        if (!c.reachable) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->localizedFailureReason(), "File URL not reachable.");
            EXPECT_TRUE(form->bodyStream()->isEmpty());
            continue;
        }
        auto request = form->requestByFinalizingMultipartFormData();
        std::string body = readAll(*request->HTTPBodyStream(), 4096);
        // The declared length is the target's 5000 bytes, not the size of the link, and it matches
        // what was read.
        EXPECT_EQ(request->valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
        // All 5000 bytes arrive, followed by CRLF and the next delimiter.
        EXPECT_NE(body.find("Content-Type: image/png\r\n\r\n" + contents + "\r\n--"), std::string::npos);
        EXPECT_FALSE(request->HTTPBodyStream()->streamError());
    }
}

TEST_F(NKMultipartFormDataTest, AFailingPartFailsTheBodyInsteadOfTruncatingIt) {
    writeFile("/tmp/gone.txt", "soon gone");
    writeFile("/tmp/grows.txt", "small");
    // Builds an append step for a stream of the given bytes declared with its own length.
    auto streamPart = [](std::string given, std::int64_t declared) {
        return [given, declared](NKStreamingMultipartFormData& form) {
            form.appendPartWithInputStream(NSInputStream::inputStreamWithData(NSData::dataWithString(given)), "s", "s.bin", declared,
                                           "application/octet-stream");
        };
    };
    struct Case {
        const char* name;
        std::function<void(NKStreamingMultipartFormData&)> append;
        long code;
        const char* description;  // empty: the stream's own error, not checked
        bool readACopyAfterTheBody = false;
    };
    // An EIO or ENOENT from the part passes through as the body's code. Length mismatches fail in
    // NetKit's domain. For "grows.txt", 5 bytes are declared at append time and the file is longer
    // when read. For "already read", the first full read used the stream up, so the copy's stream
    // part gives 0 of 8.
    const Case cases[] = {
        {"stream fails midway",
         [](NKStreamingMultipartFormData& form) {
             form.appendPartWithInputStream(std::make_shared<FailingStream>("half"), "s", "s.bin", 8, "application/octet-stream");
         },
         EIO, ""},
        {"file removed before sending",
         [this](NKStreamingMultipartFormData& form) {
             NSErrorPtr error;
             ASSERT_TRUE(form.appendPartWithFileURL(NSURL::fileURLWithPath("/tmp/gone.txt"), "f", &error));
             // Removed on the host after appending, so the part was accepted while the file
             // existed.
             std::remove(host("/tmp/gone.txt").c_str());
         },
         ENOENT, ""},
        {"stream shorter than declared", streamPart("1234567", 8), NSURLErrorRequestBodyStreamExhausted,
         "Body part \"s\" (s.bin) ended after 7 of its 8 declared bytes"},
        {"stream longer than declared", streamPart("123456789", 8), NSURLErrorRequestBodyStreamExhausted,
         "Body part \"s\" (s.bin) has more than its 8 declared bytes"},
        {"empty stream declared with bytes", streamPart("", 8), NSURLErrorRequestBodyStreamExhausted,
         "Body part \"s\" (s.bin) ended after 0 of its 8 declared bytes"},
        {"file grown after appending",
         [this](NKStreamingMultipartFormData& form) {
             NSErrorPtr error;
             ASSERT_TRUE(form.appendPartWithFileURL(NSURL::fileURLWithPath("/tmp/grows.txt"), "f", &error));
             writeFile("/tmp/grows.txt", "no longer small");
         },
         NSURLErrorRequestBodyStreamExhausted, "Body part \"f\" (grows.txt) has more than its 5 declared bytes"},
        {"stream already read by the first sending", streamPart("12345678", 8), NSURLErrorRequestBodyStreamExhausted,
         "Body part \"s\" (s.bin) ended after 0 of its 8 declared bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = builder();
        // Parts before and after the failing one put the failure mid-body, where a silently
        // truncated body would otherwise look valid.
        form->appendPartWithFormData(NSData::dataWithString("before"), "a");
        c.append(*form);
        form->appendPartWithFormData(NSData::dataWithString("after"), "z");
        auto body = form->requestByFinalizingMultipartFormData()->HTTPBodyStream();
        if (c.readACopyAfterTheBody) {
            auto again = body->copy();
            // The first read of the body succeeds in full, which uses up the shared input stream.
            EXPECT_EQ(readAll(*body, 64).size(), std::dynamic_pointer_cast<NKMultipartBodyStream>(body)->contentLength());
            body = again;
        }
        body->open();
        std::uint8_t buffer[64];
        std::size_t read = 0;
        long n;
        while ((n = body->read(buffer, sizeof buffer)) > 0) read += static_cast<std::size_t>(n);
        // The read loop ends with -1 (an error), not 0 (a clean end).
        EXPECT_EQ(n, -1);
        // Fewer bytes than announced were given out before the failure.
        EXPECT_LT(read, std::dynamic_pointer_cast<NKMultipartBodyStream>(body)->contentLength());
        EXPECT_EQ(body->streamStatus(), NSStreamStatusError);
        ASSERT_TRUE(body->streamError());
        EXPECT_EQ(body->streamError()->code(), c.code);
        if (*c.description) {
            EXPECT_EQ(body->streamError()->domain(), NKNetworkingErrorDomain);
            EXPECT_EQ(body->streamError()->localizedDescription(), c.description);
        }
        // Once failed, the body stays failed on further reads.
        EXPECT_EQ(body->read(buffer, sizeof buffer), -1);
    }
}

// The URL loader reads a multipart body on its own thread while the main thread waits in a
// synchronous request: reading the parts needs nothing of the main thread, so the whole body goes
// out and the answer comes back.
TEST_F(NKMultipartFormDataTest, ASynchronousRequestFromTheMainThreadSendsTheWholeBody) {
    // The loader must read the body off this thread while this thread blocks.
    ASSERT_TRUE(NSThread::isMainThread());
    writeFile("/tmp/upload.txt", "file contents");
    LoopbackHTTPServer server;
    server.route("/up", LoopbackHTTPServer::fixed(200, {{"Content-Type", "text/plain"}}, "ok"));
    NSErrorPtr error;
    // A multipart request with one form field and one file part, built by the serializer.
    auto request = NKHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", server.url("/up"), Value(Value::Dictionary{{"field", "value"}}),
        [](NKMultipartFormData& form) {
            NSErrorPtr appendError;
            EXPECT_TRUE(form.appendPartWithFileURL(NSURL::fileURLWithPath("/tmp/upload.txt"), "file", &appendError));
        },
        &error);
    ASSERT_TRUE(request) << error->localizedDescription();
    // Bounds the synchronous wait, so a body that cannot be read fails instead of hanging.
    request->setTimeoutInterval(5);
    NSURLResponsePtr response;
    // Blocks the main thread until the answer or the timeout.
    NSDataPtr data = NSURLConnection::sendSynchronousRequest(request, &response, &error);
    ASSERT_TRUE(data) << error->localizedDescription();
    EXPECT_EQ(std::string(data->stringView()), "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string body = server.requests().back().body;
    // The server received exactly the announced number of bytes.
    EXPECT_EQ(request->valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
    EXPECT_NE(body.find("name=\"field\"\r\n\r\nvalue\r\n"), std::string::npos) << body;
    // The file's contents arrived whole, followed by the next delimiter.
    EXPECT_NE(body.find("\r\n\r\nfile contents\r\n--"), std::string::npos) << body;
}

} // namespace

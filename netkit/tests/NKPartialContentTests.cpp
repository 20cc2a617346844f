// Partial answers (206) to an operation: only the range the request asked for, with a body of its
// length and, on the operation's own resume, the rest of the resource the download began with,
// succeeds. Anything else fails with the library's -1011 error, and a refused head leaves the
// output file as it stood.

#include "netkit/NKHTTPRequestOperation.h"
#include "netkit/NKURLResponseSerialization.h"
#include "platform/net/NSURLError.h"
#include "platform/testsupport/ArchivedCopy.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/LoopbackRequests.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
using namespace loopback_requests;

const char* const kPartialFolder = "/var/mobile/Tandrel";
const char* const kPartialPath = "/var/mobile/Tandrel/part.bin";

// One answer of the server: status, headers, body, sent with a Content-Length or chunked.
struct PartialAnswer {
    int status;
    LoopbackHTTPServer::Headers headers;
    std::string body;
    bool chunked = false;
};

LoopbackHTTPServer::Handler partialAnswerHandler(PartialAnswer answer) {
    return [answer](LoopbackExchange& exchange) {
        auto headers = answer.headers;
        if (answer.chunked) {
            headers.emplace_back("Transfer-Encoding", "chunked");
            exchange.sendHead(answer.status, headers);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", answer.body.size());
            if (!answer.body.empty()) exchange.send(size + answer.body + "\r\n");
            exchange.send("0\r\n\r\n");
        } else {
            headers.emplace_back("Content-Length", std::to_string(answer.body.size()));
            exchange.sendHead(answer.status, headers);
            exchange.send(answer.body);
        }
        exchange.closeAfterResponse();
    };
}

class NKPartialContentTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        makeDirectory(kPartialFolder);
    }

    // Into the file, emptied first or (append) continuing what it holds.
    NKHTTPRequestOperationPtr startOperation(const NSURLRequestPtr& request, bool append = false) {
        completed_ = false;
        auto operation = NKHTTPRequestOperation::initWithRequest(request);
        operation->setOutputStream(NSOutputStream::outputStreamToFileAtPath(kPartialPath, append));
        operation->setCompletionBlock([this] { completed_ = true; });
        operation->start();
        return operation;
    }

    std::atomic<bool> completed_{false};
};

TEST_F(NKPartialContentTest, OnlyThePartAskedForSucceeds) {
    struct Case {
        const char* name;
        std::string range;  // the request's "Range" ("" for a plain GET)
        PartialAnswer answer;
        bool succeeds;
        bool headRefused;  // refused before any byte reached the file
    };
    const std::string part(100, 'p');
    const std::string quarter(262144, 'q');
    const Case cases[] = {
        {"honest", "bytes=100-199", {206, {{"Content-Range", "bytes 100-199/1000"}}, part}, true, false},
        {"honest, to the end", "bytes=900-", {206, {{"Content-Range", "bytes 900-999/1000"}}, part}, true, false},
        {"honest, the last bytes", "bytes=-100", {206, {{"Content-Range", "bytes 900-999/1000"}}, part}, true, false},
        {"honest, cut at the end", "bytes=900-1500", {206, {{"Content-Range", "bytes 900-999/1000"}}, part}, true, false},
        {"the whole resource", "bytes=100-199", {200, {}, std::string(1000, 'w')}, true, false},
        {"unasked", "", {206, {{"Content-Range", "bytes 0-262143/1048576"}}, quarter}, false, true},
        {"another part", "bytes=100-199", {206, {{"Content-Range", "bytes 300-399/1000"}}, part}, false, true},
        {"no Content-Range", "bytes=100-199", {206, {}, part}, false, true},
        {"a malformed Content-Range", "bytes=100-199", {206, {{"Content-Range", "bytes 199-100/1000"}}, part}, false, true},
        {"an open end of unknown length", "bytes=900-", {206, {{"Content-Range", "bytes 900-999/*"}}, part}, false, true},
        {"wrong length announced", "bytes=100-199", {206, {{"Content-Range", "bytes 100-199/1000"}}, std::string(150, 'l')}, false, true},
        {"short body", "bytes=100-199", {206, {{"Content-Range", "bytes 100-199/1000"}}, std::string(60, 's'), true}, false, false},
        {"long body", "bytes=100-199", {206, {{"Content-Range", "bytes 100-199/1000"}}, std::string(160, 'l'), true}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(kPartialPath, "earlier");
        LoopbackHTTPServer server;
        server.route("/r", partialAnswerHandler(c.answer));
        auto request = requestFor(server.url("/r"))->mutableCopy();
        if (!c.range.empty()) request->setValueForHTTPHeaderField(c.range, "Range");
        auto operation = startOperation(request);
        ASSERT_TRUE(runMainUntil([&] { return completed_.load(); }, kWait));
        if (c.succeeds) {
            EXPECT_FALSE(operation->error());
            EXPECT_EQ(readFile(kPartialPath), c.answer.body);
            continue;
        }
        auto error = operation->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadServerResponse);
        EXPECT_NE(error->localizedDescription().find("part"), std::string::npos) << error->localizedDescription();
        EXPECT_EQ(error->userInfoValue(NKNetworkingOperationFailingURLResponseErrorKey).objectAs<NSURLResponse>(), operation->response());
        if (c.headRefused) {
            EXPECT_EQ(readFile(kPartialPath), "earlier");
        }
    }
}

// A part whose body turns out longer or shorter than its range, answering the caller's own range:
// the download fails and the output, a file it appends to or a memory stream the caller wrote into,
// holds what it held before (the body arrives in many writes, some taken before the refusal).
TEST_F(NKPartialContentTest, ARefusedBodyLeavesTheOutputAsItStood) {
    struct Case {
        const char* name;
        bool memory;
        long long extra;  // bytes past the range (below 0: missing from it)
    };
    const Case cases[] = {
        {"a file, a longer body", false, 500},
        {"a file, a shorter body", false, -50000},
        {"a memory stream, a longer body", true, 500},
        {"a memory stream, a shorter body", true, -50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body(static_cast<std::size_t>(100000 + c.extra), 'b');
        LoopbackHTTPServer server;
        server.route("/r", partialAnswerHandler({206, {{"Content-Range", "bytes 1000-100999/200000"}}, body, true}));
        auto request = requestFor(server.url("/r"))->mutableCopy();
        request->setValueForHTTPHeaderField("bytes=1000-100999", "Range");
        completed_ = false;
        auto operation = NKHTTPRequestOperation::initWithRequest(request);
        std::shared_ptr<NSOutputStream> stream;
        if (c.memory) {
            stream = NSOutputStream::outputStreamToMemory();
            stream->open();
            const std::string earlier = "earlier";
            ASSERT_EQ(stream->write(reinterpret_cast<const std::uint8_t*>(earlier.data()), earlier.size()), 7);
        } else {
            writeFile(kPartialPath, "earlier");
            stream = NSOutputStream::outputStreamToFileAtPath(kPartialPath, true);
        }
        operation->setOutputStream(stream);
        operation->setCompletionBlock([this] { completed_ = true; });
        operation->start();
        ASSERT_TRUE(runMainUntil([&] { return completed_.load(); }, kWait));
        auto error = operation->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadServerResponse);
        if (c.memory) {
            auto held = stream->dataWrittenToMemory();
            ASSERT_TRUE(held);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(held->bytes()), held->length()), "earlier");
        } else {
            EXPECT_EQ(readFile(kPartialPath), "earlier");
        }
    }
}

// The operation's own resume: the first answer gave 1,000 bytes with the tag "v1", of which 500
// reached the file before the pause. The resumed answer must be the rest of that resource; a
// refusal of the range (416) that names another length than the first answer's is no end.
TEST_F(NKPartialContentTest, AResumeTakesOnlyTheRestOfTheSameResource) {
    struct Case {
        const char* name;
        PartialAnswer answer;
        std::string file;  // what the file holds at the end ("" when the download fails)
    };
    const std::string head(500, 'a'), rest(500, 'b');
    const Case cases[] = {
        {"honest", {206, {{"Content-Range", "bytes 500-999/1000"}, {"ETag", "\"v1\""}}, rest}, head + rest},
        {"the whole resource again", {200, {{"ETag", "\"v2\""}}, std::string(1000, 'n')}, std::string(1000, 'n')},
        {"a changed length", {206, {{"Content-Range", "bytes 500-1199/1200"}, {"ETag", "\"v1\""}}, std::string(700, 'c')}, ""},
        {"a changed tag", {206, {{"Content-Range", "bytes 500-999/1000"}, {"ETag", "\"v2\""}}, std::string(500, 'c')}, ""},
        {"from the first byte", {206, {{"Content-Range", "bytes 0-999/1000"}, {"ETag", "\"v1\""}}, std::string(1000, 'f')}, ""},
        {"a short part", {206, {{"Content-Range", "bytes 500-799/1000"}, {"ETag", "\"v1\""}}, std::string(300, 's')}, ""},
        {"a short body", {206, {{"Content-Range", "bytes 500-999/1000"}, {"ETag", "\"v1\""}}, std::string(300, 's'), true}, ""},
        // A refused range completes the download only when the file holds the whole resource.
        {"a 416 naming what the file holds", {416, {{"Content-Range", "bytes */500"}}, ""}, ""},
        {"a 416 naming the whole", {416, {{"Content-Range", "bytes */1000"}, {"ETag", "\"v1\""}}, ""}, ""},
        {"a 416 naming no length", {416, {}, ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        auto gate = std::make_shared<LoopbackGate>();
        server.route("/v", [&head, gate](LoopbackExchange& exchange) {
            exchange.sendHead(200, {{"ETag", "\"v1\""}, {"Content-Length", "1000"}});
            exchange.send(head);
            gate->wait();
            exchange.closeAfterResponse();
        });
        auto operation = startOperation(requestFor(server.url("/v")));
        ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() == 500; }, kWait));
        operation->pause();
        gate->cancel();
        ASSERT_EQ(operation->request()->valueForHTTPHeaderField("Range"), "bytes=500-");
        ASSERT_EQ(operation->request()->valueForHTTPHeaderField("If-Range"), "\"v1\"");
        server.route("/v", partialAnswerHandler(c.answer));
        operation->resume();
        ASSERT_TRUE(runMainUntil([&] { return completed_.load(); }, kWait));
        if (!c.file.empty()) {
            EXPECT_FALSE(operation->error());
            EXPECT_EQ(readFile(kPartialPath), c.file);
            continue;
        }
        auto error = operation->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadServerResponse);
    }
}

// One answer of a download that pauses and resumes: the bytes [from, upTo) of a resource of
// `total` bytes (the old one, or the new one it changed into), then a pause; the last answer sends
// the rest of the resource instead, with `extra` bytes more (or, below 0, fewer). Status 0 is no
// answer: the download pauses while the server holds the request.
struct PausedAnswer {
    int status;
    LoopbackHTTPServer::Headers validators;
    long long from, upTo;
    long long total = 1000;
    bool changed = false;
    bool chunked = false;
    long long extra = 0;
};

// A resource's bytes, the changed one told from the old by case.
std::string resourceBytes(long long total, bool changed) {
    std::string bytes(static_cast<std::size_t>(total), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((changed ? 'A' : 'a') + i % 26);
    return bytes;
}

// A download paused after each answer but the last and resumed each time: each resume must be the
// rest of the resource its first answer began (a whole body starts it over), whatever the answers
// between them said; "If-Range" names that resource, by its strong entity tag or, without any
// entity tag, its date.
TEST_F(NKPartialContentTest, EveryResumeContinuesTheResourceTheDownloadBeganWith) {
    using Headers = LoopbackHTTPServer::Headers;
    using IfRange = std::optional<std::string>;
    const std::string mon = "Mon, 07 Dec 2026 10:00:00 GMT", wed = "Wed, 09 Dec 2026 10:00:00 GMT";
    const Headers tagAndDate = {{"ETag", "\"v1\""}, {"Last-Modified", mon}};
    const Headers tag = {{"ETag", "\"v1\""}}, date = {{"Last-Modified", mon}}, none = {};
    struct Case {
        const char* what;
        std::vector<PausedAnswer> answers;  // the first, then one per resume
        std::vector<IfRange> ifRange;       // sent with each resume made
        std::size_t refused;                // the resume refused, the last made (0: the download succeeds)
        std::size_t archived = 0;           // the pause after which the operation goes through the archiver
        std::size_t heldBefore = 0;         // the resource's first bytes the file holds: the download continues it
    };
    const Case cases[] = {
        {"one pause, the same tag", {{200, tagAndDate, 0, 400}, {206, tag, 400, 1000}}, {"\"v1\""}, 0},
        {"one pause, the same date alone", {{200, date, 0, 400}, {206, date, 400, 1000}}, {mon}, 0},
        {"one pause, a part without the date", {{200, date, 0, 400}, {206, none, 400, 1000}}, {mon}, 1},
        {"one pause, a part without the tag", {{200, tag, 0, 400}, {206, date, 400, 1000}}, {"\"v1\""}, 1},
        {"one pause, a changed tag", {{200, tag, 0, 400}, {206, {{"ETag", "\"v2\""}}, 400, 1000}}, {"\"v1\""}, 1},
        {"two pauses, the date alone each time", {{200, date, 0, 400}, {206, date, 400, 700}, {206, date, 700, 1000}}, {mon, mon}, 0},
        {"two pauses, a changed date after a part that left it out",
         {{200, tagAndDate, 0, 400}, {206, tag, 400, 700}, {206, {{"ETag", "\"v1\""}, {"Last-Modified", wed}}, 700, 1000, 1000, true}},
         {"\"v1\"", "\"v1\""}, 2},
        {"two pauses, the tag left out the second time", {{200, tag, 0, 400}, {206, tag, 400, 700}, {206, none, 700, 1000}},
         {"\"v1\"", "\"v1\""}, 2},
        {"two pauses, another length the second time",
         {{200, tag, 0, 400}, {206, tag, 400, 700}, {206, tag, 700, 1200, 1200, true}}, {"\"v1\"", "\"v1\""}, 2},
        {"two pauses, a part without validators, then a changed date",
         {{200, date, 0, 400}, {206, none, 400, 700}, {206, {{"Last-Modified", wed}}, 700, 1000, 1000, true}}, {mon}, 1},
        {"three pauses, the same tag each time",
         {{200, tag, 0, 250}, {206, tag, 250, 500}, {206, tag, 500, 750}, {206, tag, 750, 1000}}, {"\"v1\"", "\"v1\"", "\"v1\""}, 0},
        {"three pauses, a changed tag the third time",
         {{200, tag, 0, 250}, {206, tag, 250, 500}, {206, tag, 500, 750}, {206, {{"ETag", "\"v2\""}}, 750, 1000, 1000, true}},
         {"\"v1\"", "\"v1\"", "\"v1\""}, 3},
        // The whole new resource starts the download over: the next resume continues that one.
        {"a whole new body, then its rest",
         {{200, tag, 0, 400}, {200, {{"ETag", "\"v2\""}}, 0, 300, 1000, true}, {206, {{"ETag", "\"v2\""}}, 300, 1000, 1000, true}},
         {"\"v1\"", "\"v2\""}, 0},
        {"a whole new body, then a part of the old one",
         {{200, tag, 0, 400}, {200, {{"ETag", "\"v2\""}}, 0, 300, 1000, true}, {206, tag, 300, 1000}}, {"\"v1\"", "\"v2\""}, 2},
        {"an error page", {{200, tag, 0, 400}, {503, none, 0, 10}}, {"\"v1\""}, 1},
        // An archived download (a relaunch) resumes the resource it began with too.
        {"archived between two pauses, the same tag", {{200, tag, 0, 400}, {206, tag, 400, 700}, {206, tag, 700, 1000}},
         {"\"v1\"", "\"v1\""}, 0, 2},
        {"archived between two pauses, a changed date after a part that left it out",
         {{200, tagAndDate, 0, 400}, {206, tag, 400, 700}, {206, {{"ETag", "\"v1\""}, {"Last-Modified", wed}}, 700, 1000, 1000, true}},
         {"\"v1\"", "\"v1\""}, 2, 2},
        // Continuing a partial file with its own range, paused before any answer: the resume
        // asks again for what the file lacks.
        {"paused before any answer, continuing a file", {{0, none, 0, 5}, {206, tag, 5, 1000}}, {std::nullopt}, 0, 0, 5},
        {"paused before any answer and after a part, continuing a file",
         {{0, none, 0, 5}, {206, tag, 5, 400}, {206, tag, 400, 1000}}, {std::nullopt, "\"v1\""}, 0, 0, 5},
        // A part whose body is not its range's length is refused, and none of it stays in the file.
        {"a chunked part longer than its range", {{200, tag, 0, 500, 100000}, {206, tag, 500, 100000, 100000, false, true, 500}},
         {"\"v1\""}, 1},
        {"a chunked part shorter than its range", {{200, tag, 0, 500, 100000}, {206, tag, 500, 100000, 100000, false, true, -50000}},
         {"\"v1\""}, 1},
        // A first answer of unknown length: the first part that names one fixes it.
        {"a chunked first answer, then parts naming two lengths",
         {{200, tag, 0, 300, 1000, false, true}, {206, tag, 300, 600}, {206, tag, 600, 2000, 2000, true}}, {"\"v1\"", "\"v1\""}, 2},
        {"a chunked first answer, then parts naming one length",
         {{200, tag, 0, 300, 1000, false, true}, {206, tag, 300, 600}, {206, tag, 600, 1000}}, {"\"v1\"", "\"v1\""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t resumes = c.refused ? c.refused : c.answers.size() - 1;
        ASSERT_EQ(c.ifRange.size(), resumes);
        std::vector<std::shared_ptr<LoopbackGate>> gates;
        for (std::size_t i = 0; i < c.answers.size(); ++i) gates.push_back(std::make_shared<LoopbackGate>());
        auto next = std::make_shared<std::atomic<std::size_t>>(0);
        LoopbackHTTPServer server;
        server.route("/v", [&c, gates, next](LoopbackExchange& exchange) {
            const std::size_t index = (*next)++;
            if (index >= c.answers.size()) return;
            const PausedAnswer& a = c.answers[index];
            if (a.status == 0) {
                gates[index]->wait();
                return;
            }
            const bool last = index + 1 == c.answers.size() || (c.refused != 0 && index == c.refused);
            const std::string bytes = a.status < 300 ? resourceBytes(a.total, a.changed) : std::string("busy");
            const auto from = static_cast<std::size_t>(a.status < 300 ? a.from : 0);
            std::string body = bytes.substr(from, last ? std::string::npos : static_cast<std::size_t>(a.upTo) - from);
            if (last && a.extra > 0) body += std::string(static_cast<std::size_t>(a.extra), 'x');
            if (last && a.extra < 0) body.resize(body.size() - static_cast<std::size_t>(-a.extra));
            Headers headers = a.validators;
            if (a.chunked) {
                headers.emplace_back("Transfer-Encoding", "chunked");
            } else {
                headers.emplace_back("Content-Length", std::to_string(bytes.size() - from));
            }
            if (a.status == 206) {
                headers.emplace_back("Content-Range", "bytes " + std::to_string(a.from) + "-" + std::to_string(a.total - 1) + "/" +
                                                          std::to_string(a.total));
            }
            exchange.sendHead(a.status, headers);
            if (a.chunked) {
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", body.size());
                exchange.send(size + body + "\r\n");
                if (last) exchange.send("0\r\n\r\n");
            } else {
                exchange.send(body);
            }
            if (!last) gates[index]->wait();
            exchange.closeAfterResponse();
        });
        // What the file holds as the download goes: its first bytes, then each answer's bytes up to its pause.
        std::string held = resourceBytes(1000, false).substr(0, c.heldBefore);
        writeFile(kPartialPath, held);
        auto request = requestFor(server.url("/v"))->mutableCopy();
        if (c.heldBefore) request->setValueForHTTPHeaderField("bytes=" + std::to_string(c.heldBefore) + "-", "Range");
        auto operation = startOperation(request, c.heldBefore != 0);
        // The operation counts what it read since the last whole body began the file.
        long long before = static_cast<long long>(c.heldBefore);
        for (std::size_t i = 0; i + 1 < c.answers.size(); ++i) {
            const PausedAnswer& a = c.answers[i];
            if (a.status == 0) {
                ASSERT_TRUE(runMainUntil([&] { return gates[i]->waiting() > 0; }, kWait)) << i;
            } else {
                if (a.status == 200) before = 0;
                ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() == a.upTo - before; }, kWait)) << i;
                held = resourceBytes(a.total, a.changed).substr(0, static_cast<std::size_t>(a.upTo));
            }
            operation->pause();
            gates[i]->cancel();
            ASSERT_EQ(operation->request()->valueForHTTPHeaderField("Range"), "bytes=" + std::to_string(held.size()) + "-");
            if (c.archived == i + 1) {
                // Decoded ready to start, without a stream: it appends to the file as it stands.
                operation = archivedCopy(operation);
                ASSERT_TRUE(operation);
                operation->setOutputStream(NSOutputStream::outputStreamToFileAtPath(kPartialPath, true));
                operation->setCompletionBlock([this] { completed_ = true; });
                operation->start();
            } else {
                operation->resume();
            }
            if (c.refused == i + 1) break;
        }
        ASSERT_TRUE(runMainUntil([&] { return completed_.load(); }, kWait));
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), resumes + 1);
        EXPECT_FALSE(requests[0].header("If-Range"));
        for (std::size_t i = 1; i <= resumes; ++i) EXPECT_EQ(requests[i].header("If-Range"), c.ifRange[i - 1]) << "resume " << i;
        if (!c.refused) {
            EXPECT_FALSE(operation->error());
            const PausedAnswer& last = c.answers.back();
            EXPECT_EQ(readFile(kPartialPath), resourceBytes(last.total, last.changed));
            continue;
        }
        auto error = operation->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadServerResponse);
        EXPECT_EQ(readFile(kPartialPath), held) << "the refused answer left the file as it stood";
    }
}

} // namespace

// A coded answer reaches an operation or a manager's task as the body only when its coding ended:
// each load of a body cut or damaged before then (in any framing) fails as undecodable, once, and
// no file of it is left where a download was to go. An answer gathered whole in memory stops at
// the loader's gathered bound, counted in decoded bytes.

#include "netkit/NKHTTPRequestOperation.h"
#include "netkit/NKHTTPResponseSerializer.h"
#include "netkit/NKURLSessionManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/NSURLError.h"
#include "platform/testsupport/CodedBodies.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/LoopbackRequests.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {
using namespace loopback_requests;

// Each load writes any file under this folder, which SetUp creates before every test, as
// load<n>-<m> or gathered<n>-<m>.
const char* const kCodedOutputFolder = "/var/mobile/Tandrel";

// How one load ended: every end it reported, its error, and the body as the client saw it.
struct CodedOperationEnd {
    // Callbacks write these fields and the test thread reads them, so both sides take this mutex;
    // ends counts every call, so a load that reports twice shows up as ends == 2.
    std::mutex mutex;
    int ends = 0;
    NSErrorPtr error;
    std::string body;

    // A second call overwrites error and body but still raises ends, so the checks see the last
    // report and the true count.
    void end(const NSErrorPtr& failure, std::string bytes) {
        std::lock_guard guard(mutex);
        ++ends;
        error = failure;
        body = std::move(bytes);
    }
    int endCount() {
        std::lock_guard guard(mutex);
        return ends;
    }
};

// Gives an empty string when the answer object is not NSData, for example the null object handed
// on with a failure.
std::string bodyOf(const Value& object) {
    auto data = object.objectAs<NSData>();
    return data ? std::string(data->stringView()) : std::string();
}

class NKCodedBodyTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        makeDirectory(kCodedOutputFolder);
        // The answer object is read by bodyOf, which only gets bytes from NSData, so the manager
        // uses the plain HTTP serializer.
        manager_ = NKURLSessionManager::managerWithSessionConfiguration(nullptr);
        manager_->setResponseSerializer(NKHTTPResponseSerializer::serializer());
    }
    void TearDown() override {
        // Cancels every manager task and invalidates the session, so no task of this test is still
        // running after it ends.
        manager_->invalidateSessionCancelingTasks(true);
        DeviceTest::TearDown();
    }

    std::shared_ptr<NKURLSessionManager> manager_;
};

TEST_F(NKCodedBodyTest, ACodedBodyIsTheAnswerOnlyWhereItsCodingEnds) {
    using Client = std::function<void(const NSURLRequestPtr&, const std::string& file, const std::shared_ptr<CodedOperationEnd>&)>;
    // Builds the success and failure blocks for an operation. On success, an operation with its
    // own stream (toFile) reports what the file holds, because its bytes went there;
    // "<unreadable>" stands in for a missing file, so that case fails the content check. On
    // failure, it reports the error with an empty body.
    auto operationBlocks = [](const NKHTTPRequestOperationPtr& operation, const std::shared_ptr<CodedOperationEnd>& end, bool toFile,
                              const std::string& file) {
        operation->setCompletionBlockWithSuccess(
            [end, toFile, file](const NKHTTPRequestOperationPtr&, const Value& object) {
                auto data = toFile ? NSData::dataWithContentsOfFile(file) : nullptr;
                end->end(nullptr, toFile ? (data ? std::string(data->stringView()) : "<unreadable>") : bodyOf(object));
            },
            [end](const NKHTTPRequestOperationPtr&, const NSErrorPtr& error) { end->end(error, ""); });
        operation->start();
    };
    // The client's name also decides writesFile at the Load below: only names containing "file"
    // skip the check that no file was left.
    const std::vector<std::pair<const char*, Client>> clients = {
        {"operation", [&](const NSURLRequestPtr& request, const std::string& file, const std::shared_ptr<CodedOperationEnd>& end) {
             operationBlocks(NKHTTPRequestOperation::initWithRequest(request), end, false, file);
         }},
        {"operation writing a file",
         [&](const NSURLRequestPtr& request, const std::string& file, const std::shared_ptr<CodedOperationEnd>& end) {
             auto operation = NKHTTPRequestOperation::initWithRequest(request);
             operation->setOutputStream(NSOutputStream::outputStreamToFileAtPath(file, false));
             operationBlocks(operation, end, true, file);
         }},
        {"session manager data task",
         [&](const NSURLRequestPtr& request, const std::string&, const std::shared_ptr<CodedOperationEnd>& end) {
             manager_->dataTaskWithRequest(request, [end](const NSURLResponsePtr&, const Value& object, const NSErrorPtr& error) {
                 end->end(error, bodyOf(object));
             })->resume();
         }},
        {"session manager download task",
         [&](const NSURLRequestPtr& request, const std::string& file, const std::shared_ptr<CodedOperationEnd>& end) {
             // The destination block always returns this load's own path, whatever the suggested
             // URL.
             auto target = NSURL::fileURLWithPath(file);
             manager_
                 ->downloadTaskWithRequest(request, nullptr, [target](const NSURLPtr&, const NSURLResponsePtr&) { return target; },
                                           [end, file](const NSURLResponsePtr&, const Value&, const NSErrorPtr& error) {
                                               // The file is read only when there is no error, so a
                                               // failed download reports an empty body.
                                               auto data = error ? nullptr : NSData::dataWithContentsOfFile(file);
                                               end->end(error, data ? std::string(data->stringView()) : "");
                                           })
                 ->resume();
         }},
    };
    struct Load {
        std::string trace;
        const coded_bodies::CodedBody* body;
        std::string file;
        bool writesFile;
        // Shared with the client's callbacks, so the record lives on after the client lambda and
        // after the loop.
        std::shared_ptr<CodedOperationEnd> end = std::make_shared<CodedOperationEnd>();
    };
    LoopbackHTTPServer server;
    // emplace_back may move earlier Loads; the reference taken at 125 is used only within its own
    // iteration, and the callbacks hold only end.
    std::vector<Load> loads;
    int n = 0;
    // One route serves each body and framing pair, numbered by n. Each client gets its own file:
    // the third client on route n = 4 writes load4-2.
    for (const auto& body : coded_bodies::truncationTable()) {
        for (auto framing : coded_bodies::kFramings) {
            const std::string path = "/coded" + std::to_string(n);
            server.route(path, coded_bodies::framed(body, framing));
            int m = 0;
            for (const auto& [name, client] : clients) {
                const std::string file = std::string(kCodedOutputFolder) + "/load" + std::to_string(n) + "-" + std::to_string(m++);
                Load& load = loads.emplace_back(Load{std::string(body.name) + ", " + coded_bodies::framingName(framing) + ", " + name,
                                                     &body, file, std::string_view(name).find("file") != std::string_view::npos});
                client(requestFor(server.url(path)), file, load.end);
                // Each load must report before the next starts, so the loads run one at a time. A
                // timeout stops the whole test.
                ASSERT_TRUE(runMainUntil([&] { return load.end->endCount() > 0; }, kWait)) << load.trace;
            }
            ++n;
        }
    }
    // Lets any late second report arrive before the ends == 1 check.
    drainMain();
    for (const Load& load : loads) {
        SCOPED_TRACE(load.trace);
        // Locked because a callback could still be writing.
        std::lock_guard guard(load.end->mutex);
        EXPECT_EQ(load.end->ends, 1);
        if (load.body->whole) {
            EXPECT_EQ(load.end->error, nullptr);
            EXPECT_EQ(load.end->body, load.body->content);
            continue;
        }
        // Without an error there is no code to check. This ASSERT returns from the test, so the
        // remaining loads go unchecked.
        ASSERT_NE(load.end->error, nullptr);
        EXPECT_EQ(load.end->error->code(), NSURLErrorCannotDecodeContentData);
        // The download's destination never got the piece (an operation's own stream is the
        // caller's file, written as the bytes come).
        if (!load.writesFile) {
            EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(load.file));
        }
    }
}

// Restores the gathered bound a test lowered.
struct GatheredBound {
    // Lowers the connection-wide gathered limit for this test; the destructor sets it to 0 when
    // the scope ends, even after an ASSERT returns early.
    explicit GatheredBound(std::size_t bytes) { NSURLConnection::setGatheredBodyLimit(bytes); }
    ~GatheredBound() { NSURLConnection::setGatheredBodyLimit(0); }
    // Copying is deleted, so only one destructor resets the limit.
    GatheredBound(const GatheredBound&) = delete;
    GatheredBound& operator=(const GatheredBound&) = delete;
};

TEST_F(NKCodedBodyTest, AnAnswerGatheredInMemoryStopsAtTheGatheredBound) {
    // 64 * 1024 = 65536 decoded bytes.
    constexpr std::size_t kBound = 64 * 1024;
    GatheredBound bound(kBound);
    // Each client starts a load and reports its end: the error, and what it handed on as the
    // answer (the response object, or the operation's responseData when it failed).
    using Client = std::function<void(const NSURLRequestPtr&, const std::string& file, const std::shared_ptr<CodedOperationEnd>&)>;
    auto operationBlocks = [](const NKHTTPRequestOperationPtr& operation, const std::shared_ptr<CodedOperationEnd>& end, bool toFile,
                              const std::string& file) {
        operation->setCompletionBlockWithSuccess(
            [end, toFile, file](const NKHTTPRequestOperationPtr&, const Value& object) {
                auto data = toFile ? NSData::dataWithContentsOfFile(file) : nullptr;
                end->end(nullptr, toFile ? (data ? std::string(data->stringView()) : "<unreadable>") : bodyOf(object));
            },
            [end](const NKHTTPRequestOperationPtr& failed, const NSErrorPtr& error) {
                // On failure the operation's responseData is reported, so the check at 274 also
                // catches partial bytes kept on the operation.
                auto data = failed->responseData();
                end->end(error, data ? std::string(data->stringView()) : "");
            });
        operation->start();
    };
    struct NamedClient {
        const char* name;
        bool gathers;  // keeps the answer in memory, so the bound applies
        Client start;
    };
    const std::vector<NamedClient> clients = {
        {"operation", true,
         [&](const NSURLRequestPtr& request, const std::string& file, const std::shared_ptr<CodedOperationEnd>& end) {
             operationBlocks(NKHTTPRequestOperation::initWithRequest(request), end, false, file);
         }},
        {"operation writing a file", false,
         [&](const NSURLRequestPtr& request, const std::string& file, const std::shared_ptr<CodedOperationEnd>& end) {
             auto operation = NKHTTPRequestOperation::initWithRequest(request);
             operation->setOutputStream(NSOutputStream::outputStreamToFileAtPath(file, false));
             operationBlocks(operation, end, true, file);
         }},
        {"session manager data task", true,
         [&](const NSURLRequestPtr& request, const std::string&, const std::shared_ptr<CodedOperationEnd>& end) {
             manager_->dataTaskWithRequest(request, [end](const NSURLResponsePtr&, const Value& object, const NSErrorPtr& error) {
                 end->end(error, bodyOf(object));
             })->resume();
         }},
        {"session manager upload task", true,
         [&](const NSURLRequestPtr& request, const std::string&, const std::shared_ptr<CodedOperationEnd>& end) {
             // The upload needs POST; mutableCopy changes only this copy, not the request handed
             // in.
             auto post = request->mutableCopy();
             post->setHTTPMethod("POST");
             manager_->uploadTaskWithRequestFromData(post, NSData::dataWithBytes("sent", 4), nullptr,
                                                     [end](const NSURLResponsePtr&, const Value& object, const NSErrorPtr& error) {
                                                         end->end(error, bodyOf(object));
                                                     })
                 ->resume();
         }},
    };
    struct Body {
        const char* name;
        std::size_t length;      // of the content, decoded
        bool gzip;
        std::size_t ownBound;    // the request's own maximumBodyLength (0: none)
        bool fitsWhenGathered;
    };
    // The bound counts decoded bytes: 65537 'z' bytes gzip to far fewer than 65536, yet must still
    // fail. The 256-times case decodes to 16 MiB from a small coded body.
    const Body bodies[] = {
        {"plain, at the bound", kBound, false, 0, true},
        {"plain, a byte past the bound", kBound + 1, false, 0, false},
        {"gzip, at the bound", kBound, true, 0, true},
        {"gzip, a byte past the bound", kBound + 1, true, 0, false},
        {"gzip unpacking to 256 times the bound", 256 * kBound, true, 0, false},
        {"plain, past the request's own smaller bound", 1001, false, 1000, false},
    };
    enum class Framing { ContentLength, CloseDelimited };
    struct Load {
        std::string trace;
        std::shared_ptr<const std::string> content;
        bool expectWhole;
        std::shared_ptr<CodedOperationEnd> end = std::make_shared<CodedOperationEnd>();
    };
    LoopbackHTTPServer server;
    std::vector<Load> loads;
    int n = 0;
    for (const Body& body : bodies) {
        // Held through shared_ptr so every Load of this body can compare against it after the
        // loop.
        auto content = std::make_shared<const std::string>(body.length, 'z');
        const std::string sent = body.gzip ? coded_bodies::compressed(*content, coded_bodies::Format::Gzip) : *content;
        LoopbackHTTPServer::Headers headers;
        if (body.gzip) headers.emplace_back("Content-Encoding", "gzip");
        for (Framing framing : {Framing::ContentLength, Framing::CloseDelimited}) {
            // n is raised here, before the file name below is built, so route /gathered0 pairs
            // with files gathered1-<m>.
            const std::string path = "/gathered" + std::to_string(n++);
            server.route(path, framing == Framing::ContentLength ? LoopbackHTTPServer::fixed(200, headers, sent)
                                                                 : LoopbackHTTPServer::closeDelimited(200, headers, sent));
            int m = 0;
            for (const NamedClient& client : clients) {
                const std::string file = std::string(kCodedOutputFolder) + "/gathered" + std::to_string(n) + "-" + std::to_string(m++);
                auto request = requestFor(server.url(path))->mutableCopy();
                // Bodies without their own bound set 0 here.
                request->setMaximumBodyLength(body.ownBound);
                // Example: a 16 MiB body through "operation writing a file" has gathers false and
                // ownBound 0, so it must arrive whole. The 1001-byte body with ownBound 1000 must
                // fail through every client, the file one included.
                const bool bounded = client.gathers || body.ownBound > 0;
                Load& load = loads.emplace_back(Load{std::string(body.name) + (framing == Framing::ContentLength ? ", with a length, " : ", to the close, ") +
                                                         client.name,
                                                     content, !bounded || body.fitsWhenGathered});
                client.start(request, file, load.end);
                ASSERT_TRUE(runMainUntil([&] { return load.end->endCount() > 0; }, kWait)) << load.trace;
            }
        }
    }
    drainMain();
    for (const Load& load : loads) {
        SCOPED_TRACE(load.trace);
        std::lock_guard guard(load.end->mutex);
        EXPECT_EQ(load.end->ends, 1);
        if (load.expectWhole) {
            EXPECT_EQ(load.end->error, nullptr);
            // Compared with ==, so a mismatch prints only the size handed on, not strings of up to
            // 16 MiB.
            EXPECT_TRUE(load.end->body == *load.content) << load.end->body.size() << " bytes handed on";
            continue;
        }
        ASSERT_NE(load.end->error, nullptr);
        EXPECT_EQ(load.end->error->domain(), NSURLErrorDomain);
        // Past either bound the load must fail with this code and hand on no bytes at all.
        EXPECT_EQ(load.end->error->code(), NSURLErrorDataLengthExceedsMaximum);
        EXPECT_EQ(load.end->body.size(), 0u);
    }
}

} // namespace

// A coded answer reaches an operation or a manager's task as the body only when its coding ended:
// each load of a body cut or damaged before then (in any framing) fails as undecodable, once, and
// no file of it is left where a download was to go.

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

const char* const kCodedOutputFolder = "/var/mobile/Tandrel";

// How one load ended: every end it reported, its error, and the body as the client saw it.
struct CodedOperationEnd {
    std::mutex mutex;
    int ends = 0;
    NSErrorPtr error;
    std::string body;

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

std::string bodyOf(const Value& object) {
    auto data = object.objectAs<NSData>();
    return data ? std::string(data->stringView()) : std::string();
}

class NKCodedBodyTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        makeDirectory(kCodedOutputFolder);
        manager_ = NKURLSessionManager::managerWithSessionConfiguration(nullptr);
        manager_->setResponseSerializer(NKHTTPResponseSerializer::serializer());
    }
    void TearDown() override {
        manager_->invalidateSessionCancelingTasks(true);
        DeviceTest::TearDown();
    }

    std::shared_ptr<NKURLSessionManager> manager_;
};

TEST_F(NKCodedBodyTest, ACodedBodyIsTheAnswerOnlyWhereItsCodingEnds) {
    using Client = std::function<void(const NSURLRequestPtr&, const std::string& file, const std::shared_ptr<CodedOperationEnd>&)>;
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
             auto target = NSURL::fileURLWithPath(file);
             manager_
                 ->downloadTaskWithRequest(request, nullptr, [target](const NSURLPtr&, const NSURLResponsePtr&) { return target; },
                                           [end, file](const NSURLResponsePtr&, const Value&, const NSErrorPtr& error) {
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
        std::shared_ptr<CodedOperationEnd> end = std::make_shared<CodedOperationEnd>();
    };
    LoopbackHTTPServer server;
    std::vector<Load> loads;
    int n = 0;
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
                ASSERT_TRUE(runMainUntil([&] { return load.end->endCount() > 0; }, kWait)) << load.trace;
            }
            ++n;
        }
    }
    drainMain();
    for (const Load& load : loads) {
        SCOPED_TRACE(load.trace);
        std::lock_guard guard(load.end->mutex);
        EXPECT_EQ(load.end->ends, 1);
        if (load.body->whole) {
            EXPECT_EQ(load.end->error, nullptr);
            EXPECT_EQ(load.end->body, load.body->content);
            continue;
        }
        ASSERT_NE(load.end->error, nullptr);
        EXPECT_EQ(load.end->error->code(), NSURLErrorCannotDecodeContentData);
        // The download's destination never got the piece (an operation's own stream is the
        // caller's file, written as the bytes come).
        if (!load.writesFile) {
            EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(load.file));
        }
    }
}

} // namespace

/*
 * Drives the HTTP session manager against a loopback server and checks base URL resolution, each
 * verb, requests that cannot be built, bodies the response serializer refuses, compressed bodies,
 * copying, archiving and multipart uploads. The fixture, built on ManagerTest, records every
 * manager a test makes or keeps in managers_ and shuts them all down in TearDown. Most tests
 * follow one pattern. They make a shared Outcome, pass success and failure blocks bound to it, and
 * run the loop with wait until one of them reports. They then compare the recorded error, object,
 * task handle and argument count with what the server logged.
 */
#include "ManagerTest.h"
#include "netkit/NKHTTPSessionManager.h"
#include "netkit/NKJSONRequestSerializer.h"
#include "netkit/NKJSONResponseSerializer.h"
#include "netkit/NKPropertyListRequestSerializer.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/net/NSURLError.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

class NKHTTPSessionManagerTest : public ManagerTest<NSURLSessionDataTaskPtr> {
protected:
    // Every manager a test kept has its session invalidated with task cancellation before the list
    // is dropped, and only then does the device tear-down run.
    void TearDown() override {
        for (const auto& manager : managers_) manager->invalidateSessionCancelingTasks(true);
        managers_.clear();
        DeviceTest::TearDown();
    }
    // An empty base gives a manager with no base URL (nullptr). Any other string is parsed as a
    // URL. Either way the manager is kept for TearDown.
    std::shared_ptr<NKHTTPSessionManager> make(const std::string& base) {
        auto manager = NKHTTPSessionManager::managerWithBaseURL(base.empty() ? nullptr : NSURL::URLWithString(base));
        managers_.push_back(manager);
        return manager;
    }

    // Holds managers from make and also copies and decoded managers that tests push directly, so
    // that none is missed at tear-down.
    std::vector<std::shared_ptr<NKHTTPSessionManager>> managers_;
};

TEST_F(NKHTTPSessionManagerTest, RelativePathsResolveBelowTheBase) {
    LoopbackHTTPServer server;
    server.route("/api/users", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, R"({"users":[1,2]})"));
    server.route("/users", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, "[]"));
    struct Case {
        std::string base, expectedBase, path, requested;
        Value expected;
    };
    // The value the /api/users route's JSON body decodes to.
    const Value users(Value::Dictionary{{"users", Value(Value::Array{1, 2})}});
    // Case one: base .../api is reported as .../api/, so "users" resolves to /api/users rather
    // than replacing api. Case two: the root base sends "users" to /users. Case three: the path is
    // a whole loopback URL, so the unreachable elsewhere.invalid base is not used and the request
    // still reaches the server at /api/users.
    const Case cases[] = {
        {server.url("/api"), server.url("/api/"), "users", "/api/users", users},
        {server.url(""), server.url(""), "users", "/users", Value(Value::Array{})},
        {"http://elsewhere.invalid/api", "http://elsewhere.invalid/api/", server.url("/api/users"), "/api/users", users},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        auto manager = make(c.base);
        // The manager reports its normalised base, which is the form relative paths are resolved
        // against.
        EXPECT_EQ(manager->baseURL()->absoluteString(), c.expectedBase);
        auto outcome = std::make_shared<Outcome>();
        auto task = manager->GET(c.path, Value(), onSuccess(outcome), onFailure(outcome));
        ASSERT_TRUE(task);
        wait(outcome);
        EXPECT_FALSE(outcome->error);
        // The success block receives the same task object that GET returned.
        EXPECT_EQ(outcome->handle, task);
        EXPECT_EQ(outcome->object, c.expected);
        // The path in the server's last logged request shows where the resolution actually went.
        EXPECT_EQ(server.requests().back().path, c.requested);
    }
}

TEST_F(NKHTTPSessionManagerTest, EachVerbSendsItsMethodAndHeadSucceedsWithTheTaskAlone) {
    LoopbackHTTPServer server;
    server.route("/v", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, R"({"ok":1})"));
    auto manager = make(server.url("/"));
    using Verb = NSURLSessionDataTaskPtr (NKHTTPSessionManager::*)(const std::string&, const Value&, NKHTTPSessionManager::SuccessBlock,
                                                                   NKHTTPSessionManager::FailureBlock);
    // Member pointers with one shared signature let a single loop drive all five verbs that take a
    // success block with a decoded object.
    const std::pair<const char*, Verb> verbs[] = {{"GET", &NKHTTPSessionManager::GET},     {"POST", &NKHTTPSessionManager::POST},
                                                  {"PUT", &NKHTTPSessionManager::PUT},     {"PATCH", &NKHTTPSessionManager::PATCH},
                                                  {"DELETE", &NKHTTPSessionManager::DELETE}};
    for (const auto& [method, verb] : verbs) {
        SCOPED_TRACE(method);
        auto outcome = std::make_shared<Outcome>();
        ((*manager).*verb)("v", Value(Value::Dictionary{{"q", "1"}}), onSuccess(outcome), onFailure(outcome));
        wait(outcome);
        // Two recorded arguments means the success block received both the task and the decoded
        // object.
        EXPECT_EQ(outcome->arguments, 2);
        EXPECT_EQ(outcome->object, Value(Value::Dictionary{{"ok", 1}}));
        EXPECT_EQ(server.requests().back().method, method);
    }

    auto outcome = std::make_shared<Outcome>();
    // HEAD takes a success block of its own that receives only the task, since no body is decoded
    // for it.
    auto task = manager->HEAD(
        "v", Value(Value::Dictionary{{"q", "1"}}),
        onHeadSuccess(outcome), onFailure(outcome));
    wait(outcome);
    EXPECT_EQ(outcome->arguments, 1);
    EXPECT_EQ(outcome->handle, task);
    EXPECT_EQ(server.requests().back().method, "HEAD");
    // For HEAD the parameters are put in the query string, so the target is /v?q=1.
    EXPECT_EQ(server.requests().back().target, "/v?q=1");
}

TEST_F(NKHTTPSessionManagerTest, RequestsThatCannotBeBuiltFailWithoutATransfer) {
    LoopbackHTTPServer server;
    auto manager = make(server.url("/"));
    // A serializer whose string encoding is ISO Latin 1, used for the cases whose parameter value
    // that encoding cannot represent.
    auto latin1 = NKHTTPRequestSerializer::serializer();
    latin1->setStringEncoding(NSISOLatin1StringEncoding);
    struct Case {
        const char* name;
        std::shared_ptr<NKHTTPRequestSerializer> serializer;
        std::string path;
        Value parameters;
        bool multipart;
        std::string domain;
        long code;
    };
    // Each case names the error the failure block must get. A host with a space gives
    // NSURLErrorBadURL. NaN has no JSON form, so the JSON serializer's write error is passed on. A
    // null serializer and an unencodable value are both reported in NetKit's domain with
    // NSURLErrorBadURL.
    const Case cases[] = {
        {"unusable URL", NKHTTPRequestSerializer::serializer(), "http://bad host/", Value(), false, NSURLErrorDomain, NSURLErrorBadURL},
        {"unusable URL, multipart", NKHTTPRequestSerializer::serializer(), "http://bad host/", Value(), true, NSURLErrorDomain,
         NSURLErrorBadURL},
        {"unencodable JSON", NKJSONRequestSerializer::serializer(), "p", Value(Value::Dictionary{{"x", std::nan("")}}), false,
         NSCocoaErrorDomain, NSPropertyListWriteInvalidError},
        // What an archive without a serializer decodes to.
        {"no serializer", nullptr, "p", Value(), false, NKNetworkingErrorDomain, NSURLErrorBadURL},
        {"no serializer, multipart", nullptr, "p", Value(), true, NKNetworkingErrorDomain, NSURLErrorBadURL},
        {"a value ISO Latin 1 cannot hold", latin1, "p", Value(Value::Dictionary{{"x", "\xc3\xa9\xe2\x82\xac"}}), false,
         NKNetworkingErrorDomain, NSURLErrorBadURL},
        {"a value ISO Latin 1 cannot hold, multipart", latin1, "p", Value(Value::Dictionary{{"x", "\xc3\xa9\xe2\x82\xac"}}), true,
         NKNetworkingErrorDomain, NSURLErrorBadURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One manager is reused, and its serializer is swapped per case. A null serializer is a
        // valid setting that must end in an error rather than a request.
        manager->setRequestSerializer(c.serializer);
        auto outcome = std::make_shared<Outcome>();
        // Both POST overloads are checked, the plain one and the one taking a form-building block.
        NSURLSessionDataTaskPtr task =
            c.multipart ? manager->POST(c.path, c.parameters, [](NKMultipartFormData&) {}, onSuccess(outcome), onFailure(outcome))
                        : manager->POST(c.path, c.parameters, onSuccess(outcome), onFailure(outcome));
        // No task comes back when the request cannot be built.
        EXPECT_FALSE(task);
        // The failure block is still called, and the loop runs until it has reported.
        wait(outcome);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain(), c.domain);
        EXPECT_EQ(outcome->error->code(), c.code);
        // The failure block's task argument is null because no task was ever made.
        EXPECT_FALSE(outcome->handle);
    }
    // No failed attempt left a task in the manager or reached the server.
    EXPECT_TRUE(manager->tasks().empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

// A 200 response whose text/html body the default JSON response serializer refuses.
TEST_F(NKHTTPSessionManagerTest, ABodyTheResponseSerializerRefusesCallsTheFailureBlock) {
    LoopbackHTTPServer server;
    server.route("/page", LoopbackHTTPServer::fixed(200, {{"Content-Type", "text/html"}}, "<html></html>"));
    auto manager = make(server.url("/"));
    auto outcome = std::make_shared<Outcome>();
    auto task = manager->GET("page", Value(), onSuccess(outcome), onFailure(outcome));
    wait(outcome);
    // The success block never ran; the failure block carries the decode error and the task that
    // did complete the transfer.
    EXPECT_EQ(outcome->arguments, 0);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain(), NKNetworkingErrorDomain);
    EXPECT_EQ(outcome->error->code(), NSURLErrorCannotDecodeContentData);
    EXPECT_EQ(outcome->handle, task);
}

TEST_F(NKHTTPSessionManagerTest, GzipAndDeflateBodiesArriveDecoded) {
    LoopbackHTTPServer server;
    auto manager = make(server.url("/"));
    // serveCodedJSON registers the compressed routes on the server and returns what each should
    // decode to; expectCodedOutcome checks the recorded outcome against it.
    for (const CodedAnswer& answer : serveCodedJSON(server)) {
        SCOPED_TRACE(answer.path);
        auto outcome = std::make_shared<Outcome>();
        manager->GET(answer.path, Value(), onSuccess(outcome), onFailure(outcome));
        wait(outcome);
        expectCodedOutcome(answer, *outcome);
    }
}

// A manager an application derives to add its own behaviour.
class AppSessionManager : public NKHTTPSessionManager {
public:
    // The object is created with new and only then set up with the base and a null configuration,
    // so it is already of the derived type during set-up.
    static std::shared_ptr<AppSessionManager> withBaseURL(const std::string& base) {
        std::shared_ptr<AppSessionManager> manager(new AppSessionManager());
        manager->setUpWithBaseURL(NSURL::URLWithString(base), nullptr);
        return manager;
    }

protected:
    // The test below expects a copy of this class to report "AppSessionManager"; this override
    // supplies the empty instance a copy starts from.
    std::shared_ptr<NKURLSessionManager> makeEmpty() const override { return std::shared_ptr<AppSessionManager>(new AppSessionManager()); }
};

TEST_F(NKHTTPSessionManagerTest, CopiesKeepTheClassAndShareNoSerializer) {
    struct Case {
        const char* name;
        std::shared_ptr<NKHTTPSessionManager> manager;
        const char* className;
    };
    const Case cases[] = {
        {"manager", NKHTTPSessionManager::managerWithBaseURL(NSURL::URLWithString("http://h/api")), "NKHTTPSessionManager"},
        {"subclass", AppSessionManager::withBaseURL("http://h/api"), "AppSessionManager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& manager = c.manager;
        managers_.push_back(manager);
        // A non-default request serializer lets the check tell a copied serializer of the same
        // kind apart from the default.
        manager->setRequestSerializer(NKPropertyListRequestSerializer::serializer());
        auto copy = std::dynamic_pointer_cast<NKHTTPSessionManager>(manager->copy());
        ASSERT_TRUE(copy);
        managers_.push_back(copy);
        EXPECT_EQ(copy->className(), c.className);
        // The copy keeps the normalised base with its trailing slash.
        EXPECT_EQ(copy->baseURL()->absoluteString(), "http://h/api/");
        // The copy has serializers of the same kinds but as different objects, so changing one
        // manager's serializer leaves the other's alone.
        EXPECT_NE(copy->requestSerializer(), manager->requestSerializer());
        EXPECT_NE(copy->responseSerializer(), manager->responseSerializer());
        EXPECT_TRUE(std::dynamic_pointer_cast<NKPropertyListRequestSerializer>(copy->requestSerializer()));
        EXPECT_TRUE(std::dynamic_pointer_cast<NKJSONResponseSerializer>(copy->responseSerializer()));
        // The configurations compare equal, but each manager runs its own session.
        EXPECT_TRUE(copy->sessionConfiguration()->isEqual(manager->sessionConfiguration().get()));
        EXPECT_NE(copy->session(), manager->session());
        EXPECT_NE(manager->description().find("baseURL: http://h/api/, session: <"), std::string::npos);
    }
}

TEST_F(NKHTTPSessionManagerTest, ArchivesKeepTheBaseTheConfigurationAndTheSerializers) {
    auto manager = NKHTTPSessionManager::managerWithBaseURL(NSURL::URLWithString("http://h/api"),
                                                            NSURLSessionConfiguration::backgroundSessionConfiguration("com.sample.sync"));
    managers_.push_back(manager);
    manager->setRequestSerializer(NKJSONRequestSerializer::serializer());
    // The manager is wrapped in a Value as an NSObject so that the keyed archiver can take it as
    // its root object.
    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(std::static_pointer_cast<NSObject>(manager)));
    auto decoded = NSKeyedUnarchiver::unarchiveObjectWithData(*data).objectAs<NKHTTPSessionManager>();
    ASSERT_TRUE(decoded);
    managers_.push_back(decoded);
    EXPECT_EQ(decoded->baseURL()->absoluteString(), "http://h/api/");
    EXPECT_EQ(decoded->sessionConfiguration()->identifier(), "com.sample.sync");
    EXPECT_TRUE(std::dynamic_pointer_cast<NKJSONRequestSerializer>(decoded->requestSerializer()));
    EXPECT_TRUE(std::dynamic_pointer_cast<NKJSONResponseSerializer>(decoded->responseSerializer()));

    // An archive that names the configuration only by its identifier.
    NSCoder coder(Value::Dictionary{{"baseURL", Value(NSURL::URLWithString("http://h/"))}, {"identifier", "com.sample.other"}});
    auto byIdentifier = NKHTTPSessionManager::managerWithCoder(coder);
    managers_.push_back(byIdentifier);
    // An identifier alone yields a background configuration with that identifier.
    EXPECT_TRUE(byIdentifier->sessionConfiguration()->isBackground());
    EXPECT_EQ(byIdentifier->sessionConfiguration()->identifier(), "com.sample.other");
    EXPECT_EQ(byIdentifier->baseURL()->absoluteString(), "http://h/");
    // Without a serializer in the archive, the request serializer decodes as null. The "no
    // serializer" cases above build on this state.
    EXPECT_FALSE(byIdentifier->requestSerializer());
}

TEST_F(NKHTTPSessionManagerTest, MultipartBodiesPostedThroughTheManagerParseAsMail) {
    // The upload parts are written before the server starts; they are appended to the form and
    // later describe the expected mail parse.
    const UploadParts parts = writeUploadParts();

    LoopbackHTTPServer server;
    server.route("/upload", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, R"({"ok":true})"));
    auto manager = make(server.url("/"));
    auto outcome = std::make_shared<Outcome>();
    auto task = manager->POST(
        "upload", Value(Value::Dictionary{{"title", "caf\xc3\xa9"}}),
        [&](NKMultipartFormData& form) { appendUploadParts(form, parts); },
        onSuccess(outcome), onFailure(outcome));
    // A multipart POST is sent as an upload task.
    ASSERT_TRUE(std::dynamic_pointer_cast<NSURLSessionUploadTask>(task));
    wait(outcome);
    ASSERT_FALSE(outcome->error) << outcome->error->description();
    EXPECT_EQ(outcome->object, Value(Value::Dictionary{{"ok", true}}));

    std::ostringstream expected;
    // The form field comes first, described as name, no file name ("None"), text/plain and the
    // SHA-256 of its UTF-8 value. The upload parts follow in the order they were appended.
    expected << "title None text/plain " << sha256Hex("caf\xc3\xa9") << "\n"
             << uploadPartsAsMail(parts);
    // readAsMail parses the logged request body as a MIME message and prints it in the same form.
    EXPECT_EQ(readAsMail(server.requests().back()), expected.str());
}

TEST_F(NKHTTPSessionManagerTest, AStreamPartOfAnotherLengthThanDeclaredFailsTheUpload) {
    LoopbackHTTPServer server;
    server.route("/upload", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, R"({"ok":true})"));
    auto manager = make(server.url("/"));
    // The declared length of the stream part. Each case gives a stream of exactly, 3 fewer, or 3
    // more bytes than this.
    constexpr std::size_t kDeclared = 70000;
    struct Case {
        const char* name;
        std::size_t given;
        const char* reason;  // empty: the upload succeeds
    };
    const Case cases[] = {
        {"exact", kDeclared, ""},
        {"short", kDeclared - 3, "Body part \"log\" (log.txt) ended after 69997 of its 70000 declared bytes"},
        {"long", kDeclared + 3, "Body part \"log\" (log.txt) has more than its 70000 declared bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requestCount();
        auto outcome = std::make_shared<Outcome>();
        manager->POST(
            "upload", Value(Value::Dictionary{{"title", "t"}}),
            [&](NKMultipartFormData& form) {
                // The stream holds c.given bytes but is declared as kDeclared, so the body's
                // announced length always counts 70000 for this part.
                form.appendPartWithInputStream(NSInputStream::inputStreamWithData(NSData::dataWithString(std::string(c.given, 's'))), "log",
                                               "log.txt", static_cast<std::int64_t>(kDeclared), "text/plain");
            },
            onSuccess(outcome), onFailure(outcome));
        wait(outcome);
        // An empty reason marks the exact-length case, which must succeed.
        if (*c.reason == '\0') {
            ASSERT_FALSE(outcome->error) << outcome->error->description();
            ASSERT_EQ(server.requestCount(), before + 1);
            const LoopbackRequest request = server.requests().back();
            // Content-Length, which was computed from the declared lengths, matches the bytes the
            // server actually received.
            EXPECT_EQ(request.header("Content-Length").value_or(""), std::to_string(request.body.size()));
            continue;
        }
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain(), NKNetworkingErrorDomain);
        // A short stream and a long stream both fail with NSURLErrorRequestBodyStreamExhausted.
        // The description gives the part's name, its file name and the byte counts; for the short
        // case that is 69997 of 70000.
        EXPECT_EQ(outcome->error->code(), NSURLErrorRequestBodyStreamExhausted);
        EXPECT_EQ(outcome->error->localizedDescription(), c.reason);
        // The server never saw a whole request: the body was cut before its announced end.
        EXPECT_EQ(server.requestCount(), before);
    }
}

} // namespace

/*
 * Exercises NKHTTPRequestOperationManager against a LoopbackHTTPServer: each network test routes a
 * fixed answer, builds a manager on the server's URL, starts a request whose success and failure
 * callbacks come from the ManagerTest fixture and fill one shared Outcome, waits on it, and then
 * checks both the outcome and the requests the server recorded. Routes must be added before the
 * request starts, and server.requests() is read only after wait() returns. Other tests need no
 * server and check what copy(), keyed archiving and a held reachability manager keep or reset.
 */
#include "ManagerTest.h"
#include "netkit/NKHTTPRequestOperationManager.h"
#include "netkit/NKJSONRequestSerializer.h"
#include "netkit/NKJSONResponseSerializer.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/net/NSURLError.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The fixture's template argument is the operation pointer type, so the handle an Outcome records
// can be compared directly with what HEAD returns.
class NKHTTPRequestOperationManagerTest : public ManagerTest<NKHTTPRequestOperationPtr> {};

// A serializer whose strings must fit ISO Latin 1, so a parameter outside that encoding fails
// while the request is built, before anything is sent.
std::shared_ptr<NKHTTPRequestSerializer> latin1Serializer() {
    auto serializer = NKHTTPRequestSerializer::serializer();
    serializer->setStringEncoding(NSISOLatin1StringEncoding);
    return serializer;
}

// A base whose path lacks a trailing slash gets one, so the relative "users" resolves below "/api"
// and not beside it; an empty base path resolves to "/users".
TEST_F(NKHTTPRequestOperationManagerTest, RelativePathsResolveBelowTheBase) {
    LoopbackHTTPServer server;
    server.route("/api/users", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, R"({"users":[1,2]})"));
    server.route("/users", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, "[]"));
    struct Case {
        std::string base, expectedBase, path;
        Value expected;
    };
    // Each expected Value matches the body routed for that path, so a request that resolved to the
    // wrong path would return the wrong object.
    const Case cases[] = {
        {server.url("/api"), server.url("/api/"), "/api/users", Value(Value::Dictionary{{"users", Value(Value::Array{1, 2})}})},
        {server.url(""), server.url(""), "/users", Value(Value::Array{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        auto manager = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString(c.base));
        EXPECT_EQ(manager->baseURL()->absoluteString(), c.expectedBase);
        auto outcome = std::make_shared<Outcome>();
        // GET returns the operation it started; a null return would mean the request could not be
        // built.
        ASSERT_TRUE(manager->GET("users", Value(), onSuccess(outcome), onFailure(outcome)));
        wait(outcome);
        EXPECT_FALSE(outcome->error);
        EXPECT_EQ(outcome->object, c.expected);
        // One server serves every case, so back() is the request made in this iteration.
        EXPECT_EQ(server.requests().back().path, c.path);
    }
}

TEST_F(NKHTTPRequestOperationManagerTest, GzipAndDeflateBodiesArriveDecoded) {
    LoopbackHTTPServer server;
    auto manager = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString(server.url("/")));
    // serveCodedJSON routes the compressed answers on the server and returns what each one should
    // decode to; expectCodedOutcome compares that with the outcome.
    for (const CodedAnswer& answer : serveCodedJSON(server)) {
        SCOPED_TRACE(answer.path);
        auto outcome = std::make_shared<Outcome>();
        ASSERT_TRUE(manager->GET(answer.path, Value(), onSuccess(outcome), onFailure(outcome)));
        wait(outcome);
        expectCodedOutcome(answer, *outcome);
    }
}

// HEAD's success callback is given only the operation, with no response object.
TEST_F(NKHTTPRequestOperationManagerTest, HeadSucceedsWithTheOperationAlone) {
    LoopbackHTTPServer server;
    server.route("/h", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, ""));
    auto manager = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString(server.url("/")));
    auto outcome = std::make_shared<Outcome>();
    auto operation = manager->HEAD(
        "h", Value(Value::Dictionary{{"q", "1"}}),
        onHeadSuccess(outcome), onFailure(outcome));
    wait(outcome);
    // One argument reached the callback, the operation itself, and it is the same one HEAD
    // returned.
    EXPECT_EQ(outcome->arguments, 1);
    EXPECT_EQ(outcome->handle, operation);
    EXPECT_EQ(server.requests().back().method, "HEAD");
    // For HEAD the parameters go into the query string, since there is no body to carry them.
    EXPECT_EQ(server.requests().back().target, "/h?q=1");
}

// Every case fails while the request is built: POST returns no operation, yet the failure callback
// still runs later, which is why the test waits before reading the outcome.
TEST_F(NKHTTPRequestOperationManagerTest, RequestsThatCannotBeBuiltFailWithoutATransfer) {
    LoopbackHTTPServer server;
    auto manager = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString(server.url("/")));
    struct Case {
        const char* name;
        std::shared_ptr<NKHTTPRequestSerializer> serializer;
        std::string path;
        Value parameters;
        std::string domain;
        long code;
    };
    const Case cases[] = {
        {"unusable URL", NKHTTPRequestSerializer::serializer(), "http://bad host/", Value(), NSURLErrorDomain, NSURLErrorBadURL},
        {"unencodable body", NKJSONRequestSerializer::serializer(), "p", Value(Value::Dictionary{{"x", std::nan("")}}),
         NSCocoaErrorDomain, NSPropertyListWriteInvalidError},
        // What an archive without a serializer decodes to.
        {"no serializer", nullptr, "p", Value(), NKNetworkingErrorDomain, NSURLErrorBadURL},
        {"a value ISO Latin 1 cannot hold", latin1Serializer(), "p", Value(Value::Dictionary{{"x", "\xc3\xa9\xe2\x82\xac"}}),
         NKNetworkingErrorDomain, NSURLErrorBadURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The serializer stays set on the manager, so each case replaces the previous case's one.
        manager->setRequestSerializer(c.serializer);
        auto outcome = std::make_shared<Outcome>();
        EXPECT_FALSE(manager->POST(c.path, c.parameters, onSuccess(outcome), onFailure(outcome)));
        // With no serializer, the plain GET and the multipart POST must refuse as well, even when
        // they are given no callbacks to report to.
        if (!c.serializer) {
            EXPECT_FALSE(manager->GET(c.path, c.parameters, nullptr, nullptr));
            EXPECT_FALSE(manager->POST(c.path, c.parameters, [](NKMultipartFormData&) {}, nullptr, nullptr));
        }
        wait(outcome);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain(), c.domain);
        EXPECT_EQ(outcome->error->code(), c.code);
        // No operation was ever made, so the outcome holds no handle.
        EXPECT_FALSE(outcome->handle);
    }
    // Zero requests across all cases shows that none of these failures reached the network.
    EXPECT_EQ(server.requestCount(), 0u);
}

// Builds a reachability manager for the IPv4 loopback address; htonl puts INADDR_LOOPBACK in
// network byte order. It is a separate object from sharedManager(), so a copy that reverts to the
// shared one can be told apart from one that kept it.
std::shared_ptr<NKNetworkReachabilityManager> loopbackReachability() {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return NKNetworkReachabilityManager::managerForAddress(reinterpret_cast<const sockaddr*>(&loopback));
}

// A manager an application derives to add its own behaviour.
class AppAPIManager : public NKHTTPRequestOperationManager {
public:
    using NKHTTPRequestOperationManager::NKHTTPRequestOperationManager;

protected:
    // copy() builds its result from makeEmpty(), so overriding it keeps the copy's dynamic class;
    // the subclass case expects the class name AppAPIManager.
    std::shared_ptr<NKHTTPRequestOperationManager> makeEmpty() const override { return std::make_shared<AppAPIManager>(); }
};

// Each setting is first moved away from its default; the copy must keep the class and the base URL
// (normalized with a trailing slash) and return everything else to what a new manager has.
TEST_F(NKHTTPRequestOperationManagerTest, CopiesKeepTheClassAndTheBaseAndResetTheRest) {
    struct Case {
        const char* name;
        std::shared_ptr<NKHTTPRequestOperationManager> manager;
        const char* className;
    };
    const Case cases[] = {
        {"manager", std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString("http://h/api")), "NKHTTPRequestOperationManager"},
        {"subclass", std::make_shared<AppAPIManager>(NSURL::URLWithString("http://h/api")), "AppAPIManager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& manager = c.manager;
        // A new manager holds the shared reachability manager until one is set.
        EXPECT_EQ(manager->reachabilityManager(), NKNetworkReachabilityManager::sharedManager());
        manager->setRequestSerializer(NKJSONRequestSerializer::serializerWithWritingOptions(1));
        manager->setShouldUseCredentialStorage(false);
        manager->setCredential(NSURLCredential::credentialWithUser("u", "p", NSURLCredentialPersistenceNone));
        manager->setSecurityPolicy(NKSecurityPolicy::policyWithPinningMode(NKSSLPinningModeCertificate));
        manager->setReachabilityManager(loopbackReachability());

        auto copy = manager->copy();
        EXPECT_EQ(copy->className(), c.className);
        EXPECT_EQ(copy->baseURL()->absoluteString(), "http://h/api/");
        // The serializers are fresh instances, yet the next two checks show they have the same
        // classes as the originals.
        EXPECT_NE(copy->requestSerializer(), manager->requestSerializer());
        EXPECT_NE(copy->responseSerializer(), manager->responseSerializer());
        EXPECT_TRUE(std::dynamic_pointer_cast<NKJSONRequestSerializer>(copy->requestSerializer()));
        EXPECT_TRUE(std::dynamic_pointer_cast<NKJSONResponseSerializer>(copy->responseSerializer()));
        EXPECT_NE(copy->operationQueue(), manager->operationQueue());
        EXPECT_TRUE(copy->shouldUseCredentialStorage());
        EXPECT_FALSE(copy->credential());
        EXPECT_EQ(copy->securityPolicy()->SSLPinningMode(), NKSSLPinningModeNone);
        EXPECT_EQ(copy->reachabilityManager(), NKNetworkReachabilityManager::sharedManager());
        // The description opens with "<" and the dynamic class name.
        EXPECT_NE(copy->description().find(std::string("<") + c.className + ": "), std::string::npos);
    }
}

// Setting a reachability manager stores it but never starts it, and requests go ahead regardless
// of its status.
TEST_F(NKHTTPRequestOperationManagerTest, TheReachabilityManagerIsHeldButNeverStarted) {
    LoopbackHTTPServer server;
    server.route("/p", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, "{}"));
    auto manager = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString(server.url("/")));
    auto reachability = loopbackReachability();
    manager->setReachabilityManager(reachability);
    auto outcome = std::make_shared<Outcome>();
    manager->GET("p", Value(), onSuccess(outcome), onFailure(outcome));
    wait(outcome);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(manager->reachabilityManager(), reachability);
    // Only a started manager ever learns a status.
    EXPECT_EQ(reachability->networkReachabilityStatus(), NKNetworkReachabilityStatusUnknown);
}

TEST_F(NKHTTPRequestOperationManagerTest, ArchivesKeepTheBaseAndTheSerializers) {
    auto manager = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString("http://h/api"));
    manager->setRequestSerializer(NKJSONRequestSerializer::serializerWithWritingOptions(1));
    EXPECT_NE(manager->description().find("baseURL: http://h/api/, operationQueue: "), std::string::npos);

    // The manager is wrapped as an NSObject in a Value so the archiver can take it as the root
    // object.
    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(std::static_pointer_cast<NSObject>(manager)));
    auto decoded = NSKeyedUnarchiver::unarchiveObjectWithData(*data).objectAs<NKHTTPRequestOperationManager>();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->baseURL()->absoluteString(), "http://h/api/");
    // The request serializer comes back with its JSON class, not as a plain HTTP serializer.
    EXPECT_TRUE(std::dynamic_pointer_cast<NKJSONRequestSerializer>(decoded->requestSerializer()));
}

TEST_F(NKHTTPRequestOperationManagerTest, MultipartBodiesPostedThroughTheManagerParseAsMail) {
    // Writes the upload parts' files before the request refers to them.
    const UploadParts parts = writeUploadParts();

    LoopbackHTTPServer server;
    server.route("/upload", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, R"({"ok":true})"));
    auto manager = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString(server.url("/")));
    auto outcome = std::make_shared<Outcome>();
    manager->POST(
        "upload", Value(Value::Dictionary{{"title", "caf\xc3\xa9"}, {"tags", Value(Value::Array{"a", "b"})}}),
        [&](NKMultipartFormData& form) { appendUploadParts(form, parts); },
        onSuccess(outcome), onFailure(outcome));
    wait(outcome);
    // On failure the error's description is printed to explain why.
    ASSERT_FALSE(outcome->error) << outcome->error->description();
    EXPECT_EQ(outcome->object, Value(Value::Dictionary{{"ok", true}}));

    std::ostringstream expected;
    // The parameters come first as text parts in key order, and the array is flattened into one
    // "tags[]" part per element; each line gives the name, content type and SHA-256 hex of the
    // body, followed by the upload parts' own lines.
    expected << "tags[] None text/plain " << sha256Hex("a") << "\n"
             << "tags[] None text/plain " << sha256Hex("b") << "\n"
             << "title None text/plain " << sha256Hex("caf\xc3\xa9") << "\n"
             << uploadPartsAsMail(parts);
    EXPECT_EQ(readAsMail(server.requests().back()), expected.str());
}

} // namespace

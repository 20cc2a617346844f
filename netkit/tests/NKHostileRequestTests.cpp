// A request goes out as its caller wrote it or not at all, through every way NetKit builds and
// sends one: the serializer's setters and methods, the two managers, and operations and session
// tasks made from a request built elsewhere. Part names and file names are escaped instead, as
// form data escapes them.

#include "netkit/NKHTTPRequestOperationManager.h"
#include "netkit/NKHTTPSessionManager.h"
#include "netkit/NKURLResponseSerialization.h"
#include "platform/net/NSURLError.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/HostileRequestTexts.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace hostile_request_texts;

// The bound passed to runMainUntil for each wait, so that a refusal that never reports fails its
// expectation instead of hanging the test.
constexpr double kHostileWait = 20;

class NKHostileRequestTest : public DeviceTest {
protected:
    // Only a test that called sessions has a manager to invalidate.
    void TearDown() override {
        if (sessions_) sessions_->invalidateSessionCancelingTasks(true);
        DeviceTest::TearDown();
    }
    // Keeps the manager so that TearDown can invalidate it. Each test here makes exactly one.
    std::shared_ptr<NKHTTPSessionManager> sessions(const std::string& base) {
        sessions_ = NKHTTPSessionManager::managerWithBaseURL(NSURL::URLWithString(base));
        return sessions_;
    }
    // Runs the main loop until the failure reports, and gives its error.
    static NSErrorPtr awaited(const std::shared_ptr<std::optional<NSErrorPtr>>& failure) {
        // If the failure block does not report in time, the expectation fails and a null error
        // comes back, which the caller's ASSERT_TRUE then stops on.
        EXPECT_TRUE(runMainUntil([&] { return failure->has_value(); }, kHostileWait));
        return failure->value_or(nullptr);
    }

    std::shared_ptr<NKHTTPSessionManager> sessions_;
};

// How a refusal names the method or field the text was put in.
std::string refusedPart(const Text& text) {
    // A method or a header name is refused as itself, printed through NSHTTPPrintableText in the
    // same way the refusal text is expected to print it.
    switch (text.place) {
    case Place::Method: return "method \"" + NSHTTPPrintableText(text.text) + "\"";
    case Place::HeaderName: return "header field name \"" + NSHTTPPrintableText(text.text) + "\"";
    case Place::HeaderValue:
    case Place::Token: break;
    }
    // A header value or a token is refused by the field it would go into, named from
    // header(text).first rather than by the text.
    return "header field \"" + header(text).first + "\"";
}

// The serializer's own refusal: NetKit's domain, and both the reason and the description (what a
// caller shows or logs) name what cannot be sent.
void expectSerializerRefusal(const NSErrorPtr& error, const Text& text) {
    // The serializer refuses in NetKit's domain with NSURLErrorBadURL.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
    EXPECT_EQ(error->code(), NSURLErrorBadURL);
    std::string reason = error->userInfo().count(NSLocalizedFailureReasonErrorKey)
                             ? error->userInfo().at(NSLocalizedFailureReasonErrorKey).stringValue()
                             : std::string();
    // The reason gives the rule that was broken. Either the text is not an HTTP token (methods and
    // field names), or it holds CR, LF or NUL (values).
    EXPECT_TRUE(reason.find("HTTP token") != std::string::npos || reason.find("CR, LF or NUL") != std::string::npos) << reason;
    EXPECT_NE(reason.find(refusedPart(text)), std::string::npos) << reason;
    EXPECT_NE(error->localizedDescription().find(refusedPart(text)), std::string::npos) << error->localizedDescription();
}

// The loader's refusal of a request built elsewhere.
void expectLoaderRefusal(const NSErrorPtr& error, const Text& text) {
    // Only the code and the description are checked here, and the description must name the part
    // prefixed with "request's".
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorBadURL);
    EXPECT_NE(error->localizedDescription().find("request's " + refusedPart(text)), std::string::npos) << error->localizedDescription();
}

// A token place goes through setAuthorizationHeaderFieldWithToken and every other place goes
// through setValueForHTTPHeaderField, so both setters are checked for refusal.
void setThroughTheSerializer(NKHTTPRequestSerializer& serializer, const Text& text) {
    if (text.place == Place::Token) {
        serializer.setAuthorizationHeaderFieldWithToken(text.text);
        return;
    }
    auto [name, value] = header(text);
    serializer.setValueForHTTPHeaderField(value, name);
}

TEST_F(NKHostileRequestTest, HostileRequestTextsAreRefusedBeforeAnythingIsSent) {
    LoopbackHTTPServer server;
    server.route("/h", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, "{}"));
    auto operations = std::make_shared<NKHTTPRequestOperationManager>(NSURL::URLWithString(server.url("/")));
    auto tasks = sessions(server.url("/"));
    // all() yields every hostile text together with the place it goes: method, header name, header
    // value or token.
    for (const Text& text : all()) {
        SCOPED_TRACE(text.label);
        // A method cannot be set on a serializer ahead of time, so it goes straight into the
        // request-building calls. Header texts are set on serializers first.
        if (text.place == Place::Method) {
            NSErrorPtr error;
            // The plain request builder returns no request and fills the error.
            EXPECT_FALSE(operations->requestSerializer()->requestWithMethod(text.text, server.url("/h"), Value(), &error));
            expectSerializerRefusal(error, text);
            error.reset();
            // The multipart builder is checked on its own path, with a parameter so that there is
            // a body to build.
            EXPECT_FALSE(tasks->requestSerializer()->multipartFormRequestWithMethod(
                text.text, server.url("/h"), Value(Value::Dictionary{{"a", "1"}}), nullptr, &error));
            expectSerializerRefusal(error, text);
        } else {
            // Fresh serializers for each text, so that a header set for an earlier text cannot
            // affect this one.
            auto operationsSerializer = NKHTTPRequestSerializer::serializer();
            auto tasksSerializer = NKHTTPRequestSerializer::serializer();
            setThroughTheSerializer(*operationsSerializer, text);
            setThroughTheSerializer(*tasksSerializer, text);
            // The operation manager and the session manager each get their own serializer carrying
            // the text.
            operations->setRequestSerializer(operationsSerializer);
            tasks->setRequestSerializer(tasksSerializer);

            auto failure = std::make_shared<std::optional<NSErrorPtr>>();
            // No operation is returned, and the failure block later reports the serializer's
            // refusal. The success block is null.
            EXPECT_FALSE(operations->GET("h", Value(), nullptr, [failure](const auto&, const NSErrorPtr& e) { *failure = e; }));
            expectSerializerRefusal(awaited(failure), text);
            failure->reset();
            EXPECT_FALSE(tasks->GET("h", Value(), nullptr, [failure](const auto&, const NSErrorPtr& e) { *failure = e; }));
            expectSerializerRefusal(awaited(failure), text);
            failure->reset();
            // The multipart POST of the session manager builds its request on a separate path, so
            // it is checked as well.
            EXPECT_FALSE(tasks->POST("h", Value(), [](NKMultipartFormData&) {}, nullptr,
                                     [failure](const auto&, const NSErrorPtr& e) { *failure = e; }));
            expectSerializerRefusal(awaited(failure), text);
        }

        // Built elsewhere, the same request fails where every request passes, the URL loader.
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/h")));
        // apply writes the text straight onto the request, bypassing every serializer check.
        apply(*request, text);
        auto failure = std::make_shared<std::optional<NSErrorPtr>>();
        auto operation = operations->HTTPRequestOperationWithRequest(
            request, nullptr, [failure](const auto&, const NSErrorPtr& e) { *failure = e; });
        // Adding the operation to the queue is what starts it.
        operations->operationQueue()->addOperation(operation);
        expectLoaderRefusal(awaited(failure), text);
        failure->reset();
        // The session path for the same request: a data task, started by resume.
        auto task = tasks->dataTaskWithRequest(request, [failure](const auto&, const Value&, const NSErrorPtr& e) { *failure = e; });
        task->resume();
        expectLoaderRefusal(awaited(failure), text);
    }
    // No connection was even opened, so every refusal came before any transfer.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

// Names and file names that would end their quotes or their header line go out escaped, each
// part keeping exactly its own header lines; a part header line of the caller's own (its MIME
// type, or one given whole) that cannot be sent refuses the request instead.
TEST_F(NKHostileRequestTest, PartNamesAndFileNamesAreEscapedAsFormData) {
    LoopbackHTTPServer server;
    server.route("/up", LoopbackHTTPServer::fixed(200, {{"Content-Type", "application/json"}}, "{}"));
    auto tasks = sessions(server.url("/"));
    struct Row {
        std::string name, fileName, disposition;
    };
    // Expected disposition lines. A quote becomes %22, CR becomes %0D and LF becomes %0A, so
    // "Content-Type: text/html" stays inside the quoted file name. The backslash and the non-ASCII
    // UTF-8 bytes pass through unchanged.
    const Row rows[] = {
        {"a\"b", "evil\".txt\r\nContent-Type: text/html", R"(form-data; name="a%22b"; filename="evil%22.txt%0D%0AContent-Type: text/html")"},
        {"x\r\nInjected: 1", "f\nn\r.bin", R"(form-data; name="x%0D%0AInjected: 1"; filename="f%0An%0D.bin")"},
        {"plain", "caf\xc3\xa9 \\ 1.txt", "form-data; name=\"plain\"; filename=\"caf\xc3\xa9 \\ 1.txt\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto done = std::make_shared<bool>(false);
        // The form parameter is keyed by the same hostile name, so the plain field part is checked
        // with the same escaping.
        tasks->POST(
            "up", Value(Value::Dictionary{{row.name, "v"}}),
            [&row](NKMultipartFormData& form) { form.appendPartWithFileData(NSData::dataWithString("body"), row.name, row.fileName, "text/plain"); },
            [done](const auto&, const Value&) { *done = true; }, [done](const auto&, const NSErrorPtr&) { *done = true; });
        // Both blocks only set done. What matters is the body the server logged, not the outcome.
        ASSERT_TRUE(runMainUntil([&] { return *done; }, kHostileWait));
        ASSERT_FALSE(server.requests().empty());
        const std::string body = server.requests().back().body;
        // "form-data;" ends at index 9, so searching from 11 finds the ';' after the name. For the
        // "plain" row this keeps `form-data; name="plain"`. Escaped names hold no ';'.
        std::string formName = row.disposition.substr(0, row.disposition.find(';', 11));
        // The parameter part has only its disposition line, a blank line and the value v.
        EXPECT_NE(body.find("\r\nContent-Disposition: " + formName + "\r\n\r\nv\r\n"), std::string::npos) << body;
        // The file part has its disposition, exactly one Content-Type line and the body, with
        // nothing injected between them.
        EXPECT_NE(body.find("\r\nContent-Disposition: " + row.disposition + "\r\nContent-Type: text/plain\r\n\r\nbody\r\n"),
                  std::string::npos)
            << body;
        // Neither the injected field nor the injected content type starts a line of its own.
        EXPECT_EQ(body.find("\r\nInjected"), std::string::npos);
        EXPECT_EQ(body.find("\r\nContent-Type: text/html"), std::string::npos);
    }

    // Requests counted before the refusals, so that the check at the end sees no new ones.
    const std::size_t sent = server.requestCount();
    using Append = std::function<void(NKMultipartFormData&)>;
    // Text the caller supplies as a whole header or a MIME type is not escaped. A CR LF in it
    // refuses the request.
    const std::pair<const char*, Append> refused[] = {
        {"a MIME type with a line of its own",
         [](NKMultipartFormData& form) { form.appendPartWithFileData(NSData::data(), "n", "f", "text/plain\r\nInjected: 1"); }},
        {"a header value of the caller's own",
         [](NKMultipartFormData& form) { form.appendPartWithHeaders({{"Content-Disposition", "form-data\r\nInjected: 1"}}, NSData::data()); }},
        {"a header name of the caller's own",
         [](NKMultipartFormData& form) { form.appendPartWithHeaders({{"X: 1\r\nInjected", "1"}}, NSData::data()); }},
    };
    for (const auto& [label, append] : refused) {
        SCOPED_TRACE(label);
        auto failure = std::make_shared<std::optional<NSErrorPtr>>();
        // POST returns no task, and the failure block reports the refusal.
        EXPECT_FALSE(tasks->POST("up", Value(), append, nullptr, [failure](const auto&, const NSErrorPtr& e) { *failure = e; }));
        NSErrorPtr error = awaited(failure);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        EXPECT_EQ(error->code(), NSURLErrorBadURL);
    }
    // None of the refused bodies reached the server.
    EXPECT_EQ(server.requestCount(), sent);
}

} // namespace

// Every client that resumes a download (NetKit's operation, the platform's session download task)
// continues the bytes the download began with or starts again, never splicing another
// representation onto them: a coded first answer is resumed without a coding, a weak entity tag
// (or none) asks for no range, and a part that is coded or of another resource is refused.

#include "netkit/NKHTTPRequestOperation.h"
#include "netkit/NKURLResponseSerialization.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLSession.h"
#include "platform/testsupport/CodedBodies.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/LoopbackHTTPServer.h"
#include "platform/testsupport/LoopbackRequests.h"
#include "platform/testsupport/RunLoopSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>

namespace {
using namespace loopback_requests;
using Headers = LoopbackHTTPServer::Headers;

const char* const kResumeFolder = "/var/mobile/Tandrel";
const char* const kResumePath = "/var/mobile/Tandrel/resumed.bin";
const std::string kMonday = "Mon, 07 Dec 2026 10:00:00 GMT";
const std::string kWednesday = "Wed, 09 Dec 2026 10:00:00 GMT";
// The bytes of the first answer sent before the download pauses.
constexpr std::size_t kFirstPiece = 1000;

// What the server holds: the resource the download began with, or the one it changed into (the
// same length, other bytes). Bytes that hardly compress, so that a decoded offset is also inside
// the coded body (a server can answer a range of its coding at it).
const std::string& resumableBytes(bool changed) {
    static const std::string original = [] {
        std::string bytes(24000, '\0');
        std::uint32_t state = 76;
        for (char& c : bytes) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        return bytes;
    }();
    static const std::string other = [] {
        std::string bytes = original;
        for (char& c : bytes) c = static_cast<char>(c ^ 0x55);
        return bytes;
    }();
    return changed ? other : original;
}

struct FirstAnswer {
    const char* name;
    Headers validators;
    bool gzip;
    std::optional<std::string> ifRange;  // the condition its resume carries (nullopt: it asks no range)
};

// How the server answers the resume.
enum class Resume {
    PartInTheFirstCoding,  // a 206 of the bytes as the first answer sent them (coded when it was)
    UncodedPart,           // a 206 of the bytes without a coding
    Whole,                 // a 200 of the whole resource
    OtherBytes,            // the resource changed, and the server ignores If-Range: a part of the new one
    OtherBytesUnnamed,     // the same, its answers naming no validator
    Unsatisfiable,         // a 416 to a range (the resource's length in Content-Range)
};

enum class ResumeOutcome { TheResource, TheNewResource, Refused };

// The validators of the changed resource: another strong tag or date; a weak tag stays (the new
// content is "equivalent"), which is why no range is taken on one.
Headers changedValidators(const Headers& validators) {
    Headers changed;
    for (const auto& [name, value] : validators) {
        if (name == "ETag") changed.emplace_back(name, value.rfind("W/", 0) == 0 ? value : "\"e2\"");
        else if (name == "Last-Modified") changed.emplace_back(name, kWednesday);
    }
    return changed;
}

// The first request gets the first answer, cut after its first piece until the gate opens (the
// client pauses meanwhile); every later one gets the resume's answer: a part when it asks a range
// (and the answer is not a whole one), else the whole.
LoopbackHTTPServer::Handler resumableResource(const FirstAnswer& first, Resume resume, std::shared_ptr<LoopbackGate> gate) {
    auto count = std::make_shared<std::atomic<int>>(0);
    return [first, resume, gate, count](LoopbackExchange& exchange) {
        const bool isFirst = (*count)++ == 0;
        const bool changed = !isFirst && (resume == Resume::OtherBytes || resume == Resume::OtherBytesUnnamed);
        const bool coded = first.gzip && (isFirst || resume == Resume::PartInTheFirstCoding);
        const std::string& plain = resumableBytes(changed);
        const std::string bytes = coded ? coded_bodies::compressed(plain, coded_bodies::Format::Gzip) : plain;
        Headers headers = changed ? changedValidators(first.validators) : first.validators;
        if (changed && resume == Resume::OtherBytesUnnamed) headers.clear();
        if (coded) headers.emplace_back("Content-Encoding", "gzip");
        auto range = exchange.request().header("Range");
        std::size_t from = range && !isFirst && resume != Resume::Whole ? std::stoul(range->substr(6)) : 0;
        if (from >= bytes.size()) from = 0;
        if (from > 0 && resume == Resume::Unsatisfiable) {
            headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
            headers.emplace_back("Content-Length", "0");
            exchange.sendHead(416, headers);
            exchange.closeAfterResponse();
            return;
        }
        headers.emplace_back("Content-Length", std::to_string(bytes.size() - from));
        if (from > 0) {
            headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(bytes.size() - 1) + "/" +
                                                      std::to_string(bytes.size()));
        }
        exchange.sendHead(from > 0 ? 206 : 200, headers);
        if (isFirst) {
            exchange.send(bytes.substr(0, kFirstPiece));
            gate->wait();
        } else {
            exchange.send(bytes.substr(from));
        }
        exchange.closeAfterResponse();
    };
}

// How one client's download of a case ended.
struct Ended {
    long errorCode = 0;
    std::string bytes;  // what the download delivered (netkit: its file, whatever the outcome)
};

// The platform's session: the download is cancelled with resume data after its first bytes and
// resumed from it, or started again with a new task where it offered none.
class SessionDownload : public NSURLSessionDelegate {
public:
    void URLSessionDownloadTaskDidWriteData(const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr&, long long, long long, long long) override {
        std::lock_guard guard(mutex_);
        ++writes_;
        changed_.notify_all();
    }
    void URLSessionDownloadTaskDidFinishDownloadingToURL(const NSURLSessionPtr&, const NSURLSessionDownloadTaskPtr&, const NSURLPtr& url) override {
        auto data = NSData::dataWithContentsOfFile(url->path());
        std::lock_guard guard(mutex_);
        downloaded_ = data ? std::string(data->stringView()) : "<unreadable>";
    }
    void URLSessionTaskDidCompleteWithError(const NSURLSessionPtr&, const NSURLSessionTaskPtr&, const NSErrorPtr& error) override {
        std::lock_guard guard(mutex_);
        ++completions_;
        errorCode_ = error ? error->code() : 0;
        changed_.notify_all();
    }
    void URLSessionDidBecomeInvalidWithError(const NSURLSessionPtr&, const NSErrorPtr&) override {
        std::lock_guard guard(mutex_);
        invalid_ = true;
        changed_.notify_all();
    }

    // Runs the download; *offeredResumeData tells whether the pause gave resume data.
    static Ended run(const NSURLRequestPtr& request, const std::shared_ptr<LoopbackGate>& gate, bool* offeredResumeData) {
        auto self = std::make_shared<SessionDownload>();
        auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(), self, nullptr);
        auto task = session->downloadTaskWithRequest(request);
        task->resume();
        Ended ended{-1, ""};
        if (self->waitFor([&] { return self->writes_ > 0; })) {
            NSDataPtr resumeData;
            bool answered = false;
            task->cancelByProducingResumeData([&](const NSDataPtr& data) {
                std::lock_guard guard(self->mutex_);
                resumeData = data;
                answered = true;
                self->changed_.notify_all();
            });
            if (self->waitFor([&] { return answered && self->completions_ == 1; })) {
                gate->cancel();
                *offeredResumeData = resumeData != nullptr;
                auto resumed = resumeData ? session->downloadTaskWithResumeData(resumeData) : session->downloadTaskWithRequest(request);
                resumed->resume();
                if (self->waitFor([&] { return self->completions_ == 2; })) {
                    std::lock_guard guard(self->mutex_);
                    ended = {self->errorCode_, self->downloaded_};
                }
            }
        }
        gate->cancel();
        session->invalidateAndCancel();
        self->waitFor([&] { return self->invalid_; });
        return ended;
    }

private:
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(static_cast<long>(kWait)), done);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int writes_ = 0;
    int completions_ = 0;
    long errorCode_ = 0;
    std::string downloaded_;
    bool invalid_ = false;
};

class NKDownloadResumeTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        makeDirectory(kResumeFolder);
    }

    // NetKit's operation into a file: paused after its first bytes, then resumed.
    Ended runOperation(const NSURLRequestPtr& request, const std::shared_ptr<LoopbackGate>& gate) {
        std::atomic<bool> completed{false};
        auto operation = NKHTTPRequestOperation::initWithRequest(request);
        operation->setOutputStream(NSOutputStream::outputStreamToFileAtPath(kResumePath, false));
        operation->setCompletionBlock([&] { completed = true; });
        operation->start();
        EXPECT_TRUE(runMainUntil([&] { return operation->totalBytesRead() > 0; }, kWait));
        operation->pause();
        gate->cancel();
        operation->resume();
        EXPECT_TRUE(runMainUntil([&] { return completed.load(); }, kWait));
        auto error = operation->error();
        if (error) {
            EXPECT_EQ(error->domain(), NKNetworkingErrorDomain);
        }
        return {error ? error->code() : 0, readFile(kResumePath)};
    }
};

// One table of first answers and how the server answers the resume, through every client.
TEST_F(NKDownloadResumeTest, AResumeContinuesTheBytesTheDownloadBeganWithOrStartsAgain) {
    const FirstAnswer firsts[] = {
        {"uncoded, a strong tag", {{"ETag", "\"e1\""}}, false, "\"e1\""},
        {"gzip, a strong tag", {{"ETag", "\"e1\""}}, true, "\"e1\""},
        {"a weak tag alone", {{"ETag", "W/\"w1\""}}, false, std::nullopt},
        {"a weak tag beside a date", {{"ETag", "W/\"w1\""}, {"Last-Modified", kMonday}}, false, std::nullopt},
        {"a date alone", {{"Last-Modified", kMonday}}, false, kMonday},
    };
    const struct {
        const char* name;
        Resume resume;
    } resumes[] = {
        {"a part in the first coding", Resume::PartInTheFirstCoding},
        {"an uncoded part", Resume::UncodedPart},
        {"the whole again", Resume::Whole},
        {"another resource's part, If-Range ignored", Resume::OtherBytes},
        {"another resource's part naming no validator", Resume::OtherBytesUnnamed},
        {"the range refused (416)", Resume::Unsatisfiable},
    };
    using O = ResumeOutcome;
    // Per first answer, the outcome of each resume above.
    const ResumeOutcome outcomes[][6] = {
        {O::TheResource, O::TheResource, O::TheResource, O::Refused, O::Refused, O::Refused},
        {O::Refused, O::TheResource, O::TheResource, O::Refused, O::Refused, O::Refused},
        {O::TheResource, O::TheResource, O::TheResource, O::TheNewResource, O::TheNewResource, O::TheResource},
        {O::TheResource, O::TheResource, O::TheResource, O::TheNewResource, O::TheNewResource, O::TheResource},
        {O::TheResource, O::TheResource, O::TheResource, O::Refused, O::Refused, O::Refused},
    };
    for (std::size_t f = 0; f < std::size(firsts); ++f) {
        for (std::size_t r = 0; r < std::size(resumes); ++r) {
            const FirstAnswer& first = firsts[f];
            const ResumeOutcome expected = outcomes[f][r];
            for (bool session : {false, true}) {
                SCOPED_TRACE(std::string(first.name) + " / " + resumes[r].name + (session ? " / session" : " / netkit"));
                LoopbackHTTPServer server;
                auto gate = std::make_shared<LoopbackGate>();
                server.route("/r", resumableResource(first, resumes[r].resume, gate));
                auto request = requestFor(server.url("/r"));
                bool offeredResumeData = false;
                const Ended ended = session ? SessionDownload::run(request, gate, &offeredResumeData) : runOperation(request, gate);

                auto requests = server.requests();
                ASSERT_EQ(requests.size(), 2u);
                const LoopbackRequest& resumed = requests[1];
                if (session) {
                    EXPECT_EQ(offeredResumeData, first.ifRange.has_value());
                }
                EXPECT_EQ(resumed.header("If-Range"), first.ifRange);
                if (first.ifRange) {
                    EXPECT_EQ(resumed.header("Range").value_or("").rfind("bytes=", 0), 0u);
                    EXPECT_EQ(resumed.header("Accept-Encoding"), "identity");
                } else {
                    EXPECT_FALSE(resumed.header("Range"));
                }

                if (expected == ResumeOutcome::Refused) {
                    EXPECT_EQ(ended.errorCode, NSURLErrorBadServerResponse);
                    // Nothing of the refused answer is kept: a file holds the resource's first bytes.
                    EXPECT_TRUE(resumableBytes(false).starts_with(ended.bytes)) << ended.bytes.size() << " bytes, not the resource's first";
                    if (session) {
                        EXPECT_EQ(ended.bytes.size(), 0u);
                    }
                    continue;
                }
                EXPECT_EQ(ended.errorCode, 0);
                EXPECT_TRUE(ended.bytes == resumableBytes(expected == ResumeOutcome::TheNewResource))
                    << ended.bytes.size() << " bytes, not the resource's";
            }
        }
    }
}

} // namespace

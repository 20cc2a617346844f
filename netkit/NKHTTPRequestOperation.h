#pragma once
// The HTTP form of the URL connection operation: a response serializer validates the answer and
// makes the response object, success and failure blocks run after serialization off the main
// thread, and pausing prepares the request to resume the download where it stopped.

#include "netkit/NKHTTPResponseSerializer.h"
#include "netkit/NKURLConnectionOperation.h"
#include "platform/net/NSHTTPURLResponse.h"

#include <functional>
#include <memory>
#include <optional>

class NKHTTPRequestOperation;
using NKHTTPRequestOperationPtr = std::shared_ptr<NKHTTPRequestOperation>;

class NKHTTPRequestOperation : public NKURLConnectionOperation {
public:
    using SuccessBlock = std::function<void(const NKHTTPRequestOperationPtr& operation, const Value& responseObject)>;
    using FailureBlock = std::function<void(const NKHTTPRequestOperationPtr& operation, const NSErrorPtr& error)>;

    explicit NKHTTPRequestOperation(NSURLRequestPtr request);
    // Nil for a nil request.
    static NKHTTPRequestOperationPtr initWithRequest(const NSURLRequestPtr& request);

    NSHTTPURLResponsePtr response() const;
    std::shared_ptr<NKHTTPResponseSerializer> responseSerializer() const;
    // Forgets the response object and the serializer's error.
    void setResponseSerializer(std::shared_ptr<NKHTTPResponseSerializer> serializer);
    // Built on first request once the operation finished without error; null before.
    Value responseObject();
    NSErrorPtr responseSerializationError() const;
    // The serializer's error when there is one, else the connection's.
    NSErrorPtr error() const override;

    void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure);
    // Sets "Range" for what the output stream holds, "If-Range" for the resource the download
    // began with and "Accept-Encoding" for its bytes without a coding, by the platform's rule
    // (URLResume), then pauses. When the download began with no strong validator (a weak entity
    // tag, or none) no range is asked: the resume asks for the resource whole, and its answer
    // replaces what the output holds. Before
    // the download's first answer (what the stream holds is read when that answer opens it) the
    // resume asks for what the start asked: the request's own "Range", or "bytes=0-".
    void pause() override;

    // The connection operation's archive plus the serializer.
    void encodeWithCoder(NSCoder& coder) const override;
    static NKHTTPRequestOperationPtr initWithCoder(const NSCoder& coder);

    // A copy with a copy of the serializer and the same completion queue and group.
    NKURLConnectionOperationPtr copy() const override;

    // A resumed download answered with the whole body (200 instead of 206) starts its output
    // again from the beginning instead of appending the body to what it holds, and from then on
    // is a download of that answer's resource. One answered 416 is complete only when the length
    // the 416 names is what the stream holds and what the download's first answer gave; a 206
    // must be the rest: not in a content coding (the stream holds decoded bytes), the range asked
    // for (as every 206 must, whoever asked), of the resource
    // the download began with however many pauses ago: of its length, and carrying each validator
    // its first answer carried (entity tag, modification date) with the same value (the date may
    // be left out beside the same strong entity tag). A 416 must name the same length, and any
    // validator it names must be the same. Any other answer to a resume (an error page, say) is
    // not the rest either. Each refusal fails the download with a -1011 error of
    // NKNetworkingErrorDomain, leaving the output as it stood before the resume (a body refused
    // as it arrives is cut off the stream).
    void connectionDidReceiveResponse(const NSURLConnectionPtr& connection, const NSURLResponsePtr& response) override;

protected:
    NKURLConnectionOperationPtr makeWithRequest(const NSURLRequestPtr& request) const override;

private:
    // Why a 416 to a resumed download does not say that the stream holds the whole resource the
    // download began with ("" when it does).
    std::string unsatisfiedRangeRefusal(const NSHTTPURLResponse& answer) const;
    // Why a resumed download's part is not the rest of the resource it began with ("" when it is).
    std::string resumeRefusal(const NSHTTPURLResponse& part) const;
    // Why an answer of a resource of `length` bytes (-1: unknown) is not the resource the
    // download began with ("" when it may be). A part must carry the validators the first answer
    // carried; other answers are compared where they name one.
    std::string sameResourceRefusal(const NSHTTPURLResponse& answer, long long length, bool part) const;

    // What tells the resource a download began with from another: its first answer's validators
    // and length (-1: unknown; then the first part that names it gives it). Kept across every
    // pause, archived with the operation, and replaced only when a resume is answered with a
    // whole body (the download then starts over).
    struct ResourceIdentity {
        std::string entityTag;
        std::string lastModified;
        long long length = -1;

        static ResourceIdentity of(const NSHTTPURLResponse& answer);
        // The value of "If-Range" on a resume ("" for none).
        std::string rangeCondition() const;
        Value archived() const;
        static std::optional<ResourceIdentity> unarchived(const Value& value);
    };
    std::optional<ResourceIdentity> resourceIdentity() const;

    // Whether the request's "Range" is the one the operation set when it paused.
    // responseObject itself, shared: null before the operation finished without error.
    std::shared_ptr<const Value> sharedResponseObject();
    bool resumesDownload(const NSURLRequest& request) const;
    std::optional<std::string> resumeRange() const;

    std::shared_ptr<NKHTTPResponseSerializer> serializer_ TD_GUARDED_BY(*lock_);
    std::optional<std::string> resumeRange_ TD_GUARDED_BY(*lock_);
    std::optional<ResourceIdentity> resourceIdentity_ TD_GUARDED_BY(*lock_);
    // A pause found no range to ask for: the next answer starts the output again.
    bool startsAgain_ TD_GUARDED_BY(*lock_) = false;
    // Held once and shared with the success block, never copied: a parsed answer can be large.
    std::shared_ptr<const Value> responseObject_ TD_GUARDED_BY(*lock_);
    NSErrorPtr responseSerializationError_ TD_GUARDED_BY(*lock_);
};

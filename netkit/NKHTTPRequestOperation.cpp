#include "netkit/NKHTTPRequestOperation.h"

#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/net/NSHTTPPartialContent.h"
#include "platform/net/NSURLError.h"
#include "platform/net/URLResume.h"

namespace {

const char* const kProcessingQueueLabel = "com.netkit.networking.http-request.processing";

dispatch_queue_t http_request_operation_processing_queue() {
    static dispatch_queue_t queue = dispatch_queue_create(kProcessingQueueLabel, DISPATCH_QUEUE_CONCURRENT);
    return queue;
}

dispatch_group_t http_request_operation_completion_group() {
    static dispatch_group_t group = dispatch_group_create();
    return group;
}

constexpr long kHTTPStatusOK = 200;
constexpr long kHTTPStatusPartialContent = 206;
constexpr long kHTTPStatusRangeNotSatisfiable = 416;
const char* const kSerializerKey = "responseSerializer";
// The "Range" value the operation set itself when it paused (absent when it never did).
const char* const kResumeRangeKey = "resumeRange";
// What the download's first answer said of its resource.
const char* const kResourceIdentityKey = "resourceIdentity";

// Set when a pause found no range to ask for: the resume starts the download again.
const char* const kStartsAgainKey = "startsAgain";

const bool registeredNKHTTPRequestOperation =
    (NSKeyedUnarchiver::registerClass("NKHTTPRequestOperation",
                                      [](const NSCoder& coder) -> std::shared_ptr<NSObject> {
                                          return NKHTTPRequestOperation::initWithCoder(coder);
                                      }),
     true);

} // namespace

NKHTTPRequestOperation::NKHTTPRequestOperation(NSURLRequestPtr request)
    : NKURLConnectionOperation(std::move(request)), serializer_(NKHTTPResponseSerializer::serializer()) {}

NKHTTPRequestOperationPtr NKHTTPRequestOperation::initWithRequest(const NSURLRequestPtr& request) {
    if (!request) return nullptr;
    return std::make_shared<NKHTTPRequestOperation>(request);
}

NKURLConnectionOperationPtr NKHTTPRequestOperation::makeWithRequest(const NSURLRequestPtr& request) const {
    return initWithRequest(request);
}

NSHTTPURLResponsePtr NKHTTPRequestOperation::response() const {
    return std::dynamic_pointer_cast<NSHTTPURLResponse>(NKURLConnectionOperation::response());
}

std::shared_ptr<NKHTTPResponseSerializer> NKHTTPRequestOperation::responseSerializer() const {
    MutexLock guard(*lock_);
    return serializer_;
}

void NKHTTPRequestOperation::setResponseSerializer(std::shared_ptr<NKHTTPResponseSerializer> serializer) {
    MutexLock guard(*lock_);
    serializer_ = std::move(serializer);
    responseObject_.reset();
    responseSerializationError_.reset();
}

Value NKHTTPRequestOperation::responseObject() { return *sharedResponseObject(); }

std::shared_ptr<const Value> NKHTTPRequestOperation::sharedResponseObject() {
    MutexLock guard(*lock_);
    if (!responseObject_ && isFinished() && !error()) {
        NSErrorPtr serializationError;
        responseObject_ = std::make_shared<const Value>(
            serializer_ ? serializer_->responseObjectForResponse(NKURLConnectionOperation::response(), responseData(), &serializationError)
                        : Value());
        if (serializationError) responseSerializationError_ = serializationError;
    }
    return responseObject_ ? responseObject_ : std::make_shared<const Value>();
}

NSErrorPtr NKHTTPRequestOperation::responseSerializationError() const {
    MutexLock guard(*lock_);
    return responseSerializationError_;
}

NSErrorPtr NKHTTPRequestOperation::error() const {
    MutexLock guard(*lock_);
    return responseSerializationError_ ? responseSerializationError_ : NKURLConnectionOperation::error();
}

void NKHTTPRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) {
    auto self = this->self<NKHTTPRequestOperation>();
    // The block holds the operation until it has run; the completion wrapper clears it afterwards.
    setCompletionBlock([self, success, failure] {
        dispatch_group_t group = self->completionGroup();
        if (group) dispatch_group_enter(group);
        dispatch_async(http_request_operation_processing_queue(), [self, success, failure, group] {
            dispatch_group_t submitGroup = group ? group : http_request_operation_completion_group();
            dispatch_queue_t queue = self->completionQueue();
            if (!queue) queue = dispatch_get_main_queue();
            auto submitFailure = [&] {
                if (failure) dispatch_group_async(submitGroup, queue, [self, failure] { failure(self, self->error()); });
            };
            if (self->error()) {
                submitFailure();
            } else {
                // The object the operation keeps is the one handed on: a parsed answer is held once.
                std::shared_ptr<const Value> object = self->sharedResponseObject();
                if (self->error()) {
                    submitFailure();
                } else if (success) {
                    dispatch_group_async(submitGroup, queue, [self, success, object = std::move(object)] { success(self, *object); });
                }
            }
            if (group) dispatch_group_leave(group);
        });
    });
}

void NKHTTPRequestOperation::pause() {
    // The offset and the pause are taken together under the operation's lock, which the network
    // thread never holds while it writes: a chunk either counts in the offset or is cut off the
    // stream before the download resumes. The stream itself is not asked (a memory stream would
    // copy its whole buffer to tell its length, and a stream in the middle of a write would make
    // the caller wait for it).
    MutexLock guard(*lock_);
    outputStream();
    // Before the first answer opened the stream, what it holds is not known yet (an appending
    // file, or a memory stream the caller wrote into), and nothing of the download is in it: the
    // resume asks again for what the start asked, a range the request carries (the caller's, or
    // what an earlier pause set) or else the whole from its first byte, taken like the start's
    // answer would have been.
    if (!streamOffsetKnown()) {
        if (this->request()->valueForHTTPHeaderField("Range").empty()) {
            auto request = this->request()->mutableCopy();
            request->setValueForHTTPHeaderField("bytes=0-", "Range");
            setRequest(request);
        }
    } else {
        auto request = this->request()->mutableCopy();
        // The condition names the resource the download began with, not the latest part: a
        // server that changed it answers with the whole new one instead of its rest.
        const std::string condition = resourceIdentity_ ? resourceIdentity_->rangeCondition() : std::string();
        if (URLResume::askForTheRest(*request, streamOffset(), condition)) {
            resumeRange_ = request->valueForHTTPHeaderField("Range");
            startsAgain_ = false;
        } else {
            // Nothing says that the resource's bytes are still the ones held: the resume asks for
            // it whole, as the download began, and its answer replaces what the stream holds.
            if (resumeRange_ && request->valueForHTTPHeaderField("Range") == *resumeRange_) {
                request->setValueForHTTPHeaderField("", "Range");
                request->setValueForHTTPHeaderField("", "If-Range");
            }
            resumeRange_.reset();
            startsAgain_ = true;
        }
        setRequest(request);
    }
    NKURLConnectionOperation::pause();
}

void NKHTTPRequestOperation::connectionDidReceiveResponse(const NSURLConnectionPtr& connection, const NSURLResponsePtr& response) {
    if (isStale(connection)) return;
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    auto request = this->request();
    const bool resuming = http && request && resumesDownload(*request);
    bool restart = false;
    {
        MutexLock guard(*lock_);
        restart = startsAgain_ && http;
        startsAgain_ = false;
    }
    // A range the operation set on a pause continues what the stream holds: the part must be the
    // rest of the same resource (the connection operation checks that it is the range asked for).
    if (resuming) {
        const long status = http->statusCode();
        if (status == kHTTPStatusRangeNotSatisfiable) {
            if (std::string refusal = unsatisfiedRangeRefusal(*http); !refusal.empty()) {
                failWithBadServerResponse(connection, response, refusal);
                return;
            }
            // The pause fell after the last byte: the stream already holds the whole resource,
            // and this refusal of the range completes the download (with the response that
            // brought it).
            discardBodyOfResponse(connection);
            return;
        }
        if (status == kHTTPStatusPartialContent) {
            if (std::string refusal = resumeRefusal(*http); !refusal.empty()) {
                failWithBadServerResponse(connection, response, refusal);
                return;
            }
        } else if (status == kHTTPStatusOK) {
            // The server sent the whole resource again (it ignored the range, or the resource
            // changed since the download began): what the stream holds is not a prefix of this body.
            restart = true;
        } else {
            // An error page or any other answer is no part of the resource.
            failWithBadServerResponse(
                connection, response,
                NSString::stringWithFormat("The server answered the request for the rest of the resource with status %ld", status));
            return;
        }
    }
    NKURLConnectionOperation::connectionDidReceiveResponse(connection, response);
    // An answer refused there, or one to a connection a pause gave up, says nothing of the stream.
    if (!http || isStale(connection)) return;
    {
        // The answer whose body begins the stream names the resource every later resume continues;
        // a part continues it (and names it when the download paused before any answer).
        MutexLock guard(*lock_);
        if (!resuming || restart || !resourceIdentity_) {
            resourceIdentity_ = ResourceIdentity::of(*http);
        } else if (resourceIdentity_->length < 0) {
            // The first answer did not say how long the resource is (chunked, or a coded body):
            // the first part to name it fixes it for every later resume.
            resourceIdentity_->length = ResourceIdentity::of(*http).length;
        }
    }
    if (!restart) return;
    // A part here answers a range of the caller's own, which the stream held up to its first byte.
    const auto part = http->statusCode() == kHTTPStatusPartialContent ? NSHTTPContentRange(*http) : std::nullopt;
    restartStreamAt(part ? part->first : 0);
    resetTotalBytesReadOnMainQueue();
}

std::string NKHTTPRequestOperation::resumeRefusal(const NSHTTPURLResponse& part) const {
    const std::optional<ResourceIdentity> first = resourceIdentity();
    if (std::string notTheRest = URLResume::partRefusal(part, first ? first->rangeCondition() : std::string());
        !notTheRest.empty())
        return notTheRest;
    auto range = NSHTTPContentRange(part);
    // A part that names no usable range is refused as such by the connection operation.
    if (!range) return "";
    return sameResourceRefusal(part, range->completeLength, true);
}

NKHTTPRequestOperation::ResourceIdentity NKHTTPRequestOperation::ResourceIdentity::of(const NSHTTPURLResponse& answer) {
    ResourceIdentity identity;
    identity.entityTag = answer.valueForHTTPHeaderField("ETag").value_or("");
    identity.lastModified = answer.valueForHTTPHeaderField("Last-Modified").value_or("");
    // A whole body gives its length, a part the resource's.
    if (answer.statusCode() == kHTTPStatusOK) {
        identity.length = answer.expectedContentLength();
    } else if (auto range = NSHTTPContentRange(answer)) {
        identity.length = range->completeLength;
    }
    return identity;
}

std::string NKHTTPRequestOperation::ResourceIdentity::rangeCondition() const { return URLResume::rangeCondition(entityTag, lastModified); }

Value NKHTTPRequestOperation::ResourceIdentity::archived() const {
    return Value(Value::Dictionary{{"entityTag", entityTag}, {"lastModified", lastModified}, {"length", length}});
}

std::optional<NKHTTPRequestOperation::ResourceIdentity> NKHTTPRequestOperation::ResourceIdentity::unarchived(const Value& value) {
    if (!value.isDictionary()) return std::nullopt;
    ResourceIdentity identity;
    if (value["entityTag"].isString()) identity.entityTag = value["entityTag"].string();
    if (value["lastModified"].isString()) identity.lastModified = value["lastModified"].string();
    identity.length = value["length"].integerValue(-1);
    return identity;
}

std::optional<NKHTTPRequestOperation::ResourceIdentity> NKHTTPRequestOperation::resourceIdentity() const {
    MutexLock guard(*lock_);
    return resourceIdentity_;
}

std::string NKHTTPRequestOperation::sameResourceRefusal(const NSHTTPURLResponse& answer, long long length, bool part) const {
    const std::optional<ResourceIdentity> first = resourceIdentity();
    if (!first) return "";
    if (first->length >= 0 && length >= 0 && length != first->length) {
        return NSString::stringWithFormat("The resource changed since the download began: it now has %lld bytes, not %lld", length,
                                          first->length);
    }
    const std::string tag = answer.valueForHTTPHeaderField("ETag").value_or("");
    if (!first->entityTag.empty()) {
        if (!tag.empty() && tag != first->entityTag) {
            return NSString::stringWithFormat("The resource changed since the download began: its entity tag is now %@, not %@", tag,
                                              first->entityTag);
        }
        // A part that does not say it is of that resource may be of any.
        if (tag.empty() && part) {
            return NSString::stringWithFormat("The part names no entity tag, and the download began with %@", first->entityTag);
        }
    }
    const std::string modified = answer.valueForHTTPHeaderField("Last-Modified").value_or("");
    if (!first->lastModified.empty()) {
        if (!modified.empty() && modified != first->lastModified) {
            return NSString::stringWithFormat("The resource changed since the download began: it was modified %@, not %@", modified,
                                              first->lastModified);
        }
        // Beside the same strong entity tag the date says nothing more (a server may leave it out
        // of a part); anywhere else a part must name it.
        const bool sameStrongTag = !tag.empty() && tag == first->entityTag && !URLResume::isWeakEntityTag(tag);
        if (modified.empty() && part && !sameStrongTag) {
            return NSString::stringWithFormat("The part names no modification date, and the download began with one of %@",
                                              first->lastModified);
        }
    }
    return "";
}

std::string NKHTTPRequestOperation::unsatisfiedRangeRefusal(const NSHTTPURLResponse& answer) const {
    // "bytes */LENGTH": the length of the whole resource.
    auto contentRange = answer.valueForHTTPHeaderField("Content-Range");
    const std::string prefix = "bytes */";
    std::string digits = contentRange && contentRange->rfind(prefix, 0) == 0 ? contentRange->substr(prefix.size()) : std::string();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18) {
        return "The server refused the rest of the resource without naming its length (" + contentRange.value_or("no range") + ")";
    }
    const long long length = std::stoll(digits);
    // The resource as the download began must still be there, and the stream must hold all of it.
    if (std::string refusal = sameResourceRefusal(answer, length, false); !refusal.empty()) return refusal;
    const long long held = streamOffset();
    if (length != held) {
        return NSString::stringWithFormat("The server refused the rest of the resource: it has %lld bytes, and the download holds %lld",
                                          length, held);
    }
    return "";
}

void NKHTTPRequestOperation::encodeWithCoder(NSCoder& coder) const {
    NKURLConnectionOperation::encodeWithCoder(coder);
    auto serializer = responseSerializer();
    coder.encodeObjectForKey(serializer ? Value(serializer) : Value(), kSerializerKey);
    if (auto range = resumeRange()) coder.encodeObjectForKey(Value(*range), kResumeRangeKey);
    if (auto identity = resourceIdentity()) coder.encodeObjectForKey(identity->archived(), kResourceIdentityKey);
    bool startsAgain;
    {
        MutexLock guard(*lock_);
        startsAgain = startsAgain_;
    }
    if (startsAgain) coder.encodeObjectForKey(Value(true), kStartsAgainKey);
}

std::optional<std::string> NKHTTPRequestOperation::resumeRange() const {
    MutexLock guard(*lock_);
    return resumeRange_;
}

bool NKHTTPRequestOperation::resumesDownload(const NSURLRequest& request) const {
    const std::optional<std::string> own = resumeRange();
    const std::string range = request.valueForHTTPHeaderField("Range");
    return own && !range.empty() && range == *own;
}

NKHTTPRequestOperationPtr NKHTTPRequestOperation::initWithCoder(const NSCoder& coder) {
    auto operation = initWithRequest(coder.decodeObjectForKey("request").objectAs<NSURLRequest>());
    if (!operation) return nullptr;
    operation->decodeRestFrom(coder);
    operation->setResponseSerializer(coder.decodeObjectForKey(kSerializerKey).objectAs<NKHTTPResponseSerializer>());
    MutexLock guard(*operation->lock_);
    if (Value range = coder.decodeObjectForKey(kResumeRangeKey); range.isString()) operation->resumeRange_ = range.stringValue();
    operation->resourceIdentity_ = ResourceIdentity::unarchived(coder.decodeObjectForKey(kResourceIdentityKey));
    operation->startsAgain_ = coder.decodeObjectForKey(kStartsAgainKey).boolValue();
    // An archive made before the identity was kept names the resource by its latest answer.
    if (!operation->resourceIdentity_) {
        if (auto http = operation->response()) operation->resourceIdentity_ = ResourceIdentity::of(*http);
    }
    return operation;
}

NKURLConnectionOperationPtr NKHTTPRequestOperation::copy() const {
    auto copy = std::static_pointer_cast<NKHTTPRequestOperation>(makeWithRequest(request()));
    if (!copy) return nullptr;
    auto serializer = responseSerializer();
    copy->setResponseSerializer(serializer ? serializer->copy() : nullptr);
    copy->setCompletionQueue(completionQueue());
    copy->setCompletionGroup(completionGroup());
    return copy;
}

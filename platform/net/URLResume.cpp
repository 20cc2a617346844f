/*
 * Builds and checks the requests that resume a download from a byte offset. rangeCondition() picks
 * the "If-Range" value from the first answer's validators. askForTheRest() sets the "Range",
 * "If-Range" and "Accept-Encoding" headers only under a strong one. partRefusal() then checks the
 * answer's status, content coding and validator against that condition.
 */
#include "platform/net/URLResume.h"

#include "platform/net/URLBodyDecoder.h"

// A prefix test: rfind from position 0 matches only at the start.
bool URLResume::isWeakEntityTag(const std::string& entityTag) { return entityTag.rfind("W/", 0) == 0; }

std::string URLResume::rangeCondition(const std::string& entityTag, const std::string& lastModified) {
    // A date only where there is no entity tag at all: beside a weak one it is no condition either.
    if (!entityTag.empty()) return isWeakEntityTag(entityTag) ? std::string() : entityTag;
    return lastModified;
}

std::string URLResume::rangeCondition(const NSHTTPURLResponse& firstAnswer) {
    return rangeCondition(firstAnswer.valueForHTTPHeaderField("ETag").value_or(""),
                          firstAnswer.valueForHTTPHeaderField("Last-Modified").value_or(""));
}

bool URLResume::askForTheRest(NSMutableURLRequest& request, long long offset, const std::string& condition) {
    // The request is left untouched when this returns false.
    if (offset < 0 || condition.empty() || isWeakEntityTag(condition)) return false;
    // An offset of 1000 gives "bytes=1000-": every byte from 1000 to the end.
    request.setValueForHTTPHeaderField("bytes=" + std::to_string(offset) + "-", "Range");
    request.setValueForHTTPHeaderField(condition, "If-Range");
    request.setValueForHTTPHeaderField(URLBodyDecoder::kResumeCodings, "Accept-Encoding");
    return true;
}

std::string URLResume::partRefusal(const NSHTTPURLResponse& answer, const std::string& condition) {
    constexpr long kPartialContent = 206;
    constexpr long kRangeNotSatisfiable = 416;
    if (answer.statusCode() == kRangeNotSatisfiable) return "The server cannot satisfy the range the resume asked for";
    // Any status but 206 and 416 is a whole body or no body, not a part to refuse.
    if (answer.statusCode() != kPartialContent) return "";
    auto coding = answer.valueForHTTPHeaderField("Content-Encoding");
    if (coding && URLBodyDecoder::isCoded(*coding))
        return "The part is in a content coding (" + *coding + "), and the download holds the resource's bytes without one";
    // Without a condition, any uncoded part is taken.
    if (condition.empty()) return "";
    // An entity tag is quoted; a date is not.
    if (condition.front() == '"') {
        const std::string tag = answer.valueForHTTPHeaderField("ETag").value_or("");
        if (tag.empty()) return "The part names no entity tag, and the download began with " + condition;
        if (tag != condition) return "The resource changed since the download began: its entity tag is now " + tag + ", not " + condition;
        return "";
    }
    const std::string modified = answer.valueForHTTPHeaderField("Last-Modified").value_or("");
    if (modified.empty()) return "The part names no modification date, and the download began with one of " + condition;
    if (modified != condition)
        return "The resource changed since the download began: it was modified " + modified + ", not " + condition;
    return "";
}

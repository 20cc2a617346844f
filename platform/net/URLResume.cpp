#include "platform/net/URLResume.h"

#include "platform/net/URLBodyDecoder.h"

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
    if (offset < 0 || condition.empty() || isWeakEntityTag(condition)) return false;
    request.setValueForHTTPHeaderField("bytes=" + std::to_string(offset) + "-", "Range");
    request.setValueForHTTPHeaderField(condition, "If-Range");
    request.setValueForHTTPHeaderField(URLBodyDecoder::kResumeCodings, "Accept-Encoding");
    return true;
}

std::string URLResume::partRefusal(const NSHTTPURLResponse& part) {
    auto coding = part.valueForHTTPHeaderField("Content-Encoding");
    if (!coding || !URLBodyDecoder::isCoded(*coding)) return "";
    return "The part is in a content coding (" + *coding + "), and the download holds the resource's bytes without one";
}

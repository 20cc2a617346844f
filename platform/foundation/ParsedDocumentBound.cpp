/*
 * Works out from a document's input size what it may build, then counts elements and bytes against
 * that limit; once the limit is passed, the result stays false.
 */
#include "platform/foundation/ParsedDocumentBound.h"

#include <algorithm>
#include <limits>

ParsedDocumentBound::ParsedDocumentBound(std::size_t inputBytes) {
    // The test avoids overflow in the product. With 1 MB of input the limit is 16 MB + 48 MB = 64
    // MB; input past 5 MB, which is 240 MB / 48, takes the 256 MB cap.
    const std::size_t scaled = inputBytes > (kMaxBytes - kFloorBytes) / kBytesPerInputByte ? kMaxBytes
                                                                                           : kFloorBytes + inputBytes * kBytesPerInputByte;
    limit_ = std::min(scaled, kMaxBytes);
}

bool ParsedDocumentBound::addElement(std::size_t bytes) {
    if (exceeded_) return false;
    ++elements_;
    // Stops at the largest size_t instead of wrapping around.
    bytes_ = bytes > std::numeric_limits<std::size_t>::max() - bytes_ ? std::numeric_limits<std::size_t>::max() : bytes_ + bytes;
    exceeded_ = elements_ > kMaxElements || bytes_ > limit_;
    return !exceeded_;
}

std::string ParsedDocumentBound::problem() const {
    if (elements_ > kMaxElements) return "the document holds more than " + std::to_string(kMaxElements) + " elements";
    return "the document would take more than " + std::to_string(limit_ >> 20) + " MB in memory";
}

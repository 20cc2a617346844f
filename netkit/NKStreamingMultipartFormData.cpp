/*
 * Builds a multipart/form-data request body as a stream. Each append call turns a file, an input
 * stream or in-memory data into part headers plus a body of known length. It hands each of these,
 * as an NKHTTPBodyPart sharing this object's boundary and encoding, to one NKMultipartBodyStream.
 * No body is read while parts are appended. requestByFinalizingMultipartFormData, called after the
 * last append, marks the boundaries and installs the stream, Content-Type and Content-Length on
 * the request copy.
 */
#include "netkit/NKStreamingMultipartFormData.h"

#include "netkit/NKLocalizedString.h"
#include "netkit/NKURLResponseSerialization.h"
#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/UTType.h"
#include "platform/net/NSURLError.h"

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

namespace {
const char* const kDefaultContentType = "application/octet-stream";

std::string makeBoundary() {
    std::random_device random;
    char text[32];
    // Two random 32-bit values, eight hex digits each, give a 25-character boundary ("Boundary+"
    // and 16 digits), which fits the 32-byte buffer with its terminator.
    std::snprintf(text, sizeof text, "Boundary+%08X%08X", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return text;
}

// A name or file name between double quotes, escaped as form data escapes them (a quote as %22,
// CR as %0D, LF as %0A), so that no text ends the quotes or the header line early.
std::string quoted(const std::string& text) {
    // For example, the name a"b becomes "a%22b", with the surrounding quotes.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

NKHTTPBodyPartHeaders fileHeaders(const std::string& name, const std::string& fileName, const std::string& mimeType) {
    return {{"Content-Disposition", "form-data; name=" + quoted(name) + "; filename=" + quoted(fileName)},
            {"Content-Type", mimeType}};
}

NSErrorPtr badFileURLError(const std::string& reason) {
    // The reason is the description too: it is what a caller shows or logs.
    Value::Dictionary userInfo;
    userInfo[NSLocalizedFailureReasonErrorKey] = NKLocalizedString(reason);
    userInfo[NSLocalizedDescriptionKey] = NKLocalizedString(reason);
    return NSError::errorWithDomain(NKNetworkingErrorDomain, NSURLErrorBadURL, std::move(userInfo));
}
} // namespace

std::string NKContentTypeForPathExtension(const std::string& extension) {
    // The extension maps to a uniform type, and that type maps to its preferred MIME type. An
    // unknown extension gives empty text, and so application/octet-stream.
    std::string type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, extension);
    std::string mime = UTTypeCopyPreferredTagWithClass(type, kUTTagClassMIMEType);
    return mime.empty() ? kDefaultContentType : mime;
}

// The request is copied as a mutable request, so finalizing never changes the caller's object; a
// null request stays null. The boundary is fixed for this object's whole life.
NKStreamingMultipartFormData::NKStreamingMultipartFormData(const NSURLRequestPtr& request, NSStringEncoding encoding)
    : request_(request ? request->mutableCopy() : nullptr), stringEncoding_(encoding), boundary_(makeBoundary()),
      bodyStream_(std::make_shared<NKMultipartBodyStream>(encoding)) {}

bool NKStreamingMultipartFormData::appendPartWithFileURL(const NSURLPtr& fileURL, const std::string& name, NSErrorPtr* error) {
    // For a URL ending in /tmp/photo.jpg, the part's file name is "photo.jpg" and its type is
    // whatever the extension "jpg" maps to.
    std::string fileName = fileURL ? fileURL->lastPathComponent() : std::string();
    std::string mimeType = NKContentTypeForPathExtension(fileURL ? fileURL->pathExtension() : std::string());
    return appendPartWithFileURL(fileURL, name, fileName, mimeType, error);
}

bool NKStreamingMultipartFormData::appendPartWithFileURL(const NSURLPtr& fileURL, const std::string& name,
                                                         const std::string& fileName, const std::string& mimeType,
                                                         NSErrorPtr* error) {
    // A null URL and a non-file URL fail with the same error.
    if (!fileURL || !fileURL->isFileURL()) {
        if (error) *error = badFileURLError("Expected URL to be a file URL");
        return false;
    }
    auto fileManager = NSFileManager::defaultManager();
    if (!fileManager->fileExistsAtPath(fileURL->path())) {
        if (error) *error = badFileURLError("File URL not reachable.");
        return false;
    }
    // On failure, attributesOfItemAtPath fills *error itself, so nothing is added here.
    auto attributes = fileManager->attributesOfItemAtPath(fileURL->path(), error);
    if (!attributes) return false;
    // A missing size counts as zero.
    std::uint64_t length = attributes->fileSize.value_or(0);
    bool regular = attributes->fileType == NSFileTypeRegular;
    if (attributes->fileType == NSFileTypeSymbolicLink) {
        // A link is uploaded as the file it names (the part's stream reads through it): that
        // file's type and length are the ones judged, found through the device's link rules
        // without opening it, so a FIFO named there blocks nothing here.
        DeviceRoot::Descriptor target = DeviceRoot::open(fileURL->path(), O_PATH);
        struct stat st {};
        if (!target || ::fstat(target.get(), &st) != 0) {
            if (error) *error = badFileURLError("File URL not reachable.");
            return false;
        }
        regular = S_ISREG(st.st_mode);
        length = static_cast<std::uint64_t>(st.st_size);
    }
    // Only a regular file has the length declared for it: a FIFO, a device or a folder would
    // fail the upload later, or never end it.
    if (!regular) {
        if (error) *error = badFileURLError("File URL is not a regular file.");
        return false;
    }
    // The length found above is the one declared; the file itself is opened only when the stream
    // reads this part.
    appendPart(fileHeaders(name, fileName, mimeType), fileURL, length);
    return true;
}

void NKStreamingMultipartFormData::appendPartWithInputStream(const std::shared_ptr<NSInputStream>& inputStream,
                                                             const std::string& name, const std::string& fileName,
                                                             std::int64_t length, const std::string& mimeType) {
    // The caller's length is declared as given, and the stream is not read here.
    appendPart(fileHeaders(name, fileName, mimeType), inputStream, static_cast<std::uint64_t>(length));
}

void NKStreamingMultipartFormData::appendPartWithFileData(const NSDataPtr& data, const std::string& name,
                                                          const std::string& fileName, const std::string& mimeType) {
    appendPartWithHeaders(fileHeaders(name, fileName, mimeType), data);
}

void NKStreamingMultipartFormData::appendPartWithFormData(const NSDataPtr& data, const std::string& name) {
    // A plain field carries no filename and no Content-Type header.
    appendPartWithHeaders({{"Content-Disposition", "form-data; name=" + quoted(name)}}, data);
}

void NKStreamingMultipartFormData::appendPartWithHeaders(const NKHTTPBodyPartHeaders& headers, const NSDataPtr& body) {
    // A null body becomes empty data, so the part still appears, with length zero.
    NSDataPtr data = body ? body : NSData::data();
    appendPart(headers, data, data->length());
}

void NKStreamingMultipartFormData::appendPart(NKHTTPBodyPartHeaders headers, NKHTTPBodyPart::Body body, std::uint64_t length) {
    bodyStream_->appendHTTPBodyPart(
        std::make_shared<NKHTTPBodyPart>(stringEncoding_, std::move(headers), boundary_, std::move(body), length));
}

void NKStreamingMultipartFormData::throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes, double delay) {
    // Both values are handed to the body stream, which paces its own reads.
    bodyStream_->setNumberOfBytesInPacket(numberOfBytes);
    bodyStream_->setDelay(delay);
}

NSURLRequestPtr NKStreamingMultipartFormData::requestByFinalizingMultipartFormData() {
    // With no parts, the request is returned without a body or multipart headers; a null request
    // returns null.
    if (!request_ || bodyStream_->isEmpty()) return request_;
    bodyStream_->setInitialAndFinalBoundaries();
    request_->setHTTPBodyStream(bodyStream_);
    request_->setValueForHTTPHeaderField("multipart/form-data; boundary=" + boundary_, "Content-Type");
    // The length header is the stream's total as decimal text, read after the boundaries are
    // marked.
    request_->setValueForHTTPHeaderField(std::to_string(bodyStream_->contentLength()), "Content-Length");
    return request_;
}

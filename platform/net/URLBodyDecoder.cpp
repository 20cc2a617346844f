/*
 * Undoes a body's content codings as its bytes arrive, one inflate stream per coding.
 * bodyCodingsOf turns the header into a list of codings, and the constructor makes one Stage per
 * coding, the last one applied first. decode hands each piece to feed at stage 0. feed sets up a
 * stage's stream on its first bytes; for deflate it waits until it has two bytes to sniff.
 * inflateInto inflates up to kStep bytes into the stage's one output buffer and passes them to
 * feed for the next stage before inflating again; past the last stage the taker gets them. whole
 * asks whether every stage has ended.
 */
#include "platform/net/URLBodyDecoder.h"

#include "platform/foundation/NSString.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <optional>

namespace {

enum class BodyCoding { Gzip, Deflate };

// The codings of a "Content-Encoding" value in the order they were applied; nullopt when one is
// not read here or there are too many.
std::optional<std::vector<BodyCoding>> bodyCodingsOf(const std::string& contentEncoding) {
    // Duplicates are kept: "gzip, gzip" yields two Gzip stages. An unknown name such as "br" fails
    // the whole value.
    std::vector<BodyCoding> codings;
    for (const std::string& item : NSString::componentsSeparatedByString(contentEncoding, ",")) {
        std::string name = NSString::lowercaseString(NSString::stringByTrimmingWhitespace(item));
        // "none" is no registered coding, but servers label plain bodies so.
        if (name.empty() || name == "identity" || name == "none") continue;
        if (name == "gzip" || name == "x-gzip") codings.push_back(BodyCoding::Gzip);
        else if (name == "deflate") codings.push_back(BodyCoding::Deflate);
        else return std::nullopt;
    }
    // The count is checked after parsing, so skipped items ("identity", blanks) never count, but
    // six real codings give nullopt.
    if (codings.size() > URLBodyDecoder::kMaximumCodings) return std::nullopt;
    return codings;
}

// Whether two bytes open a zlib stream: deflate, a window zlib knows, and the header's check.
bool opensZlibStream(std::uint8_t first, std::uint8_t second) {
    // For example, 0x78 0x9C: low nibble 8, high nibble 7, and 0x789C = 30876 = 31 × 996, so it
    // reads as a zlib header. Anything else is taken for raw deflate.
    return (first & 0x0f) == Z_DEFLATED && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

// In zlib's inflateInit2, adding 16 to the window bits asks for a gzip wrapper, and a negative
// value means raw deflate with no header.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kZlibWindowBits = 15;
constexpr int kRawDeflateWindowBits = -15;

} // namespace

struct URLBodyDecoder::Stage {
    BodyCoding coding;
    z_stream stream{};
    bool initialized = false;  // the inflate stream is set up
    bool ended = false;
    // "deflate" is a zlib stream or, as some servers send it, raw deflate: the first two bytes
    // tell which.
    std::uint8_t lead[2] = {};
    std::size_t leadLength = 0;
    std::unique_ptr<std::uint8_t[]> out;

    explicit Stage(BodyCoding c) : coding(c) {}
    ~Stage() {
        if (initialized) inflateEnd(&stream);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    bool initialize(int windowBits) {
        if (inflateInit2(&stream, windowBits) != Z_OK) return false;
        initialized = true;
        out.reset(new (std::nothrow) std::uint8_t[kStep]);
        return out != nullptr;
    }
};

bool URLBodyDecoder::canDecode(const std::string& contentEncoding) { return bodyCodingsOf(contentEncoding).has_value(); }

bool URLBodyDecoder::isCoded(const std::string& contentEncoding) {
    auto codings = bodyCodingsOf(contentEncoding);
    return !codings || !codings->empty();
}

bool URLBodyDecoder::canTransferDecode(const std::string& transferEncoding) {
    for (const std::string& item : NSString::componentsSeparatedByString(transferEncoding, ",")) {
        std::string name = NSString::lowercaseString(NSString::stringByTrimmingWhitespace(item));
        if (!name.empty() && name != "chunked" && name != "identity") return false;
    }
    return true;
}

URLBodyDecoder::URLBodyDecoder(const std::string& contentEncoding) {
    auto codings = bodyCodingsOf(contentEncoding);
    if (!codings) {
        unreadable_ = true;
        return;
    }
    // Codings are listed in the order they were applied, so "gzip, deflate" gives stage 0 Deflate
    // and stage 1 Gzip.
    for (auto coding = codings->rbegin(); coding != codings->rend(); ++coding) stages_.push_back(std::make_unique<Stage>(*coding));
}

URLBodyDecoder::~URLBodyDecoder() = default;

URLBodyDecoder::Result URLBodyDecoder::decode(const std::uint8_t* bytes, std::size_t length, const Taker& taker) {
    // An empty piece does not mark the body as having bytes, so whole() stays true after it.
    if (length == 0) return Result::Decoding;
    gotBytes_ = true;
    if (unreadable_) return Result::Undecodable;
    return feed(0, bytes, length, taker);
}

bool URLBodyDecoder::whole() const {
    if (!gotBytes_) return true;
    if (unreadable_) return false;
    for (const auto& stage : stages_)
        if (!stage->ended) return false;
    return true;
}

URLBodyDecoder::Result URLBodyDecoder::feed(std::size_t index, const std::uint8_t* bytes, std::size_t length, const Taker& taker) {
    if (length == 0) return Result::Decoding;
    // Past the last stage, bytes go to the taker. With no codings at all, decode reaches here at
    // once.
    if (index == stages_.size()) return taker(bytes, length) ? Result::Decoding : Result::Stopped;
    Stage& stage = *stages_[index];
    // Bytes that reach a stage whose stream has ended come after its end.
    if (stage.ended) return Result::Undecodable;
    if (stage.initialized) return inflateInto(index, bytes, length, taker);
    if (stage.coding == BodyCoding::Gzip) {
        if (!stage.initialize(kGzipWindowBits)) return Result::OutOfMemory;
        return inflateInto(index, bytes, length, taker);
    }
    // The two lead bytes may span calls. A first piece of one byte is held here, and Decoding is
    // returned with nothing inflated.
    while (stage.leadLength < sizeof stage.lead && length > 0) {
        stage.lead[stage.leadLength++] = *bytes++;
        --length;
    }
    if (stage.leadLength < sizeof stage.lead) return Result::Decoding;
    if (!stage.initialize(opensZlibStream(stage.lead[0], stage.lead[1]) ? kZlibWindowBits : kRawDeflateWindowBits))
        return Result::OutOfMemory;
    // The buffered lead bytes go in first so inflate sees the header, then the rest of this piece.
    Result result = inflateInto(index, stage.lead, sizeof stage.lead, taker);
    if (result != Result::Decoding) return result;
    return inflateInto(index, bytes, length, taker);
}

URLBodyDecoder::Result URLBodyDecoder::inflateInto(std::size_t index, const std::uint8_t* bytes, std::size_t length,
                                                   const Taker& taker) {
    if (length == 0) return Result::Decoding;
    Stage& stage = *stages_[index];
    if (stage.ended) return Result::Undecodable;
    z_stream& stream = stage.stream;
    stream.next_in = const_cast<Bytef*>(bytes);
    // Starting at zero makes the loop's first pass load the first part.
    stream.avail_in = 0;
    // zlib counts its input in uInt: a larger piece goes in parts.
    std::size_t unread = length;
    for (;;) {
        if (stream.avail_in == 0 && unread > 0) {
            // Each part is at most 2^30 bytes, so it fits a uInt.
            const std::size_t part = std::min<std::size_t>(unread, 1u << 30);
            stream.avail_in = static_cast<uInt>(part);
            unread -= part;
        }
        stream.next_out = stage.out.get();
        stream.avail_out = static_cast<uInt>(kStep);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = kStep - stream.avail_out;
        // Z_BUF_ERROR is only a lack of progress (no input or no room), not bad data.
        if (status == Z_MEM_ERROR) return Result::OutOfMemory;
        if (status == Z_STREAM_END) stage.ended = true;
        else if (status != Z_OK && status != Z_BUF_ERROR) return Result::Undecodable;  // bad data, a preset dictionary
        // The next coding (or the taker) has this step before another is inflated.
        const Bytef* rest = stream.next_in;
        const uInt restLength = stream.avail_in;
        Result result = feed(index + 1, stage.out.get(), produced, taker);
        if (result != Result::Decoding) return result;
        stream.next_in = const_cast<Bytef*>(rest);
        stream.avail_in = restLength;
        // Leftover input after the end is refused. A gzip body with a second member after the
        // first is therefore Undecodable.
        if (stage.ended) return restLength > 0 || unread > 0 ? Result::Undecodable : Result::Decoding;
        // A full step may leave more output behind; otherwise all of the input is in.
        if (produced == kStep) continue;
        if (stream.avail_in == 0 && unread == 0) return Result::Decoding;
    }
}

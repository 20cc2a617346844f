#pragma once
// An answer's body in its content codings, undone as the coded bytes arrive. Every coding the
// loading names is named here: the codings asked for (kAskedCodings), those read
// ("Content-Encoding": gzip, x-gzip, deflate; identity and none name no coding), the transfer
// codings read ("Transfer-Encoding": chunked, which curl undoes; identity names none) and what a
// resumed download asks for (kResumeCodings). An answer in any other coding, content or
// transfer, is refused with its head.
//
// A body that has bytes is whole only when every one of its codings has ended, the inner ones
// included (an outer coding of nothing leaves the inner one never begun, so never ended): a gzip
// member's trailer read and its CRC-32 and length matching, a zlib or raw deflate stream at its
// end. A body of no bytes at all is whole. Bytes after an end, or bytes that are not what the
// coding says, are refused.
//
// Decoded bytes go out in steps of at most kStep, each before the next is inflated, so a body that
// unpacks without end is stopped by whoever takes them within a step of its bound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class URLBodyDecoder {
public:
    // The decoded bytes of one step.
    static constexpr std::size_t kStep = 16 * 1024;
    // More codings than this on one body are not read (each holds an inflate window).
    static constexpr std::size_t kMaximumCodings = 5;
    // The "Accept-Encoding" of every request that names none of its own.
    static constexpr const char* kAskedCodings = "gzip, deflate";
    // The "Accept-Encoding" of a resumed download: its body as it is, which what the download
    // holds (decoded) continues.
    static constexpr const char* kResumeCodings = "identity";

    enum class Result {
        Decoding,     // all the bytes given were taken; more may follow
        Stopped,      // the taker refused a step
        Undecodable,  // the bytes are not what the codings say, or come after their end
        OutOfMemory,  // an inflate stream could not be set up
    };
    // Takes one step of decoded bytes; false stops the decoding.
    using Taker = std::function<bool(const std::uint8_t* bytes, std::size_t length)>;

    // Whether a "Content-Encoding" value names only codings read here (and no more than
    // kMaximumCodings of them).
    static bool canDecode(const std::string& contentEncoding);
    // Whether the value names any coding to undo ("identity" or "none" alone, or nothing, is none).
    static bool isCoded(const std::string& contentEncoding);
    // Whether a "Transfer-Encoding" value names only codings undone before the body reaches the
    // decoder (chunked). Another (gzip, deflate, compress) would leave its coded bytes for the
    // content.
    static bool canTransferDecode(const std::string& transferEncoding);

    // The decoder of a "Content-Encoding" value. One that names a coding not read here refuses
    // every byte (a body that has none, such as a HEAD's, is whole).
    explicit URLBodyDecoder(const std::string& contentEncoding);
    ~URLBodyDecoder();
    URLBodyDecoder(const URLBodyDecoder&) = delete;
    URLBodyDecoder& operator=(const URLBodyDecoder&) = delete;

    Result decode(const std::uint8_t* bytes, std::size_t length, const Taker& taker);
    // Whether the body is whole: no bytes came, or every coding ended.
    bool whole() const;

private:
    struct Stage;
    Result feed(std::size_t index, const std::uint8_t* bytes, std::size_t length, const Taker& taker);
    Result inflateInto(std::size_t index, const std::uint8_t* bytes, std::size_t length, const Taker& taker);

    // The codings in the order they are undone: the last applied first.
    std::vector<std::unique_ptr<Stage>> stages_;
    bool unreadable_ = false;
    bool gotBytes_ = false;
};

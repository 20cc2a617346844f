#pragma once
// Bodies for the content-coding and body-bound tests: bytes in gzip, zlib-wrapped or raw deflate
// (each a server may send as "Content-Encoding: gzip" or "deflate"), a small coded body that
// unpacks a thousandfold, a loopback answer that counts what it managed to send, and the table of
// coded bodies cut or damaged before their coding ends, in each framing an answer can have.

#include "platform/testsupport/LoopbackHTTPServer.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace coded_bodies {

enum class Format { Gzip, Zlib, RawDeflate };

// The bytes compressed in the format, at zlib's best level.
std::string compressed(std::string_view bytes, Format format);

// `length` zero bytes (rounded down to a multiple of 64 KiB), compressed: about a thousandth of
// the length.
std::string compressedZeros(std::size_t length, Format format);

// A close-delimited answer: the head (with the headers given and no length), then `pieces` copies
// of `piece` until the client goes; *sent counts the body bytes that went out.
LoopbackHTTPServer::Handler counted(LoopbackHTTPServer::Headers headers, std::string piece, std::size_t pieces,
                                    std::shared_ptr<std::atomic<std::size_t>> sent);

// The content the table's bodies code: 24,000 bytes of text that compresses to about a third.
const std::string& tableContent();

// A coded body as a server may send it: whole, or cut or damaged so that its coding does not end
// as it says. Every load of a body that is not whole fails as undecodable, once.
struct CodedBody {
    const char* name;
    std::string coding;  // the "Content-Encoding"
    std::string bytes;
    bool whole;
    std::string content = tableContent();  // what a whole body decodes to
};
// Whole bodies in gzip, zlib-wrapped and raw deflate and in two codings; and the same cut in half,
// without the gzip trailer or the zlib checksum, with a wrong CRC-32 or length in the trailer,
// the gzip header alone, a whole outer coding around a cut inner one or around nothing (the inner
// coding never began), and bytes after the end. Whole codings of nothing decode to nothing.
const std::vector<CodedBody>& truncationTable();

// How an answer says where its body ends.
enum class Framing { ContentLength, Chunked, CloseDelimited };
inline constexpr Framing kFramings[] = {Framing::ContentLength, Framing::Chunked, Framing::CloseDelimited};
const char* framingName(Framing framing);
// A 200 answer carrying the body under its coding in the framing (chunks of a few hundred bytes),
// with the headers given too.
LoopbackHTTPServer::Handler framed(const CodedBody& body, Framing framing, LoopbackHTTPServer::Headers headers = {});

} // namespace coded_bodies

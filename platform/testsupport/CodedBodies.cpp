/*
 * Builds compressed HTTP bodies for client tests with zlib. deflateRepeated runs one deflate
 * stream over repeated input, and compressed and compressedZeros build on it. counted serves a
 * body piece by piece and counts the bytes sent. truncationTable derives intact, cut, damaged and
 * mismatched encodings from one fixed text, built once, and framed serves such a body with its
 * Content-Encoding under the chosen framing.
 */
#include "platform/testsupport/CodedBodies.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace coded_bodies {

namespace {

// These are zlib's windowBits values: 15 gives a 32 KiB window, adding 16 asks for a gzip header
// and trailer, and a negative value gives raw deflate with no wrapper.
int windowBitsOf(Format format) {
    switch (format) {
    case Format::Gzip: return 15 + 16;
    case Format::Zlib: return 15;
    case Format::RawDeflate: return -15;
    }
    // Reached only for a value outside the enum.
    return 15;
}

// Feeds `count` copies of `piece` through one deflate stream.
std::string deflateRepeated(std::string_view piece, std::size_t count, Format format) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBitsOf(format), 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    char buffer[16384];
    // Runs count + 1 rounds, and the last feeds no input with Z_FINISH. With count 1, round 0
    // deflates the piece and round 1 finishes the stream.
    for (std::size_t i = 0; i <= count; ++i) {
        const bool last = i == count;
        // zlib's next_in is not const, but deflate only reads the input.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(piece.size());
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string compressed(std::string_view bytes, Format format) { return deflateRepeated(bytes, 1, format); }

std::string compressedZeros(std::size_t length, Format format) {
    constexpr std::size_t kPiece = 64 * 1024;
    // The length is rounded down to whole 64 KiB pieces: 102400 gives 65536 zeros, and anything
    // under 65536 gives an empty stream.
    return deflateRepeated(std::string(kPiece, '\0'), length / kPiece, format);
}

LoopbackHTTPServer::Handler counted(LoopbackHTTPServer::Headers headers, std::string piece, std::size_t pieces,
                                    std::shared_ptr<std::atomic<std::size_t>> sent) {
    // Connection: close marks the body's end by the connection closing. sent grows only after each
    // successful send, so it shows how far the body got when a send failed.
    return [headers, piece, pieces, sent](LoopbackExchange& exchange) {
        LoopbackHTTPServer::Headers all = headers;
        all.emplace_back("Connection", "close");
        exchange.closeAfterResponse();
        if (!exchange.sendHead(200, all)) return;
        for (std::size_t i = 0; i < pieces; ++i) {
            if (!exchange.send(piece)) return;
            *sent += piece.size();
        }
    };
}

const std::string& tableContent() {
    // Built once from a fixed seed, so every run and every table entry share the same 24000 bytes.
    static const std::string content = [] {
        // Words picked by a fixed generator: text deflate shrinks to about a third, in many blocks.
        const char* const words[] = {"stream", "member", "trailer", "window", "block", "length", "check", "header",
                                     "answer", "client", "server", "framing", "chunk", "close", "bytes", "coded"};
        std::string text;
        std::uint32_t state = 71;
        while (text.size() < 24000) {
            state = state * 1664525u + 1013904223u;
            // The top byte of the state picks one of the 16 words, and about one word in seven
            // ends a line with a period.
            text += words[(state >> 24) % 16];
            text += (state >> 8) % 7 == 0 ? ".\n" : " ";
        }
        text.resize(24000);
        return text;
    }();
    return content;
}

const std::vector<CodedBody>& truncationTable() {
    static const std::vector<CodedBody> table = [] {
        const std::string& content = tableContent();
        const std::string gzip = compressed(content, Format::Gzip);
        const std::string zlib = compressed(content, Format::Zlib);
        const std::string raw = compressed(content, Format::RawDeflate);
        auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
        auto without = [](const std::string& bytes, std::size_t tail) { return bytes.substr(0, bytes.size() - tail); };
        // The trailer of a gzip member: CRC-32, then the length modulo 2^32, little-endian.
        auto damaged = [](std::string bytes, std::size_t fromEnd) {
            bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 0x01);
            return bytes;
        };
        return std::vector<CodedBody>{
            {"gzip", "gzip", gzip, true},
            {"deflate with its zlib wrapper", "deflate", zlib, true},
            {"raw deflate", "deflate", raw, true},
            {"deflate, then gzip", "deflate, gzip", compressed(zlib, Format::Gzip), true},
            {"gzip with no bytes", "gzip", "", true, ""},
            {"gzip of nothing", "gzip", compressed("", Format::Gzip), true, ""},
            {"deflate of nothing, then gzip", "deflate, gzip", compressed(compressed("", Format::Zlib), Format::Gzip), true, ""},
            {"half a gzip stream", "gzip", half(gzip), false},
            {"gzip without its trailer", "gzip", without(gzip, 8), false},
            {"gzip without the trailer's last byte", "gzip", without(gzip, 1), false},
            {"gzip with a wrong CRC-32", "gzip", damaged(gzip, 8), false},
            {"gzip with a wrong length", "gzip", damaged(gzip, 4), false},
            {"the gzip header alone", "gzip", gzip.substr(0, 10), false},
            {"half a zlib stream", "deflate", half(zlib), false},
            {"zlib without its checksum", "deflate", without(zlib, 4), false},
            {"half a raw deflate stream", "deflate", half(raw), false},
            {"one byte of deflate", "deflate", zlib.substr(0, 1), false},
            {"whole gzip around half a zlib stream", "deflate, gzip", compressed(half(zlib), Format::Gzip), false},
            {"gzip of nothing where deflate should be inside", "deflate, gzip", compressed("", Format::Gzip), false},
            {"gzip of nothing where gzip should be inside", "gzip, gzip", compressed("", Format::Gzip), false},
            {"gzip of nothing where two codings should be inside", "gzip, deflate, gzip", compressed("", Format::Gzip), false},
            {"gzip with a second member after it", "gzip", gzip + gzip, false},
        };
    }();
    return table;
}

const char* framingName(Framing framing) {
    switch (framing) {
    case Framing::ContentLength: return "Content-Length";
    case Framing::Chunked: return "chunked";
    case Framing::CloseDelimited: return "close-delimited";
    }
    return "?";
}

// Chunked framing cuts the body into 700-byte chunks: 1500 bytes give 700, 700 and 100, and an
// empty body gives no chunks.
LoopbackHTTPServer::Handler framed(const CodedBody& body, Framing framing, LoopbackHTTPServer::Headers headers) {
    headers.emplace_back("Content-Encoding", body.coding);
    switch (framing) {
    case Framing::ContentLength: return LoopbackHTTPServer::fixed(200, headers, body.bytes);
    case Framing::Chunked: {
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < body.bytes.size(); at += 700) chunks.push_back(body.bytes.substr(at, 700));
        return LoopbackHTTPServer::chunked(200, headers, chunks);
    }
    case Framing::CloseDelimited: return LoopbackHTTPServer::closeDelimited(200, headers, body.bytes);
    }
    return nullptr;
}

} // namespace coded_bodies

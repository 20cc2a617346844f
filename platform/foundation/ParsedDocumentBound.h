#pragma once
// What a reader of JSON or property lists may build from a document, whatever its size: counted
// before the document is handed to the library that parses it, so that nothing past the bound is
// ever built. The library's tree and the Value made from it cost far more than the text that
// declares them (a two-byte "0," becomes about 100 bytes), so a document is refused when what it
// would build passes a small multiple of its own size (above a floor every small document fits
// under) or an absolute cap, or holds more elements than the cap on elements.

#include <cstddef>
#include <string>

class ParsedDocumentBound {
public:
    // Bytes built a byte of input may cost, above the floor.
    static constexpr std::size_t kBytesPerInputByte = 48;
    static constexpr std::size_t kFloorBytes = std::size_t{16} << 20;
    static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
    static constexpr std::size_t kMaxElements = std::size_t{1} << 22;

    explicit ParsedDocumentBound(std::size_t inputBytes);

    // Counts one element (a scalar, a string, a container or a dictionary key) that builds about
    // `bytes`; false once the document is past the bound (and from then on).
    bool addElement(std::size_t bytes);
    bool exceeded() const { return exceeded_; }
    // The bytes the document may build.
    std::size_t limit() const { return limit_; }
    // What was passed, for the reader's error.
    std::string problem() const;

private:
    std::size_t limit_;
    std::size_t bytes_ = 0;
    std::size_t elements_ = 0;
    bool exceeded_ = false;
};

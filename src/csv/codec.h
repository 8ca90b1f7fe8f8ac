// Conversion between a file's bytes and UTF-16 text in one of the four encodings.
// Decoding takes a whole file at once; encoding a whole output at once.
//  - SJIS, JIS, EUC decode leniently: an undefined byte or sequence becomes U+FFFD.
//  - UTF8 decodes strictly: any ill-formed sequence fails the whole decode.
//  - All four encode with substitution and never fail; no byte-order mark is ever written.
//  - A decode of non-empty input that yields no character at all fails (e.g. a JIS file
//    made only of escape sequences).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/huge_buffer.h"
#include "csv/text_encoding.h"

struct UConverter;

namespace kiv {

// Decodes a file handed over in pieces, as if it were one: a character cut between two pieces
// is joined, the UTF-8 byte-order mark is skipped at the start, and the errors are the
// whole-file decode's. SJIS and UTF8 decode piece by piece; JIS and EUC keep the pieces and
// decode them at the end.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    // Appends the text of `bytes` to `out`; `last` ends the input. Throws KivError.
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last);

private:
    void feed(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last);
    TextEncoding encoding_;
    UConverter* converter_ = nullptr;
    HugeVector<std::uint8_t> held_;  // the start (for the mark), or everything (JIS, EUC)
    bool started_ = false;
    std::uint64_t bytesIn_ = 0;
    std::uint64_t unitsOut_ = 0;
};

// Encodes a text handed over in pieces, as if it were one: ISO-2022-JP's shift state carries
// over from one piece to the next. A piece never ends inside a surrogate pair.
class TextEncoder {
public:
    explicit TextEncoder(TextEncoding encoding);
    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;
    // Appends the bytes of `text` to `out`; `last` ends the text (JIS returns to ASCII).
    void encode(std::u16string_view text, HugeVector<char>& out, bool last);

private:
    TextEncoding encoding_;
    UConverter* converter_ = nullptr;
    bool kanji_ = false;  // JIS: inside ESC $ B
};

class TextCodec {
public:
    // Throws KivError("コード ページが無効です") when the converter tables are missing.
    explicit TextCodec(TextEncoding encoding);

    TextEncoding encoding() const { return encoding_; }

    // Appends the text of `bytes` to `out`. Throws KivError with the mapping message.
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out) const;
    std::u16string decode(std::string_view bytes) const;

    // Appends the bytes of `text` to `out`.
    void encodeWithSubstitution(std::u16string_view text, HugeVector<char>& out) const;
    std::string encodeWithSubstitution(std::u16string_view text) const;

private:
    TextEncoding encoding_;
};

// The codec of one encoding, made once per process.
const TextCodec& CodecFor(TextEncoding encoding);

}  // namespace kiv

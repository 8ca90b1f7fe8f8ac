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

namespace kiv {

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

// Conversion between a file's bytes and UTF-16 text in one of the file encodings.
//  - Bytes 00-7F are the same ASCII characters in SJIS, JIS, EUC and UTF8, both ways.
//  - SJIS, JIS, EUC decode leniently: an undefined byte or a cut-off sequence becomes U+FFFD,
//    and the decoder counts them (Substitutions).
//  - UTF8 decodes strictly: any ill-formed sequence fails the whole decode (DecodeError says
//    where). UTF16LE and UTF16BE decode leniently: an unpaired surrogate becomes U+FFFD.
//  - A file that starts with a UTF-16 or UTF-32 byte-order mark is decoded in that encoding
//    whatever encoding was chosen, leniently (an unpaired surrogate, a cut-off unit or a
//    value beyond U+10FFFF becomes U+FFFD): the mark, not the user, chose it.
//  - All encode with substitution and never fail. UTF16LE and UTF16BE are written with their
//    byte-order mark, UTF8 with one only when asked. HowWritten tells what becomes of a
//    character, CountUnencodable and FirstUnencodable what would not survive (a save counts it while it writes).
//  - A decode of non-empty input that yields no character at all fails (e.g. a JIS file
//    made only of escape sequences).
//  - Any size works: the conversion library is only ever given bounded pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error_text.h"
#include "common/error.h"
#include "common/huge_buffer.h"
#include "encoding/cp932_codes.h"
#include "encoding/text_encoding.h"

struct UConverter;

namespace kiv {

namespace detail {
class PieceDecoder;
}

// The U+FFFD a lenient decode wrote in place of undefined bytes or a sequence cut off by the
// end: how many, and where the first one's bytes began. No code page of the three has a code
// for U+FFFD, so each one in their text is one of these.
struct Substitutions {
    std::uint64_t count = 0;
    std::uint64_t firstLine = 0;    // from 1, a line ending at CR LF, CR or LF; 0 when none or unknown
    std::uint64_t firstOffset = 0;  // bytes before it, from the start of the input
};

// The failure of a strict decode: the mapping message, and the first byte that has no
// character, counted from the start of the input (a byte-order mark included).
class DecodeError : public KivError {
public:
    DecodeError(std::uint64_t offset, std::uint8_t byte) : KivError(kMsgNoMapping), offset_(offset), byte_(byte) {}
    std::uint64_t offset() const { return offset_; }
    std::uint8_t byte() const { return byte_; }

private:
    std::uint64_t offset_;
    std::uint8_t byte_;
};

// Decodes a file handed over in pieces, as if it were one: a character cut between two pieces
// is joined, the byte-order marks are dealt with at the start (UTF-8's skipped in UTF8, UTF-16
// and UTF-32 ones switch the encoding), and the errors are the whole-file decode's. It notes
// what a writer needs to give the file back as it came: its marks, and its code page 932 codes.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    // A decoder for the part of an input that starts `offset` bytes in, where a decoder of the
    // whole input was at rest (see atRest): no mark is looked for, the places of errors and
    // substitutes count from the input's start, and an input that yields no text is not an
    // error (its other parts have text).
    TextDecoder(TextEncoding encoding, std::uint64_t offset);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    // Appends the text of `bytes` to `out`; `last` ends the input. Throws KivError.
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last);
    // The UTF-16 or UTF-32 mark the input started with, once its first bytes are in.
    std::optional<UnicodeMark> mark() const { return mark_; }
    // What was read as U+FFFD so far (none in UTF8, which is strict). The line is left 0: only
    // the input tells it (LineCounter).
    Substitutions substitutions() const;
    // Whether a UTF8 input started with the UTF-8 mark (EF BB BF).
    bool utf8Mark() const { return markBytes_ == 3 && !mark_; }
    // The code page 932 codes of an SJIS, EUC or JIS input's characters that have several.
    const Cp932Codes& cp932Codes() const { return codes_; }
    // Every byte so far is decoded and the state is the starting one, so a decoder for a part
    // (above) would go on from here exactly as this one. Never behind a UTF-16 or UTF-32 mark.
    bool atRest() const;

private:
    void start(std::span<const std::uint8_t> first, HugeVector<char16_t>& out, bool last);
    void feed(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last);
    TextEncoding encoding_;
    std::unique_ptr<detail::PieceDecoder> decoder_;
    HugeVector<std::uint8_t> first_;  // the first bytes, until the marks can be told
    bool started_ = false;
    std::optional<UnicodeMark> mark_;
    std::uint64_t markBytes_ = 0;
    std::uint64_t bytesIn_ = 0;
    std::uint64_t unitsOut_ = 0;
    std::uint64_t offset_ = 0;  // of a part: where it starts in the input
    bool part_ = false;
    Cp932Codes codes_;
};

// Counts the line ends in an input handed over in pieces, to tell on which line an offset is.
// UTF-16 and UTF-32 are counted by their units, whose bytes may be those of a CR or an LF.
class LineCounter {
public:
    LineCounter() = default;
    // For an input read with `chosen` that starts with `first` (its first four bytes).
    LineCounter(TextEncoding chosen, std::span<const std::uint8_t> first);
    void add(std::span<const std::uint8_t> bytes);
    // The line that the next byte starts or continues, from 1.
    std::uint64_t line() const { return ends_ + 1; }

private:
    void addUnit(std::uint32_t unit);

    std::uint64_t ends_ = 0;
    bool crLast_ = false;  // a CR ended the last piece: an LF next is part of its line end
    unsigned unitBytes_ = 1;
    bool bigEndian_ = false;
    std::uint32_t unit_ = 0;  // the bytes of a unit so far, and how many
    unsigned have_ = 0;
};

// Encodes a text handed over in pieces, as if it were one: ISO-2022-JP's shift state carries
// over from one piece to the next, and so does a high surrogate that ends a piece. The mark
// (UTF-16's always, UTF-8's when `utf8Mark`) goes before the first bytes. `codes` gives the
// characters code page 932 has several codes for the ones it names.
class TextEncoder {
public:
    explicit TextEncoder(TextEncoding encoding, bool utf8Mark = false, const Cp932Codes* codes = nullptr);
    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;
    // Appends the bytes of `text` to `out`; `last` ends the text (JIS returns to ASCII).
    void encode(std::u16string_view text, HugeVector<char>& out, bool last);
    // For a part of a text whose start another encoder writes: no mark goes first.
    void omitMark() { mark_ = false; }

private:
    TextEncoding encoding_;
    UConverter* converter_ = nullptr;
    bool mark_ = false;   // the mark is still to be written
    bool kanji_ = false;  // JIS: inside ESC $ B
    char16_t high_ = 0;   // UTF8, UTF16: a high surrogate that ended the last piece
    const std::uint16_t* codeTable_ = nullptr;  // SJIS, EUC, JIS: the code of each character
    std::vector<std::uint16_t> ownCodes_;       // that table with the choices of `codes` in it
};

// One encoding's conversion of whole texts. It keeps no state between calls, so one object
// per encoding serves every caller (CodecFor).
class TextCodec {
public:
    // Throws KivError(kMsgCodePageInvalid) when the converter tables are missing.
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

// How an encoding writes a character (a code point; an unpaired surrogate is one too).
enum class Written {
    AsItself,    // reads back as the same character
    // As the code the JIS X 0208 standard gives it, which code page 932 reads as another
    // character (〜 U+301C as row 1 cell 33, read back as ～ U+FF5E): its usual Shift_JIS form,
    // not lost. Never a single byte: 5C reads as a backslash, whatever JIS X 0201 says of ¥.
    UsualForm,
    LookAlike,   // as a similar character, a best fit: ¥ as \, ｱ as full-width ア in JIS
    Substitute,  // as "?" (in UTF8 and UTF16, an unpaired surrogate as U+FFFD)
};
Written HowWritten(char32_t c, TextEncoding encoding);

// How many characters of `text` cannot be written in `encoding`; `lookAlike`, when given,
// gets how many of them are written as a look-alike. Over the written form of some rows this
// equals the count over their cells: separators, quotes and line ends are ASCII, and no
// surrogate pair spans two cells. `codes`, a file's own choices, may write a few more as
// themselves (EUC's JIS X 0212 codes that ICU reads but does not write).
std::uint64_t CountUnencodable(std::u16string_view text, TextEncoding encoding, std::uint64_t* lookAlike = nullptr,
                               const Cp932Codes* codes = nullptr);
// The first character of `text` that `encoding` cannot write as itself or in its usual form.
std::optional<char32_t> FirstUnencodable(std::u16string_view text, TextEncoding encoding,
                                         const Cp932Codes* codes = nullptr);

}  // namespace kiv

// The four codecs on any bytes and any UTF-16 text:
//  - Shift_JIS and EUC read any bytes without failing (JIS may meet nothing but escapes);
//  - bytes read, written and read again give the first text, except for the characters the
//    write had to substitute ("?", a best-fit character, full-width katakana in JIS) or wrote
//    in their usual form (〜 read back as ～), and the first are as many as CountUnencodable
//    counts;
//  - ASCII is itself both ways, in every encoding;
//  - any text, unpaired surrogates included, encodes; in pieces as in one call; what UTF8
//    writes reads back without error;
//  - a text reads back exactly after a write exactly when CountUnencodable finds nothing and
//    no character is written in its usual form, and with as many characters in any case;
//  - Shift_JIS, EUC and JIS count every U+FFFD they write (none of them has a code for it),
//    and the first is where its bytes start: the bytes before it hold none, and it cannot be
//    read past by adding three more.
//
// Input: byte 0 = size of the pieces a text is encoded in, less one; the rest = bytes to
// decode, and the same bytes as UTF-16LE units to encode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <unicode/utf16.h>

#include "common/error.h"
#include "csv/unencodable.h"
#include "encoding/codec.h"
#include "document/document.h"
#include "fuzz_check.h"

namespace {

using namespace kiv;
using fuzz::check;

constexpr TextEncoding kEncodings[] = {TextEncoding::SJIS, TextEncoding::JIS, TextEncoding::EUC, TextEncoding::UTF8};

std::optional<std::u16string> decode(TextEncoding e, std::string_view bytes) {
    try {
        return CodecFor(e).decode(bytes);
    } catch (const KivError&) {
        return std::nullopt;
    }
}

bool startsWithMark(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return MarkOfBytes({p, std::min<std::size_t>(bytes.size(), 4)}).has_value();
}

// ISO-2022-JP spends these on shifts, so as text they cannot come back.
bool holdsJisShifts(std::u16string_view t) {
    return t.find_first_of(u"\x1B\x0E\x0F") != std::u16string_view::npos;
}

// UTF8 writes a text's first U+FEFF as EF BB BF, which reads back as the mark and is skipped;
// CountUnencodable does not count it. Left out here so that other faults still show.
bool utf8LosesLeadingMark(TextEncoding e, std::u16string_view t) {
    return e == TextEncoding::UTF8 && !t.empty() && t[0] == 0xFEFF;
}

// The characters of `t` that `e` writes in their usual form: they read back as others.
std::uint64_t usualForms(TextEncoding e, std::u16string_view t) {
    return std::count_if(t.begin(), t.end(), [e](char16_t c) { return HowWritten(c, e) == Written::UsualForm; });
}

void decodeWriteDecode(TextEncoding e, std::string_view bytes) {
    const std::optional<std::u16string> first = decode(e, bytes);
    const bool marked = startsWithMark(bytes);
    if (!bytes.empty() && !marked && (e == TextEncoding::SJIS || e == TextEncoding::EUC))
        check(first.has_value(), "a lenient decode failed");
    if (!first || marked || utf8LosesLeadingMark(e, *first)) return;

    const std::string written = CodecFor(e).encodeWithSubstitution(*first);
    check(!startsWithMark(written), "a written text starts with a byte-order mark");
    const std::optional<std::u16string> again = decode(e, written);
    check(again.has_value(), "a written text does not read back");
    check(again->size() == first->size(), "read, write, read changes the length");
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < first->size(); ++i) changed += (*first)[i] != (*again)[i];
    Document doc;
    doc.SetCells(1, 1, *first);
    check(CountUnencodable(doc, e).count + usualForms(e, *first) == changed,
          "CountUnencodable disagrees with read, write, read");
    // Once through, a text holds only what the encoding writes as itself.
    check(decode(e, CodecFor(e).encodeWithSubstitution(*again)) == again, "a second round trip changes the text");
}

Substitutions substitutionsOf(TextEncoding e, std::string_view bytes, std::u16string* text = nullptr) {
    TextDecoder decoder(e);
    HugeVector<char16_t> out;
    try {
        decoder.decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out, true);
    } catch (const KivError&) {
        // Only escapes in JIS: nothing was substituted either.
    }
    if (text != nullptr) text->assign(out.data(), out.size());
    return decoder.substitutions();
}

void checkSubstitutes(TextEncoding e, std::string_view bytes) {
    if (e == TextEncoding::UTF8 || startsWithMark(bytes)) return;
    std::u16string text;
    const Substitutions s = substitutionsOf(e, bytes, &text);
    check(s.count == static_cast<std::uint64_t>(std::count(text.begin(), text.end(), u'\uFFFD')),
          "a decode counts other substitutes than it wrote");
    if (s.count == 0) return;
    check(s.firstOffset < bytes.size(), "the first substitute lies past the input");
    check(substitutionsOf(e, bytes.substr(0, s.firstOffset)).count == 0, "bytes before the first substitute hold one");
    check(substitutionsOf(e, bytes.substr(0, s.firstOffset + 3)).count != 0, "the first substitute is read past");
}

void checkAscii(std::string_view bytes) {
    if (std::any_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<std::uint8_t>(b) >= 0x80; })) return;
    const std::u16string text(bytes.begin(), bytes.end());
    for (TextEncoding e : kEncodings) {
        check(CodecFor(e).encodeWithSubstitution(text) == bytes, "ASCII text is written as other bytes");
        if (e == TextEncoding::JIS && holdsJisShifts(text)) continue;
        if (!bytes.empty()) check(decode(e, bytes) == text, "ASCII bytes read as another text");
    }
}

// Code points, an unpaired surrogate counting as one.
std::size_t characters(std::u16string_view t) {
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (U16_IS_LEAD(t[i]) && U16_IS_TRAIL(t[i + 1])) ++pairs, ++i;
    return t.size() - pairs;
}

std::string encodeInPieces(TextEncoding e, std::u16string_view text, std::size_t piece) {
    TextEncoder encoder(e);
    HugeVector<char> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t n = std::min(piece, text.size() - at);
        // A piece never ends inside a pair. Nor after an unpaired high surrogate: the Shift_JIS
        // encoder leaves that one with ICU, which writes it after the next piece's text.
        while (at + n < text.size() && text[at + n - 1] >= 0xD800 && text[at + n - 1] <= 0xDBFF) ++n;
        encoder.encode(text.substr(at, n), out, false);
        at += n;
    }
    encoder.encode({}, out, true);
    return std::string(out.data(), out.size());
}

void encodeAnyText(std::u16string_view text, std::size_t piece) {
    Document doc;
    doc.SetCells(1, 1, text);
    for (TextEncoding e : kEncodings) {
        std::string written;
        try {
            written = CodecFor(e).encodeWithSubstitution(text);
        } catch (const KivError&) {
            check(false, "a text failed to encode");
        }
        check(encodeInPieces(e, text, piece) == written, "a text encoded in pieces gives other bytes");
        const std::optional<std::u16string> back = decode(e, written);
        if (e == TextEncoding::UTF8) check(back.has_value(), "what UTF8 writes does not read back");
        if (text.empty() || startsWithMark(written) || (e == TextEncoding::JIS && holdsJisShifts(text)) ||
            utf8LosesLeadingMark(e, text))
            continue;
        const bool exact = back == std::u16string(text);
        check(exact == (CountUnencodable(doc, e).count == 0 && usualForms(e, text) == 0),
              "CountUnencodable disagrees with a round trip");
        check(back && characters(*back) == characters(text), "a character was written as none or as several");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = 1 + std::size_t{data[0]};
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    for (TextEncoding e : kEncodings) {
        decodeWriteDecode(e, bytes);
        checkSubstitutes(e, bytes);
    }
    checkAscii(bytes);

    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    encodeAnyText(units, piece);
    return 0;
}

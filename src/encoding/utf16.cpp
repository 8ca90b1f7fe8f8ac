// UTF-16LE and UTF-16BE, the form of a spreadsheet's "Unicode text". Reading goes through
// ICU's converters, leniently (an unpaired surrogate or a cut-off unit becomes U+FFFD), as a
// file with a UTF-16 mark always was. Writing is a plain copy of the units in the byte order
// asked for; an unpaired surrogate goes out as U+FFFD, so what is written always reads back.
#include "encoding/codec_detail.h"

namespace kiv::detail {

namespace {
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

void encodeUtf16Piece(std::u16string_view text, HugeVector<char>& out, char16_t& high, bool last, bool bigEndian) {
    out.grow_for(out.size() + 2 * text.size() + 8);
    char* const begin = out.data() + out.size();
    char* w = begin;
    auto put = [&](char16_t u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        *w++ = bigEndian ? hi : lo;
        *w++ = bigEndian ? lo : hi;
    };
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (high != 0 && (n != 0 || last)) {
        if (n != 0 && isLow(text[0])) {
            put(high);
            put(text[0]);
            i = 1;
        } else {
            put(0xFFFD);
        }
        high = 0;
    }
    for (; i < n; ++i) {
        const char16_t u = text[i];
        if (isHigh(u)) {
            if (i + 1 < n && isLow(text[i + 1])) {
                put(u);
                put(text[++i]);
            } else if (i + 1 == n && !last) {
                high = u;  // its partner may start the next piece
            } else {
                put(0xFFFD);
            }
        } else {
            put(isLow(u) ? char16_t{0xFFFD} : u);
        }
    }
    out.resize(out.size() + static_cast<std::size_t>(w - begin));
}

}  // namespace kiv::detail

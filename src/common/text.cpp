/*
 * Converts between UTF-16 and UTF-8 one code point at a time with ICU's macros, writing U+FFFD for
 * each unpaired surrogate or ill-formed UTF-8 sequence, so that neither direction fails.
 */
#include "common/text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace kiv {

std::string toUtf8(std::u16string_view text) {
    std::string out;
    // Three bytes per unit is enough: a surrogate pair is two units that encode to four bytes.
    out.reserve(text.size() * 3);
    const char16_t* s = text.data();
    int32_t n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(s, i, n, c);
        // U16_NEXT hands back an unpaired surrogate as it stands.
        if (U_IS_SURROGATE(c)) c = 0xFFFD;
        char buf[4];
        int32_t len = 0;
        U8_APPEND_UNSAFE(buf, len, c);
        out.append(buf, static_cast<std::size_t>(len));
    }
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) c = 0xFFFD;
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

}  // namespace kiv

// ICU's windows-932 in one call, as this program corrects it: the oracle the fast tables and
// every code page built on them are checked against. The corrections: bytes 1A, 1C and 7F are
// ASCII (ICU's table swaps them), the single bytes 80, A0, FD, FE, FF are U+0080 and U+F8F0 to
// U+F8F3 both ways (Windows' table has them, ICU's not), and whatever else ICU cannot read is
// U+FFFD (ICU writes U+001A for some single bytes).
#pragma once

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <string>

namespace kiv::test {

inline constexpr struct {
    char byte;
    char16_t unit;
} kWindowsSingles[] = {{'\x80', 0x0080}, {'\xA0', 0xF8F0}, {'\xFD', 0xF8F1}, {'\xFE', 0xF8F2}, {'\xFF', 0xF8F3}};

inline void U_CALLCONV WriteReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char* bytes,
                                                 int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    UChar r = 0xFFFD;
    for (const auto& w : kWindowsSingles)
        if (length == 1 && bytes[0] == w.byte) r = w.unit;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &r, 1, 0, err);
}

inline std::u16string IcuCp932Decode(const std::string& bytes) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("windows-932", &err);
    ucnv_setToUCallBack(icu, WriteReplacementCharacter, nullptr, nullptr, nullptr, &err);
    std::u16string out(bytes.size() * 2 + 8, u'\0');
    const int32_t n = ucnv_toUChars(icu, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &err);
    ucnv_close(icu);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    out.resize(static_cast<std::size_t>(n));
    for (char16_t& c : out) c = c == 0x1C ? 0x1A : c == 0x7F ? 0x1C : c == 0x1A ? 0x7F : c;
    return out;
}

inline void U_CALLCONV WriteSubstitute(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                                       UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    *err = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, err);
}

inline std::string IcuCp932Encode(const std::u16string& text);

// With best-fit mappings and "?" for what has no code, as Windows writes code page 932 (ICU's
// own substitution would write nothing for a default-ignorable character such as U+200B).
inline std::string IcuCp932EncodeOnly(const std::u16string& text) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("windows-932", &err);
    ucnv_setFallback(icu, true);
    ucnv_setSubstChars(icu, "?", 1, &err);
    ucnv_setFromUCallBack(icu, WriteSubstitute, nullptr, nullptr, nullptr, &err);
    std::string out(text.size() * 4 + 8, '\0');
    const int32_t n = ucnv_fromUChars(icu, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                      static_cast<int32_t>(text.size()), &err);
    ucnv_close(icu);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    out.resize(static_cast<std::size_t>(n));
    // Neither 1A, 1C nor 7F is ever a trail byte, so each is one of the three characters.
    for (char& b : out) b = b == 0x7F ? 0x1A : b == 0x1A ? 0x1C : b == 0x1C ? 0x7F : b;
    return out;
}

// The five characters ICU's table lacks never sit inside a surrogate pair: the text is cut at them.
inline std::string IcuCp932Encode(const std::u16string& text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char* single = nullptr;
        for (const auto& w : kWindowsSingles)
            if (i < text.size() && text[i] == w.unit) single = &w.byte;
        if (i < text.size() && single == nullptr) continue;
        out += IcuCp932EncodeOnly(text.substr(from, i - from));
        if (single != nullptr) out += *single;
        from = i + 1;
    }
    return out;
}

}  // namespace kiv::test

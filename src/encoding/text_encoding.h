// The file encodings a document is read and written in. The number of each member is also its
// item index in the format dialogs' encoding choice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv {

enum class TextEncoding : int {
    SJIS = 0,  // code page 932: Shift_JIS with the Microsoft extensions
    JIS = 1,   // code page 50220: ISO-2022-JP
    EUC = 2,   // code page 20932: EUC-JP
    UTF8 = 3,  // code page 65001
    // A spreadsheet's "Unicode text". Always written with its byte-order mark, without which
    // no program would know it for what it is.
    UTF16LE = 4,
    UTF16BE = 5,
};

inline constexpr int kTextEncodingCount = 6;

// 1 JIS, 2 EUC, 3 UTF8, 4 UTF16LE, 5 UTF16BE, any other index SJIS.
constexpr TextEncoding TextEncodingFromIndex(int index) {
    switch (index) {
        case 1: return TextEncoding::JIS;
        case 2: return TextEncoding::EUC;
        case 3: return TextEncoding::UTF8;
        case 4: return TextEncoding::UTF16LE;
        case 5: return TextEncoding::UTF16BE;
        default: return TextEncoding::SJIS;
    }
}

constexpr const char* TextEncodingName(TextEncoding e) {
    switch (e) {
        case TextEncoding::JIS: return "JIS";
        case TextEncoding::EUC: return "EUC";
        case TextEncoding::UTF8: return "UTF8";
        case TextEncoding::UTF16LE: return "UTF16LE";
        case TextEncoding::UTF16BE: return "UTF16BE";
        default: return "SJIS";
    }
}

// The encodings that hold every character (they differ only in how).
constexpr bool IsUnicodeEncoding(TextEncoding e) {
    return e == TextEncoding::UTF8 || e == TextEncoding::UTF16LE || e == TextEncoding::UTF16BE;
}

// Accepts the member names "SJIS", "JIS", "EUC", "UTF8", "UTF16LE", "UTF16BE".
inline std::optional<TextEncoding> TextEncodingFromName(std::string_view name) {
    for (int i = 0; i < kTextEncodingCount; ++i)
        if (name == TextEncodingName(static_cast<TextEncoding>(i))) return static_cast<TextEncoding>(i);
    return std::nullopt;
}

// A UTF-16 or UTF-32 byte-order mark at the start of a file. A file that starts with one is
// read in that encoding whatever encoding was chosen: a spreadsheet's "Unicode text" export
// is UTF-16LE and would otherwise read as noise.
enum class UnicodeMark { UTF16LE, UTF16BE, UTF32LE, UTF32BE };

// The mark `first` starts with; `first` is the file's first four bytes, or all of a shorter
// file. FF FE 00 00 is UTF-32LE, not UTF-16LE starting with U+0000.
constexpr std::optional<UnicodeMark> MarkOfBytes(std::span<const std::uint8_t> first) {
    const std::size_t n = first.size();
    if (n >= 4 && first[0] == 0xFF && first[1] == 0xFE && first[2] == 0 && first[3] == 0) return UnicodeMark::UTF32LE;
    if (n >= 4 && first[0] == 0 && first[1] == 0 && first[2] == 0xFE && first[3] == 0xFF) return UnicodeMark::UTF32BE;
    if (n >= 2 && first[0] == 0xFF && first[1] == 0xFE) return UnicodeMark::UTF16LE;
    if (n >= 2 && first[0] == 0xFE && first[1] == 0xFF) return UnicodeMark::UTF16BE;
    return std::nullopt;
}

// Bytes of the mark itself: 2 or 4.
constexpr std::size_t UnicodeMarkSize(UnicodeMark m) {
    return m == UnicodeMark::UTF32LE || m == UnicodeMark::UTF32BE ? 4 : 2;
}

}  // namespace kiv

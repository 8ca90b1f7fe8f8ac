// The four file encodings a document is read and written in. The number of each member is
// also its item index in the format dialogs' encoding choice.
#pragma once

#include <optional>
#include <string_view>

namespace kiv {

enum class TextEncoding : int {
    SJIS = 0,  // code page 932: Shift_JIS with the Microsoft extensions
    JIS = 1,   // code page 50220: ISO-2022-JP
    EUC = 2,   // code page 20932: EUC-JP
    UTF8 = 3,  // code page 65001
};

// 1 JIS, 2 EUC, 3 UTF8, any other index SJIS.
constexpr TextEncoding TextEncodingFromIndex(int index) {
    switch (index) {
        case 1: return TextEncoding::JIS;
        case 2: return TextEncoding::EUC;
        case 3: return TextEncoding::UTF8;
        default: return TextEncoding::SJIS;
    }
}

constexpr const char* TextEncodingName(TextEncoding e) {
    switch (e) {
        case TextEncoding::JIS: return "JIS";
        case TextEncoding::EUC: return "EUC";
        case TextEncoding::UTF8: return "UTF8";
        default: return "SJIS";
    }
}

// Accepts the member names "SJIS", "JIS", "EUC", "UTF8".
inline std::optional<TextEncoding> TextEncodingFromName(std::string_view name) {
    for (int i = 0; i < 4; ++i)
        if (name == TextEncodingName(static_cast<TextEncoding>(i))) return static_cast<TextEncoding>(i);
    return std::nullopt;
}

}  // namespace kiv

// The encodings by one or two letters, keeping tables of cases narrow.
#pragma once

#include "encoding/text_encoding.h"

namespace kiv::test::encodings {

inline constexpr auto S = TextEncoding::SJIS;
inline constexpr auto J = TextEncoding::JIS;
inline constexpr auto E = TextEncoding::EUC;
inline constexpr auto U = TextEncoding::UTF8;
inline constexpr auto LE = TextEncoding::UTF16LE;
inline constexpr auto BE = TextEncoding::UTF16BE;

}  // namespace kiv::test::encodings

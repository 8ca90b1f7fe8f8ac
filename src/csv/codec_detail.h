// Pieces shared by the codec families: ICU converter handles, whole-buffer ICU conversion,
// and the code page 932 tables that the JIS and EUC families are built on.
#pragma once

#include <unicode/ucnv.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/huge_buffer.h"

namespace kiv::detail {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

inline constexpr const char* kCp932 = "windows-932";    // ibm-943_P15A-2003
inline constexpr const char* kEucJp = "euc-jp-2007";  // for JIS X 0212 only

ConverterPtr openConverter(const char* name);

// Decodes all of `bytes` with `cnv`, appending to `out`; `flush` ends the input. A converter
// whose callback stops on errors (strict UTF-8) makes an ill-formed sequence throw the
// mapping error; the default callback makes it U+FFFD.
void icuDecode(UConverter* cnv, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool flush);
void icuEncode(UConverter* cnv, std::u16string_view text, HugeVector<char>& out, bool flush);

// Code page 932 as seen by the JIS-row encodings.
struct Cp932Table {
    // Shift_JIS code of each BMP character, 0 when code page 932 has none (best-fit
    // mappings included). Codes of the IBM extension block (FA40-FC4B) are replaced by
    // their duplicates inside the JIS rows (NEC row 13, NEC-selected rows 89-92, rows 1-84),
    // so every double-byte code here converts to a JIS row and cell.
    std::uint16_t sjisOf[0x10000];
};
const Cp932Table& cp932Table();

// Shift_JIS double-byte code <-> JIS row/cell bytes (each 0x21-0x7E).
inline std::uint16_t sjisToJis(std::uint8_t lead, std::uint8_t trail) {
    unsigned l = lead >= 0xE0 ? lead - 0xC1u : lead - 0x81u;
    unsigned row = l * 2 + (trail >= 0x9F ? 1u : 0u);
    unsigned cell = trail >= 0x9F ? trail - 0x9Fu : trail - 0x40u - (trail >= 0x80 ? 1u : 0u);
    return static_cast<std::uint16_t>(((row + 0x21) << 8) | (cell + 0x21));
}
inline std::uint16_t jisToSjis(std::uint8_t j1, std::uint8_t j2) {
    unsigned row = j1 - 0x21u, cell = j2 - 0x21u;
    unsigned lead = row / 2 + 0x81;
    if (lead > 0x9F) lead += 0x40;
    unsigned trail = (row & 1) ? cell + 0x9F : cell + 0x40 + (cell + 0x40 >= 0x7F ? 1u : 0u);
    return static_cast<std::uint16_t>((lead << 8) | trail);
}

// Collects Shift_JIS bytes and single UTF-16 units in order, decoding the Shift_JIS runs
// through code page 932 in as few ICU calls as possible.
class SjisRunDecoder {
public:
    explicit SjisRunDecoder(HugeVector<char16_t>& out);
    void byte(std::uint8_t b) { pending_.push_back(static_cast<char>(b)); }
    void unit(char16_t u);
    void euc0212(std::uint8_t b1, std::uint8_t b2);  // a JIS X 0212 character, EUC bytes 8F b1 b2
    void finish();

private:
    void flush();
    HugeVector<char16_t>& out_;
    HugeVector<char> pending_;
    ConverterPtr cp932_;
    ConverterPtr euc_;
};

// Code page 932 through fast tables filled from ICU, falling back to `icu` (a windows-932
// converter; for encoding one made by openSjisEncoder) for anything else. Decoding keeps bytes
// it cannot finish yet in `carry` until `last`.
void decodeSjisPiece(UConverter* icu, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last,
                     HugeVector<std::uint8_t>& carry);
void encodeSjisPiece(UConverter* icu, std::u16string_view text, HugeVector<char>& out, bool last);
ConverterPtr openSjisEncoder();

// Full-width form used when encoding half-width katakana U+FF61-U+FF9F in JIS.
char16_t halfwidthKanaToFull(char16_t c);

}  // namespace kiv::detail

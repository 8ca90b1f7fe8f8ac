// Code page 932 (Shift_JIS with the NEC and IBM extensions), straight through ICU's
// windows-932 tables. Decoding: undefined bytes become U+FFFD. Encoding: best-fit mappings
// where the table has them, otherwise "?", as the Windows code page does.
#include "csv/codec_detail.h"

namespace kiv::detail {

void decodeSjis(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out) {
    auto cnv = openConverter(kCp932);
    icuDecode(cnv.get(), bytes, out, false);
}

void encodeSjis(std::u16string_view text, HugeVector<char>& out) {
    auto cnv = openConverter(kCp932);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFallback(cnv.get(), true);
    ucnv_setSubstChars(cnv.get(), "?", 1, &err);
    icuEncode(cnv.get(), text, out);
}

}  // namespace kiv::detail

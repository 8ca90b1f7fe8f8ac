// Code page 932 (Shift_JIS with the NEC and IBM extensions), straight through ICU's
// windows-932 tables. Decoding: undefined bytes become U+FFFD. Encoding: best-fit mappings
// where the table has them, otherwise "?", as the Windows code page does.
#include "csv/codec_detail.h"

namespace kiv::detail {

ConverterPtr openSjisEncoder() {
    auto cnv = openConverter(kCp932);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFallback(cnv.get(), true);
    ucnv_setSubstChars(cnv.get(), "?", 1, &err);
    return cnv;
}

}  // namespace kiv::detail

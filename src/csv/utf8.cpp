// UTF-8 (code page 65001). Decoding is strict: stray continuation bytes, truncated, overlong
// and surrogate sequences and values above U+10FFFF fail the whole decode. Encoding writes an
// unpaired surrogate as U+FFFD. The byte-order mark is handled by the caller.
#include "csv/codec_detail.h"

namespace kiv::detail {

void decodeUtf8(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out) {
    auto cnv = openConverter("UTF-8");
    icuDecode(cnv.get(), bytes, out, true);
}

void encodeUtf8(std::u16string_view text, HugeVector<char>& out) {
    auto cnv = openConverter("UTF-8");
    icuEncode(cnv.get(), text, out);
}

}  // namespace kiv::detail

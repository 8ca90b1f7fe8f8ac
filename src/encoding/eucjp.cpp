// EUC-JP as code page 20932 reads and writes it, built on the code page 932 tables:
// A1-FE pairs are JIS X 0208 rows (NEC row 13 and the NEC-selected IBM rows included),
// 8E xx half-width katakana, 8F xx xx JIS X 0212 through ICU's EUC-JP table.
// Bytes 00-7F are ASCII. Undefined bytes and cut-off sequences decode to U+FFFD, and are
// counted; characters without a code are written as "?". A character with two codes inside the
// JIS rows (≒ in row 2 and in NEC row 13) is written with the one the file used, and so is
// one the file wrote in JIS X 0212 although the JIS rows have it.
#include <unicode/ucnv.h>

#include <vector>

#include "encoding/codec.h"
#include "encoding/codec_detail.h"

namespace kiv::detail {

namespace {

class EucJpDecoder : public JisRowLoop<EucJpDecoder> {
public:
    using JisRowLoop::JisRowLoop;

private:
    friend JisRowLoop;

    // Decodes up to a character cut at the end (unless `last`); returns the bytes used.
    template <bool kPlacePairs>
    std::size_t decodeLoop(PieceBytes in, HugeVector<char16_t>& out, bool last) {
        const std::size_t n = in.size();
        std::size_t i = 0;
        while (i < n) {
            const std::uint8_t b = in[i];
            if (b < 0x80) {
                // A run of ASCII goes to the run in one piece.
                std::size_t j = i + 1;
                while (j < n && in[j] < 0x80) ++j;
                run_.bytes(in.data() + i, j - i);
                i = j;
                continue;
            }
            const std::size_t need = b == 0x8F ? 3 : (b == 0x8E || InRange(b, 0xA1, 0xFE)) ? 2 : 1;
            if (!last && i + need > n) break;
            if (b == 0x8E && InRange(in.ahead(i + 1), 0xA1, 0xDF)) {
                run_.byte(static_cast<std::uint8_t>(in.ahead(i + 1)));
                i += 2;
            } else if (b == 0x8F && InRange(in.ahead(i + 1), 0xA1, 0xFE) && InRange(in.ahead(i + 2), 0xA1, 0xFE)) {
                if (int k = run_.euc0212(static_cast<std::uint8_t>(in.ahead(i + 1)), static_cast<std::uint8_t>(in.ahead(i + 2)), out))
                    tally_.add(inputOffset() + i, static_cast<std::uint64_t>(k));
                i += 3;
            } else if (InRange(b, 0xA1, 0xFC) && InRange(in.ahead(i + 1), 0xA1, 0xFE)) {
                jisPair<kPlacePairs>(static_cast<std::uint8_t>(b - 0x80), static_cast<std::uint8_t>(in[i + 1] - 0x80), i);
                i += 2;
            } else {
                substitute(i, out);
                i += (InRange(b, 0xA1, 0xFE) && InRange(in.ahead(i + 1), 0xA1, 0xFE)) ? 2 : 1;
            }
        }
        run_.flush(out);
        return i;
    }
};
}  // namespace

std::unique_ptr<PieceDecoder> makeEucJpDecoder(Cp932Codes* codes) { return std::make_unique<EucJpDecoder>(codes); }

namespace {
// The characters code page 932 writes as another one (HowWritten), looked up once a character.
const std::vector<bool>& writtenOtherIn932() {
    static const std::vector<bool> table = [] {
        std::vector<bool> other(0x10000);
        for (unsigned c = 0x80; c < 0x10000; ++c) other[c] = HowWritten(c, TextEncoding::SJIS) != Written::AsItself;
        return other;
    }();
    return table;
}

// The JIS X 0212 code of `c` in `out`, when it has one that reads back as `c` (ICU's table
// reads a few codes as characters it writes only as fallbacks); `euc` is opened at first use.
bool putJisX0212(char16_t c, ConverterPtr& euc, HugeVector<char>& out) {
    if (!euc) {
        euc = openConverter(kEucJp);
        UErrorCode err = U_ZERO_ERROR;
        ucnv_setFromUCallBack(euc.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        checkIcu(err);
        ucnv_setFallback(euc.get(), true);
    }
    char buf[8];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(euc.get());
    const int32_t len = ucnv_fromUChars(euc.get(), buf, sizeof buf, &c, 1, &err);
    if (!U_SUCCESS(err) || len != 3 || static_cast<std::uint8_t>(buf[0]) != 0x8F) return false;
    UChar back[4];
    ucnv_reset(euc.get());
    const int32_t n = ucnv_toUChars(euc.get(), back, 4, buf, 3, &err);
    ucnv_reset(euc.get());
    if (!U_SUCCESS(err) || n != 1 || back[0] != c) return false;
    out.append(buf, 3);
    return true;
}
}  // namespace

void encodeEucJp(std::u16string_view text, HugeVector<char>& out, const std::uint16_t* sjisOf) {
    ConverterPtr euc;
    const std::vector<bool>& otherIn932 = writtenOtherIn932();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
            out.push_back('?');
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        std::uint16_t s = sjisOf[c];
        if (IsJisX0212RowCell(s)) {  // the code the file used
            out.push_back('\x8F');
            out.push_back(static_cast<char>((s >> 8) | 0x80));
            out.push_back(static_cast<char>((s & 0xFF) | 0x80));
            continue;
        }
        // Where code page 932 writes another character, JIS X 0212 may have this one itself.
        if (s != 0 && otherIn932[c] && putJisX0212(c, euc, out)) continue;
        if (s >= 0xA1 && s <= 0xDF) {
            out.push_back('\x8E');
            out.push_back(static_cast<char>(s));
            continue;
        }
        if (s >= 0x100) {
            std::uint16_t j = sjisToJis(static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s & 0xFF));
            out.push_back(static_cast<char>((j >> 8) | 0x80));
            out.push_back(static_cast<char>((j & 0xFF) | 0x80));
            continue;
        }
        if (s != 0 && s < 0x80) {
            out.push_back(static_cast<char>(s));
            continue;
        }
        // Not in code page 932: JIS X 0212 may still have it.
        if (!putJisX0212(c, euc, out)) out.push_back('?');
    }
}

}  // namespace kiv::detail

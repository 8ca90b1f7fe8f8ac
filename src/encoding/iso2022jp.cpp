// ISO-2022-JP as code page 50220 reads and writes it, built on the code page 932 tables:
// a JIS X 0208 row/cell pair is the Shift_JIS double-byte code it maps to, so the NEC and
// IBM extension characters (①, ⅰ, ...) travel in their JIS rows as the Windows code page does.
// Decoding accepts ESC ( B, ESC ( J, ESC ( I, ESC $ @, ESC $ B, ESC & @, ESC $ ( D (JIS X 0212),
// SO/SI katakana shifts and 8-bit half-width katakana; bytes 00-7F outside a double-byte
// mode are ASCII, and anything undefined or cut off becomes U+FFFD, and is counted.
// Encoding writes half-width katakana as full-width, and "?" for what code page 932 lacks; a
// character with two codes inside the JIS rows gets the one the file used.
#include "encoding/codec_detail.h"

namespace kiv::detail {

namespace {
enum class Mode { Ascii, Kana, X0208, X0212 };

class Iso2022JpDecoder : public JisRowLoop<Iso2022JpDecoder> {
public:
    using JisRowLoop::JisRowLoop;

private:
    friend JisRowLoop;
    std::uint32_t shiftState() const override { return static_cast<std::uint32_t>(mode_) << 1 | (shiftOut_ ? 1 : 0); }
    void setShiftState(std::uint32_t state) override {
        mode_ = static_cast<Mode>(state >> 1);
        shiftOut_ = (state & 1) != 0;
    }

    // Decodes up to an escape sequence or a double-byte character cut at the end (unless
    // `last`); returns the bytes used. The shift state carries over to the next piece.
    template <bool kPlacePairs>
    std::size_t decodeLoop(PieceBytes in, HugeVector<char16_t>& out, bool last) {
        const std::size_t n = in.size();
        std::size_t i = 0;
        while (i < n) {
            std::uint8_t b = in[i];
            if (b == 0x1B) {
                if (!last && i + 4 > n) break;  // the longest escape sequence has four bytes
                int b1 = in.ahead(i + 1), b2 = in.ahead(i + 2), b3 = in.ahead(i + 3);
                std::size_t len = 0;
                if (b1 == '(' && (b2 == 'B' || b2 == 'J')) { mode_ = Mode::Ascii; len = 3; }
                else if (b1 == '(' && b2 == 'I') { mode_ = Mode::Kana; len = 3; }
                else if (b1 == '$' && (b2 == '@' || b2 == 'B')) { mode_ = Mode::X0208; len = 3; }
                else if (b1 == '$' && b2 == '(' && (b3 == '@' || b3 == 'B')) { mode_ = Mode::X0208; len = 4; }
                else if (b1 == '$' && b2 == '(' && b3 == 'D') { mode_ = Mode::X0212; len = 4; }
                else if (b1 == '&' && b2 == '@') { len = 3; }  // announces the 1990 revision of JIS X 0208
                if (len != 0) {
                    shiftOut_ = false;
                    i += len;
                    continue;
                }
                substitute(i, out);
                ++i;
                continue;
            }
            if (b == 0x0E) { shiftOut_ = true; ++i; continue; }
            if (b == 0x0F) { shiftOut_ = false; ++i; continue; }
            if (InRange(b, 0xA1, 0xDF)) { run_.byte(b); ++i; continue; }  // 8-bit katakana
            if (b >= 0x80) { substitute(i, out); ++i; continue; }
            if (b < 0x21 || b == 0x7F) { run_.byte(b); ++i; continue; }  // controls and space in every mode
            if (shiftOut_ || mode_ == Mode::Kana) {
                if (b <= 0x5F) run_.byte(static_cast<std::uint8_t>(b + 0x80));
                else substitute(i, out);
                ++i;
                continue;
            }
            if (mode_ == Mode::Ascii) { run_.byte(b); ++i; continue; }
            if (!last && i + 2 > n) break;
            int t = in.ahead(i + 1);
            if (t < 0x21 || t > 0x7E) { substitute(i, out); ++i; continue; }
            if (mode_ == Mode::X0212) {
                if (int k = run_.euc0212(static_cast<std::uint8_t>(b | 0x80), static_cast<std::uint8_t>(t | 0x80), out))
                    tally_.add(inputOffset() + i, static_cast<std::uint64_t>(k));
            } else if (b <= 0x7C) {  // rows beyond 92 have no Shift_JIS code
                jisPair<kPlacePairs>(b, static_cast<std::uint8_t>(t), i);
            } else {
                substitute(i, out);
            }
            i += 2;
        }
        run_.flush(out);
        return i;
    }

    Mode mode_ = Mode::Ascii;
    bool shiftOut_ = false;
};
}  // namespace

std::unique_ptr<PieceDecoder> makeIso2022JpDecoder(Cp932Codes* codes) { return std::make_unique<Iso2022JpDecoder>(codes); }

void encodeIso2022Jp(std::u16string_view text, HugeVector<char>& out, bool& kanji, bool last,
                     const std::uint16_t* sjisOf) {
    auto ascii = [&](char c) {
        if (kanji) {
            out.append("\x1B(B", 3);
            kanji = false;
        }
        out.push_back(c);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
            ascii('?');
            continue;
        }
        if (c < 0x80) {
            ascii(static_cast<char>(c));
            continue;
        }
        if (c >= 0xFF61 && c <= 0xFF9F) c = halfwidthKanaToFull(c);
        std::uint16_t s = sjisOf[c];
        if (s < 0x100) {
            // Single-byte codes beyond ASCII (best-fit ASCII included) or no code at all.
            ascii(s != 0 && s < 0x80 ? static_cast<char>(s) : '?');
            continue;
        }
        std::uint16_t j = sjisToJis(static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s & 0xFF));
        if (!kanji) {
            out.append("\x1B$B", 3);
            kanji = true;
        }
        out.push_back(static_cast<char>(j >> 8));
        out.push_back(static_cast<char>(j & 0xFF));
    }
    if (last && kanji) {
        out.append("\x1B(B", 3);
        kanji = false;
    }
}

}  // namespace kiv::detail

// Pieces shared by the codec families: ICU converter handles, bounded ICU conversion, the
// piece-by-piece decoders, and the code page 932 tables that the JIS and EUC families are
// built on.
#pragma once

#include <unicode/ucnv.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/huge_buffer.h"
#include "encoding/cp932_codes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::detail {

#if defined(__SSE2__)
// Whether the sixteen units from p on are all ASCII, which every encoding writes as itself.
inline bool SixteenAscii(const char16_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}
#endif

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

inline constexpr const char* kCp932 = "windows-932";    // ibm-943_P15A-2003
inline constexpr const char* kEucJp = "euc-jp-2007";  // for JIS X 0212 only

// Throws KivError(kMsgCodecFailure) naming the ICU error when `err` is a failure.
void checkIcu(UErrorCode err);

ConverterPtr openConverter(const char* name);
// A converter whose undefined or cut-off input decodes to U+FFFD. ICU's own substitution
// writes U+001A for a single undefined byte of some tables.
ConverterPtr openLenientDecoder(const char* name);

// Decodes all of `bytes` with `cnv`, appending to `out`; `flush` ends the input. A converter
// whose callback stops on errors makes an ill-formed sequence throw the mapping error; a
// lenient one makes it U+FFFD. ICU is called on bounded pieces, so any size works wherever
// `out` already ends; any other ICU failure throws.
void icuDecode(UConverter* cnv, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool flush);
// Encodes with `cnv`'s substitution; pieces and failures as icuDecode.
void icuEncode(UConverter* cnv, std::u16string_view text, HugeVector<char>& out, bool flush);

// The U+FFFD a lenient decoder wrote in place of undefined bytes or a sequence cut off by the
// end, and where in its input the first one's bytes began.
struct SubstituteTally {
    std::uint64_t count = 0;
    std::uint64_t first = 0;
    // Off where the bytes decoded are not the input's own (the Shift_JIS bytes a JIS-row
    // decoder collects): they are only counted.
    bool placeFirst = true;
    void add(std::uint64_t offset, std::uint64_t n = 1) {
        if (count == 0) first = offset;
        count += n;
    }
};

// One encoding's decoder over consecutive pieces of a file: a character cut between two
// pieces is joined, and the text is the one a single call over the whole file gives.
class PieceDecoder {
public:
    virtual ~PieceDecoder() = default;
    // Appends the text of `bytes` to `out`; `last` ends the input.
    virtual void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) = 0;
    // Kept by every decoder but the strict UTF-8 one, which fails instead.
    const SubstituteTally& substitutes() const { return tally_; }
    // Nothing is held back and the state is the starting one: a decoder started afresh on the
    // bytes that follow would go on exactly as this one.
    virtual bool atRest() const { return false; }

protected:
    SubstituteTally tally_;
};
// A decoder that stops before a character or sequence cut at the end of a piece and starts
// the next piece with the bytes it left.
class CarryingDecoder : public PieceDecoder {
public:
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) override {
        if (carry_.empty()) {
            const std::size_t used = decodeWhole(bytes, out, last);
            used_ += used;
            carry_.append(bytes.data() + used, bytes.size() - used);
            return;
        }
        // Only a few bytes wait here: join them to this piece.
        HugeVector<std::uint8_t> joined;
        joined.swap(carry_);
        joined.append(bytes.data(), bytes.size());
        const std::size_t used = decodeWhole({joined.data(), joined.size()}, out, last);
        used_ += used;
        carry_.append(joined.data() + used, joined.size() - used);
    }

protected:
    bool carrying() const { return !carry_.empty(); }
    // Decodes up to what is cut at the end (everything when `last`); returns the bytes used.
    virtual std::size_t decodeWhole(std::span<const std::uint8_t> in, HugeVector<char16_t>& out, bool last) = 0;
    // Where decodeWhole's `in` starts in the whole input.
    std::uint64_t inputOffset() const { return used_; }

private:
    HugeVector<std::uint8_t> carry_;
    std::uint64_t used_ = 0;
};
// Where a decode through code page 932 notes the codes it meets of characters that have
// several (see Cp932Codes); nothing is noted without `codes`.
struct Cp932Recorder {
    Cp932Codes* codes = nullptr;
    // EUC and JIS: only the JIS rows can be written, so only a choice among them is one.
    bool jisRowsOnly = false;
};
struct Cp932CodesAccess {
    static std::vector<std::uint16_t>& codes(Cp932Codes& c) { return c.codes_; }
    static const std::vector<std::uint16_t>& codes(const Cp932Codes& c) { return c.codes_; }
};

std::unique_ptr<PieceDecoder> makeSjisDecoder(Cp932Codes* codes);
std::unique_ptr<PieceDecoder> makeEucJpDecoder(Cp932Codes* codes);
std::unique_ptr<PieceDecoder> makeIso2022JpDecoder(Cp932Codes* codes);
// Strict UTF-8: ill-formed input throws IllFormedAt.
std::unique_ptr<PieceDecoder> makeUtf8Decoder();
// The first byte of a strict decoder's input (counted over all its pieces) that has no
// character; TextDecoder makes it a DecodeError.
struct IllFormedAt {
    std::uint64_t offset;
    std::uint8_t byte;
};
// UTF-16 or UTF-32 ("UTF-16LE" and so on) through ICU, ill-formed input read as U+FFFD.
std::unique_ptr<PieceDecoder> makeIcuDecoder(const char* name);

// Code page 932 as seen by the JIS-row encodings.
struct Cp932Table {
    // Shift_JIS code of each BMP character, 0 when code page 932 has none (best-fit
    // mappings included). Codes of the IBM extension block (FA40-FC4B) are replaced by
    // their duplicates inside the JIS rows (NEC row 13, NEC-selected rows 89-92, rows 1-84),
    // so every double-byte code here converts to a JIS row and cell.
    std::uint16_t sjisOf[0x10000];
};
const Cp932Table& cp932Table();

// Whether a byte, or -1 for one past the end of the input, lies in lo..hi.
inline bool InRange(int b, int lo, int hi) { return b >= lo && b <= hi; }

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

// For each Shift_JIS double-byte code (lead << 8 | trail): how many U+FFFD its decode writes,
// 0 for a defined character. The JIS-row decoders count their undefined cells with it.
const std::uint8_t* cp932PairSubstitutes();

// Collects Shift_JIS bytes and single UTF-16 units in order, decoding the Shift_JIS runs
// through code page 932's fast tables. The bytes collected between two units are always
// whole characters.
class SjisRunDecoder {
public:
    explicit SjisRunDecoder(const Cp932Recorder& recorder);
    void byte(std::uint8_t b) { pending_.push_back(static_cast<char>(b)); }
    void bytes(const std::uint8_t* p, std::size_t n) { pending_.append(reinterpret_cast<const char*>(p), n); }
    void unit(char16_t u, HugeVector<char16_t>& out);
    // A JIS X 0212 character, EUC bytes 8F b1 b2; returns the U+FFFD written for an undefined
    // cell (0 for a defined one).
    int euc0212(std::uint8_t b1, std::uint8_t b2, HugeVector<char16_t>& out);
    // Decodes what is collected; call at the end of every piece.
    void flush(HugeVector<char16_t>& out);
    // The U+FFFD that the collected bytes decoded to since the last call (undefined JIS rows
    // and cells), counted but not placed.
    std::uint64_t takeSubstitutes() { return std::exchange(pairs_.count, 0); }

private:
    HugeVector<char> pending_;
    HugeVector<std::uint8_t> noCarry_;
    ConverterPtr cp932_;
    ConverterPtr euc_;
    SubstituteTally pairs_{0, 0, false};
    Cp932Recorder recorder_;
};

// EUC-JP and ISO-2022-JP: JIS rows collected as Shift_JIS runs. The decoder places the U+FFFD
// it writes itself; those of undefined rows and cells come out of the run, counted only. A
// piece where the first of the whole input may be one of those is decoded a second time from
// the same state, looking up each pair to place it: once per input, so that the loop over
// clean text does no more than it did before it counted.
class JisRowDecoder : public CarryingDecoder {
public:
    bool atRest() const override { return !carrying() && shiftState() == 0; }

protected:
    explicit JisRowDecoder(const Cp932Recorder& recorder) : run_(recorder) {}
    // `placePairs`: look up each pair, counting and placing the undefined ones.
    virtual std::size_t decodePiece(std::span<const std::uint8_t> in, HugeVector<char16_t>& out, bool last,
                                    bool placePairs) = 0;
    // What the decoder carries from one piece to the next besides bytes (a shift state).
    virtual std::uint32_t shiftState() const { return 0; }
    virtual void setShiftState(std::uint32_t) {}

    // A JIS X 0208 row and cell (21-7E each) starting at `at` in the piece, collected as their
    // Shift_JIS code. With kPlacePairs an undefined cell is counted and placed here.
    template <bool kPlacePairs>
    void jisPair(std::uint8_t row, std::uint8_t cell, std::size_t at) {
        const std::uint16_t s = jisToSjis(row, cell);
        if constexpr (kPlacePairs) {
            if (const std::uint8_t k = cp932PairSubstitutes()[s]; k != 0) tally_.add(inputOffset() + at, k);
        }
        run_.byte(static_cast<std::uint8_t>(s >> 8));
        run_.byte(static_cast<std::uint8_t>(s & 0xFF));
    }

    // Writes U+FFFD for the bytes at `at` in the piece and places it. Out of the loops' way:
    // clean text never comes here.
    [[gnu::cold, gnu::noinline]] void substitute(std::size_t at, HugeVector<char16_t>& out) {
        run_.unit(0xFFFD, out);
        tally_.add(inputOffset() + at);
    }

    SjisRunDecoder run_;

private:
    std::size_t decodeWhole(std::span<const std::uint8_t> in, HugeVector<char16_t>& out, bool last) final {
        const bool seekingFirst = tally_.count == 0;
        const std::size_t before = out.size();
        const std::uint32_t state = shiftState();
        const std::size_t used = decodePiece(in, out, last, false);
        const std::uint64_t pairs = run_.takeSubstitutes();
        if (!seekingFirst || pairs == 0) {
            tally_.count += pairs;
            return used;
        }
        // Decoding the piece again notes the same codes again: the first one noted stays.
        out.resize(before);
        setShiftState(state);
        tally_ = {};
        const std::size_t again = decodePiece(in, out, last, true);
        run_.takeSubstitutes();  // counted pair by pair this time
        return again;
    }
};

// A piece's bytes as the JIS-row loops read them: ahead(i) is -1 past the end, so that a look
// at the rest of a cut-off sequence needs no bounds check of its own.
struct PieceBytes : std::span<const std::uint8_t> {
    int ahead(std::size_t i) const { return i < size() ? (*this)[i] : -1; }
};

// The frame of the EUC-JP and ISO-2022-JP decoders: their piece loop,
// `Derived::decodeLoop<kPlacePairs>`, is built once with the look-ups and once without.
template <class Derived>
class JisRowLoop : public JisRowDecoder {
public:
    explicit JisRowLoop(Cp932Codes* codes) : JisRowDecoder(Cp932Recorder{codes, true}) {}

private:
    std::size_t decodePiece(std::span<const std::uint8_t> in, HugeVector<char16_t>& out, bool last,
                            bool placePairs) final {
        Derived& self = static_cast<Derived&>(*this);
        return placePairs ? self.template decodeLoop<true>(PieceBytes{in}, out, last)
                          : self.template decodeLoop<false>(PieceBytes{in}, out, last);
    }
};

// Code page 932 through fast tables filled from ICU, falling back to `icu` (one made by
// openSjisDecoder or openSjisEncoder) for anything else. Decoding keeps bytes it cannot
// finish yet in `carry` until `last`, and notes the codes of characters that have several in
// `recorder`. With `tally`, the U+FFFD written are counted there; `offset` is where `bytes`
// starts in the whole input. Encoding writes each BMP character with the code `codes` holds
// for it (sjisCodes, or a table sjisCodesWith made).
void decodeSjisPiece(UConverter* icu, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last,
                     HugeVector<std::uint8_t>& carry, const Cp932Recorder& recorder = {},
                     SubstituteTally* tally = nullptr, std::uint64_t offset = 0);
// Where in `bytes` the first U+FFFD that `icu` writes for them comes from; `icu` is reset
// before and after. Returns bytes.size() when there is none.
std::size_t icuFirstSubstituteOffset(UConverter* icu, std::span<const std::uint8_t> bytes);
void encodeSjisPiece(UConverter* icu, std::u16string_view text, HugeVector<char>& out, bool last,
                     const std::uint16_t* codes);
// In a table of codes an EUC-JP write is given, JIS X 0212 row and cell (each 21-7E): between
// the single-byte codes and the double-byte ones, which start at 81 40.
inline bool IsJisX0212RowCell(std::uint16_t code) { return code >= 0x2121 && code <= 0x7E7E; }

ConverterPtr openSjisDecoder();
ConverterPtr openSjisEncoder();
// Bytes of each BMP character in Shift_JIS: 0 none (ICU decides); 0x100 | b one byte; a
// double-byte code as it is.
const std::uint16_t* sjisCodes();
// The same with the choices of `codes` in place of Windows' codes.
std::vector<std::uint16_t> sjisCodesWith(const Cp932Codes& codes);
// Cp932Table::sjisOf with those choices of `codes` that lie inside the JIS rows.
std::vector<std::uint16_t> jisRowCodesWith(const Cp932Codes& codes);

// `high` carries a high surrogate that ended one piece over to the next, where a low one may
// complete it; an unpaired surrogate goes out as U+FFFD.
void encodeUtf8Piece(std::u16string_view text, HugeVector<char>& out, char16_t& high, bool last);
void encodeUtf16Piece(std::u16string_view text, HugeVector<char>& out, char16_t& high, bool last, bool bigEndian);
// `sjisOf` is Cp932Table::sjisOf or a table jisRowCodesWith made.
void encodeIso2022Jp(std::u16string_view text, HugeVector<char>& out, bool& kanji, bool last,
                     const std::uint16_t* sjisOf);
void encodeEucJp(std::u16string_view text, HugeVector<char>& out, const std::uint16_t* sjisOf);

// Full-width form used when encoding half-width katakana U+FF61-U+FF9F in JIS.
char16_t halfwidthKanaToFull(char16_t c);

}  // namespace kiv::detail

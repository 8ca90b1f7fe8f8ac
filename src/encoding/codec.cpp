// Dispatch to the codec families, the ICU plumbing they share, and what an encoding can hold.
#include "encoding/codec.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/error.h"
#include "encoding/codec_detail.h"

namespace kiv {

namespace detail {

namespace {

// ICU refuses a call whose source or target exceeds 2^31 - 1 bytes or 2^30 - 1 units, and it
// counts in int32_t: every call gets a piece well below that.
constexpr std::size_t kDecodeSourceBytes = 64u << 20;
constexpr std::size_t kDecodeTargetUnits = 256u << 20;
constexpr std::size_t kEncodeSourceUnits = 32u << 20;
constexpr std::size_t kEncodeTargetBytes = 512u << 20;

void U_CALLCONV toReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                       UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
    static const UChar kReplacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

bool isMappingError(UErrorCode err) {
    return err == U_INVALID_CHAR_FOUND || err == U_ILLEGAL_CHAR_FOUND || err == U_TRUNCATED_CHAR_FOUND;
}

class SjisDecoder : public PieceDecoder {
public:
    explicit SjisDecoder(Cp932Codes* codes) : recorder_{codes, false} {}
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) override {
        decodeSjisPiece(icu_.get(), bytes, out, last, carry_, recorder_, &tally_, fed_);
        fed_ += bytes.size();
    }
    bool atRest() const override { return carry_.empty(); }

private:
    ConverterPtr icu_ = openSjisDecoder();
    HugeVector<std::uint8_t> carry_;
    std::uint64_t fed_ = 0;
    Cp932Recorder recorder_;
};

// Where ICU's UTF-16 or UTF-32 decoder meets ill-formed input (an unpaired surrogate, a unit
// cut off by the end): counted as it is met, since the input may hold U+FFFD itself.
struct IcuSubstitutes {
    SubstituteTally* tally = nullptr;
    const HugeVector<char16_t>* out = nullptr;
    std::size_t firstUnit = SIZE_MAX;  // where the first one's U+FFFD goes in `out`
};

void U_CALLCONV toCountedReplacement(const void* context, UConverterToUnicodeArgs* args, const char* units,
                                     int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    auto* seen = static_cast<IcuSubstitutes*>(const_cast<void*>(context));
    if (seen->tally->count == 0) seen->firstUnit = static_cast<std::size_t>(args->target - seen->out->data());
    seen->tally->add(0);  // placed by the decoder, which knows the bytes of the units before
    toReplacementCharacter(nullptr, args, units, length, reason, err);
}

// UTF-16 and UTF-32 through ICU; the first substitute is placed by the bytes of the text before
// it, which it gives back unit for unit (UTF-16) or character for character (UTF-32).
class IcuDecoder : public PieceDecoder {
public:
    IcuDecoder(const char* name, unsigned unitBytes) : cnv_(openConverter(name)), unitBytes_(unitBytes) {
        seen_.tally = &tally_;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_setToUCallBack(cnv_.get(), toCountedReplacement, &seen_, nullptr, nullptr, &err);
        checkIcu(err);
    }
    IcuDecoder(const IcuDecoder&) = delete;
    IcuDecoder& operator=(const IcuDecoder&) = delete;
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) override {
        const std::size_t from = out.size();
        seen_.out = &out;
        icuDecode(cnv_.get(), bytes, out, last);
        if (placed_) return;
        const std::size_t upTo = std::min(seen_.firstUnit, out.size());
        if (unitBytes_ == 2) {
            bytesBefore_ += 2 * std::uint64_t{upTo - from};
        } else {
            for (std::size_t i = from; i < upTo; ++i) bytesBefore_ += (out[i] & 0xFC00) == 0xDC00 ? 0 : unitBytes_;
        }
        if (seen_.firstUnit != SIZE_MAX) {
            tally_.first = bytesBefore_;
            placed_ = true;
        }
    }

private:
    ConverterPtr cnv_;
    unsigned unitBytes_;
    IcuSubstitutes seen_;
    std::uint64_t bytesBefore_ = 0;  // of the text decoded before the first substitute
    bool placed_ = false;
};

}  // namespace

void checkIcu(UErrorCode err) {
    if (U_FAILURE(err)) throw KivError(std::string(kMsgCodecFailure) + " (" + u_errorName(err) + ")");
}

ConverterPtr openConverter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name, &err));
    if (U_FAILURE(err) || !cnv) throw KivError(kMsgCodePageInvalid);
    return cnv;
}

ConverterPtr openLenientDecoder(const char* name) {
    ConverterPtr cnv = openConverter(name);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), toReplacementCharacter, nullptr, nullptr, nullptr, &err);
    checkIcu(err);
    return cnv;
}

// Feeds `source` to one ICU conversion in pieces of `piece` units. Before each call `out` grows
// by `perUnit` for every unit left of the piece (no conversion yields more, though ICU may hold
// some back and say so), and the call may fill at most `step` of it.
template <typename In, typename Out, typename Convert>
void convertInPieces(std::span<const In> source, HugeVector<Out>& out, bool flush, std::size_t piece,
                     std::size_t perUnit, std::size_t step, Convert convert) {
    std::size_t at = 0;
    do {
        const std::size_t take = std::min(source.size() - at, piece);
        const bool end = flush && at + take == source.size();
        const In* src = source.data() + at;
        const In* const srcLimit = src + take;
        for (;;) {
            out.grow_for(out.size() + perUnit * static_cast<std::size_t>(srcLimit - src) + 16);
            Out* target = out.data() + out.size();
            Out* const begin = target;
            const std::size_t room = std::min(out.capacity() - out.size(), step);
            UErrorCode err = U_ZERO_ERROR;
            convert(&target, begin + room, &src, srcLimit, end, &err);
            out.resize(out.size() + static_cast<std::size_t>(target - begin));
            if (err == U_BUFFER_OVERFLOW_ERROR) continue;
            if (isMappingError(err)) throw KivError(kMsgNoMapping);
            checkIcu(err);  // the substitution callbacks never fail: anything else is ICU's own failure
            break;
        }
        at += take;
    } while (at < source.size());
}

void icuDecode(UConverter* cnv, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool flush) {
    const std::span<const char> source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    convertInPieces(source, out, flush, kDecodeSourceBytes, 1, kDecodeTargetUnits,
                    [cnv](char16_t** target, char16_t* targetLimit, const char** src, const char* srcLimit, bool end,
                          UErrorCode* err) { ucnv_toUnicode(cnv, target, targetLimit, src, srcLimit, nullptr, end, err); });
}

void icuEncode(UConverter* cnv, std::u16string_view text, HugeVector<char>& out, bool flush) {
    convertInPieces(std::span<const char16_t>(text.data(), text.size()), out, flush, kEncodeSourceUnits, 3,
                    kEncodeTargetBytes,
                    [cnv](char** target, char* targetLimit, const char16_t** src, const char16_t* srcLimit, bool end,
                          UErrorCode* err) { ucnv_fromUnicode(cnv, target, targetLimit, src, srcLimit, nullptr, end, err); });
}

std::size_t icuFirstSubstituteOffset(UConverter* icu, std::span<const std::uint8_t> bytes) {
    // A few kilobytes at a time, each unit with the offset of the bytes it came from; a
    // sequence begun in an earlier step is placed at the start of this one.
    constexpr std::size_t kStep = 4096;
    std::vector<UChar> units(kStep + 16);
    std::vector<int32_t> offsets(units.size());
    ucnv_reset(icu);
    std::size_t found = bytes.size();
    for (std::size_t at = 0; at < bytes.size() && found == bytes.size();) {
        const std::size_t take = std::min(kStep, bytes.size() - at);
        const char* src = reinterpret_cast<const char*>(bytes.data() + at);
        const char* const srcLimit = src + take;
        const bool end = at + take == bytes.size();
        while (found == bytes.size()) {
            const char* const srcStart = src;
            UChar* target = units.data();
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(icu, &target, units.data() + units.size(), &src, srcLimit, offsets.data(), end, &err);
            for (UChar* u = units.data(); u < target; ++u) {
                if (*u != 0xFFFD) continue;
                const int32_t o = offsets[static_cast<std::size_t>(u - units.data())];
                found = static_cast<std::size_t>(srcStart - reinterpret_cast<const char*>(bytes.data())) +
                        static_cast<std::size_t>(std::max(o, 0));
                break;
            }
            if (err != U_BUFFER_OVERFLOW_ERROR) break;
        }
        at += take;
    }
    ucnv_reset(icu);
    return std::min(found, bytes.size());
}

std::unique_ptr<PieceDecoder> makeSjisDecoder(Cp932Codes* codes) { return std::make_unique<SjisDecoder>(codes); }

std::unique_ptr<PieceDecoder> makeIcuDecoder(const char* name) {
    return std::make_unique<IcuDecoder>(name, std::string_view(name).starts_with("UTF-32") ? 4 : 2);
}

SjisRunDecoder::SjisRunDecoder(const Cp932Recorder& recorder) : cp932_(openSjisDecoder()), recorder_(recorder) {}

void SjisRunDecoder::flush(HugeVector<char16_t>& out) {
    if (pending_.empty()) return;
    decodeSjisPiece(cp932_.get(), {reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()}, out,
                    true, noCarry_, recorder_, &pairs_);
    pending_.clear();
}

void SjisRunDecoder::unit(char16_t u, HugeVector<char16_t>& out) {
    flush(out);
    out.push_back(u);
}

int SjisRunDecoder::euc0212(std::uint8_t b1, std::uint8_t b2, HugeVector<char16_t>& out) {
    flush(out);
    if (!euc_) euc_ = openLenientDecoder(kEucJp);
    std::uint8_t in[3] = {0x8F, b1, b2};
    const std::size_t from = out.size();
    icuDecode(euc_.get(), in, out, true);
    // The code is noted for the write, which would choose another for some (those the JIS
    // rows have too) or none at all (a few ICU reads but does not write).
    if (recorder_.codes != nullptr && out.size() == from + 1 && out[from] != u'\uFFFD')
        recorder_.codes->chooseJisX0212(out[from], static_cast<std::uint16_t>(((b1 & 0x7F) << 8) | (b2 & 0x7F)));
    // The table has no code for U+FFFD: one here stands for an undefined cell.
    return static_cast<int>(std::count(out.data() + from, out.data() + out.size(), u'\uFFFD'));
}

char16_t halfwidthKanaToFull(char16_t c) {
    // The voiced and semi-voiced marks decompose to combining marks, which code page 932
    // lacks; their spacing forms are the ones a Japanese text carries.
    if (c == 0xFF9E) return 0x309B;
    if (c == 0xFF9F) return 0x309C;
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(err);
    icu::UnicodeString d;
    if (U_SUCCESS(err) && nfkc->getRawDecomposition(c, d) && d.length() == 1) return d.charAt(0);
    return c;
}

}  // namespace detail

namespace {

const char* icuNameOf(UnicodeMark m) {
    switch (m) {
        case UnicodeMark::UTF16LE: return "UTF-16LE";
        case UnicodeMark::UTF16BE: return "UTF-16BE";
        case UnicodeMark::UTF32LE: return "UTF-32LE";
        default: return "UTF-32BE";
    }
}

std::unique_ptr<detail::PieceDecoder> decoderFor(TextEncoding encoding, Cp932Codes* codes) {
    switch (encoding) {
        case TextEncoding::JIS: return detail::makeIso2022JpDecoder(codes);
        case TextEncoding::EUC: return detail::makeEucJpDecoder(codes);
        case TextEncoding::UTF8: return detail::makeUtf8Decoder();
        case TextEncoding::UTF16LE: return detail::makeIcuDecoder("UTF-16LE");
        case TextEncoding::UTF16BE: return detail::makeIcuDecoder("UTF-16BE");
        default: return detail::makeSjisDecoder(codes);
    }
}

}  // namespace

TextCodec::TextCodec(TextEncoding encoding) : encoding_(encoding) {
    if (!IsUnicodeEncoding(encoding)) detail::openConverter(detail::kCp932);
}

void TextCodec::decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out) const {
    TextDecoder(encoding_).decode(bytes, out, true);
}

TextDecoder::TextDecoder(TextEncoding encoding) : encoding_(encoding), decoder_(decoderFor(encoding, &codes_)) {}

TextDecoder::TextDecoder(TextEncoding encoding, std::uint64_t offset)
    : encoding_(encoding), decoder_(decoderFor(encoding, &codes_)), started_(true), offset_(offset), part_(true) {}

bool TextDecoder::atRest() const { return started_ && !mark_ && decoder_->atRest(); }

TextDecoder::~TextDecoder() = default;

void TextDecoder::decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) {
    if (started_) {
        feed(bytes, out, last);
        return;
    }
    // The first four bytes tell the marks apart (UTF-32LE's FF FE 00 00 begins like UTF-16LE's).
    if (first_.empty() && (bytes.size() >= 4 || last)) {
        start(bytes, out, last);
        return;
    }
    first_.append(bytes.data(), bytes.size());
    if (first_.size() < 4 && !last) return;
    HugeVector<std::uint8_t> first;
    first.swap(first_);
    start({first.data(), first.size()}, out, last);
}

void TextDecoder::start(std::span<const std::uint8_t> first, HugeVector<char16_t>& out, bool last) {
    started_ = true;
    if (auto mark = MarkOfBytes(first.first(std::min<std::size_t>(first.size(), 4)))) {
        mark_ = mark;
        decoder_ = detail::makeIcuDecoder(icuNameOf(*mark));
        markBytes_ = UnicodeMarkSize(*mark);
    } else if (encoding_ == TextEncoding::UTF8 && first.size() >= 3 && first[0] == 0xEF && first[1] == 0xBB &&
               first[2] == 0xBF) {
        markBytes_ = 3;
    }
    feed(first.subspan(markBytes_), out, last);
}

void TextDecoder::feed(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) {
    const std::size_t before = out.size();
    bytesIn_ += bytes.size();
    try {
        decoder_->decode(bytes, out, last);
    } catch (const detail::IllFormedAt& at) {
        throw DecodeError(offset_ + markBytes_ + at.offset, at.byte);
    }
    unitsOut_ += out.size() - before;
    if (last && !part_ && bytesIn_ != 0 && unitsOut_ == 0) throw KivError(kMsgNoMapping);
}

Substitutions TextDecoder::substitutions() const {
    const detail::SubstituteTally& t = decoder_->substitutes();
    return {t.count, 0, t.count == 0 ? 0 : offset_ + markBytes_ + t.first};
}

LineCounter::LineCounter(TextEncoding chosen, std::span<const std::uint8_t> first) {
    const std::optional<UnicodeMark> mark = MarkOfBytes(first);
    if (mark) {
        unitBytes_ = *mark == UnicodeMark::UTF32LE || *mark == UnicodeMark::UTF32BE ? 4 : 2;
        bigEndian_ = *mark == UnicodeMark::UTF16BE || *mark == UnicodeMark::UTF32BE;
    } else if (chosen == TextEncoding::UTF16LE || chosen == TextEncoding::UTF16BE) {
        unitBytes_ = 2;
        bigEndian_ = chosen == TextEncoding::UTF16BE;
    }
}

void LineCounter::addUnit(std::uint32_t unit) {
    ends_ += unit == '\r' || (unit == '\n' && !crLast_);
    crLast_ = unit == '\r';
}

void LineCounter::add(std::span<const std::uint8_t> bytes) {
    if (unitBytes_ != 1) {
        // Only ever up to a substitute: a byte at a time will do.
        for (std::uint8_t b : bytes) {
            unit_ = bigEndian_ ? unit_ << 8 | b : unit_ | std::uint32_t{b} << (8 * have_);
            if (++have_ < unitBytes_) continue;
            addUnit(unit_);
            unit_ = 0;
            have_ = 0;
        }
        return;
    }
    // Every CR ends a line, and every LF that does not follow a CR. A file with an undefined
    // byte near the end of a gigabyte counts all of them, so sixteen bytes go at a time.
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    __m128i lastCr = crLast_ ? _mm_set1_epi8(-1) : zero;  // only its top lane counts
    while (i + 16 <= bytes.size()) {
        // Each lane counts down by one per line end; 255 steps at most before it is summed.
        __m128i lanes = zero;
        for (int step = 0; step < 255 && i + 16 <= bytes.size(); ++step, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            const __m128i isCr = _mm_cmpeq_epi8(v, cr), isLf = _mm_cmpeq_epi8(v, lf);
            const __m128i afterCr = _mm_or_si128(_mm_slli_si128(isCr, 1), _mm_srli_si128(lastCr, 15));
            lanes = _mm_add_epi8(lanes, _mm_or_si128(isCr, _mm_andnot_si128(afterCr, isLf)));
            lastCr = isCr;
        }
        const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, lanes), zero);
        ends_ += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    if (i > 0) crLast_ = bytes[i - 1] == '\r';
#endif
    for (; i < bytes.size(); ++i) {
        ends_ += bytes[i] == '\r' || (bytes[i] == '\n' && !crLast_);
        crLast_ = bytes[i] == '\r';
    }
}

std::u16string TextCodec::decode(std::string_view bytes) const {
    HugeVector<char16_t> out;
    decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out);
    return std::u16string(out.data(), out.size());
}

void TextCodec::encodeWithSubstitution(std::u16string_view text, HugeVector<char>& out) const {
    TextEncoder(encoding_).encode(text, out, true);
}

TextEncoder::TextEncoder(TextEncoding encoding, bool utf8Mark, const Cp932Codes* codes)
    : encoding_(TextEncodingFromIndex(static_cast<int>(encoding))),
      mark_(encoding_ == TextEncoding::UTF16LE || encoding_ == TextEncoding::UTF16BE ||
            (utf8Mark && encoding_ == TextEncoding::UTF8)) {
    const bool chosen = codes != nullptr && !codes->empty();
    if (encoding_ == TextEncoding::SJIS) {
        converter_ = detail::openSjisEncoder().release();
        if (chosen) ownCodes_ = detail::sjisCodesWith(*codes);
        codeTable_ = chosen ? ownCodes_.data() : detail::sjisCodes();
    } else if (encoding_ == TextEncoding::JIS || encoding_ == TextEncoding::EUC) {
        if (chosen) ownCodes_ = detail::jisRowCodesWith(*codes);
        if (chosen && encoding_ == TextEncoding::EUC)
            for (const auto& [c, rowCell] : codes->jisX0212Choices()) ownCodes_[c] = rowCell;
        codeTable_ = chosen ? ownCodes_.data() : detail::cp932Table().sjisOf;
    }
}

TextEncoder::~TextEncoder() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

void TextEncoder::encode(std::u16string_view text, HugeVector<char>& out, bool last) {
    if (mark_) {
        mark_ = false;
        switch (encoding_) {
            case TextEncoding::UTF16LE: out.append("\xFF\xFE", 2); break;
            case TextEncoding::UTF16BE: out.append("\xFE\xFF", 2); break;
            default: out.append("\xEF\xBB\xBF", 3); break;
        }
    }
    switch (encoding_) {
        case TextEncoding::SJIS: detail::encodeSjisPiece(converter_, text, out, last, codeTable_); break;
        case TextEncoding::UTF8: detail::encodeUtf8Piece(text, out, high_, last); break;
        case TextEncoding::JIS: detail::encodeIso2022Jp(text, out, kanji_, last, codeTable_); break;
        case TextEncoding::EUC: detail::encodeEucJp(text, out, codeTable_); break;
        case TextEncoding::UTF16LE: detail::encodeUtf16Piece(text, out, high_, last, false); break;
        case TextEncoding::UTF16BE: detail::encodeUtf16Piece(text, out, high_, last, true); break;
    }
}

std::string TextCodec::encodeWithSubstitution(std::u16string_view text) const {
    HugeVector<char> out;
    encodeWithSubstitution(text, out);
    return std::string(out.data(), out.size());
}

const TextCodec& CodecFor(TextEncoding encoding) {
    static const TextCodec codecs[kTextEncodingCount] = {
        TextCodec(TextEncoding::SJIS), TextCodec(TextEncoding::JIS),     TextCodec(TextEncoding::EUC),
        TextCodec(TextEncoding::UTF8), TextCodec(TextEncoding::UTF16LE), TextCodec(TextEncoding::UTF16BE)};
    return codecs[static_cast<int>(TextEncodingFromIndex(static_cast<int>(encoding)))];
}

namespace {

// For each UTF-16 unit: how an encoding writes it (a Written, or kSurrogate: the half of a pair
// or an unpaired one, decided with its neighbour).
constexpr std::uint8_t kSurrogate = 0xFF;
using UnitTable = std::array<std::uint8_t, 0x10000>;

constexpr std::uint8_t unitOf(Written w) { return static_cast<std::uint8_t>(w); }

// Whether `bytes`, the code an encoding writes for `c`, is a JIS X 0208 code that the
// standard table (EUC-JP as IBM maps it, without Microsoft's mappings) reads as `c` itself:
// its usual form. Each encoding's double-byte codes are JIS X 0208 row/cell pairs in its own
// dress; IBM's extensions (lead bytes FA-FC) and single bytes are not.
bool writtenInUsualForm(TextEncoding encoding, char16_t c, std::string_view bytes) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint16_t jis = 0;
    if (encoding == TextEncoding::SJIS && bytes.size() == 2) {
        jis = detail::sjisToJis(byte(0), byte(1));
    } else if (encoding == TextEncoding::EUC && bytes.size() == 2 && byte(0) >= 0xA1 && byte(1) >= 0xA1) {
        jis = static_cast<std::uint16_t>((byte(0) << 8 | byte(1)) & 0x7F7F);
    } else if (encoding == TextEncoding::JIS && bytes.size() == 8 && bytes.substr(0, 3) == "\x1B$B") {
        jis = static_cast<std::uint16_t>(byte(3) << 8 | byte(4));
    }
    constexpr std::uint8_t kLastRow = 0x20 + 84;
    if ((jis >> 8) < 0x21 || (jis >> 8) > kLastRow) return false;
    const char euc[2] = {static_cast<char>((jis >> 8) | 0x80), static_cast<char>((jis & 0xFF) | 0x80)};
    UErrorCode err = U_ZERO_ERROR;
    detail::ConverterPtr standard(ucnv_open("ibm-954_P101-2007", &err));
    if (U_FAILURE(err)) return false;  // without the table, nothing is taken for its usual form
    UChar back[4];
    const int32_t n = ucnv_toUChars(standard.get(), back, 4, euc, 2, &err);
    return U_SUCCESS(err) && n == 1 && back[0] == c;
}

// Found by writing each BMP character on a line of its own and reading the lines back: the
// codecs' own answer, best-fit mappings and JIS's full-width katakana included. The few that
// come back as another character are written once more, alone, to tell a look-alike from the
// usual form.
UnitTable buildUnitTable(TextEncoding encoding) {
    UnitTable table;
    table.fill(unitOf(Written::AsItself));
    for (unsigned c = 0xD800; c <= 0xDFFF; ++c) table[c] = kSurrogate;
    if (IsUnicodeEncoding(encoding)) return table;
    std::u16string lines;
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (table[c] == kSurrogate) continue;
        lines += static_cast<char16_t>(c);
        lines += u'\n';
    }
    const TextCodec& codec = CodecFor(encoding);
    const std::u16string back = codec.decode(codec.encodeWithSubstitution(lines));
    std::size_t at = 0;
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (table[c] == kSurrogate) continue;
        const std::size_t end = back.find(u'\n', at);
        if (end == std::u16string::npos) throw KivError(std::string(kMsgCodecFailure) + " (round trip)");
        const std::u16string_view line(back.data() + at, end - at);
        at = end + 1;
        if (line.size() == 1 && line[0] == c) continue;
        if (line == u"?") {
            table[c] = unitOf(Written::Substitute);
            continue;
        }
        const char16_t one = static_cast<char16_t>(c);
        const std::string bytes = codec.encodeWithSubstitution({&one, 1});
        const bool usual = writtenInUsualForm(encoding, one, bytes);
        table[c] = unitOf(usual ? Written::UsualForm : Written::LookAlike);
    }
    return table;
}

const UnitTable& unitTable(TextEncoding encoding) {
    static std::once_flag once[kTextEncodingCount];
    static UnitTable tables[kTextEncodingCount];
    const int i = static_cast<int>(TextEncodingFromIndex(static_cast<int>(encoding)));
    std::call_once(once[i], [&] { tables[i] = buildUnitTable(encoding); });
    return tables[i];
}

// Calls `found(c, written)` for each character of text[0, n) that `encoding` cannot write as
// itself or in its usual form, the file's `codes` (when given) counted; `found` returns false
// to stop.
template <class Found>
void forEachUnencodable(const char16_t* p, std::size_t n, TextEncoding encoding, const Cp932Codes* codes,
                        Found&& found) {
    const bool chosen = codes != nullptr && encoding == TextEncoding::EUC && !codes->jisX0212Choices().empty();
    // One table look-up per unit: this runs over every save of what may be 100 MB of text.
    const UnitTable& table = unitTable(encoding);
    const bool unicode = IsUnicodeEncoding(encoding);
    for (std::size_t i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // ASCII is itself in every encoding: a run of it is passed sixteen units at a time.
        while (i + 16 <= n && p[i] < 0x80 && detail::SixteenAscii(p + i)) i += 16;
        if (i >= n) break;
#endif
        const std::uint8_t kind = table[p[i]];
        if (kind == unitOf(Written::AsItself) || kind == unitOf(Written::UsualForm)) continue;
        char32_t c = p[i];
        if (kind == kSurrogate) {
            const bool pair = c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF;
            if (pair) {
                c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00u);
                ++i;
            }
            // Outside the BMP only the Unicode encodings have codes; an unpaired surrogate has
            // none anywhere.
            if (pair && unicode) continue;
            if (!found(c, Written::Substitute)) return;
            continue;
        }
        if (chosen && codes->jisX0212Of(static_cast<char16_t>(c)) != 0) continue;  // as the file had it
        if (!found(c, static_cast<Written>(kind))) return;
    }
}
}  // namespace

Written HowWritten(char32_t c, TextEncoding encoding) {
    if (c >= 0x10000) return IsUnicodeEncoding(encoding) && c <= 0x10FFFF ? Written::AsItself : Written::Substitute;
    const char16_t unit = static_cast<char16_t>(c);
    const std::uint8_t kind = unitTable(encoding)[unit];
    return kind == kSurrogate ? Written::Substitute : static_cast<Written>(kind);
}

std::uint64_t CountUnencodable(std::u16string_view text, TextEncoding encoding, std::uint64_t* lookAlike,
                               const Cp932Codes* codes) {
    std::uint64_t count = 0, alike = 0;
    forEachUnencodable(text.data(), text.size(), encoding, codes, [&](char32_t, Written w) {
        alike += w == Written::LookAlike;
        return ++count, true;
    });
    if (lookAlike != nullptr) *lookAlike = alike;
    return count;
}

std::optional<char32_t> FirstUnencodable(std::u16string_view text, TextEncoding encoding, const Cp932Codes* codes) {
    std::optional<char32_t> first;
    forEachUnencodable(text.data(), text.size(), encoding, codes, [&](char32_t c, Written) {
        first = c;
        return false;
    });
    return first;
}

}  // namespace kiv

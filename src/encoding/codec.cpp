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

#include "common/error.h"
#include "encoding/codec_detail.h"
#include "document/document.h"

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
        decodeSjisPiece(icu_.get(), bytes, out, last, carry_, recorder_);
    }

private:
    ConverterPtr icu_ = openSjisDecoder();
    HugeVector<std::uint8_t> carry_;
    Cp932Recorder recorder_;
};

class IcuDecoder : public PieceDecoder {
public:
    explicit IcuDecoder(const char* name) : cnv_(openLenientDecoder(name)) {}
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) override {
        icuDecode(cnv_.get(), bytes, out, last);
    }

private:
    ConverterPtr cnv_;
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

void icuDecode(UConverter* cnv, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool flush) {
    std::size_t at = 0;
    do {
        const std::size_t take = std::min(bytes.size() - at, kDecodeSourceBytes);
        const bool end = flush && at + take == bytes.size();
        const char* src = reinterpret_cast<const char*>(bytes.data() + at);
        const char* const srcLimit = src + take;
        for (;;) {
            // No encoding yields more units than bytes, but ICU may hold some back: it says so.
            out.grow_for(out.size() + static_cast<std::size_t>(srcLimit - src) + 16);
            char16_t* target = out.data() + out.size();
            char16_t* const begin = target;
            const std::size_t room = std::min(out.capacity() - out.size(), kDecodeTargetUnits);
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(cnv, &target, begin + room, &src, srcLimit, nullptr, end, &err);
            out.resize(out.size() + static_cast<std::size_t>(target - begin));
            if (err == U_BUFFER_OVERFLOW_ERROR) continue;
            if (isMappingError(err)) throw KivError(kMsgNoMapping);
            checkIcu(err);
            break;
        }
        at += take;
    } while (at < bytes.size());
}

void icuEncode(UConverter* cnv, std::u16string_view text, HugeVector<char>& out, bool flush) {
    std::size_t at = 0;
    do {
        const std::size_t take = std::min(text.size() - at, kEncodeSourceUnits);
        const bool end = flush && at + take == text.size();
        const char16_t* src = text.data() + at;
        const char16_t* const srcLimit = src + take;
        for (;;) {
            out.grow_for(out.size() + 3 * static_cast<std::size_t>(srcLimit - src) + 16);
            char* target = out.data() + out.size();
            char* const begin = target;
            const std::size_t room = std::min(out.capacity() - out.size(), kEncodeTargetBytes);
            UErrorCode err = U_ZERO_ERROR;
            ucnv_fromUnicode(cnv, &target, begin + room, &src, srcLimit, nullptr, end, &err);
            out.resize(out.size() + static_cast<std::size_t>(target - begin));
            if (err == U_BUFFER_OVERFLOW_ERROR) continue;
            checkIcu(err);  // the substitution callbacks never fail: anything else is ICU's own failure
            break;
        }
        at += take;
    } while (at < text.size());
}

std::unique_ptr<PieceDecoder> makeSjisDecoder(Cp932Codes* codes) { return std::make_unique<SjisDecoder>(codes); }

std::unique_ptr<PieceDecoder> makeIcuDecoder(const char* name) {
    return std::make_unique<IcuDecoder>(name);
}

SjisRunDecoder::SjisRunDecoder(const Cp932Recorder& recorder) : cp932_(openSjisDecoder()), recorder_(recorder) {}

void SjisRunDecoder::flush(HugeVector<char16_t>& out) {
    if (pending_.empty()) return;
    decodeSjisPiece(cp932_.get(), {reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()}, out,
                    true, noCarry_, recorder_);
    pending_.clear();
}

void SjisRunDecoder::unit(char16_t u, HugeVector<char16_t>& out) {
    flush(out);
    out.push_back(u);
}

void SjisRunDecoder::euc0212(std::uint8_t b1, std::uint8_t b2, HugeVector<char16_t>& out) {
    flush(out);
    if (!euc_) euc_ = openLenientDecoder(kEucJp);
    std::uint8_t in[3] = {0x8F, b1, b2};
    icuDecode(euc_.get(), in, out, true);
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
        throw DecodeError(markBytes_ + at.offset, at.byte);
    }
    unitsOut_ += out.size() - before;
    if (last && bytesIn_ != 0 && unitsOut_ == 0) throw KivError(kMsgNoMapping);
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

// For each UTF-16 unit: whether an encoding writes it so that it reads back as itself.
enum Unit : std::uint8_t { kHeld, kNotHeld, kSurrogate };
using UnitTable = std::array<std::uint8_t, 0x10000>;

// Found by writing each BMP character on a line of its own and reading the lines back: the
// codecs' own answer, best-fit mappings and JIS's full-width katakana included.
UnitTable buildUnitTable(TextEncoding encoding) {
    UnitTable table;
    table.fill(kHeld);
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
        if (!(end == at + 1 && back[at] == c)) table[c] = kNotHeld;
        at = end + 1;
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

void appendUtf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

namespace {
// Calls `found(c, i)` for each character of text[0, n) that `encoding` cannot hold, with its
// code point; `found` returns false to stop.
template <class Found>
void forEachUnencodable(const char16_t* p, std::size_t n, TextEncoding encoding, Found&& found) {
    // One table look-up per unit: this runs over every save of what may be 100 MB of text.
    const UnitTable& table = unitTable(encoding);
    const bool unicode = IsUnicodeEncoding(encoding);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t kind = table[p[i]];
        if (kind == kHeld) continue;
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
        }
        if (!found(c)) return;
    }
}
}  // namespace

std::uint64_t CountUnencodable(std::u16string_view text, TextEncoding encoding) {
    std::uint64_t count = 0;
    forEachUnencodable(text.data(), text.size(), encoding, [&](char32_t) { return ++count, true; });
    return count;
}

UnencodableCount CountUnencodable(const Document& doc, TextEncoding encoding) {
    return CountUnencodable(doc, encoding, 1, doc.RowCount());
}

UnencodableCount CountUnencodable(const Document& doc, TextEncoding encoding, int firstRow, int lastRow) {
    UnencodableCount result;
    const int cols = doc.ColCount(), rows = std::min(lastRow, doc.RowCount());
    for (int row = std::max(1, firstRow); row < rows; ++row) {
        for (int col = 1; col < cols; ++col) {
            const std::u16string_view cell = doc.DataCell(col, row);
            forEachUnencodable(cell.data(), cell.size(), encoding, [&](char32_t c) {
                if (result.count++ == 0) {
                    result.col = col;
                    result.row = row;
                    result.character = c;
                }
                return true;
            });
        }
    }
    return result;
}

std::string DescribeUnencodable(const UnencodableCount& u, TextEncoding encoding) {
    // "SJIS で書けない文字が 3 文字あります。最初は 列 2, 行 5 の「𠮷」(U+20BB7) です。"
    std::string s = TextEncodingName(encoding);
    s += " で書けない文字が " + std::to_string(u.count) + " 文字あります。最初は 列 " + std::to_string(u.col) +
         ", 行 " + std::to_string(u.row) + " の";
    // Only a visible character is shown as itself; every one is named by its code.
    const bool surrogate = u.character >= 0xD800 && u.character <= 0xDFFF;
    if (!surrogate && u_isgraph(static_cast<UChar32>(u.character))) {
        s += "「";
        appendUtf8(s, u.character);
        s += "」";
    }
    char code[16];
    std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(u.character));
    s += code;
    s += " です。";
    return s;
}

}  // namespace kiv

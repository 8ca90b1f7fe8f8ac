// Dispatch to the codec families, and the ICU plumbing they share.
#include "csv/codec.h"

#include <unicode/normalizer2.h>
#include <unicode/ustring.h>


#include "common/error.h"
#include "csv/codec_detail.h"

namespace kiv {

namespace detail {
void decodeIso2022Jp(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out);
void encodeIso2022Jp(std::u16string_view text, HugeVector<char>& out, bool& kanji, bool last);
void decodeEucJp(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out);
void encodeEucJp(std::u16string_view text, HugeVector<char>& out);


// Wraps ucnv_open in the owning ConverterPtr and turns an ICU failure or a null converter into a
// KivError, so callers never get a null converter.
ConverterPtr openConverter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name, &err));
    if (U_FAILURE(err) || !cnv) throw KivError("コード ページが無効です");
    return cnv;
}

// Writes into out's spare capacity and calls ucnv_toUnicode again whenever the target fills; ICU
// advances src and target, so each round resumes where the last one stopped. With flush false the
// converter keeps a partial character for the next call.
void icuDecode(UConverter* cnv, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool flush) {
    const char* src = reinterpret_cast<const char*>(bytes.data());
    const char* srcLimit = src + bytes.size();
    // First guess: one unit per byte plus 16; any shortfall goes through the overflow branch
    // below.
    out.grow_for(out.size() + bytes.size() + 16);
    for (;;) {
        char16_t* target = out.data() + out.size();
        char16_t* begin = target;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, out.data() + out.capacity(), &src, srcLimit, nullptr, flush, &err);
        out.resize(out.size() + static_cast<std::size_t>(target - begin));
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // For example, a capacity of 1,000 with 300 bytes still unread asks for at least 2,324
            // units, which grow_for rounds up geometrically.
            out.grow_for(out.capacity() + (srcLimit - src) + 1024);
            continue;
        }
        // Any other error is reported as a mapping failure, including an ill-formed sequence under
        // the UTF-8 stop callback.
        if (U_FAILURE(err)) throw KivError(kMsgNoMapping);
        return;
    }
}

// This is the same loop as icuDecode in the other direction: it starts at two bytes per unit, and
// each overflow adds three bytes per unit still unread plus 1,024.
void icuEncode(UConverter* cnv, std::u16string_view text, HugeVector<char>& out, bool flush) {
    const char16_t* src = text.data();
    const char16_t* srcLimit = src + text.size();
    out.grow_for(out.size() + text.size() * 2 + 16);
    for (;;) {
        char* target = out.data() + out.size();
        char* begin = target;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv, &target, out.data() + out.capacity(), &src, srcLimit, nullptr, flush, &err);
        out.resize(out.size() + static_cast<std::size_t>(target - begin));
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.grow_for(out.capacity() + (srcLimit - src) * 3 + 1024);
            continue;
        }
        return;  // substitution callbacks never fail
    }
}

SjisRunDecoder::SjisRunDecoder(HugeVector<char16_t>& out) : out_(out), cp932_(openConverter(kCp932)) {}

// Decodes the collected bytes in one call with flush true, so no partial character stays in the
// converter, and then empties the collection.
void SjisRunDecoder::flush() {
    if (pending_.empty()) return;
    icuDecode(cp932_.get(), {reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()}, out_, true);
    pending_.clear();
}

void SjisRunDecoder::unit(char16_t u) {
    flush();
    out_.push_back(u);
}

// Rebuilds a three-byte sequence led by 0x8F and decodes it on its own. The EUC-JP converter is
// opened on the first such call and kept.
void SjisRunDecoder::euc0212(std::uint8_t b1, std::uint8_t b2) {
    flush();
    if (!euc_) euc_ = openConverter(kEucJp);
    std::uint8_t in[3] = {0x8F, b1, b2};
    icuDecode(euc_.get(), in, out_, true);
}

void SjisRunDecoder::finish() { flush(); }

// Apart from the two marks, returns the single-unit NFKC raw decomposition of c, and otherwise c
// unchanged. For example, U+FF71 gives U+30A2. A missing normalizer also leaves c as it is.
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

// The converter is opened only as a check and dropped at once. JIS and EUC check the code page 932
// tables.
TextCodec::TextCodec(TextEncoding encoding) : encoding_(encoding) {
    detail::openConverter(encoding == TextEncoding::UTF8 ? "UTF-8" : detail::kCp932);
}

void TextCodec::decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out) const {
    TextDecoder(encoding_).decode(bytes, out, true);
}

TextDecoder::TextDecoder(TextEncoding encoding) : encoding_(encoding) {
    if (encoding_ == TextEncoding::SJIS) converter_ = detail::openConverter(detail::kCp932).release();
    if (encoding_ == TextEncoding::UTF8) {
        converter_ = detail::openConverter("UTF-8").release();
        UErrorCode err = U_ZERO_ERROR;
        // The stop callback makes the first ill-formed UTF-8 sequence an ICU error, which
        // icuDecode throws.
        ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
}

TextDecoder::~TextDecoder() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

void TextDecoder::decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) {
    if (!started_) {
        // The first three bytes decide whether a UTF-8 mark is skipped.
        held_.append(bytes.data(), bytes.size());
        // Bytes are held until three exist or the input ends, so a mark split across pieces is
        // still found.
        if (held_.size() < 3 && !last) return;
        started_ = true;
        std::span<const std::uint8_t> start(held_.data(), held_.size());
        if (encoding_ == TextEncoding::UTF8 && start.size() >= 3 && start[0] == 0xEF && start[1] == 0xBB &&
            start[2] == 0xBF)
            start = start.subspan(3);
        // held_ moves into a local so that feed() starts with it empty for the JIS and EUC
        // appends. start still points into that local, which lives until feed returns.
        HugeVector<std::uint8_t> first;
        first.swap(held_);
        feed(start, out, last);
        return;
    }
    feed(bytes, out, last);
}

void TextDecoder::feed(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) {
    std::size_t before = out.size();
    bytesIn_ += bytes.size();
    switch (encoding_) {
        case TextEncoding::SJIS: detail::decodeSjisPiece(converter_, bytes, out, last, held_); break;
        case TextEncoding::UTF8: detail::icuDecode(converter_, bytes, out, last); break;
        case TextEncoding::JIS:
        case TextEncoding::EUC:
            held_.append(bytes.data(), bytes.size());
            if (last) {
                std::span<const std::uint8_t> all(held_.data(), held_.size());
                if (encoding_ == TextEncoding::JIS)
                    detail::decodeIso2022Jp(all, out);
                else
                    detail::decodeEucJp(all, out);
                held_.release();
            }
            break;
    }
    unitsOut_ += out.size() - before;
    // Both counts span every piece, so this check matches a whole-file decode. A file that is only
    // the three-byte UTF-8 mark feeds zero bytes, keeps bytesIn_ at 0 and decodes to empty text
    // without an error.
    if (last && bytesIn_ != 0 && unitsOut_ == 0) throw KivError(kMsgNoMapping);
}

std::u16string TextCodec::decode(std::string_view bytes) const {
    HugeVector<char16_t> out;
    decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out);
    return std::u16string(out.data(), out.size());
}

void TextCodec::encodeWithSubstitution(std::u16string_view text, HugeVector<char>& out) const {
    // A fresh encoder with last true means JIS ends in ASCII and no shift state outlives the call.
    TextEncoder(encoding_).encode(text, out, true);
}

TextEncoder::TextEncoder(TextEncoding encoding) : encoding_(encoding) {
    if (encoding_ == TextEncoding::SJIS) converter_ = detail::openSjisEncoder().release();
    if (encoding_ == TextEncoding::UTF8) converter_ = detail::openConverter("UTF-8").release();
}

TextEncoder::~TextEncoder() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

void TextEncoder::encode(std::u16string_view text, HugeVector<char>& out, bool last) {
    switch (encoding_) {
        case TextEncoding::SJIS: detail::encodeSjisPiece(converter_, text, out, last); break;
        case TextEncoding::UTF8: detail::icuEncode(converter_, text, out, last); break;
        // kanji_ carries the shift state from the end of one piece to the start of the next.
        case TextEncoding::JIS: detail::encodeIso2022Jp(text, out, kanji_, last); break;
        case TextEncoding::EUC: detail::encodeEucJp(text, out); break;
    }
}

std::string TextCodec::encodeWithSubstitution(std::u16string_view text) const {
    HugeVector<char> out;
    encodeWithSubstitution(text, out);
    return std::string(out.data(), out.size());
}

// The four codecs are built on the first call. If a constructor throws, the table stays unbuilt
// and the next call tries again.
const TextCodec& CodecFor(TextEncoding encoding) {
    static const TextCodec codecs[4] = {TextCodec(TextEncoding::SJIS), TextCodec(TextEncoding::JIS),
                                        TextCodec(TextEncoding::EUC), TextCodec(TextEncoding::UTF8)};
    return codecs[static_cast<int>(TextEncodingFromIndex(static_cast<int>(encoding)))];
}

}  // namespace kiv

// Code page 932 (Shift_JIS with the NEC and IBM extensions) on ICU's windows-932 tables.
// Bytes 00-7F are ASCII both ways; ICU's table swaps 1A, 1C and 7F, which is corrected here.
// The single bytes 80, A0, FD, FE and FF, which ICU's table leaves undefined, are U+0080 and
// U+F8F0 to U+F8F3 both ways, as in Windows' table.
// Decoding: undefined bytes and cut-off sequences become U+FFFD (ICU would write U+001A for
// some), and are counted. Encoding: best-fit mappings where the table has them, otherwise "?",
// as the Windows code page does. A character with several codes is written with Windows' code
// unless the Cp932Codes handed to the writer choose another.
//
// Both directions run on lookup tables filled from that ICU converter at first use, which is
// several times faster than ICU's general multi-byte loop. Anything the tables do not answer
// plainly (an undefined or cut sequence, a surrogate) goes to ICU itself, so the result is
// always the converter's with the corrections above: on decoding the rest of that line is
// handed over (a line end byte is never part of a double-byte character, so the state is
// clean again after it).
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoding/codec_detail.h"

namespace kiv::detail {

namespace {

constexpr char16_t kAskIcu = 0xFFFF;  // U+FFFF is not a character any byte decodes to

struct WindowsSingle {
    std::uint8_t byte;
    char16_t unit;
};
constexpr WindowsSingle kWindowsSingles[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

struct Cp932Fast {
    char16_t single[256];
    bool lead[256];
    // [lead << 8 | trail]; kAskIcu for a code ICU must judge and for one of a character with
    // several codes, whose use is noted on the way.
    std::vector<char16_t> pair = std::vector<char16_t>(0x10000, kAskIcu);
    std::vector<std::uint8_t> pairSubstitutes = std::vector<std::uint8_t>(0x10000, 0);  // U+FFFD ICU writes
    // [lead << 8 | trail]: the character of a code that shares it with other codes, else 0.
    std::vector<char16_t> shared = std::vector<char16_t>(0x10000, 0);
    // Bytes of each BMP character: 0 none; 0x100 | b one byte; a double-byte code as it is.
    std::vector<std::uint16_t> bytes = std::vector<std::uint16_t>(0x10000, 0);
    // The characters with several codes, numbered: place + 1 by character (0 for the others),
    // the character by place, and whether two of its codes lie inside the JIS rows.
    std::vector<std::uint16_t> placeOf = std::vector<std::uint16_t>(0x10000, 0);
    std::vector<char16_t> several;
    std::vector<bool> choiceInJisRows;
};

// Code 00-7F as itself; ICU's windows-932 undefined single bytes as Windows' table has them.
void U_CALLCONV toWindowsSingleOrReplacement(const void*, UConverterToUnicodeArgs* args, const char* codeUnits,
                                             int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
    UChar u = 0xFFFD;
    if (length == 1)
        for (const WindowsSingle& w : kWindowsSingles)
            if (static_cast<std::uint8_t>(codeUnits[0]) == w.byte) u = w.unit;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &u, 1, 0, err);
}

bool plainUnit(const UChar* u, int32_t n, UErrorCode err) {
    return U_SUCCESS(err) && n == 1 && u[0] != 0xFFFD && u[0] != kAskIcu;
}

// ICU's windows-932 reads byte 1A as U+001C, 1C as U+007F and 7F as U+001A (and writes them
// back the same way). The fast tables hold all of ASCII as itself; what ICU decodes is put
// right with this.
char16_t asciiControlOfIcu(char16_t u) {
    switch (u) {
        case 0x1C: return 0x1A;
        case 0x7F: return 0x1C;
        case 0x1A: return 0x7F;
        default: return u;
    }
}

// ICU's decode of `bytes` with the control characters put right. Only single bytes 1A, 1C
// and 7F decode to those three characters, so the output can be corrected after the fact.
void icuDecodeCp932(UConverter* icu, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out) {
    const std::size_t from = out.size();
    icuDecode(icu, bytes, out, true);
    for (std::size_t k = from; k < out.size(); ++k) out[k] = asciiControlOfIcu(out[k]);
}

std::unique_ptr<Cp932Fast> buildFast() {
    auto fast = std::make_unique<Cp932Fast>();
    auto dec = openSjisDecoder();
    for (unsigned b = 0; b < 256; ++b) {
        fast->lead[b] = false;
        if (b < 0x80) continue;
        for (unsigned t = 0; t < 256; ++t) {
            char in[2] = {static_cast<char>(b), static_cast<char>(t)};
            UChar u[4];
            UErrorCode err = U_ZERO_ERROR;
            ucnv_reset(dec.get());
            int32_t n = ucnv_toUChars(dec.get(), u, 4, in, 2, &err);
            if (plainUnit(u, n, err)) {
                fast->pair[b << 8 | t] = u[0];
                fast->lead[b] = true;
            }
            for (int32_t k = 0; U_SUCCESS(err) && k < n; ++k) fast->pairSubstitutes[b << 8 | t] += u[k] == 0xFFFD;
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        UChar u[4];
        UErrorCode err = U_ZERO_ERROR;
        ucnv_reset(dec.get());
        int32_t n = ucnv_toUChars(dec.get(), u, 4, &in, 1, &err);
        if (b < 0x80)
            fast->single[b] = static_cast<char16_t>(b);
        else
            fast->single[b] = !fast->lead[b] && plainUnit(u, n, err) ? u[0] : kAskIcu;
    }
    auto enc = openSjisEncoder();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(enc.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    checkIcu(err);
    for (unsigned c = 0; c < 0x80; ++c) fast->bytes[c] = static_cast<std::uint16_t>(0x100 | c);
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        UChar u = static_cast<UChar>(c);
        char out[8];
        err = U_ZERO_ERROR;
        ucnv_reset(enc.get());
        int32_t n = ucnv_fromUChars(enc.get(), out, sizeof out, &u, 1, &err);
        if (U_FAILURE(err)) continue;
        if (n == 1) fast->bytes[c] = static_cast<std::uint16_t>(0x100 | static_cast<std::uint8_t>(out[0]));
        if (n == 2)
            fast->bytes[c] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(out[0]) << 8 |
                                                        static_cast<std::uint8_t>(out[1]));
    }
    for (const WindowsSingle& w : kWindowsSingles) {
        fast->single[w.byte] = w.unit;
        fast->bytes[w.unit] = static_cast<std::uint16_t>(0x100 | w.byte);
    }
    // A code is shared when Windows writes its character with another code. Such codes leave
    // the fast path, so the first one met of each character can be noted.
    auto jisRow = [](unsigned code) { return code < 0xF000; };
    std::vector<std::uint8_t> codes(0x10000, 0), jisRowCodes(0x10000, 0);
    for (unsigned code = 0x8100; code < 0x10000; ++code) {
        const char16_t u = fast->pair[code];
        if (u == kAskIcu) continue;
        ++codes[u];
        if (jisRow(code)) ++jisRowCodes[u];
    }
    for (unsigned c = 0; c < 0x10000; ++c) {
        if (codes[c] < 2) continue;
        fast->placeOf[c] = static_cast<std::uint16_t>(fast->several.size() + 1);
        fast->several.push_back(static_cast<char16_t>(c));
        fast->choiceInJisRows.push_back(jisRowCodes[c] >= 2);
    }
    for (unsigned code = 0x8100; code < 0x10000; ++code) {
        const char16_t u = fast->pair[code];
        if (u == kAskIcu || fast->placeOf[u] == 0) continue;
        fast->shared[code] = u;
        fast->pair[code] = kAskIcu;
    }
    return fast;
}

const Cp932Fast& fastTables() {
    static std::once_flag once;
    static std::unique_ptr<Cp932Fast> fast;
    std::call_once(once, [] { fast = buildFast(); });
    return *fast;
}

// The JIS-row view of the same tables: what the JIS and EUC encoders write.
std::unique_ptr<Cp932Table> buildCp932Table() {
    const Cp932Fast& f = fastTables();
    auto table = std::make_unique<Cp932Table>();
    // Each IBM extension code has a twin inside the JIS rows: the first code of those rows
    // that decodes to the same character.
    std::vector<std::uint16_t> jisRowCode(0x10000, 0);
    for (unsigned lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            char16_t u = f.pair[lead << 8 | trail];
            if (u == kAskIcu) u = f.shared[lead << 8 | trail];
            if (u != kAskIcu && u != 0 && jisRowCode[u] == 0) jisRowCode[u] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
    }
    for (unsigned c = 1; c < 0x10000; ++c) {
        std::uint16_t code = f.bytes[c];
        if (code == 0) continue;
        if (code < 0x200) code &= 0xFF;
        // User-defined area and IBM extensions: only a twin inside the JIS rows can go out.
        if (code >= 0xF000) code = jisRowCode[c];
        table->sjisOf[c] = code;
    }
    return table;
}

bool isLineEndByte(std::uint8_t b) { return b == 0x0A || b == 0x0D; }

// Counts the U+FFFD that ICU wrote for `bytes` from out[from] on: code page 932 has no byte
// sequence for U+FFFD, so each one stands for undefined bytes. `offset` is where `bytes`
// starts in the whole input.
void countSubstitutes(UConverter* icu, std::span<const std::uint8_t> bytes, const HugeVector<char16_t>& out,
                      std::size_t from, std::uint64_t offset, SubstituteTally& tally) {
    std::uint64_t n = 0;
    for (std::size_t k = from; k < out.size(); ++k) n += out[k] == 0xFFFD;
    if (n == 0) return;
    tally.add(tally.placeFirst && tally.count == 0 ? offset + icuFirstSubstituteOffset(icu, bytes) : 0, n);
}

// Out of the decoding loop, which it would otherwise crowd.
[[gnu::noinline, gnu::cold]] void noteShared(const Cp932Fast& f, const Cp932Recorder& recorder, char16_t u,
                                             std::uint16_t code) {
    if (recorder.codes == nullptr) return;
    const std::size_t place = f.placeOf[u] - 1u;
    if (recorder.jisRowsOnly && !f.choiceInJisRows[place]) return;
    std::vector<std::uint16_t>& codes = Cp932CodesAccess::codes(*recorder.codes);
    if (codes.empty()) codes.resize(f.several.size(), 0);
    if (codes[place] == 0) codes[place] = code;
}

// Decodes whole characters of `in`; what cannot be decided without the bytes that follow is
// left in `carry` unless `last`. `offset` is where `p` starts in the whole input.
void decodeRun(const Cp932Fast& f, UConverter* icu, const std::uint8_t* p, std::size_t n, HugeVector<char16_t>& out,
               bool last, HugeVector<std::uint8_t>& carry, const Cp932Recorder& recorder, SubstituteTally* tally,
               std::uint64_t offset) {
    std::size_t i = 0;
    while (i < n) {
        out.grow_for(out.size() + (n - i) + 16);
        char16_t* w = out.data() + out.size();
        char16_t* const start = w;
        while (i < n) {
            const std::uint8_t b = p[i];
            const char16_t s = f.single[b];
            if (s != kAskIcu) {
                *w++ = s;
                ++i;
#if defined(__SSE2__)
                // A run of ASCII goes sixteen bytes at a time once two of it follow each other (the
                // room holds sixteen units past the bytes left); a lone comma between kana costs
                // one look more.
                if (b < 0x80 && i + 16 <= n && p[i] < 0x80) {
                    const __m128i zero = _mm_setzero_si128();
                    do {
                        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
                        const std::size_t ascii = high == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(high));
                        w += ascii;
                        i += ascii;
                        if (ascii < 16) break;
                    } while (i + 16 <= n);
                }
#endif
                continue;
            }
            if (f.lead[b] && i + 1 < n) {
                const std::size_t code = static_cast<std::size_t>(b) << 8 | p[i + 1];
                const char16_t u = f.pair[code];
                if (u != kAskIcu) [[likely]] {
                    *w++ = u;
                    i += 2;
                    continue;
                }
                if (const char16_t s = f.shared[code]) [[unlikely]] {
                    noteShared(f, recorder, s, static_cast<std::uint16_t>(code));
                    *w++ = s;
                    i += 2;
                    continue;
                }
            }
            break;
        }
        out.resize(out.size() + static_cast<std::size_t>(w - start));
        if (i == n) return;
        // ICU takes the rest of this line, its line end included.
        std::size_t j = i;
        while (j < n && !isLineEndByte(p[j])) ++j;
        if (j == n && !last) {
            carry.append(p + i, n - i);
            return;
        }
        const std::size_t end = j < n ? j + 1 : n;
        const std::size_t from = out.size();
        ucnv_reset(icu);
        icuDecodeCp932(icu, {p + i, end - i}, out);
        if (tally != nullptr) countSubstitutes(icu, {p + i, end - i}, out, from, offset + i, *tally);
        i = end;
    }
}

}  // namespace

const Cp932Table& cp932Table() {
    static std::once_flag once;
    static std::unique_ptr<Cp932Table> table;
    std::call_once(once, [] { table = buildCp932Table(); });
    return *table;
}

const std::uint8_t* cp932PairSubstitutes() { return fastTables().pairSubstitutes.data(); }

void decodeSjisPiece(UConverter* icu, std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last,
                     HugeVector<std::uint8_t>& carry, const Cp932Recorder& recorder, SubstituteTally* tally,
                     std::uint64_t offset) {
    const Cp932Fast& f = fastTables();
    if (!carry.empty()) {
        // Finish the held bytes with what follows, up to the next line end.
        std::size_t k = 0;
        while (k < bytes.size() && !isLineEndByte(bytes[k])) ++k;
        if (k == bytes.size() && !last) {
            carry.append(bytes.data(), bytes.size());
            return;
        }
        std::size_t take = k < bytes.size() ? k + 1 : k;
        HugeVector<std::uint8_t> joined;
        joined.swap(carry);
        const std::uint64_t joinedAt = offset - joined.size();
        joined.append(bytes.data(), take);
        decodeRun(f, icu, joined.data(), joined.size(), out, true, carry, recorder, tally, joinedAt);
        bytes = bytes.subspan(take);
        offset += take;
    }
    decodeRun(f, icu, bytes.data(), bytes.size(), out, last, carry, recorder, tally, offset);
}

ConverterPtr openSjisDecoder() {
    ConverterPtr cnv = openConverter(kCp932);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), toWindowsSingleOrReplacement, nullptr, nullptr, nullptr, &err);
    checkIcu(err);
    return cnv;
}

const std::uint16_t* sjisCodes() { return fastTables().bytes.data(); }

namespace {
// `table` with the codes `codes` chose written in, those outside the JIS rows only when `jisRows`
// is false.
std::vector<std::uint16_t> withChoices(std::vector<std::uint16_t> table, const Cp932Codes& codes, bool jisRows) {
    const Cp932Fast& f = fastTables();
    const std::vector<std::uint16_t>& chosen = Cp932CodesAccess::codes(codes);
    for (std::size_t place = 0; place < chosen.size(); ++place) {
        const std::uint16_t code = chosen[place];
        if (code != 0 && !(jisRows && code >= 0xF000)) table[f.several[place]] = code;
    }
    return table;
}
}  // namespace

std::vector<std::uint16_t> sjisCodesWith(const Cp932Codes& codes) {
    return withChoices(fastTables().bytes, codes, false);
}

std::vector<std::uint16_t> jisRowCodesWith(const Cp932Codes& codes) {
    const Cp932Table& t = cp932Table();
    return withChoices(std::vector<std::uint16_t>(t.sjisOf, t.sjisOf + 0x10000), codes, true);
}

namespace {
// ICU's own substitution writes nothing at all for a default-ignorable character (U+200B,
// U+FEFF, a variation selector); code page 932 writes "?" for every character it lacks, as
// the other encodings here do, so that no character vanishes without a mark.
void U_CALLCONV toSubstitute(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                             UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
    *err = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, err);
}
}  // namespace

ConverterPtr openSjisEncoder() {
    auto cnv = openConverter(kCp932);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFallback(cnv.get(), true);
    ucnv_setSubstChars(cnv.get(), "?", 1, &err);
    ucnv_setFromUCallBack(cnv.get(), toSubstitute, nullptr, nullptr, nullptr, &err);
    checkIcu(err);
    return cnv;
}

void encodeSjisPiece(UConverter* icu, std::u16string_view text, HugeVector<char>& out, bool last,
                     const std::uint16_t* codes) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        out.grow_for(out.size() + 2 * (n - i) + 16);
        char* w = out.data() + out.size();
        char* const start = w;
        while (i < n) {
#if defined(__SSE2__)
            // A run of ASCII sixteen units at a time (the room holds two bytes a unit left).
            if (text[i] < 0x80 && i + 16 <= n && SixteenAscii(text.data() + i)) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(a, b));
                w += 16;
                i += 16;
                continue;
            }
#endif
            const std::uint16_t code = codes[text[i]];
            if (code == 0) break;
            if (code < 0x200) {
                *w++ = static_cast<char>(code & 0xFF);
            } else {
                *w++ = static_cast<char>(code >> 8);
                *w++ = static_cast<char>(code & 0xFF);
            }
            ++i;
        }
        out.resize(out.size() + static_cast<std::size_t>(w - start));
        if (i == n) break;
        // A character without a plain code (a surrogate, or none in the table): ICU decides,
        // a surrogate pair whole.
        std::size_t len = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            len = 2;
        icuEncode(icu, text.substr(i, len), out, last || i + len < n);
        i += len;
    }
    if (last) icuEncode(icu, {}, out, true);
}

}  // namespace kiv::detail

namespace kiv {

bool Cp932Codes::empty() const {
    const detail::Cp932Fast& f = detail::fastTables();
    for (std::size_t place = 0; place < codes_.size(); ++place)
        if (codes_[place] != 0 && codes_[place] != f.bytes[f.several[place]]) return false;
    return jisX0212_.empty();
}

std::uint16_t Cp932Codes::codeOf(char16_t c) const {
    const detail::Cp932Fast& f = detail::fastTables();
    const std::size_t place = f.placeOf[c];
    return place == 0 || codes_.empty() ? 0 : codes_[place - 1];
}

bool Cp932Codes::choose(char16_t c, std::uint16_t code) {
    const detail::Cp932Fast& f = detail::fastTables();
    const std::size_t place = f.placeOf[c];
    if (place == 0 || f.shared[code] != c) return false;
    if (codes_.empty()) codes_.resize(f.several.size(), 0);
    codes_[place - 1] = code;
    return true;
}

void Cp932Codes::addLater(const Cp932Codes& later) {
    for (const JisX0212Choice& j : later.jisX0212_) chooseJisX0212(j.c, j.rowCell);
    if (later.codes_.empty()) return;
    if (codes_.empty()) {
        codes_ = later.codes_;
        return;
    }
    for (std::size_t place = 0; place < codes_.size(); ++place)
        if (codes_[place] == 0) codes_[place] = later.codes_[place];
}

std::uint16_t Cp932Codes::jisX0212Of(char16_t c) const {
    const auto at = std::lower_bound(jisX0212_.begin(), jisX0212_.end(), c,
                                     [](const JisX0212Choice& j, char16_t k) { return j.c < k; });
    return at != jisX0212_.end() && at->c == c ? at->rowCell : 0;
}

void Cp932Codes::chooseJisX0212(char16_t c, std::uint16_t rowCell) {
    const auto at = std::lower_bound(jisX0212_.begin(), jisX0212_.end(), c,
                                     [](const JisX0212Choice& j, char16_t k) { return j.c < k; });
    if (at == jisX0212_.end() || at->c != c) jisX0212_.insert(at, {c, rowCell});
}

}  // namespace kiv

// ToFullWidth and the find key. The width relations are read once from ICU's Unicode data
// into a table over the BMP (every wide and narrow decomposition lies there), so mapping a
// text is one table load per code unit.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/error.h"
#include "find/find.h"
#include "find/find_key.h"

namespace kiv {
namespace {

constexpr char16_t kFirstHalfKana = 0xFF61;  // ｡
constexpr char16_t kLastHalfKana = 0xFF9D;   // ﾝ
constexpr char16_t kHalfVoiced = 0xFF9E;     // ﾞ
constexpr char16_t kHalfSemiVoiced = 0xFF9F; // ﾟ

struct WidthTables {
    char16_t fullWidth[0x10000];
    char16_t findKey[0x10000];  // fullWidth after a-z -> A-Z
    // How many units have each unit as their find key, or may with a sound mark after them
    // (a half-width letter); at most 255.
    std::uint8_t keySources[0x10000];
    // Precomposed full-width letter for a half-width letter plus ﾞ or ﾟ; 0 where none.
    char16_t voiced[kLastHalfKana - kFirstHalfKana + 1][2];
};

std::unique_ptr<WidthTables> buildTables() {
    auto t = std::make_unique<WidthTables>();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw KivError(kMsgUnicodeDataMissing);

    for (UChar32 c = 0; c < 0x10000; ++c) t->fullWidth[c] = static_cast<char16_t>(c);
    for (UChar32 c = 0; c < 0x10000; ++c) {
        int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        if (type != U_DT_WIDE && type != U_DT_NARROW) continue;
        icu::UnicodeString d;
        if (!nfkc->getRawDecomposition(c, d) || d.length() != 1) continue;
        char16_t target = d.charAt(0);
        if (type == U_DT_WIDE) t->fullWidth[target] = static_cast<char16_t>(c);
        else t->fullWidth[c] = target;
    }
    // The narrow decompositions of the sound marks are the combining marks U+3099/U+309A.
    // Alone (not after a letter they combine with) they would attach to whatever precedes
    // them, so they become the spacing marks a user types as ゛ and ゜.
    t->fullWidth[kHalfVoiced] = 0x309B;
    t->fullWidth[kHalfSemiVoiced] = 0x309C;

    for (char16_t c = kFirstHalfKana; c <= kLastHalfKana; ++c) {
        const UChar32 base = t->fullWidth[c];
        for (int m = 0; m < 2; ++m) {
            UChar32 p = nfc->composePair(base, m == 0 ? 0x3099 : 0x309A);
            t->voiced[c - kFirstHalfKana][m] = p > 0 && p < 0x10000 ? static_cast<char16_t>(p) : 0;
        }
    }

    std::copy(std::begin(t->fullWidth), std::end(t->fullWidth), t->findKey);
    for (char16_t c = u'a'; c <= u'z'; ++c) t->findKey[c] = t->fullWidth[c - 0x20];
    auto count = [&](char16_t unit) {
        if (t->keySources[unit] < 255) ++t->keySources[unit];
    };
    std::fill(std::begin(t->keySources), std::end(t->keySources), 0);
    for (UChar32 c = 0; c < 0x10000; ++c) count(t->findKey[c]);
    for (char16_t c = kFirstHalfKana; c <= kLastHalfKana; ++c)
        for (char16_t v : t->voiced[c - kFirstHalfKana])
            if (v != 0) count(v);
    return t;
}

const WidthTables& tables() {
    static const std::unique_ptr<WidthTables> t = buildTables();
    return *t;
}

std::size_t mapWith(const WidthTables& t, const char16_t* table, std::u16string_view text, char16_t* out,
                    std::size_t* origins = nullptr) {
    const char16_t* in = text.data();
    const std::size_t n = text.size();
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = in[i];
        char16_t m = table[c];
        const std::size_t from = i;
        if (static_cast<unsigned>(c - kFirstHalfKana) <= kLastHalfKana - kFirstHalfKana &&
            i + 1 < n && (in[i + 1] == kHalfVoiced || in[i + 1] == kHalfSemiVoiced)) {
            if (char16_t p = t.voiced[c - kFirstHalfKana][in[i + 1] - kHalfVoiced]) {
                m = p;
                ++i;
            }
        }
        if (origins) origins[k] = from;
        out[k++] = m;
    }
    return k;
}


template <typename Pick>
std::u16string mapText(std::u16string_view text, Pick pick) {
    const WidthTables& t = tables();
    std::u16string out(text.size(), u'\0');
    out.resize(mapWith(t, pick(t), text, out.data()));
    return out;
}

}  // namespace

std::u16string ToFullWidth(std::u16string_view text) {
    return mapText(text, [](const WidthTables& t) { return t.fullWidth; });
}

std::u16string NormalizeForFind(std::u16string_view text) {
    return mapText(text, [](const WidthTables& t) { return t.findKey; });
}

namespace find_detail {

std::size_t MapFindKey(std::u16string_view text, char16_t* out) {
    const WidthTables& t = tables();
    return mapWith(t, t.findKey, text, out);
}

std::size_t MapFindKey(std::u16string_view text, char16_t* out, std::size_t* origins) {
    const WidthTables& t = tables();
    return mapWith(t, t.findKey, text, out, origins);
}

std::vector<char16_t> FindKeySources(char16_t unit) {
    const WidthTables& t = tables();
    std::vector<char16_t> sources;
    for (UChar32 c = 0; c < 0x10000; ++c) {
        bool source = t.findKey[c] == unit;
        if (c >= kFirstHalfKana && c <= kLastHalfKana) {
            const char16_t* voiced = t.voiced[c - kFirstHalfKana];
            source |= voiced[0] == unit || voiced[1] == unit;
        }
        if (source) sources.push_back(static_cast<char16_t>(c));
    }
    return sources;
}

namespace {
constexpr std::size_t kSourcesTested = 4;  // compared at once, eight units at a time
// Key units looked at for the one with the fewest sources: a letter has three (a, A, Ａ), a
// katakana two, a kanji one.
constexpr std::size_t kUnitsWeighed = 4;
}  // namespace

KeySearch::KeySearch(std::u16string key) : key_(std::move(key)) {
    // A key whose every unit is the find key of itself alone is found in a cell exactly where
    // the cell's own units spell it: the cell need not be mapped.
    const WidthTables& t = tables();
    asIs_ = std::all_of(key_.begin(), key_.end(), [&t](char16_t u) { return t.findKey[u] == u && t.keySources[u] == 1; });
    for (std::size_t i = 0; i < std::min(key_.size(), kUnitsWeighed); ++i) {
        std::vector<char16_t> s = FindKeySources(key_[i]);
        if (!s.empty() && s.size() <= kSourcesTested && (sources_.empty() || s.size() < sources_.size()))
            sources_ = std::move(s);
    }
    if (!sources_.empty()) sources_.resize(kSourcesTested, sources_[0]);
    for (char16_t u : sources_)
        if (u < 0x100) narrowSources_.push_back(static_cast<std::uint8_t>(u));
    if (!narrowSources_.empty()) narrowSources_.resize(kSourcesTested, narrowSources_[0]);
}

bool KeySearch::foundLatin1(CellText cell, bool whole) const {
    if (key_.empty() || !mayHold(cell)) return false;
    return found(cell.in(widened_), whole);
}

std::size_t KeySearch::firstSource(std::u16string_view text, std::size_t from) const {
    if (sources_.empty()) return from < text.size() ? from : kNone;
    const char16_t a = sources_[0], b = sources_[1], c = sources_[2], d = sources_[3];
    const char16_t* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    if (n - i >= 8) {  // most cells are a few units, not worth setting vectors up
        const __m128i va = _mm_set1_epi16(static_cast<short>(a)), vb = _mm_set1_epi16(static_cast<short>(b));
        const __m128i vc = _mm_set1_epi16(static_cast<short>(c)), vd = _mm_set1_epi16(static_cast<short>(d));
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)),
                                             _mm_or_si128(_mm_cmpeq_epi16(v, vc), _mm_cmpeq_epi16(v, vd)));
            if (const int m = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m))) / 2;
        }
    }
#endif
    for (; i < n; ++i) {
        const char16_t u = p[i];
        if ((u == a) | (u == b) | (u == c) | (u == d)) return i;
    }
    return kNone;
}

std::size_t KeySearch::firstSourceLatin1(CellText text, std::size_t from) const {
    if (sources_.empty()) return from < text.size() ? from : kNone;
    if (narrowSources_.empty()) return kNone;  // no character below U+0100 becomes the chosen key unit
    const std::uint8_t a = narrowSources_[0], b = narrowSources_[1], c = narrowSources_[2], d = narrowSources_[3];
    const std::uint8_t* p = text.bytes();
    const std::size_t n = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    if (n - i >= 16) {
        const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
        const __m128i vc = _mm_set1_epi8(static_cast<char>(c)), vd = _mm_set1_epi8(static_cast<char>(d));
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
            if (const int m = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
        }
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t u = p[i];
        if ((u == a) | (u == b) | (u == c) | (u == d)) return i;
    }
    return kNone;
}

bool KeySearch::found(std::u16string_view cell, bool whole) const {
    // Mapping never lengthens a text, so a shorter cell cannot hold the key.
    if (key_.empty() || cell.size() < key_.size() || !mayHold(cell)) return false;
    if (asIs_) return whole ? cell == key_ : cell.find(key_) != std::u16string_view::npos;
    if (buffer_.size() < cell.size()) buffer_.resize(cell.size() + cell.size() / 2);
    const std::u16string_view mapped(buffer_.data(), MapFindKey(cell, buffer_.data()));
    return whole ? mapped == key_ : mapped.find(key_) != std::u16string_view::npos;
}

}  // namespace find_detail
}  // namespace kiv

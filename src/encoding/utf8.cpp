// UTF-8 (code page 65001) without a conversion library: it is the encoding of most new files,
// and sixteen-byte steps (eight units when writing) take it as fast as the Shift_JIS tables.
// Reading is strict, as ICU's UTF-8 converter with a stopping callback is: any ill-formed
// sequence (a stray continuation byte, C0/C1, an overlong form, a surrogate, a value above
// U+10FFFF, a sequence cut inside or at the end) fails the whole read with the mapping error,
// which names the first byte of that sequence.
// Writing never fails: an unpaired surrogate goes out as U+FFFD (EF BF BD).
#include <algorithm>
#include <bit>
#include <cstring>

#include "encoding/codec_detail.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kiv::detail {

namespace {

bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Bytes of the sequence a lead byte starts; 0 for a byte that cannot start one.
std::size_t sequenceLength(std::uint8_t b) {
    if (b < 0x80) return 1;
    if (b < 0xC2) return 0;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF5) return 4;
    return 0;
}

// Thrown from the decoding loops, which do not keep track of where they are; the decoder then
// finds the place with a plain walk.
struct IllFormed {};
[[noreturn]] void illFormed() { throw IllFormed{}; }

// Where the first ill-formed sequence of p[0, n) starts, a sequence cut by the end included;
// n when there is none.
std::size_t firstIllFormed(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        const std::size_t len = sequenceLength(b);
        if (len == 0 || n - i < len) return i;
        for (std::size_t k = 1; k < len; ++k)
            if (!isContinuation(p[i + k])) return i;
        char32_t c = len == 1 ? b : len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
        for (std::size_t k = 1; k < len; ++k) c = c << 6 | (p[i + k] & 0x3Fu);
        if (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) return i;
        if (len == 4 && (c < 0x10000 || c > 0x10FFFF)) return i;
        i += len;
    }
    return n;
}

#if defined(__SSE2__)
// Sixteen ASCII bytes as sixteen units.
inline void widenAscii(__m128i bytes, char16_t* w) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(bytes, zero));
}
#endif

#if defined(__x86_64__)
// Short runs of kana and kanji between short runs of ASCII, the shape of a Japanese table, sixteen
// bytes at a time: every byte is decoded as if a character started there, and the units of the
// bytes that do start one are packed together. A byte-by-byte loop mispredicts at nearly every
// switch between one and three bytes. Stops, leaving it to the loop below, at anything else: a
// character of four bytes, one that runs past the sixteen, or any byte out of place (which the
// loop below then judges).
struct UnitPacking {
    std::uint8_t control[256][16];  // pshufb control moving the lanes of set bits to the front
    std::uint8_t count[256];
};

constexpr UnitPacking makeUnitPacking() {
    UnitPacking t{};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (mask & (1 << lane)) {
                t.control[mask][2 * k] = static_cast<std::uint8_t>(2 * lane);
                t.control[mask][2 * k + 1] = static_cast<std::uint8_t>(2 * lane + 1);
                ++k;
            }
        for (int rest = 2 * k; rest < 16; ++rest) t.control[mask][rest] = 0x80;
        t.count[mask] = static_cast<std::uint8_t>(k);
    }
    return t;
}

alignas(16) constexpr UnitPacking kUnitPacking = makeUnitPacking();

bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// The units of one half (eight bytes, widened) where each starts a character of one, two or
// three bytes, and which of the three-byte ones are overlong or a surrogate (a two-byte lead is
// C2 to DF, so never overlong).
struct HalfUnits {
    __m128i units;
    __m128i wrong;
};

__attribute__((target("ssse3"))) inline HalfUnits halfUnits(__m128i b0, __m128i b1, __m128i b2) {
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x0F)), 12),
                                                    _mm_slli_epi16(_mm_and_si128(b1, low6), 6)),
                                       _mm_and_si128(b2, low6));
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6), _mm_and_si128(b1, low6));
    const __m128i ascii = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
    const __m128i isTwo = _mm_cmplt_epi16(b0, _mm_set1_epi16(0xE0));
    const __m128i top = _mm_and_si128(three, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i wrong = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                       _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
    const __m128i wide = _mm_or_si128(_mm_and_si128(isTwo, two), _mm_andnot_si128(isTwo, three));
    return {_mm_or_si128(_mm_and_si128(ascii, b0), _mm_andnot_si128(ascii, wide)), wrong};
}

// The units of the lanes `keep` marks, moved together to `w`; returns past them.
__attribute__((target("ssse3"))) inline char16_t* packUnits(__m128i units, unsigned keep, char16_t* w) {
    const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kUnitPacking.control[keep]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(units, control));
    return w + kUnitPacking.count[keep];
}

__attribute__((target("ssse3"))) std::size_t decodeShortRuns(const std::uint8_t* p, std::size_t i, std::size_t n,
                                                             char16_t*& w) {
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 32) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned ascii = ~static_cast<unsigned>(_mm_movemask_epi8(b0)) & 0xFFFF;
        if (ascii == 0xFFFF) {
            widenAscii(b0, w);
            i += 16;
            w += 16;
            continue;
        }
        const auto bits = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); };
        const unsigned lead = bits(_mm_cmpeq_epi8(_mm_and_si128(b0, _mm_set1_epi8(static_cast<char>(0xF0))),
                                                  _mm_set1_epi8(static_cast<char>(0xE0))));
        const unsigned continuation = bits(_mm_cmpeq_epi8(_mm_and_si128(b0, _mm_set1_epi8(static_cast<char>(0xC0))),
                                                          _mm_set1_epi8(static_cast<char>(0x80))));
        // C2 to DF, as signed bytes: above C1 and below E0 (which leaves out ASCII too).
        const unsigned leadTwo = bits(_mm_and_si128(_mm_cmpgt_epi8(b0, _mm_set1_epi8(static_cast<char>(0xC1))),
                                                    _mm_cmplt_epi8(b0, _mm_set1_epi8(static_cast<char>(0xE0)))));
        const unsigned stop = (~(ascii | lead | leadTwo | continuation) & 0xFFFF) | (lead & 0xC000) | (leadTwo & 0x8000);
        const unsigned end = stop == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(stop));
        if (end == 0) return i;
        const unsigned inside = (1u << end) - 1;
        const unsigned leads = lead & inside;
        const unsigned expected = leads << 1 | leads << 2 | (leadTwo & inside) << 1;
        if ((expected & ~inside) != 0 || (continuation & inside) != expected) return i;
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
        const HalfUnits low = halfUnits(_mm_unpacklo_epi8(b0, zero), _mm_unpacklo_epi8(b1, zero), _mm_unpacklo_epi8(b2, zero));
        const HalfUnits high = halfUnits(_mm_unpackhi_epi8(b0, zero), _mm_unpackhi_epi8(b1, zero), _mm_unpackhi_epi8(b2, zero));
        if ((bits(_mm_packs_epi16(low.wrong, high.wrong)) & leads) != 0) return i;
        const unsigned keep = (ascii | lead | leadTwo) & inside;
        w = packUnits(low.units, keep & 0xFF, w);
        w = packUnits(high.units, keep >> 8, w);
        i += end;
    }
    return i;
}
#endif

// Decodes p[0, n) to `w`, which has room for n + 16 units (the ASCII step may write sixteen
// units past what it keeps). Returns where a sequence cut by the end starts (n when none);
// with `last` such a sequence is ill-formed. `w` ends past the units written.
std::size_t decodeUtf8(const std::uint8_t* p, std::size_t n, char16_t*& w, bool last) {
    std::size_t i = 0;
    std::size_t stepsFrom = 0;  // where the sixteen-byte steps are tried next
    while (i < n) {
#if defined(__x86_64__)
        if (i >= stepsFrom && n - i >= 32 && hasSsse3()) {
            const std::size_t from = i;
            i = decodeShortRuns(p, i, n, w);
            // Text they take little of (dense four-byte characters) goes one by one for a while.
            if (i - from < 16) stepsFrom = i + 64;
        }
#endif
        const std::uint8_t b = p[i];
        if (b < 0x80) {
#if defined(__SSE2__)
            // Sixteen bytes widened at once; only the ASCII ones before the first other byte
            // are kept, so a short run (a comma, a number) costs one step too.
            if (n - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                widenAscii(v, w);
                const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
                const std::size_t ascii = high == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(high));
                i += ascii;
                w += ascii;
                continue;
            }
#endif
            *w++ = b;
            ++i;
            continue;
        }
        // Three bytes, the length of all of kana and kanji: one load, checks without branches.
        static_assert(std::endian::native == std::endian::little, "the load below reads bytes low first");
        if ((b & 0xF0) == 0xE0 && n - i >= 4) {
            std::uint32_t x;
            do {
                std::memcpy(&x, p + i, 4);
                const char32_t c = (x & 0x0Fu) << 12 | (x >> 2 & 0xFC0u) | (x >> 16 & 0x3Fu);
                const bool ok = ((x & 0xC0C0F0u) == 0x8080E0u) & (c >= 0x800) & (c - 0xD800u >= 0x800u);
                if (!ok) illFormed();
                *w++ = static_cast<char16_t>(c);
                i += 3;
            } while (n - i >= 4 && (p[i] & 0xF0) == 0xE0);
            continue;
        }
        const std::size_t len = sequenceLength(b);
        if (len == 0) illFormed();
        if (n - i < len) {
            // Only the bytes present can be judged; the rest may come with the next piece.
            for (std::size_t k = i + 1; k < n; ++k)
                if (!isContinuation(p[k])) illFormed();
            if (last) illFormed();
            return i;
        }
        if (len == 3) {
            const std::uint8_t c1 = p[i + 1], c2 = p[i + 2];
            const char32_t c = (b & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu);
            if (!isContinuation(c1) || !isContinuation(c2) || c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                illFormed();
            *w++ = static_cast<char16_t>(c);
            i += 3;
        } else if (len == 2) {
            const std::uint8_t c1 = p[i + 1];
            if (!isContinuation(c1)) illFormed();
            *w++ = static_cast<char16_t>((b & 0x1Fu) << 6 | (c1 & 0x3Fu));
            i += 2;
        } else {
            const std::uint8_t c1 = p[i + 1], c2 = p[i + 2], c3 = p[i + 3];
            const char32_t c = (b & 0x07u) << 18 | (c1 & 0x3Fu) << 12 | (c2 & 0x3Fu) << 6 | (c3 & 0x3Fu);
            if (!isContinuation(c1) || !isContinuation(c2) || !isContinuation(c3) || c < 0x10000 || c > 0x10FFFF)
                illFormed();
            *w++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
            *w++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
            i += 4;
        }
    }
    return n;
}

class Utf8Decoder : public PieceDecoder {
public:
    void decode(std::span<const std::uint8_t> bytes, HugeVector<char16_t>& out, bool last) override {
        std::uint64_t at = seen_;  // where bytes[0] lies in the input
        seen_ += bytes.size();
        if (heldSize_ != 0) {
            // The character cut by the last piece's end, finished with this piece's first bytes.
            const std::uint64_t heldAt = at - heldSize_;
            const std::size_t take = std::min(sequenceLength(held_[0]) - heldSize_, bytes.size());
            if (take != 0) std::memcpy(held_ + heldSize_, bytes.data(), take);
            heldSize_ += take;
            bytes = bytes.subspan(take);
            at += take;
            const std::uint8_t held[4] = {held_[0], held_[1], held_[2], held_[3]};
            const std::size_t size = heldSize_;
            heldSize_ = 0;
            decodeInto(held, size, out, last && bytes.empty(), heldAt);
            if (bytes.empty()) return;  // still cut, or finished by a piece of its own
        }
        decodeInto(bytes.data(), bytes.size(), out, last, at);
    }
    bool atRest() const override { return heldSize_ == 0; }

private:
    void decodeInto(const std::uint8_t* p, std::size_t n, HugeVector<char16_t>& out, bool last, std::uint64_t at) {
        out.grow_for(out.size() + n + 16);
        char16_t* const begin = out.data() + out.size();
        char16_t* w = begin;
        std::size_t used;
        try {
            used = decodeUtf8(p, n, w, last);
        } catch (const IllFormed&) {
            const std::size_t i = std::min(firstIllFormed(p, n), n - 1);
            throw IllFormedAt{at + i, p[i]};
        }
        out.resize(out.size() + static_cast<std::size_t>(w - begin));
        heldSize_ = n - used;
        if (heldSize_ != 0) std::memcpy(held_, p + used, heldSize_);
    }

    std::uint8_t held_[4] = {};
    std::size_t heldSize_ = 0;
    std::uint64_t seen_ = 0;  // bytes handed over so far
};

void putReplacement(char*& w) {
    *w++ = static_cast<char>(0xEF);
    *w++ = static_cast<char>(0xBF);
    *w++ = static_cast<char>(0xBD);
}

void putPair(char*& w, char16_t high, char16_t low) {
    const char32_t c = 0x10000 + ((high - 0xD800u) << 10) + (low - 0xDC00u);
    *w++ = static_cast<char>(0xF0 | (c >> 18));
    *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isSurrogate(char16_t u) { return (u & 0xF800) == 0xD800; }

// One unit that is not a surrogate: four bytes are stored and one to three kept, so the output
// needs three bytes of room past what it keeps.
inline char* putBmp(char* w, std::uint32_t c) {
    static_assert(std::endian::native == std::endian::little, "the store below writes bytes low first");
    const std::uint32_t two = (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8;
    const std::uint32_t three = (0xE0 | c >> 12) | (0x80 | (c >> 6 & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
    const std::uint32_t bytes = c < 0x80 ? c : c < 0x800 ? two : three;
    std::memcpy(w, &bytes, 4);
    return w + 1 + (c >= 0x80) + (c >= 0x800);
}

#if defined(__SSE2__)
// Eight units none of which is a surrogate: every unit's bytes and length are worked out side by
// side, then each unit stores four bytes and keeps its length, as putBmp does.
inline char* putEightBmp(char* w, __m128i c) {
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i last = _mm_or_si128(_mm_and_si128(c, low6), _mm_set1_epi16(0x80));
    const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(c, 6), _mm_set1_epi16(0xC0));
    const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(c, 12), _mm_set1_epi16(0xE0));
    const __m128i mid3 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(c, 6), low6), _mm_set1_epi16(0x80));
    const __m128i one = _mm_cmpeq_epi16(_mm_and_si128(c, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    const __m128i two = _mm_cmpeq_epi16(_mm_and_si128(c, _mm_set1_epi16(static_cast<short>(0xF800))), _mm_setzero_si128());
    // The first two bytes of each unit in one 16-bit lane, the third in another.
    const __m128i first2 = _mm_or_si128(lead2, _mm_slli_epi16(last, 8));
    const __m128i first3 = _mm_or_si128(lead3, _mm_slli_epi16(mid3, 8));
    __m128i head = _mm_or_si128(_mm_and_si128(two, first2), _mm_andnot_si128(two, first3));
    head = _mm_or_si128(_mm_and_si128(one, c), _mm_andnot_si128(one, head));
    const __m128i tail = _mm_andnot_si128(two, last);
    // One unit is a single byte: -1 for each of the two masks it meets.
    const __m128i length = _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(one, two));
    alignas(16) std::uint32_t words[8];
    alignas(16) std::uint16_t lengths[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(head, tail));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_unpackhi_epi16(head, tail));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), length);
    for (int k = 0; k < 8; ++k) {
        std::memcpy(w, &words[k], 4);
        w += lengths[k];
    }
    return w;
}
#endif

}  // namespace

std::unique_ptr<PieceDecoder> makeUtf8Decoder() { return std::make_unique<Utf8Decoder>(); }

void encodeUtf8Piece(std::u16string_view text, HugeVector<char>& out, char16_t& high, bool last) {
    const char16_t* p = text.data();
    const std::size_t n = text.size();
    // Three bytes per unit at most; a held high surrogate and its partner make four.
    out.grow_for(out.size() + 3 * n + 16);
    char* const begin = out.data() + out.size();
    char* w = begin;
    std::size_t i = 0;
    if (high != 0) {
        if (n != 0 && isLow(p[0])) {
            putPair(w, high, p[0]);
            i = 1;
            high = 0;
        } else if (n != 0 || last) {
            putReplacement(w);
            high = 0;
        }
    }
    while (i < n) {
        // Eight units at a time: all ASCII in one step, otherwise without a branch per unit as
        // long as none is a surrogate. Japanese text switches between one and three bytes every
        // few units, which a branch per unit mispredicts at nearly every switch (three times as
        // slow on a dictionary file).
        while (i + 8 <= n) {
#if defined(__SSE2__)
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i wide = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(v, v));
                i += 8;
                w += 8;
                continue;
            }
            const __m128i top = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)))) != 0) break;
            w = putEightBmp(w, v);
#else
            bool surrogate = false;
            for (std::size_t k = 0; k < 8; ++k) surrogate |= isSurrogate(p[i + k]);
            if (surrogate) break;
            for (std::size_t k = 0; k < 8; ++k) w = putBmp(w, p[i + k]);
#endif
            i += 8;
        }
        // A surrogate and the units after it up to eight, or the last few, one by one.
        const std::size_t stop = std::min(n, i + 8);
        while (i < stop) {
            const char16_t c = p[i];
            if (!isSurrogate(c)) {
                w = putBmp(w, c);
            } else if (isHigh(c) && i + 1 < n && isLow(p[i + 1])) {
                putPair(w, c, p[i + 1]);
                ++i;
            } else if (isHigh(c) && i + 1 == n && !last) {
                high = c;  // its partner may start the next piece
            } else {
                putReplacement(w);
            }
            ++i;
        }
    }
    out.resize(out.size() + static_cast<std::size_t>(w - begin));
}

}  // namespace kiv::detail

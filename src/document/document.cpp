#include "document/document.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/thread_pool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv {

using namespace row_layout;

namespace {
// The bits of a handle's text word that say where its row starts in both arenas.
inline std::uint64_t startBits(std::uint64_t text, std::uint64_t ends) {
    // The text arena stays below 2^48 bytes and the ends arena below 2^40: 256 TiB and 1 TiB.
    if (text > kTextMask || ends >> 40 != 0) [[unlikely]] throw KivError(kMsgRowTooLong);
    return text | (ends >> 32) << 48;
}
void setStarts(RowHandle& h, std::uint64_t text, std::uint64_t ends) {
    h.text = (h.text & ~(kTextMask | std::uint64_t{0xFF} << 48)) | startBits(text, ends);
    h.ends = static_cast<std::uint32_t>(ends);
}
// A handle at the given places, of the given form and fields, made whole: stored in parts and
// read back at once, it would wait for the stores.
inline RowHandle makeHandle(std::uint64_t text, std::uint64_t ends, std::uint8_t f, std::uint32_t count) {
    return RowHandle{std::uint64_t{f} << 56 | startBits(text, ends), static_cast<std::uint32_t>(ends), count};
}
bool wideKind(std::uint8_t f) { return (f & kKindMask) != kNarrow; }
// The narrowest end that holds `bytes`.
std::uint8_t endWidthFor(std::uint64_t bytes) { return bytes <= 0xFF ? 0 : bytes <= 0xFFFF ? 1 : bytes <= 0xFFFFFFFFu ? 2 : 3; }
// Whether a row of n fields takes less room mixed, its text then `mixedBytes`, than all UTF-16
// in `wideBytes`, ends and kind bits included.
bool mixedIsSmaller(std::uint32_t n, std::uint64_t wideBytes, std::uint64_t mixedBytes) {
    const std::uint64_t wideTotal = wideBytes + (std::uint64_t{n} << endWidthFor(wideBytes));
    const std::uint64_t mixedTotal = mixedBytes + (std::uint64_t{n} << endWidthFor(mixedBytes)) + (n + 7) / 8;
    return mixedTotal < wideTotal;
}
void putEnd(std::uint8_t* e, std::uint8_t width, std::uint64_t i, std::uint64_t value) {
    switch (width) {
        case 0: e[i] = static_cast<std::uint8_t>(value); break;
        case 1: {
            const auto v = static_cast<std::uint16_t>(value);
            std::memcpy(e + 2 * i, &v, 2);
            break;
        }
        case 2: {
            const auto v = static_cast<std::uint32_t>(value);
            std::memcpy(e + 4 * i, &v, 4);
            break;
        }
        default: std::memcpy(e + 8 * i, &value, 8);
    }
}
// Characters a field holds that ask for quotes in some written form.
bool needsQuotesSomewhere(std::u16string_view t) {
    for (const char16_t c : t)
        if (c <= u',' && (c == u',' || c == u'\t' || c == u'"' || c == u'\r' || c == u'\n')) return true;
    return false;
}

// Calls f with a null pointer of the unsigned type a field end of `width` takes.
template <typename F>
void withEndType(std::uint8_t width, F&& f) {
    switch (width) {
        case 0: f(static_cast<std::uint8_t*>(nullptr)); break;
        case 1: f(static_cast<std::uint16_t*>(nullptr)); break;
        case 2: f(static_cast<std::uint32_t*>(nullptr)); break;
        default: f(static_cast<std::uint64_t*>(nullptr)); break;
    }
}

// memcpy and memmove that take empty spans anywhere, null ones included.
void copyBytes(void* to, const void* from, std::uint64_t n) {
    if (n != 0) std::memcpy(to, from, static_cast<std::size_t>(n));
}
void moveBytes(void* to, const void* from, std::uint64_t n) {
    if (n != 0) std::memmove(to, from, static_cast<std::size_t>(n));
}

[[noreturn]] void gridIndexError() { throw KivError(kMsgGridIndexOutOfRange); }

template <typename Vec>
void moveElement(Vec& v, std::size_t from, std::size_t to) {
    auto value = v[from];
    v.erase(from);
    v.insert(to, value);
}

// Which fields of a row take one byte a character: bit i % 64 of word i / 64.
struct FieldBits {
    const std::uint64_t* words;
    bool narrow(std::uint32_t i) const { return (words[i / 64] >> (i % 64)) & 1; }
    // Past the fields from i on of i's kind, at most n.
    std::uint32_t runEnd(std::uint32_t i, std::uint32_t n) const {
        const bool set = narrow(i);
        for (std::uint32_t w = i / 64; std::uint64_t{w} * 64 < n; ++w) {
            std::uint64_t v = set ? ~words[w] : words[w];
            if (w == i / 64) v &= ~std::uint64_t{0} << (i % 64);
            if (v != 0) return std::min(n, w * 64 + static_cast<std::uint32_t>(__builtin_ctzll(v)));
        }
        return n;
    }
    // The kind bits of a mixed row (set where UTF-16), as its ends arena keeps them.
    void putWide(std::uint8_t* out, std::uint32_t n) const {
        for (std::uint32_t b = 0; b < (n + 7) / 8; ++b)
            out[b] = static_cast<std::uint8_t>(~(words[b / 8] >> (8 * (b % 8))));
    }
};

// Room for the bits of a row being written.
struct RowKinds {
    std::vector<std::uint64_t> words;
    void clear(std::uint32_t n) {
        const std::size_t count = (n + 63) / 64;
        if (words.size() < count) words.resize(count);
        std::fill_n(words.begin(), count, 0);
    }
    void setNarrow(std::uint32_t i) { words[i / 64] |= std::uint64_t{1} << (i % 64); }
    // Sets the bits of fields [i, j).
    void setNarrow(std::uint32_t i, std::uint32_t j) {
        while (i < j) {
            const std::uint32_t w = i / 64, upTo = std::min(j, (w + 1) * 64);
            const std::uint32_t count = upTo - i;
            words[w] |= (count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1) << (i % 64);
            i = upTo;
        }
    }
    FieldBits bits() const { return {words.data()}; }
};

// Appends a row of the first n of `fields` to the arenas, in the smallest form: all Latin-1, all
// UTF-16, or mixed, a bit a field telling which. The fields may lie in the text arena when room
// for the row was made before they were taken from it (Document::makeRoom).
RowHandle writeRow(TextArena& text, HugeVector<std::uint8_t>& ends, std::span<const CellText> fields, std::uint32_t n,
                   RowKinds& kinds) {
    if (n == 0) return makeHandle(text.size(), ends.size(), kNarrow, 0);
    if (n > kMaxRowFields) throw KivError(kMsgRowTooLong);
    kinds.clear(n);
    std::uint64_t units = 0, narrowUnits = 0, mixedBytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const CellText f = fields[i];
        units += f.size();
        if (f.narrow() || latin1::Fits(f.units().data(), f.size())) {
            kinds.setNarrow(i);
            narrowUnits += f.size();
            mixedBytes += f.size();
        } else {
            mixedBytes += (mixedBytes & 1) + 2 * f.size();
        }
    }
    if (units > kMaxRowUnits) throw KivError(kMsgRowTooLong);
    std::uint8_t kind = kWide;
    std::uint64_t bytes = 2 * units;
    if (narrowUnits == units) {
        kind = kNarrow;
        bytes = units;
    } else if (narrowUnits != 0 && mixedIsSmaller(n, bytes, mixedBytes)) {
        kind = kMixed;
        bytes = mixedBytes;
    }
    const std::uint8_t width = endWidthFor(bytes);
    const std::uint64_t endsAt = ends.size();
    const std::uint64_t endsLength = (std::uint64_t{n} << width) + (kind == kMixed ? (n + 7) / 8 : 0);
    ends.resize(static_cast<std::size_t>(endsAt + endsLength));
    std::uint8_t* e = ends.data() + endsAt;
    const std::uint64_t before = text.size();
    try {
        if (kind != kNarrow) text.alignEven();
        const std::uint64_t start = text.size();
        std::uint8_t* out = text.grow(bytes);
        std::uint64_t at = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const CellText f = fields[i];
            const bool narrow = kind == kNarrow || (kind == kMixed && kinds.bits().narrow(i));
            if (narrow) {
                if (f.narrow()) moveBytes(out + at, f.bytes(), f.size());
                else latin1::Narrow(f.units().data(), f.size(), out + at);
                at += f.size();
            } else {
                at += at & 1;
                if (f.narrow()) latin1::Widen(f.bytes(), f.size(), reinterpret_cast<char16_t*>(out + at));
                else moveBytes(out + at, f.units().data(), 2 * f.size());
                at += 2 * f.size();
            }
            putEnd(e, width, i, at);
        }
        if (kind == kMixed) kinds.bits().putWide(e + (std::uint64_t{n} << width), n);
        text.setSize(start + bytes);
        return makeHandle(start, endsAt, static_cast<std::uint8_t>(width | kind), n);
    } catch (...) {
        text.setSize(before);
        ends.resize(static_cast<std::size_t>(endsAt));
        throw;
    }
}

// Copies of a field's units from a split text to where its row is packed, at or before them.
// A short field goes as one 16-byte store where the units read past it still lie in the
// decoded text and the store ends before the units that follow it.
inline void narrowField(const char16_t* from, std::size_t n, std::uint8_t* to, const char16_t* limit) {
#if defined(__SSE2__)
    if (n <= 16 && from + 16 <= limit && to + 16 <= reinterpret_cast<const std::uint8_t*>(from + n)) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(a, b));
        return;
    }
#endif
    latin1::Narrow(from, n, to);
}
inline void moveField(const char16_t* from, std::size_t n, std::uint8_t* to, const char16_t* limit) {
#if defined(__SSE2__)
    if (n <= 8 && from + 8 <= limit && to + 16 <= reinterpret_cast<const std::uint8_t*>(from + n)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        return;
    }
#endif
    moveBytes(to, from, 2 * n);
}

// A split's field ends, in units, as End values in bytes (`shift` 1 for UTF-16). A short row's
// one-byte ends, the most common, go eight at a time.
template <typename End>
void putScaledEnds(const std::uint32_t* e, std::uint32_t n, unsigned shift, std::uint8_t* out) {
    std::uint32_t k = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(End) == 1) {
        const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
        auto at = [&](std::uint32_t i) {
            return _mm_sll_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i)), count);
        };
        // Every end fits a byte, so no pack saturates.
        for (; k + 8 <= n; k += 8) {
            const __m128i words = _mm_packs_epi32(at(k), at(k + 4));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
        }
    }
#endif
    for (; k < n; ++k) {
        const auto v = static_cast<End>(std::uint64_t{e[k]} << shift);
        std::memcpy(out + std::size_t{k} * sizeof(End), &v, sizeof(End));
    }
}

// A UTF-16 row with at most this many bytes of room before it stays where it was decoded.
constexpr std::uint64_t kRoomLeftInPlace = 8;

// writeRow for a row a split left in the decoded text at `base`, its fields ending at
// fieldEnds (units from `base`) with `gap` separator units between two, which stay; `limit` is
// the end of the decoded text. Fields of one kind that follow each other go in one copy. A row
// mostly of characters from U+0100 on stays all UTF-16: a mixed form would save it little and
// cost a copy a run of fields. `latin1`: the split saw none such. `wideRowsAhead` is the
// rows with some still to store all UTF-16 without a look at their fields.
RowHandle writeSplitRow(TextArena& text, HugeVector<std::uint8_t>& ends, const char16_t* base,
                        std::span<const std::uint32_t> fieldEnds, std::uint32_t gap, std::uint8_t plain, bool latin1,
                        std::uint32_t& wideRowsAhead, std::uint64_t& gaps, RowKinds& kinds, const char16_t* limit) {
    const auto n = static_cast<std::uint32_t>(fieldEnds.size());
    if (n == 0) return makeHandle(text.size(), ends.size(), kNarrow, 0);
    const std::uint32_t* e = fieldEnds.data();
    auto beginOf = [&](std::uint32_t i) { return i == 0 ? 0 : e[i - 1] + gap; };
    const std::size_t lineEnd = e[n - 1];
    const std::uint64_t units = lineEnd - std::uint64_t{n - 1} * gap;  // of the fields
    if (units > kMaxRowUnits) throw KivError(kMsgRowTooLong);
    std::uint8_t kind = kWide;
    std::uint64_t bytes = 2 * std::uint64_t{lineEnd};
    if (latin1) {
        kind = kNarrow;
        bytes = lineEnd;
    } else if (wideRowsAhead > 0) {
        --wideRowsAhead;
    } else {
        // The fields' kinds, found a run of Latin-1 fields at a time, the units those hold, and
        // the bytes the row takes mixed.
        kinds.clear(n);
        std::uint64_t narrowUnits = 0, mixedBytes = 0;
        for (std::uint32_t i = 0; i < n;) {
            const std::size_t wide = latin1::FirstWide(base, beginOf(i), lineEnd);
            std::uint32_t j = i;
            while (j < n && e[j] <= wide) ++j;
            if (j > i) {  // fields i..j-1 hold none
                kinds.setNarrow(i, j);
                const std::uint64_t length = e[j - 1] - beginOf(i);
                narrowUnits += length - std::uint64_t{j - i - 1} * gap;
                mixedBytes += length + (j < n ? gap : 0);
            }
            if (j < n) {  // field j holds it
                mixedBytes += (mixedBytes & 1) + 2 * std::uint64_t{e[j] - beginOf(j) + (j + 1 < n ? gap : 0)};
                ++j;
            }
            i = j;
        }
        if (narrowUnits == units) {
            kind = kNarrow;
            bytes = lineEnd;
        } else if (narrowUnits * 4 >= units * 3 && mixedIsSmaller(n, bytes, mixedBytes)) {
            kind = kMixed;
            bytes = mixedBytes;
        } else {
            constexpr std::uint32_t kWideRowsTrusted = 15;
            wideRowsAhead = kWideRowsTrusted;
        }
    }
    const FieldBits bits = kinds.bits();
    const std::uint8_t width = endWidthFor(bytes);
    const std::uint64_t endsAt = ends.size();
    const std::uint64_t endsLength = (std::uint64_t{n} << width) + (kind == kMixed ? (n + 7) / 8 : 0);
    ends.resize(static_cast<std::size_t>(endsAt + endsLength));
    std::uint8_t* out = ends.data() + endsAt;
    if (kind != kNarrow) text.alignEven();
    std::uint64_t start = text.size();
    // A UTF-16 row with little room before it stays where it was decoded, the room left unused
    // (the line end before it, mostly): a file of such rows is read without moving its text.
    const auto* decoded = reinterpret_cast<const std::uint8_t*>(base);
    const std::uint64_t room = static_cast<std::uint64_t>(decoded - text.data()) - start;
    const bool inPlace = kind == kWide && room <= kRoomLeftInPlace;
    if (inPlace) {
        gaps += room;
        start += room;
        text.setSize(start);
    }
    std::uint8_t* dst = text.grow(bytes);
    auto write = [&]<typename End>(End*) {
        if (kind != kMixed) {
            // One copy of the whole line, and its ends as they are, in bytes.
            if (kind == kNarrow) narrowField(base, lineEnd, dst, limit);
            else if (!inPlace) moveField(base, lineEnd, dst, limit);
            putScaledEnds<End>(e, n, kind == kNarrow ? 0 : 1, out);
            return;
        }
        std::uint64_t at = 0;
        for (std::uint32_t i = 0; i < n;) {
            const bool narrow = bits.narrow(i);
            const std::uint32_t j = bits.runEnd(i, n);
            // Fields i..j-1, and the separator after the last of them.
            const std::uint32_t from = beginOf(i);
            const std::size_t length = e[j - 1] - from + (j < n ? gap : 0);
            if (narrow) {
                narrowField(base + from, length, dst + at, limit);
            } else {
                at += at & 1;
                moveField(base + from, length, dst + at, limit);
            }
            const std::uint64_t unit = narrow ? 1 : 2;
            for (std::uint32_t k = i; k < j; ++k) {
                const auto v = static_cast<End>(at + unit * (e[k] - from));
                std::memcpy(out + k * sizeof(End), &v, sizeof(End));
            }
            at += unit * length;
            i = j;
        }
    };
    withEndType(width, write);
    if (kind == kMixed) bits.putWide(out + (std::uint64_t{n} << width), n);
    text.setSize(start + bytes);
    const std::uint8_t separated = gap != 0 && n > 1 ? kSeparated : 0;
    return makeHandle(start, endsAt, static_cast<std::uint8_t>(width | kind | separated | plain), n);
}

// How many of `fields` a row stores: at least the first `keep`, and no empty one after those.
// Trailing empty fields need no storage, except the row's own: a writer that keeps each row's
// length writes them.
std::uint32_t storedCount(std::span<const CellText> fields, std::uint32_t keep) {
    std::uint32_t n = std::min<std::uint32_t>(keep, static_cast<std::uint32_t>(fields.size()));
    for (std::uint32_t i = n; i < fields.size(); ++i)
        if (!fields[i].empty()) n = i + 1;
    return n;
}

RowHandle packFields(TextArena& text, HugeVector<std::uint8_t>& ends, std::span<const CellText> fields,
                     std::uint32_t keep, RowKinds& kinds) {
    return writeRow(text, ends, fields, storedCount(fields, keep), kinds);
}

// Appends row `h` of the arenas `fromText` and `fromEnds` as it lies to other arenas; returns its
// handle there.
RowHandle copyRow(const std::uint8_t* fromText, const std::uint8_t* fromEnds, const RowHandle& h, TextArena& text,
                  HugeVector<std::uint8_t>& ends) {
    const std::uint64_t n = endsBytes(h);
    const std::uint64_t bytes = textBytes(h, fromEnds);
    if (wideKind(form(h))) text.alignEven();
    RowHandle moved = h;
    setStarts(moved, text.size(), ends.size());
    copyBytes(text.grow(bytes), fromText + textStart(h), bytes);
    text.setSize(text.size() + bytes);
    ends.append(fromEnds + endsStart(h), static_cast<std::size_t>(n));
    return moved;
}

thread_local RowKinds threadKinds;  // reused by rows packed on each thread
}  // namespace

std::u16string FormatHeaderNumber(long long n) {
    char buf[32];
    int len = std::snprintf(buf, sizeof buf, "%10lld", n);
    return std::u16string(buf, buf + len);
}

void PackedRows::addRow(std::span<const CellText> fields) {
    if (rows.size() >= static_cast<std::size_t>(INT_MAX) - 2) throw KivError(kMsgTooManyRows);
    const auto n = static_cast<std::uint32_t>(fields.size());
    if (fields.size() > kMaxRowFields) throw KivError(kMsgRowTooLong);
    rows.push_back(writeRow(text, ends, fields, n, threadKinds));
    if (static_cast<int>(n) + 1 > colCount) colCount = static_cast<int>(n) + 1;
}

void PackedRows::addSplitRow(std::uint64_t start, std::span<const std::uint32_t> fieldEnds, bool separated,
                             char16_t separator, bool latin1) {
    if (rows.size() >= static_cast<std::size_t>(INT_MAX) - 2) throw KivError(kMsgTooManyRows);
    if (fieldEnds.size() > kMaxRowFields) throw KivError(kMsgRowTooLong);
    const auto n = static_cast<std::uint32_t>(fieldEnds.size());
    const HugeVector<char16_t>& units = text.units();
    const std::uint8_t plain = !separated ? 0 : separator == u',' ? kPlain : separator == u'\t' ? kPlain | kPlainTab : 0;
    rows.push_back(writeSplitRow(text, ends, units.data() + start, fieldEnds, separated ? 1 : 0, plain, latin1,
                                 wideRowsAhead, gaps, threadKinds, units.data() + units.size()));
    if (static_cast<int>(n) + 1 > colCount) colCount = static_cast<int>(n) + 1;
}

void PackedRows::addStoredRow(const std::uint8_t* fromText, const std::uint8_t* fromEnds, const RowHandle& h) {
    if (rows.size() >= static_cast<std::size_t>(INT_MAX) - 2) throw KivError(kMsgTooManyRows);
    rows.push_back(copyRow(fromText, fromEnds, h, text, ends));
    const auto n = static_cast<int>(fieldCount(h));
    if (n + 1 > colCount) colCount = n + 1;
}

namespace {
// Where a part's text and ends begin once joined behind other rows.
struct JoinedAt {
    std::uint64_t text, ends;
};
// Joins the arenas of `part` behind those of `rows`, which take its gaps and the widest of its
// rows from `from` on.
JoinedAt joinArenas(PackedRows& rows, PackedRows& part, std::size_t from) {
    for (std::size_t r = from; r < part.rows.size(); ++r)
        rows.colCount = std::max(rows.colCount, static_cast<int>(fieldCount(part.rows[r])) + 1);
    rows.gaps += part.gaps;
    part.gaps = 0;
    const std::uint64_t text = rows.text.appendMoving(part.text);
    return {text, rows.ends.appendMoving(part.ends)};
}
// Copies handles `from`[0, n) to `to`, shifted to where their arenas were joined.
void shiftRows(const RowHandle* from, std::size_t n, JoinedAt at, RowHandle* to) {
    for (std::size_t i = 0; i < n; ++i) {
        RowHandle h = from[i];
        setStarts(h, textStart(h) + at.text, endsStart(h) + at.ends);
        to[i] = h;
    }
}
// The rows of a part from `from` on.
std::size_t rowsFrom(const PackedRows& part, std::size_t from) { return part.rows.size() - std::min(from, part.rows.size()); }
}  // namespace

void PackedRows::appendMoving(PackedRows& other, std::size_t firstRow) {
    const std::size_t n = rowsFrom(other, firstRow);
    if (rows.size() + n > static_cast<std::size_t>(INT_MAX) - 2) throw KivError(kMsgTooManyRows);
    const JoinedAt at = joinArenas(*this, other, firstRow);
    if (rows.empty() && firstRow == 0 && at.text == 0 && at.ends == 0 && rows.capacity() < other.rows.size()) {
        rows.swap(other.rows);
    } else {
        const std::size_t to = rows.size();
        rows.resize(to + n);
        shiftRows(other.rows.data() + (other.rows.size() - n), n, at, rows.data() + to);
    }
    other.rows.release();
    other.colCount = 2;
}

void PackedRows::appendAllMoving(std::span<PackedRows* const> parts, std::span<const std::size_t> firstRows) {
    // The arenas join one after another, by their pages; the handles, one array, are shifted
    // into it a part a thread.
    std::vector<std::size_t> rowAt(parts.size() + 1);
    rowAt[0] = rows.size();
    for (std::size_t i = 0; i < parts.size(); ++i) rowAt[i + 1] = rowAt[i] + rowsFrom(*parts[i], firstRows[i]);
    if (rowAt.back() > static_cast<std::size_t>(INT_MAX) - 2) throw KivError(kMsgTooManyRows);
    std::vector<JoinedAt> at;
    at.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) at.push_back(joinArenas(*this, *parts[i], firstRows[i]));
    rows.resize(rowAt.back());
    ThreadPool::Shared().RunOrdered(
        parts.size(), parts.size(),
        [&](std::size_t i) {
            const HugeVector<RowHandle>& from = parts[i]->rows;
            const std::size_t n = rowAt[i + 1] - rowAt[i];
            shiftRows(from.data() + (from.size() - n), n, at[i], rows.data() + rowAt[i]);
        },
        [&](std::size_t i) {
            parts[i]->rows.release();
            parts[i]->colCount = 2;
        });
}

void PackedRows::dropRowsFrom(std::size_t first) {
    if (first >= rows.size()) return;
    // Rows lie in the arenas in their order: the first one dropped starts what goes.
    text.setSize(textStart(rows[first]));
    ends.resize(static_cast<std::size_t>(endsStart(rows[first])));
    rows.resize(first);
}

Document::Document() {
    rows_.resize(2, RowHandle{});
    rowHeads_.resize(2, kEmptyLabel);
    columns_.push_back({0, kEmptyLabel});
    columns_.push_back({nextPhys_++, kEmptyLabel});
    widths_.resize(2, kDefaultColWidth);
}

void SetCells::add(int col, int row, std::u16string_view value) {
    cells.push_back({col, row});
    text.append(value.data(), value.size());
    ends.push_back(text.size());
}

void SetCells::add(int col, int row, CellText value) {
    cells.push_back({col, row});
    value.appendTo(text);
    ends.push_back(text.size());
}

void SetCells::append(const SetCells& other) {
    const std::uint64_t shift = text.size();
    const std::size_t at = ends.size();
    cells.append(other.cells.data(), other.cells.size());
    text.append(other.text.data(), other.text.size());
    ends.resize(at + other.ends.size());
    for (std::size_t i = 0; i < other.ends.size(); ++i) ends[at + i] = other.ends[i] + shift;
    fewerFields.append(other.fewerFields.data(), other.fewerFields.size());
}

std::u16string_view SetCells::textAt(std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : ends[i - 1];
    return {text.data() + begin, static_cast<std::size_t>(ends[i] - begin)};
}

std::u16string Document::labelText(std::int32_t label) const {
    if (label >= 0) return FormatHeaderNumber(label);
    if (label == kEmptyLabel) return {};
    return headTexts_[static_cast<std::size_t>(-2 - label)];
}

std::int32_t Document::makeLabel(std::u16string_view text) {
    if (text.empty()) return kEmptyLabel;
    headTexts_.emplace_back(text);
    return -1 - static_cast<std::int32_t>(headTexts_.size());
}

std::u16string Document::Cells(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
    if (col == 0) return labelText(rowHead(static_cast<std::size_t>(row)));
    if (row == 0) return labelText(colHead(static_cast<std::size_t>(col)));
    return DataCell(col, row).str();
}

RowHandle Document::packRow(std::span<const CellText> fields, std::uint32_t keep) {
    return packFields(text_, ends_, fields, keep, threadKinds);
}

void Document::makeRoom(std::uint64_t bytes, std::uint64_t fields) {
    text_.units().grow_for(static_cast<std::size_t>((text_.size() + bytes + 2) / 2));
    ends_.grow_for(static_cast<std::size_t>(ends_.size() + 9 * fields + 1));
}

void Document::SetCells(int col, int row, std::u16string_view text) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) gridIndexError();
    if (col == 0) {
        storedHeads()[static_cast<std::size_t>(row)] = makeLabel(text);
        return;
    }
    if (row == 0) {
        storedColumns()[static_cast<std::size_t>(col)].head = makeLabel(text);
        return;
    }
    const int cols[] = {col};
    const std::u16string_view texts[] = {text};
    SetRowCells(row, cols, texts);
}

void Document::SetRowCells(int row, std::span<const int> cols, std::span<const std::u16string_view> texts) {
    checkDataRow(row);
    const std::size_t r = static_cast<std::size_t>(row);
    const RowHandle h = rows_[r];
    const std::uint32_t n = fieldCount(h);
    std::uint32_t width = n;
    bool changes = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        checkDataCol(cols[i]);
        const std::uint32_t phys = physOf(cols[i]);
        if (phys > n ? texts[i].empty() : field(h, phys) == texts[i]) continue;
        changes = true;
        width = std::max(width, phys);
    }
    if (!changes) return;
    // The new row is appended to the arena. Room is made for it first, so that appending moves
    // nothing and the old fields can be copied from where they lie; a new text lying in the
    // arena itself is copied out before the room is made.
    std::vector<int>& newText = scratchNewText_;  // for each field, the text that replaces it
    newText.assign(width, -1);
    std::vector<std::u16string> copies;
    std::vector<std::u16string_view>& values = scratchValues_;
    values.assign(texts.begin(), texts.end());
    const auto* arena = reinterpret_cast<const char16_t*>(text_.data());
    const auto* arenaEnd = reinterpret_cast<const char16_t*>(text_.data() + text_.capacity());
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const std::uint32_t phys = physOf(cols[i]);
        if (phys <= width) newText[phys - 1] = static_cast<int>(i);
        if (!values[i].empty() && values[i].data() >= arena && values[i].data() < arenaEnd) {
            if (copies.empty()) copies.reserve(texts.size());  // no reallocation may move a copy
            values[i] = copies.emplace_back(values[i]);
        }
    }
    std::uint64_t total = 0;
    for (std::uint32_t f = 0; f < width; ++f)
        total += newText[f] >= 0 ? values[static_cast<std::size_t>(newText[f])].size() : field(h, f + 1).size();
    makeRoom(2 * total + width, width);
    std::vector<CellText>& fields = scratchFields_;
    fields.resize(width);
    for (std::uint32_t f = 0; f < width; ++f)
        fields[f] = newText[f] >= 0 ? CellText(values[static_cast<std::size_t>(newText[f])]) : field(h, f + 1);
    storeRow(r, fields, n);
}

void Document::storeRow(std::size_t row, std::span<const CellText> fields, std::uint32_t keep) {
    const RowHandle packed = packRow(fields, keep);
    retire(rows_[row]);
    rows_[row] = packed;
    compactIfWasteful();
}

// The cells of a change in row order. They nearly always come so; only otherwise is an order made.
struct Document::ChangeRows {
    const kiv::SetCells& change;
    int keepCols;  // cells at or beyond these keep no text to take back
    int keepRows;
    std::vector<std::size_t> order;  // empty: the cells' own order

    ChangeRows(const kiv::SetCells& change, int keepCols, int keepRows)
        : change(change), keepCols(keepCols), keepRows(keepRows) {
        using At = kiv::SetCells::At;
        if (std::is_sorted(change.cells.begin(), change.cells.end(), [](const At& a, const At& b) { return a.row < b.row; }))
            return;
        order.resize(change.cells.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return change.cells[a].row < change.cells[b].row; });
    }
    std::size_t size() const { return change.cells.size(); }
    const kiv::SetCells::At& at(std::size_t m) const { return change.cells[order.empty() ? m : order[m]]; }
    std::u16string_view text(std::size_t m) const { return change.textAt(order.empty() ? m : order[m]); }
    // Past the cells of the row of cell m.
    std::size_t rowEnd(std::size_t m) const {
        const int row = at(m).row;
        while (++m < size() && at(m).row == row) {}
        return m;
    }
};

Document::RowNeeds Document::rowNeeds(const ChangeRows& cells, std::size_t i, std::size_t j) const {
    const RowHandle& h = rows_[static_cast<std::size_t>(cells.at(i).row)];
    // Laid out anew, a field takes at most two bytes a unit and one to align it; one it keeps
    // has at least a byte a unit now.
    std::uint64_t units = textBytes(h, ends_.data());
    RowNeeds needs{0, fieldCount(h)};
    for (std::size_t m = i; m < j; ++m) {
        checkDataCol(cells.at(m).col);
        needs.width = std::max<std::uint64_t>(needs.width, physOf(cells.at(m).col));
        units += cells.text(m).size();
    }
    needs.bytes = 2 * units + needs.width + 1;
    return needs;
}

bool Document::layoutRow(const ChangeRows& cells, std::size_t i, std::size_t j, std::vector<CellText>& fields,
                         kiv::SetCells* before) const {
    const int row = cells.at(i).row;
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    std::uint32_t width = fieldCount(h);
    bool changes = false;
    for (std::size_t m = i; m < j; ++m) {
        const int col = cells.at(m).col;
        checkDataCol(col);
        const std::uint32_t phys = physOf(col);
        const CellText now = field(h, phys);
        if (now == cells.text(m)) continue;
        changes = true;
        width = std::max(width, phys);
        if (before && col < cells.keepCols && row < cells.keepRows) before->add(col, row, now);
    }
    if (!changes) return false;
    if (width > kMaxRowFields) throw KivError(kMsgRowTooLong);
    fields.resize(width);
    for (std::uint32_t f = 0; f < width; ++f) fields[f] = field(h, f + 1);
    for (std::size_t m = i; m < j; ++m) {
        const std::uint32_t phys = physOf(cells.at(m).col);
        if (phys <= width) fields[phys - 1] = cells.text(m);
    }
    return true;
}

std::optional<RowHandle> Document::patchRowInto(PackedRows& out, kiv::SetCells& before, const RowHandle& h,
                                                const ChangeRows& cells, std::size_t i, std::size_t j,
                                                RowScratch& scratch) const {
    const std::uint32_t n = fieldCount(h);
    const std::uint8_t f = form(h);
    const std::uint8_t kind = f & kKindMask;
    const std::uint8_t* e = ends_.data() + endsStart(h);
    auto isNarrow = [&](std::uint32_t k) { return kind == kNarrow || (kind == kMixed && !mixedFieldWide(h, e, k)); };
    std::uint8_t plain = f & (kPlain | kPlainTab);
    auto& changes = scratch.changes;
    changes.clear();
    for (std::size_t m = i; m < j; ++m) {
        const int col = cells.at(m).col;
        checkDataCol(col);
        const std::uint32_t phys = physOf(col);
        const CellText now = field(h, phys);
        const std::u16string_view text = cells.text(m);
        if (now == text) continue;
        if (phys > n) return std::nullopt;
        // A field keeps its kind here; a Latin-1 field of a mixed row also keeps the evenness
        // of what follows it, where UTF-16 fields start on even bytes. Otherwise the row is
        // laid out anew.
        if (isNarrow(phys - 1)) {
            if (!latin1::Fits(text.data(), text.size())) return std::nullopt;
            if (kind == kMixed && (text.size() - now.size()) % 2 != 0) return std::nullopt;
        }
        if (plain != 0 && needsQuotesSomewhere(text)) plain = 0;
        changes.push_back({phys - 1, m, now});
    }
    if (changes.empty()) return copyRow(text_.data(), ends_.data(), h, out.text, out.ends);
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.field < b.field; });

    // The row's text is copied in runs between the changed fields, and each field end moves by
    // what the fields before it grew.
    const std::uint8_t* src = text_.data() + textStart(h);
    const std::uint64_t oldBytes = textBytes(h, ends_.data());
    std::int64_t growth = 0, unitGrowth = 0;
    for (const auto& c : changes) {
        const std::int64_t delta = static_cast<std::int64_t>(cells.text(c.cell).size()) - static_cast<std::int64_t>(c.now.size());
        unitGrowth += delta;
        growth += isNarrow(c.field) ? delta : 2 * delta;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(oldBytes) + growth);
    // A row holds no more units than bytes: only a long one is counted.
    if (bytes > kMaxRowUnits) {
        std::uint64_t units = 0;
        for (std::uint32_t k = 0; k < n; ++k) units += RowField(text_.data(), ends_.data(), h, k).size();
        if (static_cast<std::uint64_t>(static_cast<std::int64_t>(units) + unitGrowth) > kMaxRowUnits)
            throw KivError(kMsgRowTooLong);
    }
    const std::uint8_t width = endWidthFor(bytes);
    const std::uint64_t endsAt = out.ends.size();
    const std::uint64_t kindBits = kind == kMixed ? (n + 7) / 8 : 0;
    out.ends.resize(static_cast<std::size_t>(endsAt + (std::uint64_t{n} << width) + kindBits));
    std::uint8_t* ne = out.ends.data() + endsAt;
    if (kindBits != 0)
        copyBytes(ne + (std::uint64_t{n} << width), e + (std::uint64_t{n} << (f & kEndWidthMask)), kindBits);
    if (kind != kNarrow) out.text.alignEven();
    const std::uint64_t start = out.text.size();
    std::uint8_t* dst = out.text.grow(bytes);
    std::uint64_t copied = 0, written = 0;  // of the old row's text, and of the new
    std::vector<std::int64_t>& grew = scratch.grew;  // bytes, by change
    grew.clear();
    for (const auto& [at, m, now] : changes) {
        const bool narrow = isNarrow(at);
        const std::uint64_t begin = fieldBegin(h, e, at, !narrow);
        const std::uint64_t end = endAt(e, f, at);
        copyBytes(dst + written, src + copied, begin - copied);
        written += begin - copied;
        const std::u16string_view text = cells.text(m);
        if (narrow) {
            latin1::Narrow(text.data(), text.size(), dst + written);
            written += text.size();
            grew.push_back(static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(end - begin));
        } else {
            copyBytes(dst + written, text.data(), 2 * text.size());
            written += 2 * text.size();
            grew.push_back(static_cast<std::int64_t>(2 * text.size()) - static_cast<std::int64_t>(end - begin));
        }
        copied = end;
        if (cells.at(m).col < cells.keepCols && cells.at(m).row < cells.keepRows)
            before.add(cells.at(m).col, cells.at(m).row, now);
    }
    copyBytes(dst + written, src + copied, oldBytes - copied);
    // Each end moves by what the changed fields up to it grew.
    withEndType(f & kEndWidthMask, [&]<typename In>(In*) {
        withEndType(width, [&]<typename Out>(Out*) {
            std::int64_t shift = 0;
            std::size_t c = 0;
            for (std::uint32_t k = 0; k < n; ++k) {
                if (c < changes.size() && changes[c].field == k) shift += grew[c++];
                In v;
                std::memcpy(&v, e + std::size_t{k} * sizeof(In), sizeof(In));
                const auto w = static_cast<Out>(static_cast<std::int64_t>(v) + shift);
                std::memcpy(ne + std::size_t{k} * sizeof(Out), &w, sizeof(Out));
            }
        });
    });
    out.text.setSize(start + bytes);
    return makeHandle(start, endsAt, static_cast<std::uint8_t>(width | kind | (f & kSeparated) | plain), n);
}

Document::RowsRoom Document::roomFor(const ChangeRows& cells, std::size_t i, std::size_t iEnd, std::size_t firstRow,
                                     std::size_t endRow) const {
    RowsRoom room;
    for (std::size_t r = firstRow, m = i; r < endRow; ++r) {
        const RowHandle& h = rows_[r];
        if (m < iEnd && static_cast<std::size_t>(cells.at(m).row) == r) {
            const std::size_t j = cells.rowEnd(m);
            const RowNeeds needs = rowNeeds(cells, m, j);
            room.text += needs.bytes;
            room.ends += 9 * needs.width + 1;
            room.before += textBytes(h, ends_.data());
            m = j;
        } else {
            room.text += textBytes(h, ends_.data()) + 1;
            room.ends += endsBytes(h);
        }
    }
    return room;
}

void Document::writeRowsInto(PackedRows& out, kiv::SetCells& before, const ChangeRows& cells, std::size_t i,
                             std::size_t iEnd, std::size_t firstRow, std::size_t endRow, const RowsRoom& room,
                             bool warmPages) const {
    out.text.reserve(room.text);
    out.ends.reserve(static_cast<std::size_t>(room.ends));
    out.rows.reserve(endRow - firstRow);
    before.cells.reserve(iEnd - i);
    before.ends.reserve(iEnd - i);
    before.text.reserve(static_cast<std::size_t>(room.before));

    RowScratch scratch;
    // Fresh pages cost as much to fault in as the copying into them: with no other part
    // written at once, another core faults them ahead.
    std::optional<PageWarmer> warmer;
    if (warmPages) warmer.emplace();
    std::size_t m = i;
    for (std::size_t r = firstRow; r < endRow; ++r) {
        if (warmer && r % 8192 == 0) warmer->filling(out.text.data(), static_cast<std::size_t>(out.text.size()), static_cast<std::size_t>(room.text));
        const RowHandle& h = rows_[r];
        if (m < iEnd && static_cast<std::size_t>(cells.at(m).row) == r) {
            const std::size_t j = cells.rowEnd(m);
            const std::optional<RowHandle> patched = patchRowInto(out, before, h, cells, m, j, scratch);
            if (patched) {
                out.rows.push_back(*patched);
            } else {
                layoutRow(cells, m, j, scratch.fields, &before);
                out.rows.push_back(packFields(out.text, out.ends, scratch.fields, fieldCount(h), threadKinds));
                noteLengthened(before, cells, r, fieldCount(h), fieldCount(out.rows.back()));
            }
            m = j;
            continue;
        }
        out.rows.push_back(copyRow(text_.data(), ends_.data(), h, out.text, out.ends));
    }
    // What was made room for or warmed past the rows is given back.
    warmer.reset();
    out.text.trimUnused();
    out.ends.trimUnused();
}

// A row the change lengthened is given its length back by the undo: set empty again, the cells
// past it would still be stored, and a ragged file would be written with them.
void Document::noteLengthened(kiv::SetCells& before, const ChangeRows& cells, std::size_t row, std::uint32_t was,
                              std::uint32_t now) {
    if (now > was && row < static_cast<std::size_t>(cells.keepRows))
        before.fewerFields.push_back({static_cast<int>(row), was});
}

void Document::DropFieldsPast(int row, std::uint32_t count) {
    checkDataRow(row);
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    if (fieldCount(h) <= count) return;
    // Room first: packing then moves no field still to copy.
    makeRoom(2 * textBytes(h, ends_.data()) + count + 1, count);
    scratchFields_.resize(count);
    for (std::uint32_t f = 0; f < count; ++f) scratchFields_[f] = field(h, f + 1);
    storeRow(static_cast<std::size_t>(row), scratchFields_, count);
}

void Document::SetManyCells(const kiv::SetCells& change, kiv::SetCells& before, int keepCols, int keepRows) {
    const std::size_t count = change.cells.size();
    if (count == 0) return;
    const ChangeRows cells(change, keepCols, keepRows);
    checkDataRow(cells.at(0).row);  // in row order, so every row lies between these two
    checkDataRow(cells.at(count - 1).row);
    std::size_t rowsNamed = 0;
    for (std::size_t m = 0; m < count; m = cells.rowEnd(m)) ++rowsNamed;

    // Few rows, or a small document: each row is packed anew at the end of the arenas, which
    // are compacted now and then. Everything is checked first, so a bad cell changes nothing.
    constexpr std::size_t kRewriteFloor = 4096;
    if (rowsNamed < rows_.size() / 8 || rows_.size() < kRewriteFloor) {
        for (std::size_t i = 0; i < count;) {
            const std::size_t j = cells.rowEnd(i);
            const RowNeeds needs = rowNeeds(cells, i, j);
            // Only a row that may grow too long is laid out to tell.
            if ((needs.bytes > kMaxRowUnits || needs.width > kMaxRowFields) && layoutRow(cells, i, j, scratchFields_, nullptr)) {
                std::uint64_t units = 0;
                for (const CellText& f : scratchFields_) units += f.size();
                if (units > kMaxRowUnits) throw KivError(kMsgRowTooLong);
            }
            i = j;
        }
        for (std::size_t i = 0; i < count;) {
            const std::size_t j = cells.rowEnd(i);
            const auto row = static_cast<std::size_t>(cells.at(i).row);
            // Room before the fields are taken: appending then moves no field still to copy.
            const RowNeeds needs = rowNeeds(cells, i, j);
            makeRoom(needs.bytes, needs.width);
            if (layoutRow(cells, i, j, scratchFields_, &before)) {
                const std::uint32_t was = fieldCount(rows_[row]);
                storeRow(row, scratchFields_, was);
                noteLengthened(before, cells, row, was, fieldCount(rows_[row]));
            }
            i = j;
        }
        return;
    }

    // Many rows: every row is written once into fresh arenas, as a compaction would, the changed
    // ones with their new fields. Parts of the rows are written on the pool's threads, each into
    // arenas of its own, joined in order by moving their pages. Nothing here changes until all
    // are written, so a failure (memory, a row grown too long) changes nothing.
    ThreadPool& pool = ThreadPool::Shared();
    const std::size_t rowTotal = rows_.size();
    const std::size_t parts = pool.Threads() == 1 ? 1 : std::clamp<std::size_t>(rowTotal / kRewriteFloor, 1, 4 * pool.Threads());
    std::vector<std::size_t> rowCut(parts + 1), cellCut(parts + 1);
    for (std::size_t p = 0, m = 0; p <= parts; ++p) {
        rowCut[p] = rowTotal * p / parts;
        while (m < count && static_cast<std::size_t>(cells.at(m).row) < rowCut[p]) ++m;
        cellCut[p] = m;
    }
    struct Part {
        RowsRoom room;
        PackedRows rows;
        kiv::SetCells before;
    };
    std::vector<Part> written(parts);
    pool.RunOrdered(
        parts, parts, [&](std::size_t p) { written[p].room = roomFor(cells, cellCut[p], cellCut[p + 1], rowCut[p], rowCut[p + 1]); },
        [](std::size_t) {});
    // The joined arenas take every part's pages where they lie; room for all of them is made
    // first, since an arena made of moved pages can only grow by a copy.
    PackedRows joined;
    auto roomToJoin = [&](auto member) {
        constexpr std::uint64_t step = RawBuffer::kPageStep;
        std::uint64_t bytes = 0;
        for (const Part& part : written) bytes += (part.room.*member + step - 1) / step * step + step;
        return bytes;
    };
    joined.text.reserve(roomToJoin(&RowsRoom::text));
    joined.ends.reserve(static_cast<std::size_t>(roomToJoin(&RowsRoom::ends)));
    joined.rows.reserve(rowTotal);
    std::uint64_t usedText = 0, usedEnds = 0;
    const std::size_t beforeCells = before.cells.size(), beforeUnits = before.text.size();
    const std::size_t beforeFewer = before.fewerFields.size();
    try {
        pool.RunOrdered(
            parts, parts,
            [&](std::size_t p) {
                writeRowsInto(written[p].rows, written[p].before, cells, cellCut[p], cellCut[p + 1], rowCut[p],
                              rowCut[p + 1], written[p].room, parts == 1);
            },
            [&](std::size_t p) {
                usedText += written[p].rows.text.size();
                usedEnds += written[p].rows.ends.size();
                joined.appendMoving(written[p].rows);
                before.append(written[p].before);
                written[p] = Part{};
            });
    } catch (...) {
        before.cells.resize(beforeCells);
        before.ends.resize(beforeCells);
        before.text.resize(beforeUnits);
        before.fewerFields.resize(beforeFewer);
        throw;
    }
    joined.rows[0] = rows_[0];
    rows_.swap(joined.rows);
    text_.swap(joined.text);
    ends_.swap(joined.ends);
    // Between two parts' pages lies a gap no row uses.
    deadText_ = static_cast<std::size_t>(text_.size() - usedText);
    deadEnds_ = ends_.size() - static_cast<std::size_t>(usedEnds);
}

void Document::retire(const RowHandle& h) {
    deadText_ += static_cast<std::size_t>(textBytes(h, ends_.data()));
    deadEnds_ += static_cast<std::size_t>(endsBytes(h));
}

void Document::compactIfWasteful() {
    constexpr std::size_t kSlack = 8192;
    const std::size_t textSize = static_cast<std::size_t>(text_.size());
    const bool textWaste = deadText_ > kSlack && deadText_ * 2 > textSize - deadText_;
    const bool endsWaste = deadEnds_ > kSlack && deadEnds_ * 2 > ends_.size() - deadEnds_;
    if (!textWaste && !endsWaste) return;
    TextArena text;
    HugeVector<std::uint8_t> ends;
    text.reserve(textSize - deadText_ + rows_.size());
    ends.reserve(ends_.size() - deadEnds_);
    for (RowHandle& h : rows_) h = copyRow(text_.data(), ends_.data(), h, text, ends);
    text_.swap(text);
    ends_.swap(ends);
    // Pads that put UTF-16 rows on even bytes count as used.
    deadText_ = 0;
    deadEnds_ = 0;
}

void Document::SetColCount(int n) {
    // A grid always has one data column: below that, find and the walks have nowhere to go.
    n = std::max(n, 2);
    if (n == ColCount()) return;
    const auto count = static_cast<std::size_t>(n);
    // Plain columns stay plain while the new ones would be like them: unlabelled, each holding
    // its own field (never one a narrower count let go).
    if (plainCols_ != 0 && (count < plainCols_ || (!plainNumbered_ && nextPhys_ == plainCols_))) {
        plainCols_ = count;
        nextPhys_ = std::max<std::uint32_t>(nextPhys_, static_cast<std::uint32_t>(count));
    } else {
        HugeVector<ColumnInfo>& columns = storedColumns();
        while (columns.size() < count) columns.push_back({nextPhys_++, kEmptyLabel});
        columns.resize(count);
    }
    if (widths_.size() > count) widths_.resize(count);
    col_ = std::min(col_, n - 1);
}

void Document::SetRowCount(int n) {
    n = std::max(n, 2);
    if (n == RowCount()) return;
    if (RowCount() < n) {
        storedHeads();
        rows_.resize(static_cast<std::size_t>(n), RowHandle{});
        rowHeads_.resize(static_cast<std::size_t>(n), kEmptyLabel);
    } else {
        for (std::size_t r = static_cast<std::size_t>(n); r < rows_.size(); ++r) retire(rows_[r]);
        rows_.resize(static_cast<std::size_t>(n));
        if (heads_ == Heads::Stored) rowHeads_.resize(static_cast<std::size_t>(n));
        row_ = std::min(row_, n - 1);
        compactIfWasteful();
    }
}

void Document::SetFixedRows(int n) {
    if (n == fixedRows_) return;
    if (n < 0) gridIndexError();
    if (n >= RowCount()) throw KivError(kMsgFixedRowsTooMany);
    fixedRows_ = n;
    col_ = fixedCols_;
    row_ = fixedRows_;
}

void Document::SetCol(int col) {
    if (col < fixedCols_ || col >= ColCount()) gridIndexError();
    col_ = col;
}

void Document::SetRow(int row) {
    if (row < fixedRows_ || row >= RowCount()) gridIndexError();
    row_ = row;
}

void Document::NumberHeaders() {
    if (heads_ != Heads::Stored) {
        heads_ = Heads::Numbered;
    } else {
        std::int32_t* heads = rowHeads_.data();
        heads[0] = kEmptyLabel;
        for (std::size_t r = 1; r < rowHeads_.size(); ++r) heads[r] = static_cast<std::int32_t>(r);
    }
    if (plainCols_ != 0) {
        plainNumbered_ = true;
        return;
    }
    columns_[0].head = kEmptyLabel;
    for (std::size_t c = 1; c < columns_.size(); ++c) columns_[c].head = static_cast<std::int32_t>(c);
}

void Document::NextCell(int& col, int& row) const {
    if (row < RowCount() - 1) {
        ++row;
    } else if (col < ColCount() - 1) {
        ++col;
        row = fixedRows_;
    } else {
        col = fixedCols_;
        row = fixedRows_;
    }
}

void Document::PrevCell(int& col, int& row) const {
    if (row > fixedRows_) {
        --row;
    } else if (col > fixedCols_) {
        --col;
        row = RowCount() - 1;
    } else {
        col = ColCount() - 1;
        row = RowCount() - 1;
    }
}

void Document::checkDataRow(int index) const {
    if (index < 1 || index >= RowCount()) gridIndexError();
}

void Document::checkDataCol(int index) const {
    if (index < 1 || index >= ColCount()) gridIndexError();
}

void Document::InsertCol(int index) { InsertCols(index, 1); }

void Document::InsertRow(int index) { InsertRows(index, 1); }

void Document::RemoveCol(int index) {
    checkDataCol(index);
    if (ColCount() <= 2) return;  // the last data column stays
    RemoveCols(index, 1);
}

void Document::RemoveRow(int index) {
    checkDataRow(index);
    if (RowCount() <= 2) return;  // the last data row stays
    RemoveRows(index, 1);
}

void Document::RemoveRows(int first, int count, PackedRows* keep) {
    if (count <= 0) return;
    if (first < 1 || first + count > RowCount() || RowCount() - count < 2) gridIndexError();
    const std::size_t from = static_cast<std::size_t>(first), n = static_cast<std::size_t>(count);
    for (std::size_t r = from; r < from + n; ++r) {
        if (keep) keep->addStoredRow(text_.data(), ends_.data(), rows_[r]);
        retire(rows_[r]);
    }
    storedHeads();
    rows_.erase(from, n);
    rowHeads_.erase(from, n);
    row_ = std::min(row_, RowCount() - 1);
    compactIfWasteful();
}

void Document::InsertRows(int first, int count, const PackedRows* content, std::size_t from) {
    if (first < 1 || first > RowCount() || count < 0) gridIndexError();
    if (count == 0) return;
    if (static_cast<std::size_t>(RowCount()) + static_cast<std::size_t>(count) >= static_cast<std::size_t>(INT_MAX))
        throw KivError(kMsgTooManyRows);
    std::vector<RowHandle> packed;
    if (content) {
        // Copied before anything moves, so that a failure leaves the rows as they were.
        packed.reserve(static_cast<std::size_t>(count));
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
            packed.push_back(copyRow(content->text.data(), content->ends.data(), content->rows[from + k], text_, ends_));
    }
    storedHeads();
    const std::size_t at = static_cast<std::size_t>(first);
    rows_.insert(at, static_cast<std::size_t>(count), RowHandle{});
    rowHeads_.insert(at, static_cast<std::size_t>(count), kEmptyLabel);
    for (std::size_t k = 0; k < packed.size(); ++k) rows_[at + k] = packed[k];
}

void Document::RemoveCols(int first, int count, std::vector<ColumnSlot>* keep, std::vector<int>* keepWidths) {
    if (count <= 0) return;
    if (first < 1 || first + count > ColCount() || ColCount() - count < 2) gridIndexError();
    HugeVector<ColumnInfo>& columns = storedColumns();
    int* widths = storedWidths();
    if (keep) keep->assign(columns.begin() + first, columns.begin() + first + count);
    if (keepWidths) keepWidths->assign(widths + ColCount() - count, widths + ColCount());
    columns.erase(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    widths_.resize(columns.size());
    col_ = std::min(col_, ColCount() - 1);
}

void Document::InsertCols(int first, int count, const ColumnSlot* content, const int* widths) {
    if (first < 1 || first > ColCount() || count < 0) gridIndexError();
    const std::size_t at = static_cast<std::size_t>(first), n = static_cast<std::size_t>(count);
    HugeVector<ColumnInfo>& columns = storedColumns();
    storedWidths();
    columns.insert(at, n, ColumnInfo{});
    for (std::size_t k = 0; k < n; ++k) columns[at + k] = content ? content[k] : ColumnInfo{nextPhys_++, kEmptyLabel};
    for (std::size_t k = 0; k < n; ++k) widths_.push_back(widths ? widths[k] : kDefaultColWidth);
}

void Document::PermuteRows(std::span<const std::int32_t> order) {
    if (order.size() != rows_.size() || order.empty() || order[0] != 0) gridIndexError();
    HugeVector<RowHandle> moved;
    moved.resize(rows_.size());
    moved[0] = rows_[0];
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::int32_t from = order[i];
        if (from < 1 || static_cast<std::size_t>(from) >= rows_.size()) gridIndexError();
        moved[i] = rows_[static_cast<std::size_t>(from)];
    }
    rows_.swap(moved);
}

namespace {
// Where a current index goes when the element at `from` is taken out and put at `to`.
int followMove(int current, int from, int to) {
    if (current == from) return to;
    if (from < to && current > from && current <= to) return current - 1;
    if (to < from && current >= to && current < from) return current + 1;
    return current;
}
}  // namespace

void Document::MoveColumn(int fromIndex, int toIndex) {
    checkDataCol(fromIndex);
    checkDataCol(toIndex);
    if (fromIndex == toIndex) return;
    moveElement(storedColumns(), static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    storedWidths();
    moveElement(widths_, static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    col_ = followMove(col_, fromIndex, toIndex);
}

void Document::MoveRow(int fromIndex, int toIndex) {
    checkDataRow(fromIndex);
    checkDataRow(toIndex);
    if (fromIndex == toIndex) return;
    storedHeads();
    moveElement(rows_, static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    moveElement(rowHeads_, static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    row_ = followMove(row_, fromIndex, toIndex);
}

void Document::SwapDataRows(int i, int j) {
    std::swap(rows_[static_cast<std::size_t>(i)], rows_[static_cast<std::size_t>(j)]);
}

std::int32_t Document::rowHead(std::size_t row) const {
    switch (heads_) {
        case Heads::Stored: return rowHeads_[row];
        case Heads::Numbered: return row == 0 ? kEmptyLabel : static_cast<std::int32_t>(row);
        default: return kEmptyLabel;
    }
}

std::int32_t* Document::storedHeads() {
    if (heads_ != Heads::Stored) {
        const bool numbered = heads_ == Heads::Numbered;
        heads_ = Heads::Stored;
        rowHeads_.clear();
        rowHeads_.resize(rows_.size(), kEmptyLabel);
        if (numbered)
            for (std::size_t r = 1; r < rowHeads_.size(); ++r) rowHeads_[r] = static_cast<std::int32_t>(r);
    }
    return rowHeads_.data();
}

std::int32_t Document::colHead(std::size_t col) const {
    if (plainCols_ == 0) return columns_[col].head;
    return plainNumbered_ && col != 0 ? static_cast<std::int32_t>(col) : kEmptyLabel;
}

HugeVector<Document::ColumnInfo>& Document::storedColumns() {
    if (plainCols_ != 0) {
        columns_.resize(plainCols_);
        for (std::size_t c = 0; c < plainCols_; ++c) columns_[c] = {static_cast<std::uint32_t>(c), colHead(c)};
        plainCols_ = 0;
    }
    return columns_;
}

int* Document::storedWidths() {
    widths_.resize(static_cast<std::size_t>(ColCount()), kDefaultColWidth);
    return widths_.data();
}

void Document::SetColWidth(int col, int width) {
    if (col < 0 || col >= ColCount()) gridIndexError();
    if (width == ColWidth(col)) return;
    if (static_cast<std::size_t>(col) >= widths_.size()) widths_.resize(static_cast<std::size_t>(col) + 1, kDefaultColWidth);
    widths_[static_cast<std::size_t>(col)] = width;
}

void Document::ReplaceContent(PackedRows&& packed) {
    packed.text.closeRoom();
    text_.swap(packed.text);
    ends_.swap(packed.ends);
    deadText_ = static_cast<std::size_t>(std::min(packed.gaps, text_.size()));
    deadEnds_ = 0;
    packed.text.release();
    packed.ends.release();
    // The header row goes in front where the handles lie: a second copy of millions of them
    // would be fresh memory for nothing.
    if (!packed.headerSlot) packed.rows.insert(0, RowHandle{});
    packed.rows[0] = RowHandle{};
    rows_.swap(packed.rows);
    packed.rows.release();
    if (rows_.size() < 2) rows_.push_back(RowHandle{});
    rowHeads_.release();
    heads_ = Heads::Empty;
    headTexts_.clear();
    // The count falls to 2 first, so positions 0 and 1 keep their widths.
    const int cols = std::max(2, packed.colCount);
    widths_.resize(std::min<std::size_t>(widths_.size(), 2));
    columns_.release();
    plainCols_ = static_cast<std::size_t>(cols);
    plainNumbered_ = false;
    nextPhys_ = static_cast<std::uint32_t>(cols);
    col_ = fixedCols_;
    row_ = fixedRows_;
}

void Document::AppendRow(std::span<const std::u16string_view> fields) {
    int r = RowCount();
    SetRowCount(r + 1);
    if (static_cast<int>(fields.size()) >= ColCount()) SetColCount(static_cast<int>(fields.size()) + 1);
    std::uint32_t maxPhys = 0;
    for (std::size_t c = 0; c < fields.size(); ++c) maxPhys = std::max(maxPhys, physOf(static_cast<int>(c + 1)));
    std::vector<CellText> byPhys(maxPhys);
    for (std::size_t c = 0; c < fields.size(); ++c) byPhys[physOf(static_cast<int>(c + 1)) - 1] = fields[c];
    rows_[static_cast<std::size_t>(r)] = packRow(byPhys);
}

std::uint32_t Document::StoredFields(int row) const { return fieldCount(rows_[static_cast<std::size_t>(row)]); }

std::vector<int> Document::ColumnsOfFields() const {
    std::vector<int> column(nextPhys_ + 1, 0);
    for (int c = 1; c < ColCount(); ++c) column[physOf(c)] = c;
    return column;
}

std::vector<int> Document::FieldReach() const {
    std::vector<int> reach(1, 0);
    for (int c = 1; c < ColCount(); ++c) {
        const std::uint32_t phys = physOf(c);
        if (phys >= reach.size()) reach.resize(phys + 1, 0);
        reach[phys] = c;
    }
    for (std::size_t n = 1; n < reach.size(); ++n) reach[n] = std::max(reach[n], reach[n - 1]);
    return reach;
}

int Document::AppendJoinedRow(int row, char16_t separator, std::size_t most, HugeVector<char16_t>& out) const {
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    const std::uint32_t n = fieldCount(h);
    const std::uint8_t f = form(h);
    if ((f & kSeparated) == 0 || !PlainRow(row, separator) || n < 2 || n >= static_cast<std::uint32_t>(ColCount())) return 0;
    if (plainCols_ == 0)
        for (std::uint32_t c = 1; c <= n; ++c)
            if (columns_[c].phys != c) return 0;
    const std::uint8_t* t = text_.data() + textStart(h);
    const std::uint8_t* e = ends_.data() + endsStart(h);
    const std::uint8_t kind = f & kKindMask;
    if (kind != kMixed) {
        const CellText line = runText(t, 0, endAt(e, f, n - 1), kind == kWide);
        if (line.size() > most) return 0;
        line.appendTo(out);
        return static_cast<int>(n);
    }
    // Runs of fields of one kind, each with the separator after it but the last.
    std::size_t units = 0;
    forEachMixedRun(h, e, [&](std::uint32_t, std::uint32_t, bool wide, std::uint64_t begin, std::uint64_t end) {
        units += runText(t, begin, end, wide).size();
        return false;
    });
    if (units + n > most) return 0;
    forEachMixedRun(h, e, [&](std::uint32_t, std::uint32_t j, bool wide, std::uint64_t begin, std::uint64_t end) {
        runText(t, begin, end + (j < n ? (wide ? 2 : 1) : 0), wide).appendTo(out);
        return false;
    });
    return static_cast<int>(n);
}

void Document::PrefetchRow(int row) const {
    if (row < 1 || row >= RowCount()) return;
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    if (fieldCount(h) == 0) return;
    const std::uint8_t* text = text_.data() + textStart(h);
    __builtin_prefetch(text);
    __builtin_prefetch(text + 64);  // a row of a few fields spans two cache lines
    __builtin_prefetch(ends_.data() + endsStart(h));
}

std::size_t Document::MemoryBytes() const {
    return static_cast<std::size_t>(text_.capacity()) + ends_.capacity() + rows_.capacity() * sizeof(RowHandle) +
           rowHeads_.capacity() * sizeof(std::int32_t);
}

}  // namespace kiv

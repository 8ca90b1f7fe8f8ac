#include "csv/csv_format.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv {

namespace {
constexpr char16_t kQuote = u'"';
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

inline bool isLineEnd(char16_t c) { return c == kCR || c == kLF; }

// Moves the plain field at t[pos..] to t[w..] (w <= pos) up to the next separator or line end;
// returns the new (pos, w). Eight units at a time where the machine allows.
inline void copyPlainField(char16_t* t, std::size_t len, char16_t sep, std::size_t& pos, std::size_t& w) {
#if defined(__SSE2__)
    const __m128i vs = _mm_set1_epi16(static_cast<short>(sep));
    const __m128i vcr = _mm_set1_epi16(static_cast<short>(kCR));
    const __m128i vlf = _mm_set1_epi16(static_cast<short>(kLF));
    while (pos + 8 <= len) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, vs), _mm_or_si128(_mm_cmpeq_epi16(v, vcr), _mm_cmpeq_epi16(v, vlf)));
        int mask = _mm_movemask_epi8(hit);
        if (mask == 0) {
            if (w != pos) _mm_storeu_si128(reinterpret_cast<__m128i*>(t + w), v);
            pos += 8;
            w += 8;
            continue;
        }
        // Only the units before the stop move: a wider store could overwrite the stop itself.
        std::size_t n = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
        if (w != pos)
            for (std::size_t i = 0; i < n; ++i) t[w + i] = t[pos + i];
        pos += n;
        w += n;
        return;
    }
#endif
    while (pos < len) {
        char16_t c = t[pos];
        if (c == sep || c == kCR || c == kLF) break;
        t[w++] = c;
        ++pos;
    }
}
}  // namespace

void SplitCsvInPlace(PackedRows& rows, char16_t sep) { SplitCsvLines(rows, sep, 0, rows.text.size()); }

std::size_t CompleteLinesEnd(const char16_t* t, std::size_t from, std::size_t size) {
    for (std::size_t i = size; i > from; --i) {
        char16_t c = t[i - 1];
        if (c == kLF) return i;
        if (c == kCR && i < size) return i;  // followed by something other than LF
    }
    return from;
}

namespace {

// A line without any double quote is split where it lies: each field stays in place with
// its separator after it. Returns false, having changed nothing, when the line holds a quote
// (it then needs the unescaping path). On success `pos` is at the line end or the limit.
bool splitPlainLine(const char16_t* t, std::size_t len, char16_t sep, std::size_t& pos,
                    std::vector<std::uint32_t>& ends) {
    const std::size_t lineStart = pos;
    std::size_t p = pos;
#if defined(__SSE2__)
    const __m128i vs = _mm_set1_epi16(static_cast<short>(sep));
    const __m128i vcr = _mm_set1_epi16(static_cast<short>(kCR));
    const __m128i vlf = _mm_set1_epi16(static_cast<short>(kLF));
    const __m128i vq = _mm_set1_epi16(static_cast<short>(kQuote));
    while (p + 8 <= len) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, vs), _mm_cmpeq_epi16(v, vq)),
                                   _mm_or_si128(_mm_cmpeq_epi16(v, vcr), _mm_cmpeq_epi16(v, vlf)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0x5555u;
        while (mask != 0) {
            std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
            mask &= mask - 1;
            char16_t c = t[at];
            if (c == sep) {
                ends.push_back(static_cast<std::uint32_t>(at - lineStart));
            } else if (c == kQuote) {
                return false;
            } else {  // line end
                ends.push_back(static_cast<std::uint32_t>(at - lineStart));
                pos = at;
                return true;
            }
        }
        p += 8;
    }
#endif
    for (; p < len; ++p) {
        char16_t c = t[p];
        if (c == sep) {
            ends.push_back(static_cast<std::uint32_t>(p - lineStart));
        } else if (c == kQuote) {
            return false;
        } else if (c == kCR || c == kLF) {
            break;
        }
    }
    ends.push_back(static_cast<std::uint32_t>(p - lineStart));
    pos = p;
    return true;
}

}  // namespace

std::size_t SplitCsvLines(PackedRows& rows, char16_t sep, std::size_t from, std::size_t limit) {
    char16_t* t = rows.text.data();
    const std::size_t len = limit;
    thread_local std::vector<std::uint32_t> ends;
    ends.reserve(64);
    std::size_t pos = from;
    while (pos < len) {
        const std::size_t lineStart = pos;
        ends.clear();
        bool separated = false;
        if (!isLineEnd(t[pos])) {
            separated = splitPlainLine(t, len, sep, pos, ends);
            if (!separated) ends.clear();
        }
        std::size_t w = pos;  // quoted lines: fields are packed back to back from the line's start
        while (!separated && pos < len && !isLineEnd(t[pos])) {
            if (t[pos] == kQuote) {
                ++pos;
                while (pos < len) {
                    char16_t c = t[pos];
                    if (c == kQuote) {
                        if (pos + 1 < len && t[pos + 1] == kQuote) {
                            t[w++] = kQuote;
                            pos += 2;
                            continue;
                        }
                        ++pos;  // closing quote
                        break;
                    }
                    if (isLineEnd(c)) break;  // unterminated: the rest of the line
                    t[w++] = c;
                    ++pos;
                }
            } else {
                copyPlainField(t, len, sep, pos, w);
            }
            ends.push_back(static_cast<std::uint32_t>(w - lineStart));
            if (pos < len && t[pos] == sep) {
                ++pos;
                if (pos == len || isLineEnd(t[pos])) ends.push_back(static_cast<std::uint32_t>(w - lineStart));
            }
        }
        if (pos < len) {
            if (t[pos] == kCR) {
                ++pos;
                if (pos < len && t[pos] == kLF) ++pos;
            } else {
                ++pos;
            }
        }
        rows.addRow(lineStart, ends, separated);
    }
    return limit;
}

std::vector<std::vector<std::u16string>> SplitCsvText(std::u16string_view text, char16_t separator) {
    PackedRows rows;
    rows.text.append(text.data(), text.size());
    SplitCsvInPlace(rows, separator);
    std::vector<std::vector<std::u16string>> out;
    for (const RowHandle& h : rows.rows) {
        std::vector<std::u16string> fields;
        for (std::uint32_t i = 0; i < RowFieldCount(h); ++i)
            fields.emplace_back(RowField(rows.text.data(), rows.ends.data(), h, i));
        out.push_back(std::move(fields));
    }
    return out;
}

void JoinCsv(const Document& doc, char16_t sep, char16_t quote, HugeVector<char16_t>& out) {
    JoinCsvRows(doc, 1, doc.RowCount(), sep, quote, out);
}

void JoinCsvRows(const Document& doc, int firstRow, int lastRow, char16_t sep, char16_t quote,
                 HugeVector<char16_t>& out) {
    const int cols = doc.ColCount();
    for (int r = firstRow; r < lastRow; ++r) {
        // A row read without quotes and written with the separator it was read with needs no
        // quoting: its stored text is already the line.
        int stored = 0;
        if (quote == 0) {
            if (auto joined = doc.JoinedRowText(r, sep, stored)) {
                out.append(joined->data(), joined->size());
                for (int c = stored + 1; c < cols; ++c) out.push_back(sep);
                out.push_back(kCR);
                out.push_back(kLF);
                continue;
            }
        }
        for (int c = 1; c < cols; ++c) {
            if (c > 1) out.push_back(sep);
            std::u16string_view cell = doc.DataCell(c, r);
            bool quoted = quote != 0;
            if (!quoted) {
                quoted = !cell.empty() && cell[0] == kQuote;
                for (std::size_t i = 0; !quoted && i < cell.size(); ++i) {
                    char16_t ch = cell[i];
                    quoted = ch == sep || ch == kCR || ch == kLF;
                }
            }
            if (!quoted) {
                out.append(cell.data(), cell.size());
                continue;
            }
            out.push_back(kQuote);
            std::size_t start = 0;
            for (std::size_t i = 0; i < cell.size(); ++i) {
                if (cell[i] == kQuote) {
                    out.append(cell.data() + start, i + 1 - start);
                    out.push_back(kQuote);
                    start = i + 1;
                }
            }
            out.append(cell.data() + start, cell.size() - start);
            out.push_back(kQuote);
        }
        out.push_back(kCR);
        out.push_back(kLF);
    }
}

}  // namespace kiv

#include "csv/csv_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv {

namespace {
constexpr char16_t kQuote = u'"';
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

inline bool isLineEnd(char16_t c) { return c == kCR || c == kLF; }

// The eight-unit paths can be switched off, so tests hold them to the plain loops' results
// and benchmarks measure what they gain.
bool useSimd = true;

// Moves the plain field at t[pos..] to t[w..] (w <= pos) up to the next separator or line end;
// returns the new (pos, w). Eight units at a time where the machine allows.
inline void copyPlainField(char16_t* t, std::size_t len, char16_t sep, std::size_t& pos, std::size_t& w) {
#if defined(__SSE2__)
    if (useSimd) {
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
// (it then needs the unescaping path). On success `pos` is at the line end or the limit, and
// `wide` is false when every unit of the line is below U+0100 (true says only that one may not be).
bool splitPlainLine(const char16_t* t, std::size_t len, char16_t sep, std::size_t& pos,
                    HugeVector<std::uint32_t>& ends, bool& wide) {
    const std::size_t lineStart = pos;
    std::size_t p = pos;
    wide = false;
#if defined(__SSE2__)
    if (useSimd) {
        const __m128i vs = _mm_set1_epi16(static_cast<short>(sep));
        const __m128i vcr = _mm_set1_epi16(static_cast<short>(kCR));
        const __m128i vlf = _mm_set1_epi16(static_cast<short>(kLF));
        const __m128i vq = _mm_set1_epi16(static_cast<short>(kQuote));
        // Every unit read, or-ed together: its high bytes say whether one was U+0100 or above
        // (the units read past the line end may say so wrongly, which costs only a look).
        __m128i any = _mm_setzero_si128();
        auto anyWide = [&any] {
            return (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) & 0xAAAA) != 0xAAAA;
        };
        while (p + 8 <= len) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
            any = _mm_or_si128(any, v);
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
                    wide = anyWide();
                    pos = at;
                    return true;
                }
            }
            p += 8;
        }
        wide = anyWide();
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
        } else {
            wide |= c >= 0x100;
        }
    }
    ends.push_back(static_cast<std::uint32_t>(p - lineStart));
    pos = p;
    return true;
}

}  // namespace

CsvSplitter::CsvSplitter(PackedRows& rows, char16_t separator) : rows_(rows), sep_(separator) { ends_.reserve(64); }

void CsvSplitter::addRow(bool separated) {
    if (starts_.size() < startsWanted_) starts_.push_back(moved_ + start_);
    rows_.addSplitRow(start_, {ends_.data(), ends_.size()}, separated, sep_, separated && !wide_);
    if (firstFields_ == kNone) firstFields_ = ends_.size();  // rows may have been forgotten since
    ragged_ |= ends_.size() != firstFields_;
    // The scratch of a row of millions of fields goes back at once rather than standing
    // beside the document for the rest of the read.
    if (ends_.capacity() > kKeptEnds) ends_.release();
}

void CsvSplitter::endField(std::size_t w) {
    std::size_t end = w - start_;
    if (end > UINT32_MAX) throw KivError(kMsgRowTooLong);
    ends_.push_back(static_cast<std::uint32_t>(end));
}

void CsvSplitter::split(std::size_t limit, bool final) {
    const char16_t* t = rows_.text.units().data();
    for (;;) {
        if (!inRecord_) {
            if (pos_ >= limit) return;
            start_ = pos_;
            ends_.clear();
            if (!isLineEnd(t[pos_])) {
                std::size_t p = pos_;
                if (splitPlainLine(t, limit, sep_, p, ends_, wide_)) {
                    if (p - start_ > UINT32_MAX) throw KivError(kMsgRowTooLong);
                    pos_ = skipLineEnd(p, limit);
                    addRow(true);
                    continue;
                }
                ends_.clear();
            }
            inRecord_ = true;
            inQuote_ = false;
            w_ = pos_;
        }
        if (!record(limit, final)) return;
    }
}

void CsvSplitter::splitNewText(bool last) {
    const std::size_t size = rows_.text.units().size();
    if (last) {
        limit_ = size;
    } else {
        // Only the new text can hold a new line end (or the CR just before it its LF).
        const std::size_t from = std::max(limit_, seen_ == 0 ? 0 : seen_ - 1);
        const std::size_t end = CompleteLinesEnd(rows_.text.units().data(), from, size);
        if (end > from) limit_ = end;
    }
    seen_ = size;
    split(limit_, last);
}

void CsvSplitter::moveTextDown(std::size_t done, std::size_t to) {
    HugeVector<char16_t>& text = rows_.text.units();
    if (done <= to || done - to < text.size() - done) return;
    std::memmove(text.data() + to, text.data() + done, (text.size() - done) * sizeof(char16_t));
    text.resize(text.size() - (done - to));
    const std::size_t shift = done - to;
    moved_ += shift;
    // A position before the cut only ever meets later ones, which it cannot be above: 0 keeps that.
    auto down = [done, shift](std::size_t& p) { p = p == kNone ? kNone : p >= done ? p - shift : 0; };
    down(limit_);
    down(seen_);
    down(pos_);
    down(start_);
    down(w_);
    down(closeAt_);
    down(searchedTo_);
    down(noCloseFrom_);
}

void CsvSplitter::reclaimSplitText() {
    // A little room between the rows and the text still to split lets a short field be packed
    // with one wide store.
    constexpr std::size_t kSlack = 32;
    const std::size_t done = inRecord_ ? start_ : pos_;
    moveTextDown(done, static_cast<std::size_t>((rows_.text.size() + 1) / 2) + kSlack);
}

void CsvSplitter::forgetSplitRows() {
    rows_.rows.clear();
    rows_.ends.clear();
    rows_.text.setSize(0);
    moveTextDown(inRecord_ ? start_ : pos_, 0);
}

std::size_t CsvSplitter::skipLineEnd(std::size_t pos, std::size_t limit) {
    const char16_t* t = rows_.text.units().data();
    if (pos < limit) {
        const std::size_t from = pos;
        if (t[pos] == kCR) {
            ++pos;
            if (pos < limit && t[pos] == kLF) ++pos;
        } else {
            ++pos;
        }
        if (firstLineEnd_.empty()) firstLineEnd_ = pos - from == 2 ? u"\r\n" : t[from] == kCR ? u"\r" : u"\n";
    }
    return pos;
}

bool CsvSplitter::record(std::size_t limit, bool final) {
    char16_t* t = rows_.text.units().data();
    std::size_t pos = pos_, w = w_;
    for (;;) {
        if (!inQuote_) {
            if (pos >= limit || isLineEnd(t[pos])) break;
            if (t[pos] != kQuote) {
                copyPlainField(t, limit, sep_, pos, w);
                endField(w);
                if (pos < limit && t[pos] == sep_) {
                    ++pos;
                    if (pos == limit || isLineEnd(t[pos])) endField(w);
                }
                continue;
            }
            ++pos;  // opening quote
            inQuote_ = true;
        }
        while (pos < limit) {
            char16_t c = t[pos];
            if (c == kQuote) {
                if (pos + 1 < limit && t[pos + 1] == kQuote) {
                    t[w++] = kQuote;
                    pos += 2;
                    continue;
                }
                ++pos;  // closing quote
                break;
            }
            if (isLineEnd(c)) {
                Close r = closingQuoteAfter(pos, limit, final);
                if (r == Close::NeedMore) {
                    pos_ = pos;
                    w_ = w;
                    return false;
                }
                if (r == Close::None) break;  // unterminated: the field ends with its line
            }
            t[w++] = c;
            ++pos;
        }
        inQuote_ = false;
        endField(w);
        if (pos < limit && t[pos] == sep_) {
            ++pos;
            if (pos == limit || isLineEnd(t[pos])) endField(w);
        }
    }
    pos_ = skipLineEnd(pos, limit);
    inRecord_ = false;
    addRow(false);
    return true;
}

// Whether a lone quote after the line end at `lineEnd` closes the quoted field that reached it.
// Each unit is looked at once: a search that stops at `limit` goes on from there, and what a
// finished search learnt answers every later line end of the same stretch.
CsvSplitter::Close CsvSplitter::closingQuoteAfter(std::size_t lineEnd, std::size_t limit, bool final) {
    if (closeAt_ != kNone && lineEnd < closeAt_) return Close::Found;
    if (lineEnd >= noCloseFrom_) return Close::None;
    const char16_t* t = rows_.text.units().data();
    std::size_t i = std::max(lineEnd, searchedTo_);
    while (i < limit) {
        const char16_t* q = std::char_traits<char16_t>::find(t + i, limit - i, kQuote);
        if (q == nullptr) {
            i = limit;
            break;
        }
        std::size_t at = static_cast<std::size_t>(q - t);
        if (at + 1 < limit) {
            if (t[at + 1] == kQuote) {
                i = at + 2;
                continue;
            }
            closeAt_ = at;
            searchedTo_ = 0;
            return Close::Found;
        }
        if (final) {
            closeAt_ = at;
            searchedTo_ = 0;
            return Close::Found;
        }
        i = at;  // the unit after it is not here yet
        break;
    }
    if (final) {
        noCloseFrom_ = lineEnd;
        searchedTo_ = 0;
        return Close::None;
    }
    searchedTo_ = i;
    return Close::NeedMore;
}

void UseSimdSplitting(bool on) { useSimd = on; }

void SplitCsvInPlace(PackedRows& rows, char16_t sep) {
    CsvSplitter(rows, sep).splitNewText(true);
    rows.text.closeRoom();
}

std::vector<std::vector<std::u16string>> SplitCsvText(std::u16string_view text, char16_t separator) {
    PackedRows rows;
    rows.text.units().append(text.data(), text.size());
    SplitCsvInPlace(rows, separator);
    std::vector<std::vector<std::u16string>> out;
    for (const RowHandle& h : rows.rows) {
        std::vector<std::u16string> fields;
        for (std::uint32_t i = 0; i < RowFieldCount(h); ++i) fields.push_back(rows.field(h, i).str());
        out.push_back(std::move(fields));
    }
    return out;
}

namespace {
// Appends `cell` as UTF-16; a text longer than `spill` allows goes out in parts, never between
// the two units of a surrogate pair.
void appendSpilling(CellText cell, HugeVector<char16_t>& out, const Spill& spill) {
    while (spill.handOver && out.size() + cell.size() > spill.at && cell.size() > spill.at / 2) {
        std::size_t take = spill.at > out.size() ? spill.at - out.size() : 0;
        if (take != 0 && (cell[take - 1] & 0xFC00) == 0xD800) --take;  // keep a pair whole
        cell.substr(0, take).appendTo(out);
        spill.handOver(out);
        cell = cell.substr(take);
    }
    cell.appendTo(out);
}

// One field as the writer writes it: quoted when asked to, or when reading it back would
// change it; inside quotes each quote is doubled.
void appendField(CellText cell, char16_t sep, char16_t quote, HugeVector<char16_t>& out) {
    bool quoted = quote != 0;
    if (!quoted) {
        quoted = !cell.empty() && cell[0] == kQuote;
        // Over the cell's bytes or its units, as it is kept.
        auto asks = [&](const auto* p) {
            for (std::size_t i = 0; i < cell.size(); ++i)
                if (p[i] == sep || p[i] == kCR || p[i] == kLF) return true;
            return false;
        };
        quoted = quoted || (cell.narrow() ? asks(cell.bytes()) : asks(cell.units().data()));
    }
    if (!quoted) {
        cell.appendTo(out);
        return;
    }
    out.push_back(kQuote);
    std::size_t start = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == kQuote) {
            cell.substr(start, i + 1 - start).appendTo(out);
            out.push_back(kQuote);
            start = i + 1;
        }
    }
    cell.substr(start).appendTo(out);
    out.push_back(kQuote);
}

// Fields [firstCol, lastCol) of row r, then the line end; `spill` may take the text between
// fields. A plain row's fields go out as they are.
void appendRow(const Document& doc, int r, int firstCol, int lastCol, char16_t sep, char16_t quote, bool plain,
               std::u16string_view lineEnd, HugeVector<char16_t>& out, const Spill& spill) {
    for (int c = firstCol; c < lastCol; ++c) {
        if (c > firstCol) out.push_back(sep);
        if (spill.handOver && out.size() >= spill.at) spill.handOver(out);
        if (plain) appendSpilling(doc.DataCell(c, r), out, spill);
        else appendField(doc.DataCell(c, r), sep, quote, out);
    }
    out.append(lineEnd.data(), lineEnd.size());
}
}  // namespace

void JoinCsv(const Document& doc, char16_t sep, char16_t quote, HugeVector<char16_t>& out) {
    JoinCsvRows(doc, 1, doc.RowCount(), sep, quote, out);
}

void JoinCsvRows(const Document& doc, int firstRow, int lastRow, char16_t sep, char16_t quote,
                 HugeVector<char16_t>& out, const Spill& spill, const RowForm& form) {
    const int cols = doc.ColCount();
    // The column each row ends before.
    auto endOf = [&](int r) {
        if (form.reach.empty()) return cols;
        return form.reach[std::min<std::size_t>(doc.StoredFields(r), form.reach.size() - 1)] + 1;
    };
    // Far enough ahead that memory answers before the row's turn comes; the rows after
    // lastRow are asked for too, as a save joins one row per call.
    constexpr int kPrefetchRows = 16;
    for (int r = firstRow; r < lastRow; ++r) {
        doc.PrefetchRow(r + kPrefetchRows);
        // A row read without quotes and written with the separator it was read with needs no
        // quoting, and its stored text, the separators left in place, is already the line.
        const bool plain = quote == 0 && doc.PlainRow(r, sep);
        if (plain) {
            const std::size_t most = spill.handOver ? spill.at : SIZE_MAX;
            if (const int stored = doc.AppendJoinedRow(r, sep, most, out)) {
                for (int c = stored + 1, end = endOf(r); c < end; ++c) out.push_back(sep);
                out.append(form.lineEnd.data(), form.lineEnd.size());
                continue;
            }
        }
        appendRow(doc, r, 1, endOf(r), sep, quote, plain, form.lineEnd, out, spill);
    }
}

void JoinCsvBlock(const Document& doc, int firstCol, int lastCol, int firstRow, int lastRow, char16_t sep,
                  char16_t quote, HugeVector<char16_t>& out) {
    const Spill none;
    for (int r = firstRow; r < lastRow; ++r) appendRow(doc, r, firstCol, lastCol, sep, quote, false, u"\r\n", out, none);
}

namespace {
// The separators outside quotes on each line of `text` that is not empty, with quotes as the
// reader takes them when `sep` separates: a field that starts with a quote runs to the next
// lone quote, across line ends, or when none follows to the end of its own line; what follows
// a closing quote starts a field of its own.
std::vector<std::uint32_t> separatorsPerLine(std::u16string_view t, char16_t sep) {
    std::vector<std::uint32_t> counts;
    const std::size_t n = t.size();
    std::size_t noCloseFrom = n + 1;  // no lone quote follows this point
    std::size_t pos = 0;
    while (pos < n) {
        if (isLineEnd(t[pos])) {  // an empty line
            pos += t[pos] == kCR && pos + 1 < n && t[pos + 1] == kLF ? 2 : 1;
            continue;
        }
        std::uint32_t count = 0;
        bool fieldStart = true;
        while (pos < n && !isLineEnd(t[pos])) {
            const char16_t c = t[pos];
            if (fieldStart && c == kQuote) {
                std::size_t q = pos + 1;
                for (; q < n && q < noCloseFrom; ++q) {
                    if (t[q] != kQuote) continue;
                    if (q + 1 < n && t[q + 1] == kQuote) {
                        ++q;
                        continue;
                    }
                    break;
                }
                if (q < n && q < noCloseFrom) {
                    pos = q + 1;  // past the closing quote; a new field starts
                    continue;
                }
                noCloseFrom = std::min(noCloseFrom, pos + 1);
                while (pos < n && !isLineEnd(t[pos])) ++pos;
                break;
            }
            if (c == sep) ++count;
            fieldStart = c == sep;
            ++pos;
        }
        counts.push_back(count);
        if (pos < n) pos += t[pos] == kCR && pos + 1 < n && t[pos + 1] == kLF ? 2 : 1;
    }
    return counts;
}

// How many lines share the most common count above zero; 0 when that is not more than half.
std::size_t consistentLines(const std::vector<std::uint32_t>& counts) {
    std::vector<std::uint32_t> sorted(counts);
    std::sort(sorted.begin(), sorted.end());
    std::size_t best = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        if (sorted[i] > 0) best = std::max(best, j - i);
        i = j;
    }
    return best * 2 > counts.size() ? best : 0;
}

bool endsWithCaseless(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}
}  // namespace

char16_t JudgeSeparator(std::u16string_view text, std::string_view fileName) {
    if (endsWithCaseless(fileName, ".tsv") || endsWithCaseless(fileName, ".tab")) return u'\t';
    const std::size_t commas = consistentLines(separatorsPerLine(text, u','));
    const std::size_t tabs = consistentLines(separatorsPerLine(text, u'\t'));
    return tabs > commas ? u'\t' : u',';
}

}  // namespace kiv

#include "csv/csv_format.h"

#include <algorithm>

namespace kiv {

namespace {
constexpr char16_t kQuote = u'"';
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

inline bool isLineEnd(char16_t c) { return c == kCR || c == kLF; }
}  // namespace

void SplitCsvInPlace(PackedRows& rows, char16_t sep) {
    char16_t* t = rows.text.data();
    const std::size_t len = rows.text.size();
    std::vector<std::uint32_t> ends;
    ends.reserve(64);
    std::size_t pos = 0;
    while (pos < len) {
        const std::size_t lineStart = pos;
        std::size_t w = pos;  // fields are packed back to back from the line's start
        ends.clear();
        while (pos < len && !isLineEnd(t[pos])) {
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
                if (w == pos) {
                    while (pos < len) {
                        char16_t c = t[pos];
                        if (c == sep || c == kCR || c == kLF) break;
                        ++pos;
                    }
                    w = pos;
                } else {
                    while (pos < len) {
                        char16_t c = t[pos];
                        if (c == sep || c == kCR || c == kLF) break;
                        t[w++] = c;
                        ++pos;
                    }
                }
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
        rows.addRow(lineStart, ends);
    }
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
    const int rows = doc.RowCount(), cols = doc.ColCount();
    for (int r = 1; r < rows; ++r) {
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

#include "csv/clipboard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "csv/csv_format.h"

namespace kiv {

std::u16string CopyBlockText(const Document& doc, int left, int top, int right, int bottom) {
    HugeVector<char16_t> out;
    JoinCsvBlock(doc, left, right + 1, top, bottom + 1, u'\t', 0, out);
    return std::u16string(out.data(), out.size());
}

namespace {
bool endsField(char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n'; }

// Clipboard text as rows of fields. A field that starts with a quote is quoted only where its
// closing quote ends the field, as the writer quotes; any other field, a text someone copied
// that merely starts with a quote among them, is taken as it stands up to its tab or line end.
PackedRows splitClipboard(std::u16string_view text) {
    PackedRows rows;
    std::vector<std::u16string> fields;
    std::vector<CellText> views;
    auto endRow = [&] {
        views.clear();
        for (const std::u16string& f : fields) views.push_back(CellText(std::u16string_view(f)));
        rows.addRow(views);
        fields.clear();
    };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::u16string field;
        bool quoted = false;
        if (text[i] == u'"') {
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                if (text[j] != u'"') {
                    field.push_back(text[j]);
                } else if (j + 1 < n && text[j + 1] == u'"') {
                    field.push_back(u'"');
                    ++j;
                } else {
                    break;
                }
            }
            quoted = j < n && (j + 1 == n || endsField(text[j + 1]));
            if (quoted) i = j + 1;
        }
        if (!quoted) {
            const std::size_t end = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), endsField) - text.begin();
            field.assign(text.substr(i, end - i));
            i = end;
        }
        fields.push_back(std::move(field));
        if (i == n) break;
        if (text[i] == u'\t') {
            ++i;
            if (i == n) fields.emplace_back();  // a tab at the very end: one more, empty, field
            continue;
        }
        // A line end: CR LF, CR or LF.
        i += text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n' ? 2 : 1;
        endRow();
    }
    if (!fields.empty()) endRow();
    return rows;
}
}  // namespace

SetCells PasteBlockEdit(const Document& doc, int col, int row, std::u16string_view text, CellBlock* pasted) {
    if (text.empty()) return {};
    const PackedRows rows = splitClipboard(text);
    if (rows.rows.empty()) return {};
    int width = 1;
    for (const RowHandle& h : rows.rows) width = std::max(width, static_cast<int>(RowFieldCount(h)));
    const int height = static_cast<int>(rows.rows.size());
    if (pasted) *pasted = CellBlock{col, row, col + width - 1, row + height - 1};
    return WriteBlockEdit(doc, col, row, rows, width);
}

}  // namespace kiv

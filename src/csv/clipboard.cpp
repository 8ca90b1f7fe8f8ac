#include "csv/clipboard.h"

#include <algorithm>

#include "csv/csv_format.h"

namespace kiv {

std::u16string CopyBlockText(const Document& doc, int left, int top, int right, int bottom) {
    HugeVector<char16_t> out;
    JoinCsvBlock(doc, left, right + 1, top, bottom + 1, u'\t', 0, out);
    return std::u16string(out.data(), out.size());
}

SetCells PasteBlockEdit(const Document& doc, int col, int row, std::u16string_view text, CellBlock* pasted) {
    if (text.empty()) return {};
    PackedRows rows;
    rows.text.units().append(text.data(), text.size());
    SplitCsvInPlace(rows, u'\t');
    if (rows.rows.empty()) return {};
    int width = 1;
    for (const RowHandle& h : rows.rows) width = std::max(width, static_cast<int>(RowFieldCount(h)));
    const int height = static_cast<int>(rows.rows.size());
    if (pasted) *pasted = CellBlock{col, row, col + width - 1, row + height - 1};
    return WriteBlockEdit(doc, col, row, rows, width);
}

}  // namespace kiv

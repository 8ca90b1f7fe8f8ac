// Documents made from given rows: as a read makes them (each row keeps its own fields), or as
// a grid whose counts fit the widest row.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace kiv::test {

inline Document DocumentOfRows(const std::vector<std::vector<std::u16string>>& rows) {
    Document d;
    for (const auto& r : rows) {
        std::vector<std::u16string_view> views(r.begin(), r.end());
        d.AppendRow(views);
    }
    // AppendRow grows from the fresh 2 by 2 grid: drop its empty first data row.
    d.RemoveRow(1);
    return d;
}

// Gives `doc` the counts that fit the widest row and sets the cells: rows[r - 1][c - 1] is data
// cell (c, r). `text` gives a cell's text as a std::u16string_view.
template <class Cell, class Text>
void FillGrid(Document& doc, const std::vector<std::vector<Cell>>& rows, Text text) {
    int cols = 1;
    for (const auto& r : rows) cols = std::max(cols, static_cast<int>(r.size()));
    doc.SetColCount(cols + 1);
    doc.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            doc.SetCells(static_cast<int>(c) + 1, static_cast<int>(r) + 1, text(rows[r][c]));
}

// The data cells of `doc`, row by row, each row as wide as the grid.
inline std::vector<std::vector<std::u16string>> CellsOf(const Document& doc) {
    std::vector<std::vector<std::u16string>> out;
    for (int r = 1; r < doc.RowCount(); ++r) {
        out.emplace_back();
        for (int c = 1; c < doc.ColCount(); ++c) out.back().push_back(doc.Cells(c, r));
    }
    return out;
}

inline Document GridOfRows(const std::vector<std::vector<std::u16string>>& rows) {
    Document doc;
    FillGrid(doc, rows, [](const std::u16string& s) { return std::u16string_view(s); });
    return doc;
}

}  // namespace kiv::test

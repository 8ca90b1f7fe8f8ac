// The search step. The cells are tested as NextCell (or PrevCell) walks them: down the start
// column from the start cell, through every other column in turn with wrap-around, and last
// the start column up to the start cell. The other columns are tested row by row, so that
// each row's text is read once rather than once for every column: the walking order only
// decides which hit comes first, and that is the first row holding one in the first of those
// columns that has any.
#include <algorithm>

#include "find/find.h"
#include "find/find_key.h"

namespace kiv {

namespace {

// The columns other than the start column in walking order: `first` run, then `second`.
struct ColumnRuns {
    int first = 0, firstCount = 0;
    int second = 0, secondCount = 0;
    int step = 1;
    int count() const { return firstCount + secondCount; }
};

}  // namespace

std::optional<std::pair<int, int>> FindStep(Document& doc, std::u16string_view text, bool down,
                                            const Progress& progress) {
    const find_detail::KeySearch search(NormalizeForFind(text));
    if (search.key().empty()) return std::nullopt;  // an empty key would occur everywhere

    const int startCol = doc.Col();
    const int startRow = doc.Row();
    const int fixedCols = doc.FixedCols(), fixedRows = doc.FixedRows();
    const int lastCol = doc.ColCount() - 1, lastRow = doc.RowCount() - 1;
    const auto cells = static_cast<std::uint64_t>(std::max(lastCol, 0)) * static_cast<std::uint64_t>(std::max(lastRow, 0));
    ProgressCounter tested(progress, cells, 1u << 16);
    auto holds = [&](int col, int row) { return search.found(doc.DataCell(col, row), false); };
    auto hit = [&](int col, int row) {
        doc.SetCol(col);
        doc.SetRow(row);
        tested.finish();
        return std::optional<std::pair<int, int>>(std::pair{col, row});
    };

    if (startCol < fixedCols || startCol > lastCol || startRow < fixedRows || startRow > lastRow) {
        // A current cell outside the walked range: only the walk itself says where it goes.
        int col = startCol, row = startRow;
        auto step = [&] { down ? doc.NextCell(col, row) : doc.PrevCell(col, row); };
        for (step(); col != startCol || row != startRow; step()) {
            tested.add(1);
            if (holds(col, row)) return hit(col, row);
        }
        tested.finish();
        return std::nullopt;
    }

    const int dir = down ? 1 : -1;
    const int topRow = down ? fixedRows : lastRow;  // where a column's walk starts
    auto inRows = [&](int row) { return down ? row <= lastRow : row >= fixedRows; };
    for (int row = startRow + dir; inRows(row); row += dir) {
        tested.add(1);
        if (holds(startCol, row)) return hit(startCol, row);
    }

    ColumnRuns runs;
    if (down) {
        runs = {startCol + 1, lastCol - startCol, fixedCols, startCol - fixedCols, 1};
    } else {
        runs = {startCol - 1, startCol - fixedCols, lastCol, lastCol - startCol, -1};
    }
    int best = runs.count();  // rank of the first column known to hold a hit; count(): none yet
    int bestRow = 0;
    for (int row = topRow; best > 0 && inRows(row); row += dir) {
        const int ranks = best;
        int col = runs.first;
        for (int k = 0; k < ranks; ++k, col += runs.step) {
            if (k == runs.firstCount) col = runs.second;
            if (holds(col, row)) {
                best = k;
                bestRow = row;
                break;
            }
        }
        tested.add(static_cast<std::uint64_t>(best == ranks ? ranks : best + 1));
    }
    if (best < runs.count()) {
        const int col = best < runs.firstCount ? runs.first + best * dir : runs.second + (best - runs.firstCount) * dir;
        return hit(col, bestRow);
    }

    for (int row = topRow; row != startRow; row += dir) {
        tested.add(1);
        if (holds(startCol, row)) return hit(startCol, row);
    }
    tested.finish();
    return std::nullopt;
}

}  // namespace kiv

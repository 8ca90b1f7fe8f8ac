// The column sort over the document: the data rows from the fixed-row count down are ordered
// by one column's keys with an exact quick sort (its swaps decide where equal keys end up),
// blank keys gathered first, descending order made by reversing the ascending result.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/progress.h"
#include "document/document.h"
#include "sort/sort_key.h"

namespace kiv {

// How keys compare.
enum class SortKind {
    Automatic,  // numbers, else date-times, else locale text with case ignored, per pair
    Numeric,    // NumericSortValue of every key
};

// Empty once the characters up to U+0020 are trimmed from both ends (U+3000 is not blank).
bool IsBlankKey(std::u16string_view key);
bool IsBlankKey(CellText key);

// The steps of SortGrid on one document and key column. The document is only read: the steps
// move rows in an order of the rows (position -> the row that goes there), which the caller
// applies once they are done. The first sorted row is `firstRow`; column 0 stays with its
// position.
class GridSort {
public:
    // `column` is a data column. `progress` hears of
    // the rows whose keys are made and of the rows that reached their place.
    GridSort(const Document& doc, int column, SortKind sortType, int firstRow,
             const SortKeyContext& context = SortKeyContext::User(), Progress progress = {});

    void SwapDataRows(int i, int j);
    // Moves the rows with blank keys to the top in their order; returns the first other row.
    int GatherBlankKeys();
    // The quick sort of rows L..R. Each key is converted once and carried with its row; the
    // comparisons and swaps are those of comparing the texts afresh every time.
    void SortRange(int L, int R);
    void ReverseDataRows();
    // The order reached: entry i is the row that goes to position i (Document::PermuteRows).
    HugeVector<std::int32_t> TakeOrder() { return std::move(order_); }

private:
    const Document& doc_;
    int column_;
    SortKind sortType_;
    int firstRow_;
    const SortKeyContext& context_;
    Progress progress_;
    HugeVector<std::int32_t> order_;
};

// Sorts rows FixedRows..RowCount-1 by `column`; a column outside the grid does nothing.
// Offered: `fixed` = false and a data column (not the header column 0); anything else is a
// programming error and stops the program.
void SortGrid(Document& doc, int column, bool ascending, bool fixed, SortKind sortType, bool blankTop,
              const SortKeyContext& context = SortKeyContext::User(), const Progress& progress = {});

// The order of the data rows the sort command gives on the document's current column, the
// document unchanged; nullopt when the command refuses (too few rows).
std::optional<HugeVector<std::int32_t>> SortCommandOrder(const Document& doc, bool ascending, bool keepFirstRow,
                                                         bool numeric, const SortKeyContext& context,
                                                         const Progress& progress = {});

// The sort command on the document's current column: refusals return false and change
// nothing; otherwise sorts and returns true. Keeping the first row puts the current cell at
// (1, 1), as the change of the fixed row count it takes does.
bool SortCommand(Document& doc, bool ascending, bool keepFirstRow, bool numeric);
bool SortCommand(Document& doc, bool ascending, bool keepFirstRow, bool numeric, const SortKeyContext& context,
                 const Progress& progress = {});

}  // namespace kiv

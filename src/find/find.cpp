// The search step. The cells are tested as NextCell (or PrevCell) walks them: down the start
// column from the start cell, through every other column in turn with wrap-around, and last
// the start column up to the start cell. The other columns are tested row by row, so that
// each row's text is read once rather than once for every column: the walking order only
// decides which hit comes first, and that is the first row holding one in the first of those
// columns that has any.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/thread_pool.h"
#include "find/find.h"
#include "find/find_key.h"

namespace kiv {

namespace {

constexpr int kRowsPerPart = 16384;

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
    ColumnRuns runs;
    if (down) {
        runs = {startCol + 1, lastCol - startCol, fixedCols, startCol - fixedCols, 1};
    } else {
        runs = {startCol - 1, startCol - fixedCols, lastCol, lastCol - startCol, -1};
    }
    // The walk in ranks: 0, the start column past the start cell; 1 to count(), the other
    // columns in walking order; count() + 1, the start column up to the start cell. Every rank is
    // walked from the top row on (from the start cell's next row for rank 0), so the walk's
    // first hit is the first row, in that order, of the lowest rank that holds one.
    const int lastRank = runs.count() + 1, noRank = runs.count() + 2;
    auto rankColumn = [&](int rank) {
        if (rank == 0 || rank == lastRank) return startCol;
        const int k = rank - 1;
        return k < runs.firstCount ? runs.first + k * runs.step : runs.second + (k - runs.firstCount) * runs.step;
    };
    // The rows are cut into parts scanned on the pool's threads, each for the first row that holds
    // a hit of a lower rank than any found so far; parts are put together in walking order, so an
    // earlier part wins a tie.
    const int rowCount = lastRow - fixedRows + 1;
    ThreadPool& pool = ThreadPool::Shared();
    const int rowsPerPart = pool.Threads() == 1 || rowCount <= kRowsPerPart ? rowCount : kRowsPerPart;
    const std::size_t parts = static_cast<std::size_t>((rowCount - 1) / rowsPerPart) + 1;
    std::atomic<int> bestSoFar = noRank;
    std::atomic<std::size_t> firstPartAtZero = SIZE_MAX;  // no later part can win against it
    struct Found {
        int rank, row;
        std::uint64_t tested;
    };
    auto scanPart = [&](std::size_t p, const find_detail::KeySearch& own) {
        const int first = static_cast<int>(p) * rowsPerPart;
        const int end = std::min(rowCount, first + rowsPerPart);
        Found found{noRank, 0, 0};
        for (int w = first; w < end; ++w) {
            const int row = topRow + w * dir;
            // Only ranks below these can still give the walk's first hit.
            const int ranks = std::min(found.rank, bestSoFar.load(std::memory_order_relaxed) + 1);
            // The ranks in which this row has a cell: the start column in one of its two, or none
            // (the start cell itself is tested last of all, by no rank).
            const bool afterStart = down ? row > startRow : row < startRow;
            const int from = afterStart ? 0 : 1;
            const int upTo = std::min(ranks, row == startRow || afterStart ? lastRank : noRank);
            const auto cellsHere = static_cast<std::uint64_t>(std::max(upTo - from, 0));
            // A row none of whose text can hold the key holds no hit in any column: one scan of
            // its text, not one test a cell.
            if (cellsHere == 0 || !doc.AnyStoredRun(row, [&own](CellText run) { return own.mayHold(run); })) {
                found.tested += cellsHere;
                continue;
            }
            int rank = from;
            for (; rank < upTo; ++rank)
                if (own.found(doc.DataCell(rankColumn(rank), row), false)) break;
            found.tested += static_cast<std::uint64_t>(rank == upTo ? upTo - from : rank - from + 1);
            if (rank < upTo) {
                found = {rank, row, found.tested};
                int was = bestSoFar.load(std::memory_order_relaxed);
                while (rank < was && !bestSoFar.compare_exchange_weak(was, rank, std::memory_order_relaxed)) {}
                if (rank == 0) {
                    std::size_t at = firstPartAtZero.load(std::memory_order_relaxed);
                    while (p < at && !firstPartAtZero.compare_exchange_weak(at, p, std::memory_order_relaxed)) {}
                    break;
                }
            }
        }
        return found;
    };
    int best = noRank;  // the rank of the walk's first hit known so far; noRank: none yet
    int bestRow = 0;
    auto take = [&](const Found& found) {
        tested.add(found.tested);
        if (found.rank < best) {
            best = found.rank;
            bestRow = found.row;
        }
    };
    if (parts == 1) {
        take(scanPart(0, search));
    } else {
        const std::size_t window = 2 * pool.Threads() + 2;
        std::vector<Found> results(window);
        pool.RunOrdered(
            parts, window,
            [&](std::size_t p) {
                const find_detail::KeySearch own = search;  // a search keeps its work space
                results[p % window] = firstPartAtZero.load(std::memory_order_relaxed) < p ? Found{noRank, 0, 0}
                                                                                            : scanPart(p, own);
            },
            [&](std::size_t p) { take(results[p % window]); });
    }
    if (best < noRank) return hit(rankColumn(best), bestRow);
    tested.finish();
    return std::nullopt;
}

}  // namespace kiv

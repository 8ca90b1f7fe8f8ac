/*
 * Applies each kind of grid edit to a Document and returns the edit that reverses it, so undo and
 * redo both run through ApplyEdit. ApplyEdit dispatches the Edit variant to one overload per kind.
 * Each overload checks its positions, works through runs of consecutive positions, and wraps every
 * change of shape in the listener's beforeShape and afterShape calls. SetCells grows the grid
 * first, then writes cells, then shrinks it, keeping what the shrinking removes so the inverse can
 * grow it back. The remaining functions estimate an edit's memory, say whether it changes shape,
 * and build SetCells edits that clear or write a block.
 */
#include "document/edit.h"

#include <algorithm>
#include <climits>

#include "common/error.h"

namespace kiv {

namespace {

using Shape = EditListener::Shape;

// Calls the listener, when there is one, around a change of shape.
template <typename Change>
void shaped(EditListener* listener, Shape shape, int first, int last, Change&& change) {
    // beforeShape gets the affected range while the document still has its old shape; afterShape
    // is told only the kind of change.
    if (listener) listener->beforeShape(shape, first, last);
    change();
    if (listener) listener->afterShape(shape);
}

// A run of consecutive positions.
struct Run {
    int first;
    int count;
    // For first 4 and count 3, last() is 6.
    int last() const { return first + count - 1; }
};

// Maximal runs of consecutive positions in an ascending list.
std::vector<Run> runsOf(const std::vector<int>& at) {
    // For {2,3,4,7,9,10} this gives runs {2,3}, {7,1} and {9,2}; an empty list gives no runs.
    std::vector<Run> runs;
    for (std::size_t i = 0; i < at.size();) {
        std::size_t j = i + 1;
        while (j < at.size() && at[j] == at[j - 1] + 1) ++j;
        runs.push_back({at[i], static_cast<int>(j - i)});
        i = j;
    }
    return runs;
}

// A duplicate or out-of-order position throws before the document is touched; an empty or
// single-element list passes.
void checkAscending(const std::vector<int>& at) {
    for (std::size_t i = 1; i < at.size(); ++i)
        if (at[i] <= at[i - 1]) throw KivError(kMsgGridIndexOutOfRange);
}

Edit apply(Document& doc, SetCells&& e, EditListener* listener) {
    // Counts are taken before any growth, so the later comparisons and the inverse's counts refer
    // to the original shape.
    const int oldCols = doc.ColCount(), oldRows = doc.RowCount();
    if (e.colCount > oldCols)
        shaped(listener, Shape::InsertCols, oldCols, e.colCount - 1, [&] {
            // Saved slots and widths are used only when the edit carries exactly one of each per
            // new column, as the inverse of a column shrink does; otherwise the column count is
            // only raised.
            if (e.grownColumns.size() == static_cast<std::size_t>(e.colCount - oldCols) &&
                e.grownWidths.size() == e.grownColumns.size())
                doc.InsertCols(oldCols, e.colCount - oldCols, e.grownColumns.data(), e.grownWidths.data());
            else
                doc.SetColCount(e.colCount);
        });
    if (e.rowCount > oldRows)
        shaped(listener, Shape::InsertRows, oldRows, e.rowCount - 1, [&] { doc.SetRowCount(e.rowCount); });

    SetCells inverse;
    // Zero means "leave the count alone". For example, an edit with rowCount 10 on 8 rows gets an
    // inverse rowCount of 8, and an edit that keeps the count gets 0.
    inverse.colCount = e.colCount != 0 && e.colCount != oldCols ? oldCols : 0;
    inverse.rowCount = e.rowCount != 0 && e.rowCount != oldRows ? oldRows : 0;
    doc.SetManyCells(e, inverse, oldCols, oldRows);
    // Only cells are reported, as the bounding box of every position the edit writes; nothing is
    // reported when the edit has no cells.
    if (listener && !e.cells.empty() && (!inverse.cells.empty() || e.colCount > oldCols || e.rowCount > oldRows)) {
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
        for (const SetCells::At& at : e.cells) {
            left = std::min(left, at.col);
            right = std::max(right, at.col);
            top = std::min(top, at.row);
            bottom = std::max(bottom, at.row);
        }
        listener->cellsChanged(left, top, right, bottom);
    }

    // What the shrinking takes away, the inverse grows back and writes again.
    auto keepTexts = [&](int fromCol, int fromRow) {
        // The scan starts at column 1 or row 1, so column 0 and row 0 are never recorded; only
        // non-empty cells are added.
        for (int r = fromRow; r < doc.RowCount(); ++r)
            for (int c = fromCol; c < doc.ColCount(); ++c)
                if (!doc.DataCell(c, r).empty()) inverse.add(c, r, doc.DataCell(c, r));
    };
    // Rows shrink before columns, so the column scan covers only the rows that remain and no cell
    // is kept twice. For example, shrinking 10×10 to 5×5 keeps rows 5–9 across all columns, then
    // columns 5–9 in rows 1–4.
    if (e.rowCount != 0 && e.rowCount < doc.RowCount()) {
        keepTexts(1, e.rowCount);
        shaped(listener, Shape::RemoveRows, e.rowCount, doc.RowCount() - 1, [&] { doc.SetRowCount(e.rowCount); });
    }
    if (e.colCount != 0 && e.colCount < doc.ColCount()) {
        keepTexts(e.colCount, 1);
        shaped(listener, Shape::RemoveCols, e.colCount, doc.ColCount() - 1, [&] {
            // The removed columns' slots and widths go into the inverse's grown fields, which the
            // growth branch above reinserts.
            doc.RemoveCols(e.colCount, doc.ColCount() - e.colCount, &inverse.grownColumns, &inverse.grownWidths);
        });
    }
    // Last, once what the shrinking took away is kept for the redo.
    for (const SetCells::Fields& f : e.fewerFields)
        if (f.row < doc.RowCount()) doc.DropFieldsPast(f.row, f.count);
    return inverse;
}

Edit apply(Document& doc, InsertRows&& e, EditListener* listener) {
    checkAscending(e.at);
    // `from` counts the positions consumed so far and is the offset of each run's rows in the
    // content.
    std::size_t from = 0;
    // Runs go in ascending order, so each position is final once the earlier runs are in place.
    // For {2,3,7}, two rows go in at 2 with content rows 0–1, then one row at 7 with content row
    // 2.
    for (const Run& run : runsOf(e.at)) {
        shaped(listener, Shape::InsertRows, run.first, run.last(),
               [&] { doc.InsertRows(run.first, run.count, e.hasContent ? &e.content : nullptr, from); });
        from += static_cast<std::size_t>(run.count);
    }
    // The inverse removes exactly the positions just inserted.
    return RemoveRows{std::move(e.at)};
}

Edit apply(Document& doc, RemoveRows&& e, EditListener* listener) {
    checkAscending(e.at);
    // Taken out from the last run back, each run's rows kept in order; the kept rows are then
    // in ascending order of position, as the insert that puts them back wants them.
    const auto runs = runsOf(e.at);
    std::vector<PackedRows> kept(runs.size());
    // Walking back from the last run keeps earlier positions from shifting. For {2,3,7}, row 7
    // goes first, then rows 2–3.
    for (std::size_t i = runs.size(); i-- > 0;) {
        const Run& run = runs[i];
        shaped(listener, Shape::RemoveRows, run.first, run.last(), [&] { doc.RemoveRows(run.first, run.count, &kept[i]); });
    }
    // The third field marks the inverse as carrying content, so the reinsert restores the rows'
    // text and not blank rows.
    InsertRows inverse{std::move(e.at), {}, true};
    for (PackedRows& run : kept) inverse.content.appendMoving(run);
    return inverse;
}

Edit apply(Document& doc, InsertCols&& e, EditListener* listener) {
    checkAscending(e.at);
    std::size_t from = 0;
    for (const Run& run : runsOf(e.at)) {
        // With no saved content or widths, null is passed; otherwise the pointer is offset to this
        // run's part.
        const Document::ColumnSlot* slots = e.content.empty() ? nullptr : e.content.data() + from;
        const int* widths = e.widths.empty() ? nullptr : e.widths.data() + from;
        shaped(listener, Shape::InsertCols, run.first, run.last(),
               [&] { doc.InsertCols(run.first, run.count, slots, widths); });
        from += static_cast<std::size_t>(run.count);
    }
    return RemoveCols{std::move(e.at)};
}

Edit apply(Document& doc, RemoveCols&& e, EditListener* listener) {
    checkAscending(e.at);
    const auto runs = runsOf(e.at);
    std::vector<std::vector<Document::ColumnSlot>> slots(runs.size());
    std::vector<std::vector<int>> widths(runs.size());
    // Runs are removed from the last back, for the same reason as with rows.
    for (std::size_t i = runs.size(); i-- > 0;) {
        const Run& run = runs[i];
        shaped(listener, Shape::RemoveCols, run.first, run.last(),
               [&] { doc.RemoveCols(run.first, run.count, &slots[i], &widths[i]); });
    }
    // Widths went from the end, the last run's first; the runs come back first run first, each
    // adding its widths at the end again.
    InsertCols inverse{std::move(e.at), {}, {}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        inverse.content.insert(inverse.content.end(), slots[i].begin(), slots[i].end());
        inverse.widths.insert(inverse.widths.end(), widths[i].begin(), widths[i].end());
    }
    return inverse;
}

Edit apply(Document& doc, MoveRow&& e, EditListener* listener) {
    // Row 0 is excluded, and both positions must be below the current count.
    if (e.from < 1 || e.to < 1 || e.from >= doc.RowCount() || e.to >= doc.RowCount())
        throw KivError(kMsgGridIndexOutOfRange);
    if (e.from != e.to) shaped(listener, Shape::MoveRow, e.from, e.to, [&] { doc.MoveRow(e.from, e.to); });
    // The inverse swaps from and to; it is returned even when the move did nothing.
    return MoveRow{e.to, e.from};
}

Edit apply(Document& doc, MoveCol&& e, EditListener* listener) {
    // The column check follows the same rule as rows, with column 0 excluded.
    if (e.from < 1 || e.to < 1 || e.from >= doc.ColCount() || e.to >= doc.ColCount())
        throw KivError(kMsgGridIndexOutOfRange);
    if (e.from != e.to) shaped(listener, Shape::MoveCol, e.from, e.to, [&] { doc.MoveColumn(e.from, e.to); });
    return MoveCol{e.to, e.from};
}

Edit apply(Document& doc, ReorderRows&& e, EditListener* listener) {
    // The document is permuted before the inverse is built from the same order.
    doc.PermuteRows({e.order.data(), e.order.size()});
    // The inverse order is written over the one just used: no second array of that size.
    HugeVector<std::int32_t> inverse;
    inverse.reserve(e.order.size());
    inverse.resize(e.order.size());
    // inverse[order[i]] = i. For the order {2,0,1}, the inverse is {1,2,0}.
    for (std::size_t i = 0; i < e.order.size(); ++i) inverse[static_cast<std::size_t>(e.order[i])] = static_cast<std::int32_t>(i);
    e.order.release();
    // A reorder is not reported as a change of shape; the listener gets the whole area from row 1
    // and column 1 as changed cells.
    if (listener) listener->cellsChanged(1, 1, doc.ColCount() - 1, doc.RowCount() - 1);
    return ReorderRows{std::move(inverse)};
}

Edit apply(Document& doc, ReplaceDocument&& e, EditListener* listener) {
    // An edit without a document is rejected before any listener call.
    if (!e.content) throw KivError(kMsgGridIndexOutOfRange);
    shaped(listener, Shape::Reset, 0, 0, [&] {
        // Widths of columns 0 and 1 survive the swap in both documents, so undoing a replace does
        // not change them.
        const int w0 = doc.ColWidth(0), w1 = doc.ColWidth(1);
        std::swap(doc, *e.content);
        doc.SetColWidth(0, w0);
        doc.SetColWidth(1, w1);
        e.content->SetColWidth(0, w0);
        e.content->SetColWidth(1, w1);
    });
    // The edit now holds the previous document, so applying it again swaps that document back.
    return std::move(e);
}

}  // namespace

Edit ApplyEdit(Document& doc, Edit&& edit, EditListener* listener) {
    // The edit is moved into the overload, which may take its buffers for the inverse.
    return std::visit([&](auto&& e) { return apply(doc, std::move(e), listener); }, std::move(edit));
}

std::size_t EditBytes(const Edit& edit) {
    struct Size {
        std::size_t operator()(const SetCells& e) const {
            // Grown columns and widths count by capacity; the other parts count by element count.
            return e.cells.size() * sizeof(SetCells::At) + e.text.size() * sizeof(char16_t) +
                   e.ends.size() * sizeof(std::uint64_t) + e.fewerFields.size() * sizeof(SetCells::Fields) +
                   e.grownColumns.capacity() * sizeof(ColumnSlot) + e.grownWidths.capacity() * sizeof(int);
        }
        std::size_t operator()(const InsertRows& e) const {
            // Huge vectors cost the pages they filled, not what they reserved.
            return e.at.capacity() * sizeof(int) + static_cast<std::size_t>(e.content.text.size()) +
                   e.content.ends.size() + e.content.rows.size() * sizeof(RowHandle);
        }
        std::size_t operator()(const RemoveRows& e) const { return e.at.capacity() * sizeof(int); }
        std::size_t operator()(const InsertCols& e) const {
            return e.at.capacity() * sizeof(int) + e.content.capacity() * sizeof(Document::ColumnSlot) +
                   e.widths.capacity() * sizeof(int);
        }
        std::size_t operator()(const RemoveCols& e) const { return e.at.capacity() * sizeof(int); }
        std::size_t operator()(const MoveRow&) const { return 0; }
        std::size_t operator()(const MoveCol&) const { return 0; }
        std::size_t operator()(const ReorderRows& e) const { return e.order.size() * sizeof(std::int32_t); }
        // A replace costs whatever the document it holds reports, or nothing when it holds none.
        std::size_t operator()(const ReplaceDocument& e) const { return e.content ? e.content->MemoryBytes() : 0; }
    };
    // sizeof(Edit) adds the variant's own footprint, so even a move has a non-zero cost.
    return sizeof(Edit) + std::visit(Size{}, edit);
}

bool ChangesShape(const Edit& edit) {
    // SetCells changes shape only when it sets a count; every other kind except ReorderRows, moves
    // included, counts as a change of shape.
    if (const auto* cells = std::get_if<SetCells>(&edit)) return cells->colCount != 0 || cells->rowCount != 0;
    return !std::holds_alternative<ReorderRows>(edit);
}

SetCells ClearBlockEdit(const Document& doc, int left, int top, int right, int bottom) {
    SetCells e;
    // Only non-empty cells get an empty write, so clearing an already empty block yields an edit
    // with no cells.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (!doc.DataCell(c, r).empty()) e.add(c, r, std::u16string_view());
    return e;
}

SetCells WriteBlockEdit(const Document& doc, int col, int row, const PackedRows& rows, int width) {
    SetCells e;
    const int height = static_cast<int>(rows.rows.size());
    // With no rows or no positive width, the edit is empty and sets no counts.
    if (height == 0 || width <= 0) return e;
    // For a block at column 3 with width 4, needCols is 7, and the count is raised only if the
    // document has fewer columns.
    const int needCols = col + width, needRows = row + height;
    if (needCols > doc.ColCount()) e.colCount = needCols;
    if (needRows > doc.RowCount()) e.rowCount = needRows;
    for (int r = 0; r < height; ++r) {
        const RowHandle& h = rows.rows[static_cast<std::size_t>(r)];
        const int n = static_cast<int>(RowFieldCount(h));
        for (int c = 0; c < width; ++c) {
            // Fields missing from a short row are written as empty text.
            const CellText value = c < n ? rows.field(h, static_cast<std::uint32_t>(c)) : CellText();
            // Cells outside the grid are empty: only text needs writing there.
            if (row + r >= doc.RowCount() || col + c >= doc.ColCount()) {
                if (!value.empty()) e.add(col + c, row + r, value);
            } else if (doc.DataCell(col + c, row + r) != value) {
                e.add(col + c, row + r, value);
            }
        }
    }
    return e;
}

}  // namespace kiv

// The grid document: text cells addressed (column, row), a numbered header row and column,
// the counts, the fixed counts, the current cell, column widths, and the six grid operations
// (insert, remove and move of rows and columns). No user interface.
//
// Storage is sparse and compact. Every data row is a 16-byte handle that points at its
// fields, packed back to back in one UTF-16 arena, with one end offset per field in a second
// arena. A file read adopts the decoded text itself as the arena. Columns are reached through
// an indirection (position -> physical field number), so inserting, deleting and moving a
// column touch no row, and a row moves as a handle. Header cells are labels: either a number
// (written by NumberHeaders) or an explicit text, so numbering a million rows writes integers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/huge_buffer.h"

namespace kiv {

inline constexpr int kDefaultColWidth = 64;
inline constexpr int kDefaultRowHeight = 24;

// One data row: where its fields lie in the document's arenas.
struct RowHandle {
    // First code unit of the row in the text arena (low 48 bits), and the high 16 bits of
    // its first entry in the offsets arena (top 16 bits).
    std::uint64_t text = 0;
    std::uint32_t ends = 0;   // low 32 bits of the row's first entry in the offsets arena
    // Fields stored. Bit 31: offsets are 32-bit (two entries each). Bit 30: one separator
    // still stands between two fields (a line read without quotes, left where it was read).
    std::uint32_t count = 0;
};

// The most fields one row can hold, and the longest text (code units) one row can hold.
inline constexpr std::uint32_t kMaxRowFields = (1u << 30) - 1;
inline constexpr std::uint64_t kMaxRowUnits = 0xFFFFFFFFu;

// Rows made outside a document (by the reader), adopted whole by Document::ReplaceContent.
struct PackedRows {
    HugeVector<char16_t> text;
    HugeVector<std::uint16_t> ends;
    HugeVector<RowHandle> rows;  // data rows 1.. in order
    int colCount = 2;            // widest row's field count + 1, at least 2

    // Appends one row whose fields are already laid out in `text` from `start`, back to back
    // or, when `separated`, with one separator unit after each but the last; `fieldEnds` are
    // their end offsets relative to `start`.
    void addRow(std::uint64_t start, std::span<const std::uint32_t> fieldEnds, bool separated = false);
    // Takes the rows of `other` from `firstRow` on, behind these: its text and offsets join
    // these (big ones by moving their pages, after a gap no row uses) and its handles are
    // shifted to match. `other` is left empty.
    void appendMoving(PackedRows& other, std::size_t firstRow = 0);
    // Forgets the rows from `first` on, and their offsets (their text stays, unused).
    void dropRowsFrom(std::size_t first);
};

// How a handle is laid out. Inline: search, replace and the writers read every cell through it.
namespace row_layout {
inline constexpr std::uint32_t kWideFlag = 0x80000000u;
inline constexpr std::uint32_t kSeparatedFlag = 0x40000000u;
inline constexpr std::uint64_t kTextMask = (std::uint64_t{1} << 48) - 1;
inline std::uint32_t fieldCount(const RowHandle& h) { return h.count & ~(kWideFlag | kSeparatedFlag); }
inline bool isWide(const RowHandle& h) { return (h.count & kWideFlag) != 0; }
inline bool isSeparated(const RowHandle& h) { return (h.count & kSeparatedFlag) != 0; }
inline std::uint64_t textStart(const RowHandle& h) { return h.text & kTextMask; }
inline std::uint64_t endsStart(const RowHandle& h) { return (h.text >> 48) << 32 | h.ends; }
}  // namespace row_layout

// The number of fields a row stores, and field `index` (0-based) of it.
inline std::uint32_t RowFieldCount(const RowHandle& h) { return row_layout::fieldCount(h); }
// Where the row's text begins in its text arena.
inline std::uint64_t RowTextStart(const RowHandle& h) { return row_layout::textStart(h); }
inline std::u16string_view RowField(const char16_t* text, const std::uint16_t* ends, const RowHandle& h,
                                    std::uint32_t i) {
    using namespace row_layout;
    std::uint32_t begin, end;
    const std::uint16_t* e = ends + endsStart(h);
    if (isWide(h)) {
        end = e[2 * i] | (static_cast<std::uint32_t>(e[2 * i + 1]) << 16);
        begin = i == 0 ? 0 : (e[2 * i - 2] | (static_cast<std::uint32_t>(e[2 * i - 1]) << 16));
    } else {
        end = e[i];
        begin = i == 0 ? 0 : e[i - 1];
    }
    if (i != 0 && isSeparated(h)) ++begin;  // the separator between two fields stayed in place
    return {text + textStart(h) + begin, end - begin};
}

// Data cells to set. Cells beyond the counts grow them to `colCount` and `rowCount` first; counts
// below the present ones shrink the grid after the cells are set (an inverse of a growth).
struct SetCells {
    struct At {
        int col;
        int row;
    };
    // Huge vectors: a replace over a whole file sets millions of cells.
    HugeVector<At> cells;             // each cell once
    HugeVector<char16_t> text;        // their texts, back to back
    HugeVector<std::uint64_t> ends;   // end of each cell's text in `text`
    int colCount = 0;                 // the counts once applied; 0 keeps the count
    int rowCount = 0;

    void add(int col, int row, std::u16string_view value);
    // Adds the cells of `other` after these.
    void append(const SetCells& other);
    std::u16string_view textAt(std::size_t i) const;
    bool empty() const { return cells.empty() && colCount == 0 && rowCount == 0; }
};

class Document {
public:
    Document();

    // Cell text; empty for a cell never written and for cells outside the counts.
    std::u16string Cells(int col, int row) const;
    // A data cell (col >= 1, row >= 1, inside the counts) without copying. The view stays
    // valid until the document next changes.
    std::u16string_view DataCell(int col, int row) const {
        return field(rows_[static_cast<std::size_t>(row)], columns_[static_cast<std::size_t>(col)].phys);
    }
    void SetCells(int col, int row, std::u16string_view text);

    int ColCount() const { return static_cast<int>(columns_.size()); }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    void SetColCount(int n);
    void SetRowCount(int n);

    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int n);

    int Col() const { return col_; }
    int Row() const { return row_; }
    void SetCol(int col);
    void SetRow(int row);

    void NumberHeaders();
    void NextCell(int& col, int& row) const;
    void PrevCell(int& col, int& row) const;

    void InsertCol(int index);
    void InsertRow(int index);
    void RemoveCol(int index);
    void RemoveRow(int index);
    void MoveColumn(int fromIndex, int toIndex);
    void MoveRow(int fromIndex, int toIndex);
    // Exchanges the data cells (columns 1..) of two rows as handles; column 0 stays.
    void SwapDataRows(int i, int j);

    // Runs of whole rows and columns, taken out and put back by edits that can be undone; one
    // pass over the rows however long the run. Header labels of the run are not kept.
    //
    // Data rows first..first+count-1 go; `keep`, when given, receives their fields as stored
    // (removed columns' fields included), one row each, for InsertRows to put back.
    void RemoveRows(int first, int count, PackedRows* keep = nullptr);
    // `count` rows come in at `first` (1..RowCount): empty, or rows `from`.. of `content`.
    void InsertRows(int first, int count, const PackedRows* content = nullptr, std::size_t from = 0);
    // A column as the rows know it: which of their fields it shows, and its header label.
    struct ColumnSlot {
        std::uint32_t phys;
        std::int32_t head;
    };
    // Data columns first..first+count-1 go. Their fields stay in the rows, so `keep` (their
    // slots) is all InsertCols needs to show them again; `keepWidths` receives the widths of
    // the last `count` positions, which go with them (widths belong to positions).
    void RemoveCols(int first, int count, std::vector<ColumnSlot>* keep = nullptr,
                    std::vector<int>* keepWidths = nullptr);
    // `count` columns come in at `first` (1..ColCount): new empty ones, or `content`'s slots;
    // the positions added at the end take `widths` (or the default width).
    void InsertCols(int first, int count, const ColumnSlot* content = nullptr, const int* widths = nullptr);
    // Puts data row order[i] at position i for every data row; order[0] is 0 and the header
    // column stays with its positions. `order` has RowCount entries.
    void PermuteRows(std::span<const std::int32_t> order);
    // Sets cells cols[i] of data row `row` to texts[i], packing the row once.
    void SetRowCells(int row, std::span<const int> cols, std::span<const std::u16string_view> texts);
    // Sets the data cells of `change` (inside the counts; its counts are not looked at) and adds
    // each cell that changes to `before`, with its text before, unless it lies at or beyond column
    // `keepCols` or row `keepRows`. A row is packed once however many of its cells change. When
    // many rows change the arenas are written anew in one pass, shared among the pool's
    // threads, and a failure (memory) then changes nothing; otherwise it stops between rows.
    void SetManyCells(const kiv::SetCells& change, kiv::SetCells& before, int keepCols, int keepRows);

    int ColWidth(int col) const { return widths_[static_cast<std::size_t>(col)]; }
    void SetColWidth(int col, int width);

    // Replaces every cell by `rows` as a file read does: counts start again from 2 by 2 and
    // grow to fit, the current cell goes to (1, 1), header cells become empty.
    void ReplaceContent(PackedRows&& rows);
    // Appends one data row (RowCount + 1) holding `fields` from column 1; grows ColCount.
    void AppendRow(std::span<const std::u16string_view> fields);

    // A data row exactly as it lies in storage, when that is already its fields from column 1
    // on joined by `separator` (a line read without quotes, columns not reordered since, at
    // least two fields, none beyond the last column); `fields` receives their number.
    // Empty otherwise. Valid until the document next changes.
    std::optional<std::u16string_view> JoinedRowText(int row, char16_t separator, int& fields) const;

    // All the text data row `row` stores, its fields back to back (separators left in place
    // included, fields of removed columns too): a cell's text lies inside it. Valid until the
    // document next changes.
    std::u16string_view StoredRowText(int row) const;
    // The fields data row `row` stores: those read from its line, empty ones included, and
    // those written since (a cell cleared inside them stays one).
    std::uint32_t StoredFields(int row) const;
    // For a writer that gives each row its own number of fields: reach[n] is the last column
    // that shows one of the first n stored fields (0 when none), for n = 0 up to the most any
    // column shows; a row then ends at reach[min(StoredFields(row), reach.size() - 1)]. Valid
    // until the columns next change.
    std::vector<int> FieldReach() const;

    // Asks the processor to fetch a data row's storage ahead of its use: after a sort, rows
    // lie in the arenas in no order, and a walk over them would wait on memory at every row.
    void PrefetchRow(int row) const;

    // Bytes held by the arenas, for benchmarks.
    std::size_t MemoryBytes() const;
    // Code units of the text arena that rows still use (separators left in place included).
    std::size_t LiveTextUnits() const { return text_.size() - deadText_; }
    std::size_t StoredTextUnits() const { return text_.size(); }

private:
    static constexpr std::int32_t kEmptyLabel = -1;

    // phys: field number in the rows, 0 for the header column; head: label of its header cell.
    using ColumnInfo = ColumnSlot;

    std::u16string_view field(const RowHandle& h, std::uint32_t phys) const {
        if (phys == 0 || phys > RowFieldCount(h)) return {};
        return RowField(text_.data(), ends_.data(), h, phys - 1);
    }
    std::u16string labelText(std::int32_t label) const;
    std::int32_t makeLabel(std::u16string_view text);
    // Appends a row of `fields` to the arenas: at least the first `keep` of them, and no empty
    // one after those. The fields must not lie in the text arena unless room for the row was
    // made before they were taken from it.
    RowHandle packRow(std::span<const std::u16string_view> fields, std::uint32_t keep = 0);
    // Appends a row's storage as it lies to other arenas; returns its handle there.
    RowHandle copyRowInto(HugeVector<char16_t>& text, HugeVector<std::uint16_t>& ends, const RowHandle& h) const;
    // The cells of a change taken in row order.
    struct ChangeRows;
    // What the row of cells i..j of `cells` (one row) may need once they are set: its text now and
    // all their texts, and the most fields. Checks their columns.
    struct RowNeeds {
        std::uint64_t units;
        std::uint64_t width;
    };
    RowNeeds rowNeeds(const ChangeRows& cells, std::size_t i, std::size_t j) const;
    // Lays out in `fields` the fields the data row of cells i..j of `cells` (one row) stores once
    // they are set; adds each cell that changes to `before`, when given, unless the change keeps
    // no text of it. False when no cell changes.
    bool layoutRow(const ChangeRows& cells, std::size_t i, std::size_t j, std::vector<std::u16string_view>& fields,
                   kiv::SetCells* before) const;
    // Bounds on what rows [firstRow, endRow) take once cells i..iEnd (theirs) are set: text units,
    // offsets entries, and units of the texts they had.
    struct RowsRoom {
        std::uint64_t text = 0;
        std::uint64_t ends = 0;
        std::uint64_t before = 0;
    };
    RowsRoom roomFor(const ChangeRows& cells, std::size_t i, std::size_t iEnd, std::size_t firstRow,
                     std::size_t endRow) const;
    // Room a thread writing rows works in.
    struct RowScratch {
        std::vector<std::u16string_view> fields;
        std::vector<std::uint32_t> ends;
        std::vector<std::pair<std::uint32_t, std::size_t>> changes;  // (field, cell) that change
    };
    // Appends data row `h` to `out` with cells i..j of `cells` (its own) set, copying its text
    // around the fields that change, and adds those to `before`; nullopt, adding nothing, when
    // a cell beyond its stored fields changes (the row must be laid out anew).
    std::optional<RowHandle> patchRowInto(PackedRows& out, kiv::SetCells& before, const RowHandle& h,
                                          const ChangeRows& cells, std::size_t i, std::size_t j,
                                          RowScratch& scratch) const;
    // Writes those rows into `out` as they lie, with those cells set, and adds the cells that
    // change to `before`. Changes nothing of this document.
    void writeRowsInto(PackedRows& out, kiv::SetCells& before, const ChangeRows& cells, std::size_t i,
                       std::size_t iEnd, std::size_t firstRow, std::size_t endRow, const RowsRoom& room,
                       bool warmPages) const;
    // Packs `fields` as data row `row`'s new storage. Fields that lie in the text arena must have
    // been taken after room for the row was made.
    void storeRow(std::size_t row, std::span<const std::u16string_view> fields, std::uint32_t keep);
    void checkDataRow(int index) const;
    void checkDataCol(int index) const;
    // A row's storage is no longer used: counted, and the arenas are rewritten once the
    // unused part outgrows the used one, so edits never make memory grow without bound.
    void retire(const RowHandle& h);
    void compactIfWasteful();

    HugeVector<char16_t> text_;
    HugeVector<std::uint16_t> ends_;
    HugeVector<RowHandle> rows_;          // index = row; rows_[0] is unused (header row)
    HugeVector<std::int32_t> rowHeads_;   // label of (0, row); rowHeads_[0] is the corner
    // A file read leaves the row labels unstored, all empty or (once numbered) each row's own
    // number, until one of them changes: millions of labels that say nothing cost no memory.
    enum class Heads { Stored, Empty, Numbered };
    Heads heads_ = Heads::Stored;
    std::int32_t rowHead(std::size_t row) const;
    // The labels written out, one per row; call before the row count changes.
    std::int32_t* storedHeads();
    // index = column position; a file may have millions of columns
    HugeVector<ColumnInfo> columns_;
    HugeVector<int> widths_;
    std::vector<std::u16string> headTexts_;  // explicit header texts, by label
    std::uint32_t nextPhys_ = 1;
    std::vector<std::uint32_t> scratchEnds_;         // reused by packRow
    std::vector<std::u16string_view> scratchFields_;  // reused by SetRowCells and SetManyCells
    std::vector<std::u16string_view> scratchValues_;
    std::vector<int> scratchNewText_;
    std::size_t deadText_ = 0;  // units of text_ no row uses
    std::size_t deadEnds_ = 0;  // entries of ends_ no row uses
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int col_ = 1;
    int row_ = 1;
};

// "%10d": right-aligned in ten characters, longer numbers whole.
std::u16string FormatHeaderNumber(long long n);

}  // namespace kiv

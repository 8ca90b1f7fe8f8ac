// Changes of a document as values. Every change the editor makes is one of these, and applying
// one returns its inverse: a history of inverses takes changes back, and taking one back returns
// the change again. A listener hears what each change does to the grid's shape, so that a view
// can follow it precisely.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "common/huge_buffer.h"
#include "document/document.h"

namespace kiv {

// Data cells left..right by top..bottom (document positions, inclusive).
struct CellBlock {
    int left;
    int top;
    int right;
    int bottom;
    friend bool operator==(const CellBlock&, const CellBlock&) = default;
};

// Where the user was: the current cell and the marked blocks.
struct GridPlace {
    int col = 1;
    int row = 1;
    std::vector<CellBlock> marked;
    friend bool operator==(const GridPlace&, const GridPlace&) = default;
};

// Rows put in at ascending positions (the positions they have once in): empty, or `content`'s
// rows in order (their fields as the document stores them).
struct InsertRows {
    std::vector<int> at;
    PackedRows content;
    bool hasContent = false;
};
// Rows taken out, ascending positions.
struct RemoveRows {
    std::vector<int> at;
};
struct InsertCols {
    std::vector<int> at;
    std::vector<Document::ColumnSlot> content;  // empty: new columns
    std::vector<int> widths;                    // of the positions added at the end; empty: default
};
struct RemoveCols {
    std::vector<int> at;
};
// A row or column dragged from one position to another.
struct MoveRow {
    int from;
    int to;
};
struct MoveCol {
    int from;
    int to;
};
// A new order of the data rows (a sort): order[i] is the row that goes to position i; order[0]
// is 0. Four bytes a row, whatever the rows hold.
struct ReorderRows {
    HugeVector<std::int32_t> order;
};
// The whole content replaced (a file read): cells, counts and labels; the widths of positions 0
// and 1 stay with the window.
struct ReplaceDocument {
    std::unique_ptr<Document> content;
};

using Edit = std::variant<SetCells, InsertRows, RemoveRows, InsertCols, RemoveCols, MoveRow, MoveCol, ReorderRows,
                          ReplaceDocument>;

// What an edit does to the shape of the grid, told before and after each step, so that a view
// can follow. Positions are document positions; each run is contiguous.
class EditListener {
public:
    enum class Shape { InsertRows, RemoveRows, InsertCols, RemoveCols, MoveRow, MoveCol, Reset };
    virtual ~EditListener() = default;
    // `first`..`last` is the run; for a move, `first` is the position left and `last` the one
    // reached.
    virtual void beforeShape(Shape, int /*first*/, int /*last*/) {}
    virtual void afterShape(Shape) {}
    // Data cells in columns left..right and rows top..bottom may have new texts.
    virtual void cellsChanged(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
};

// Applies `edit` to `doc` and returns the edit that takes it back. A failure (memory) leaves the
// document as it was for every kind but SetCells, which stops between rows.
Edit ApplyEdit(Document& doc, Edit&& edit, EditListener* listener = nullptr);

// Memory an edit holds, for the history's budget.
std::size_t EditBytes(const Edit& edit);

// True when the edit changes the shape of the grid (counts, row or column positions), after
// which the headers are numbered again.
bool ChangesShape(const Edit& edit);

// The edit that empties the data cells of columns left..right and rows top..bottom; nothing
// (an empty SetCells) when none of them holds text.
SetCells ClearBlockEdit(const Document& doc, int left, int top, int right, int bottom);

// The edit that writes `rows` into the cells from (col, row) on, each row `width` cells wide
// (fields a row lacks are written empty), growing the counts to fit.
SetCells WriteBlockEdit(const Document& doc, int col, int row, const PackedRows& rows, int width);

}  // namespace kiv

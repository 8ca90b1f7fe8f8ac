// The grid document: text cells addressed (column, row), a numbered header row and column,
// the counts, the fixed counts, the current cell, column widths, and the six grid operations
// (insert, remove and move of rows and columns). No user interface.
//
// Storage is sparse and compact. Every data row is a 16-byte handle that points at its
// fields, packed back to back in one text arena, with one end offset per field in a second
// arena. A field whose characters all lie below U+0100 takes one byte a character, any other
// two (UTF-16): a row is all of one kind, or says in a bit a field which are wide. A file read
// decodes into the text arena and packs each row there as it is split, so the decoded text
// never stands beside the document. Columns are reached through an indirection (position ->
// physical field number), so inserting, deleting and moving a column touch no row, and a row
// moves as a handle. Header cells are labels: either a number (written by NumberHeaders) or an
// explicit text, so numbering a million rows writes integers.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/huge_buffer.h"
#include "document/cell_text.h"

namespace kiv {

inline constexpr int kDefaultColWidth = 64;
inline constexpr int kDefaultRowHeight = 24;

// One data row: where its fields lie in the arenas, and how.
struct RowHandle {
    // The row's first byte in the text arena (low 48 bits), bits 32-39 of its first byte in the
    // ends arena (next 8 bits), and its form (top 8 bits, see row_layout).
    std::uint64_t text = 0;
    std::uint32_t ends = 0;   // bits 0-31 of its first byte in the ends arena
    std::uint32_t count = 0;  // fields stored
};

// The most fields one row can hold, and the longest text (code units) one row can hold.
inline constexpr std::uint32_t kMaxRowFields = (1u << 30) - 1;
inline constexpr std::uint64_t kMaxRowUnits = 0xFFFFFFFFu;

// The text of rows, addressed by byte; a row with a UTF-16 field starts at an even byte. A read
// decodes UTF-16 into the room past the bytes in use (units(), whose size is how far that room
// reaches) and packs each split row down into the bytes in use, which never pass its text.
class TextArena {
public:
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(units_.data()); }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(units_.data()); }
    std::uint64_t size() const { return used_; }
    std::uint64_t capacity() const { return std::uint64_t{units_.capacity()} * 2; }
    // Room for `n` more bytes at size(); the pointer lasts until the arena next grows.
    std::uint8_t* grow(std::uint64_t n) {
        const std::size_t units = static_cast<std::size_t>((used_ + n + 1) / 2);
        if (units > units_.size()) units_.resize(units);
        return data() + used_;
    }
    // Bytes in use: ones written through grow(), or fewer (what lies past them is forgotten).
    void setSize(std::uint64_t bytes) { used_ = bytes; }
    // Puts size() on an even byte, for a row with UTF-16 fields.
    void alignEven() {
        if (used_ & 1) {
            *grow(1) = 0;
            ++used_;
        }
    }
    // The room a read decodes into.
    HugeVector<char16_t>& units() { return units_; }
    const HugeVector<char16_t>& units() const { return units_; }
    // Ends the room past size(): what was decoded there is spent.
    void closeRoom() { units_.resize(static_cast<std::size_t>((used_ + 1) / 2)); }
    void reserve(std::uint64_t bytes) { units_.reserve(static_cast<std::size_t>((bytes + 1) / 2)); }
    void release() {
        units_.release();
        used_ = 0;
    }
    void swap(TextArena& other) noexcept {
        units_.swap(other.units_);
        std::swap(used_, other.used_);
    }
    void trimUnused() {
        closeRoom();
        units_.trimUnused();
    }
    // The same past the room, which stays.
    void trimRoom() { units_.trimUnused(); }
    void discardUnused() {
        closeRoom();
        units_.discardUnused();
    }
    // Appends the bytes of `other` and empties it (HugeVector::appendMoving); returns the byte
    // where they begin, an even one.
    std::uint64_t appendMoving(TextArena& other) {
        closeRoom();
        other.closeRoom();
        const std::uint64_t at = std::uint64_t{units_.appendMoving(other.units_)} * 2;
        used_ = at + other.used_;
        other.used_ = 0;
        return at;
    }

private:
    HugeVector<char16_t> units_;
    std::uint64_t used_ = 0;
};

// How a handle and its field ends are laid out. Inline: search, replace and the writers read
// every cell through it.
namespace row_layout {
inline constexpr std::uint64_t kTextMask = (std::uint64_t{1} << 48) - 1;
// The form: how wide each field end is, which fields are UTF-16, and whether the fields can be
// written without quotes.
inline constexpr std::uint8_t kEndWidthMask = 0x03;  // each field end takes 1 << (form & 3) bytes
inline constexpr std::uint8_t kKindMask = 0x0C;
inline constexpr std::uint8_t kWide = 0x00;    // every field UTF-16
inline constexpr std::uint8_t kNarrow = 0x04;  // every field Latin-1
inline constexpr std::uint8_t kMixed = 0x08;   // after the ends, a bit a field: set where UTF-16
// A separator stands after every field but the last, in that field's kind (a line read without
// quotes, kept as it lies).
inline constexpr std::uint8_t kSeparated = 0x10;
inline constexpr std::uint8_t kPlain = 0x20;     // no field holds a double quote, CR, LF or the separator:
inline constexpr std::uint8_t kPlainTab = 0x40;  // a tab when set, else a comma

inline std::uint8_t form(const RowHandle& h) { return static_cast<std::uint8_t>(h.text >> 56); }
inline std::uint32_t fieldCount(const RowHandle& h) { return h.count; }
inline std::uint64_t textStart(const RowHandle& h) { return h.text & kTextMask; }
inline std::uint64_t endsStart(const RowHandle& h) { return ((h.text >> 48) & 0xFF) << 32 | h.ends; }
// End of field i (bytes from the row's text start) in ends `e` of a row of form `f`.
inline std::uint64_t endAt(const std::uint8_t* e, std::uint8_t f, std::uint64_t i) {
    switch (f & kEndWidthMask) {
        case 0: return e[i];
        case 1: {
            std::uint16_t v;
            std::memcpy(&v, e + 2 * i, 2);
            return v;
        }
        case 2: {
            std::uint32_t v;
            std::memcpy(&v, e + 4 * i, 4);
            return v;
        }
        default: {
            std::uint64_t v;
            std::memcpy(&v, e + 8 * i, 8);
            return v;
        }
    }
}
// Bytes the row's field ends take (the kind bits of a mixed row included).
inline std::uint64_t endsBytes(const RowHandle& h) {
    const std::uint64_t n = fieldCount(h);
    return (n << (form(h) & kEndWidthMask)) + ((form(h) & kKindMask) == kMixed ? (n + 7) / 8 : 0);
}
// Bytes from the row's text start to the end of its last field.
inline std::uint64_t textBytes(const RowHandle& h, const std::uint8_t* ends) {
    const std::uint32_t n = fieldCount(h);
    return n == 0 ? 0 : endAt(ends + endsStart(h), form(h), n - 1);
}
// Whether field i of a mixed row is UTF-16.
inline bool mixedFieldWide(const RowHandle& h, const std::uint8_t* e, std::uint32_t i) {
    return (e[(std::uint64_t{fieldCount(h)} << (form(h) & kEndWidthMask)) + i / 8] >> (i % 8)) & 1;
}
// Whether field i is UTF-16.
inline bool fieldWide(const RowHandle& h, const std::uint8_t* e, std::uint32_t i) {
    const std::uint8_t kind = form(h) & kKindMask;
    return kind == kWide || (kind == kMixed && mixedFieldWide(h, e, i));
}
// Where field i begins (bytes from the row's text start), given whether it is UTF-16.
inline std::uint64_t fieldBegin(const RowHandle& h, const std::uint8_t* e, std::uint32_t i, bool wide) {
    if (i == 0) return 0;
    const std::uint8_t f = form(h);
    std::uint64_t begin = endAt(e, f, i - 1);
    if (f & kSeparated) begin += fieldWide(h, e, i - 1) ? 2 : 1;
    return wide ? begin + (begin & 1) : begin;  // a UTF-16 field starts on an even byte
}
// Bytes [begin, end) of a row's text `t`, as UTF-16 when `wide`.
[[gnu::always_inline]] inline CellText runText(const std::uint8_t* t, std::uint64_t begin, std::uint64_t end, bool wide) {
    if (wide)
        return CellText(std::u16string_view(reinterpret_cast<const char16_t*>(t + begin), static_cast<std::size_t>((end - begin) / 2)));
    return CellText::Latin1(t + begin, static_cast<std::size_t>(end - begin));
}
// Calls run(i, j, wide, begin, end), in order, for each run of fields i..j-1 of one kind in a
// mixed row, until one returns true; returns whether one did. A run lies together from byte
// `begin` to the end of field j-1, `end`, with the separators between its fields.
template <typename Run>
bool forEachMixedRun(const RowHandle& h, const std::uint8_t* e, Run&& run) {
    const std::uint32_t n = fieldCount(h);
    for (std::uint32_t i = 0; i < n;) {
        const bool wide = mixedFieldWide(h, e, i);
        std::uint32_t j = i + 1;
        while (j < n && mixedFieldWide(h, e, j) == wide) ++j;
        if (run(i, j, wide, fieldBegin(h, e, i, wide), endAt(e, form(h), j - 1))) return true;
        i = j;
    }
    return false;
}
}  // namespace row_layout

// The number of fields a row stores, and field `index` (0-based) of it.
inline std::uint32_t RowFieldCount(const RowHandle& h) { return row_layout::fieldCount(h); }
// Where the row's text begins in its text arena.
inline std::uint64_t RowTextStart(const RowHandle& h) { return row_layout::textStart(h); }
[[gnu::always_inline]] inline CellText RowField(const std::uint8_t* text, const std::uint8_t* ends, const RowHandle& h,
                                                std::uint32_t i) {
    using namespace row_layout;
    const std::uint8_t f = form(h);
    const std::uint8_t* e = ends + endsStart(h);
    const std::uint8_t* t = text + textStart(h);
    // The forms a read makes, told apart once; a mixed row finds its kinds bit by bit.
    const std::uint64_t end = endAt(e, f, i);
    const std::uint64_t previous = i == 0 ? 0 : endAt(e, f, i - 1);
    switch (f & (kKindMask | kSeparated)) {
        case kWide: return runText(t, previous, end, true);
        case kWide | kSeparated: return runText(t, i == 0 ? 0 : previous + 2, end, true);
        case kNarrow: return runText(t, previous, end, false);
        case kNarrow | kSeparated: return runText(t, i == 0 ? 0 : previous + 1, end, false);
        default: break;
    }
    const bool wide = mixedFieldWide(h, e, i);
    return runText(t, fieldBegin(h, e, i, wide), end, wide);
}

// Rows made outside a document (by the reader, or taken out of one), adopted whole by
// Document::ReplaceContent.
struct PackedRows {
    TextArena text;
    HugeVector<std::uint8_t> ends;
    HugeVector<RowHandle> rows;  // data rows 1.. in order
    int colCount = 2;            // widest row's field count + 1, at least 2
    // Split rows with characters from U+0100 on to store all UTF-16 without looking at their
    // fields, after one was seen to be mostly of them: lines of a file are much alike.
    std::uint32_t wideRowsAhead = 0;
    // Bytes of `text` before rows that no row uses.
    std::uint64_t gaps = 0;
    // rows[0] stands for the header row, which a document keeps there: it is no data row.
    bool headerSlot = false;

    // Appends a row of `fields`, copied in.
    void addRow(std::span<const CellText> fields);
    // Appends the row whose fields a split left in text.units() from unit `start`, back to back
    // or, when `separated`, with one `separator` after each but the last (the fields then need no
    // quotes with it, and the separators stay); `fieldEnds` are their end units relative to
    // `start`; `latin1` says the split saw every unit below U+0100. Its text is packed at the
    // bytes in use, which lie at or before it.
    void addSplitRow(std::uint64_t start, std::span<const std::uint32_t> fieldEnds, bool separated, char16_t separator,
                     bool latin1 = false);
    // Appends `h` of the arenas `text` and `ends` as it lies.
    void addStoredRow(const std::uint8_t* text, const std::uint8_t* ends, const RowHandle& h);
    // Takes the rows of `other` from `firstRow` on, behind these: its text and offsets join
    // these (big ones by moving their pages, after a gap no row uses) and its handles are
    // shifted to match. `other` is left empty.
    void appendMoving(PackedRows& other, std::size_t firstRow = 0);
    // The same for each of `parts` in turn (from firstRows[i] on), their handles shifted on the
    // pool's threads.
    void appendAllMoving(std::span<PackedRows* const> parts, std::span<const std::size_t> firstRows);
    // Forgets the rows from `first` on, their offsets and their text.
    void dropRowsFrom(std::size_t first);
    CellText field(const RowHandle& h, std::uint32_t i) const { return RowField(text.data(), ends.data(), h, i); }
};

// A column as the rows know it: which of their fields it shows, and its header label.
struct ColumnSlot {
    std::uint32_t phys;
    std::int32_t head;
};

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
    // Rows that store no more than `count` fields once the cells are set: an undo gives rows
    // that the cells it takes back lengthened their own length again (a ragged file's).
    struct Fields {
        int row;
        std::uint32_t count;
    };
    HugeVector<Fields> fewerFields;
    // The columns (and their widths) a larger colCount brings back, when an undo took them away:
    // a redo gives the cells the fields they had, not new ones.
    std::vector<ColumnSlot> grownColumns;
    std::vector<int> grownWidths;

    void add(int col, int row, std::u16string_view value);
    void add(int col, int row, CellText value);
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
    [[gnu::always_inline]] CellText DataCell(int col, int row) const {
        return field(rows_[static_cast<std::size_t>(row)], physOf(col));
    }
    void SetCells(int col, int row, std::u16string_view text);

    int ColCount() const { return static_cast<int>(plainCols_ != 0 ? plainCols_ : columns_.size()); }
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
    using ColumnSlot = kiv::ColumnSlot;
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
    // Data row `row` stores at most `count` fields: those past it go, whatever they hold.
    void DropFieldsPast(int row, std::uint32_t count);

    int ColWidth(int col) const {
        return static_cast<std::size_t>(col) < widths_.size() ? widths_[static_cast<std::size_t>(col)] : kDefaultColWidth;
    }
    void SetColWidth(int col, int width);

    // Replaces every cell by `rows` as a file read does: counts start again from 2 by 2 and
    // grow to fit, the current cell goes to (1, 1), header cells become empty.
    void ReplaceContent(PackedRows&& rows);
    // Appends one data row (RowCount + 1) holding `fields` from column 1; grows ColCount.
    void AppendRow(std::span<const std::u16string_view> fields);

    // True when no field of data row `row` needs quotes once written with `separator` (a line
    // read without quotes, and none of its cells written since with a quote, a line break or a
    // separator); false says only that one may.
    bool PlainRow(int row, char16_t separator) const {
        using namespace row_layout;
        const std::uint8_t f = form(rows_[static_cast<std::size_t>(row)]);
        return (f & kPlain) != 0 && separator == ((f & kPlainTab) != 0 ? u'\t' : u',');
    }

    // Appends data row `row` as a written line's fields joined by `separator`, when it is
    // stored so already (a plain line read with that separator, columns not reordered since,
    // at least two fields, none beyond the last column) and holds at most `most` units; returns
    // its fields' count, or 0, appending nothing, otherwise.
    int AppendJoinedRow(int row, char16_t separator, std::size_t most, HugeVector<char16_t>& out) const;

    // Calls take(field) for each field (0-based, as stored, in that order) of data row `row` in
    // which next(run, from) finds a unit: `next` gives the first place at or after `from` in a
    // stretch of the row's stored text of one kind (see AnyStoredRun) that holds a unit of
    // interest, or CellText::npos. Places in separators left in place are passed over.
    template <typename Next, typename Take>
    void ForEachMarkedField(int row, Next&& next, Take&& take) const;
    // The column that shows each stored field: result[field + 1], 0 for a field no column shows.
    std::vector<int> ColumnsOfFields() const;

    // Calls test(run) for the stretches of data row `row`'s stored text that are of one kind
    // (Latin-1 or UTF-16), in order, until one returns true, and returns whether one did. A
    // cell's text lies inside one of them; fields of removed columns, and separators left in
    // place, lie there too.
    template <typename Test>
    bool AnyStoredRun(int row, Test&& test) const;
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
    // Bytes of the text arena that rows still use, and all of it.
    std::size_t LiveTextBytes() const { return static_cast<std::size_t>(text_.size()) - deadText_; }
    std::size_t StoredTextBytes() const { return static_cast<std::size_t>(text_.size()); }

private:
    static constexpr std::int32_t kEmptyLabel = -1;

    // phys: field number in the rows, 0 for the header column; head: label of its header cell.
    using ColumnInfo = ColumnSlot;

    [[gnu::always_inline]] CellText field(const RowHandle& h, std::uint32_t phys) const {
        if (phys == 0 || phys > RowFieldCount(h)) return {};
        return RowField(text_.data(), ends_.data(), h, phys - 1);
    }
    std::u16string labelText(std::int32_t label) const;
    std::int32_t makeLabel(std::u16string_view text);
    // Appends a row of `fields` to the arenas: at least the first `keep` of them, and no empty
    // one after those. The fields must not lie in the text arena unless room for the row was
    // made before they were taken from it (makeRoom).
    RowHandle packRow(std::span<const CellText> fields, std::uint32_t keep = 0);
    // Room in the arenas for a row of `bytes` of text at most and `fields` fields, made before
    // fields are taken from the text arena for it.
    void makeRoom(std::uint64_t bytes, std::uint64_t fields);
    // The cells of a change taken in row order.
    struct ChangeRows;
    // What the row of cells i..j of `cells` (one row) may need once they are set: the most bytes
    // its text can take, laid out anew, and the most fields. Checks their columns.
    struct RowNeeds {
        std::uint64_t bytes;
        std::uint64_t width;
    };
    RowNeeds rowNeeds(const ChangeRows& cells, std::size_t i, std::size_t j) const;
    // Notes in `before` that data row `row`, which the change took from `was` to `now` fields,
    // had `was` (when it grew and stays).
    static void noteLengthened(kiv::SetCells& before, const ChangeRows& cells, std::size_t row, std::uint32_t was,
                               std::uint32_t now);
    // Lays out in `fields` the fields the data row of cells i..j of `cells` (one row) stores once
    // they are set; adds each cell that changes to `before`, when given, unless the change keeps
    // no text of it. False when no cell changes.
    bool layoutRow(const ChangeRows& cells, std::size_t i, std::size_t j, std::vector<CellText>& fields,
                   kiv::SetCells* before) const;
    // Bounds on what rows [firstRow, endRow) take once cells i..iEnd (theirs) are set: text bytes,
    // offsets bytes, and units of the texts they had.
    struct RowsRoom {
        std::uint64_t text = 0;
        std::uint64_t ends = 0;
        std::uint64_t before = 0;
    };
    RowsRoom roomFor(const ChangeRows& cells, std::size_t i, std::size_t iEnd, std::size_t firstRow,
                     std::size_t endRow) const;
    // Room a thread writing rows works in.
    struct RowScratch {
        std::vector<CellText> fields;
        // The fields that change: which, the cell that sets it, and its text now.
        struct Change {
            std::uint32_t field;
            std::size_t cell;
            CellText now;
        };
        std::vector<Change> changes;
        std::vector<std::int64_t> grew;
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
    void storeRow(std::size_t row, std::span<const CellText> fields, std::uint32_t keep);
    void checkDataRow(int index) const;
    void checkDataCol(int index) const;
    // A row's storage is no longer used: counted, and the arenas are rewritten once the
    // unused part outgrows the used one, so edits never make memory grow without bound.
    void retire(const RowHandle& h);
    void compactIfWasteful();

    TextArena text_;
    HugeVector<std::uint8_t> ends_;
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
    // A file read leaves its columns unstored too: column c holds field c, its label empty or
    // (once numbered) its number, until one of them changes. plainCols_ is then the column
    // count, and columns_ is empty.
    std::size_t plainCols_ = 0;
    bool plainNumbered_ = false;
    [[gnu::always_inline]] std::uint32_t physOf(int col) const {
        return plainCols_ != 0 ? static_cast<std::uint32_t>(col) : columns_[static_cast<std::size_t>(col)].phys;
    }
    std::int32_t colHead(std::size_t col) const;
    // The columns written out; call before any of them changes.
    HugeVector<ColumnInfo>& storedColumns();
    HugeVector<int> widths_;  // by position; those past its end have the default width
    int* storedWidths();      // one for every position
    std::vector<std::u16string> headTexts_;  // explicit header texts, by label
    std::uint32_t nextPhys_ = 1;
    std::vector<CellText> scratchFields_;  // reused by SetRowCells and SetManyCells
    std::vector<std::u16string_view> scratchValues_;
    std::vector<int> scratchNewText_;
    std::size_t deadText_ = 0;  // bytes of text_ no row uses
    std::size_t deadEnds_ = 0;  // bytes of ends_ no row uses
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int col_ = 1;
    int row_ = 1;
};

template <typename Test>
bool Document::AnyStoredRun(int row, Test&& test) const {
    using namespace row_layout;
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    const std::uint32_t n = fieldCount(h);
    if (n == 0) return false;
    const std::uint8_t* t = text_.data() + textStart(h);
    const std::uint8_t* e = ends_.data() + endsStart(h);
    const std::uint8_t kind = form(h) & kKindMask;
    if (kind != kMixed) return test(runText(t, 0, endAt(e, form(h), n - 1), kind == kWide));
    return forEachMixedRun(h, e, [&](std::uint32_t, std::uint32_t, bool wide, std::uint64_t begin, std::uint64_t end) {
        return test(runText(t, begin, end, wide));
    });
}

template <typename Next, typename Take>
void Document::ForEachMarkedField(int row, Next&& next, Take&& take) const {
    using namespace row_layout;
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    const std::uint32_t n = fieldCount(h);
    if (n == 0) return;
    const std::uint8_t* t = text_.data() + textStart(h);
    const std::uint8_t* e = ends_.data() + endsStart(h);
    const std::uint8_t f = form(h);
    // Fields i..j-1, of one kind, lie together from byte `begin` to `end` of the row's text:
    // each place found is the field's that ends past it, and the search goes on after that
    // field. `at` is the first place found.
    auto walk = [&](std::uint32_t i, std::uint32_t j, bool wide, std::uint64_t begin, const CellText& run, std::size_t at) {
        const std::uint64_t unit = wide ? 2 : 1;
        for (std::uint32_t k = i; k < j;) {
            const std::uint64_t byte = begin + at * unit;
            while (k < j && endAt(e, f, k) <= byte) ++k;
            if (k == j) return;
            const std::uint64_t fieldStart = fieldBegin(h, e, k, wide);
            std::size_t from;
            if (byte < fieldStart) {  // the separator before field k
                from = static_cast<std::size_t>((fieldStart - begin) / unit);
            } else {
                take(k);
                from = static_cast<std::size_t>((endAt(e, f, k) - begin) / unit);
                ++k;
            }
            at = next(run, from);
            if (at == CellText::npos) return;
        }
    };
    const std::uint8_t kind = f & kKindMask;
    if (kind != kMixed) {
        // Most rows hold nothing found: one scan of their text tells.
        const bool wide = kind == kWide;
        const CellText run = runText(t, 0, endAt(e, f, n - 1), wide);
        const std::size_t at = next(run, 0);
        if (at != CellText::npos) walk(0, n, wide, 0, run, at);
        return;
    }
    forEachMixedRun(h, e, [&](std::uint32_t i, std::uint32_t j, bool wide, std::uint64_t begin, std::uint64_t end) {
        const CellText run = runText(t, begin, end, wide);
        const std::size_t at = next(run, 0);
        if (at != CellText::npos) walk(i, j, wide, begin, run, at);
        return false;
    });
}

// "%10d": right-aligned in ten characters, longer numbers whole.
std::u16string FormatHeaderNumber(long long n);

}  // namespace kiv

// The grid document: counts, fixed counts, current cell, header numbering, walking order and
// the six grid operations, checked against the cells they leave.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "document/document.h"

using kiv::Document;

namespace {

// Predicts header texts for the model: numbers are right-aligned in ten characters, so 10 becomes
// eight spaces then "10".
std::u16string num(int n) { return kiv::FormatHeaderNumber(n); }

// Fills the data cells with "c,r" labels so moves can be followed.
Document labelled(int cols, int rows) {
    // Only data cells get labels (loops start at 1); the header row and column stay empty, so cell
    // (2,1) reads "2,1".
    Document d;
    d.SetColCount(cols);
    d.SetRowCount(rows);
    for (int c = 1; c < cols; ++c)
        for (int r = 1; r < rows; ++r) {
            std::string s = std::to_string(c) + "," + std::to_string(r);
            d.SetCells(c, r, std::u16string(s.begin(), s.end()));
        }
    return d;
}

// Joins column c from the header row down with '|', narrowing each UTF-16 unit to one char, so it
// is exact only for ASCII text; column 1 of labelled(3, 3) gives "|1,1|1,2".
std::string column(const Document& d, int c) {
    std::string out;
    for (int r = 0; r < d.RowCount(); ++r) {
        if (r) out += "|";
        for (char16_t ch : d.Cells(c, r)) out += static_cast<char>(ch);
    }
    return out;
}

// Fails when f returns normally; a KivError must carry exactly the given message, and any other
// exception escapes and fails the test.
void expectGridError(const std::function<void()>& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const kiv::KivError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Two by two means one header row, one header column and a single data cell, so stepping either
// way from (1,1) comes back to it.
TEST(Document, FreshGridIsTwoByTwoWithEmptyHeaders) {
    Document d;
    EXPECT_EQ(d.ColCount(), 2);
    EXPECT_EQ(d.RowCount(), 2);
    EXPECT_EQ(d.Col(), 1);
    EXPECT_EQ(d.Row(), 1);
    EXPECT_EQ(d.Cells(0, 1), u"");
    EXPECT_EQ(d.Cells(1, 0), u"");
    int c = 1, r = 1;
    d.NextCell(c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(1, 1));
    d.PrevCell(c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(1, 1));
}

// With 3 columns and 4 rows the data cells are columns 1 to 2 and rows 1 to 3; NextCell goes down
// a column, then to the top of the next one, and after (2,3) wraps to (1,1).
TEST(Document, NextCellWalksColumnsTopToBottomAndPrevCellReversesIt) {
    Document d;
    d.SetColCount(3);
    d.SetRowCount(4);
    std::vector<std::pair<int, int>> expected = {{1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {1, 1}};
    int c = 1, r = 1;
    for (auto e : expected) {
        d.NextCell(c, r);
        EXPECT_EQ(std::make_pair(c, r), e);
    }
    // From (1,1) PrevCell wraps back to the last data cell.
    d.PrevCell(c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(2, 3));
    // Starts two from the end, since (1,1) and (2,3) have already been reached; the walk then
    // visits (2,2), (2,1), (1,3), (1,2).
    for (auto it = expected.rbegin() + 2; it != expected.rend(); ++it) {
        d.PrevCell(c, r);
        EXPECT_EQ(std::make_pair(c, r), *it);
    }
}

// Row 10 gets eight spaces then "10", column 2 nine spaces then "2"; a number of eleven digits is
// longer than ten and is returned whole.
TEST(Document, NumberHeadersWritesTenWideNumbersAndClearsTheCorner) {
    Document d;
    d.SetColCount(3);
    d.SetRowCount(11);
    d.SetCells(0, 0, u"x");
    d.NumberHeaders();
    EXPECT_EQ(d.Cells(0, 10), u"        10");
    EXPECT_EQ(d.Cells(2, 0), u"         2");
    EXPECT_EQ(d.Cells(0, 0), u"");
    EXPECT_EQ(kiv::FormatHeaderNumber(12345678901LL), u"12345678901");
}

// Two rows leave only data row 1, so row 8 falls to 1 while column 3 stays within five columns;
// two columns then pull column 3 to 1.
TEST(Document, ShrinkingCountsPullsTheCurrentCellIn) {
    Document d;
    d.SetColCount(5);
    d.SetRowCount(10);
    d.SetCol(3);
    d.SetRow(8);
    d.SetRowCount(2);
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(3, 1));
    d.SetColCount(2);
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(1, 1));
}

// After shrinking only (1,1) survives; the regrown cells must read empty instead of bringing back
// their earlier "c,r" labels.
TEST(Document, GrowingCountsShowsEmptyCellsNotOldText) {
    Document d = labelled(4, 4);
    d.SetRowCount(2);
    d.SetColCount(2);
    d.SetRowCount(4);
    d.SetColCount(4);
    for (int c = 1; c < 4; ++c)
        for (int r = 1; r < 4; ++r)
            if (c != 1 || r != 1) {
                EXPECT_EQ(d.Cells(c, r), u"") << c << "," << r;
            }
}

// The count starts at 1, so setting 1 again leaves (4,9) alone; changing it puts the current cell
// in column 1 on the first row below the fixed rows: (1,2) for 2, (1,1) for 1.
TEST(Document, FixedRowsMovesTheCurrentCellOnlyWhenItChanges) {
    Document d;
    d.SetColCount(6);
    d.SetRowCount(12);
    d.SetCol(4);
    d.SetRow(9);
    d.SetFixedRows(1);
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(4, 9));
    d.SetFixedRows(2);
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(1, 2));
    d.SetFixedRows(1);
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(1, 1));
}

// In a fresh 2x2 grid, 2 fixed rows are not fewer than the 2 rows and column 2 is past the only
// data column; each call must throw with its exact message and leave the fixed rows and current
// cell as they were.
TEST(Document, RangeErrorsCarryTheirMessagesAndChangeNothing) {
    Document d;
    expectGridError([&] { d.SetFixedRows(-1); }, "グリッドインデックス が範囲を超えています");
    expectGridError([&] { d.SetFixedRows(2); }, "固定行の数は行数より小さくなければなりません");
    expectGridError([&] { d.SetCol(2); }, "グリッドインデックス が範囲を超えています");
    expectGridError([&] { d.SetRow(-1); }, "グリッドインデックス が範囲を超えています");
    EXPECT_EQ(d.FixedRows(), 1);
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(1, 1));
}

// The new column 2 is empty down to its header cell; the old column 2 moves to 3 with its old
// header number until NumberHeaders rewrites it as 3.
TEST(Document, InsertColumnOpensAnEmptyColumnAndShiftsTheRestRight) {
    Document d = labelled(3, 3);
    d.NumberHeaders();
    d.SetCol(2);
    d.InsertCol(2);
    EXPECT_EQ(d.ColCount(), 4);
    EXPECT_EQ(column(d, 2), "||");  // header cell included
    EXPECT_EQ(column(d, 3), "         2|2,1|2,2");
    EXPECT_EQ(d.Col(), 2);
    d.NumberHeaders();
    EXPECT_EQ(column(d, 3), "         3|2,1|2,2");
}

// The header column moves down with the rows: the corner stays empty, the new row 1 has an empty
// header, and the numbers 1 to 3 sit one row lower.
TEST(Document, InsertRowCarriesHeaderCellsAlong) {
    Document d = labelled(3, 4);
    d.NumberHeaders();
    d.InsertRow(1);
    EXPECT_EQ(column(d, 0), "||         1|         2|         3");
    EXPECT_EQ(column(d, 1), "         1||1,1|1,2|1,3");
}

// Data columns 1 to 3; removing column 3 while it is current leaves column 2 current, and the row
// stays 2.
TEST(Document, RemovingTheLastColumnMovesTheCurrentCellLeft) {
    Document d = labelled(4, 3);
    d.SetCol(3);
    d.SetRow(2);
    d.RemoveCol(3);
    EXPECT_EQ(d.ColCount(), 3);
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(2, 2));
    d.RemoveCol(1);
    EXPECT_EQ(column(d, 1), "|2,1|2,2");
    d.RemoveRow(1);
    EXPECT_EQ(column(d, 1), "|2,2");
}

// MoveRow takes row `from` out and inserts it at `to`; with data rows 1 to 3, moving 3 to 1 gives
// the order 3, 1, 2.
TEST(Document, MoveRowTakesOutAndInsertsAndTheCurrentRowFollows) {
    struct Case {
        int from, to, current, expectedCurrent;
        const char* order;
    };
    Case cases[] = {
        {3, 1, 3, 1, "1,3|1,1|1,2"},  // the dragged row was current
        {3, 1, 1, 2, "1,3|1,1|1,2"},  // a row between shifts towards the vacated place
        {1, 3, 2, 1, "1,2|1,3|1,1"},
        {1, 2, 3, 3, "1,2|1,1|1,3"},  // rows outside stay
    };
    // Each case starts from a fresh labelled(2, 4) document, so the cases do not affect one
    // another.
    for (const Case& c : cases) {
        Document d = labelled(2, 4);
        d.SetRow(c.current);
        d.MoveRow(c.from, c.to);
        EXPECT_EQ(column(d, 1), std::string("|") + c.order) << c.from << "->" << c.to;
        EXPECT_EQ(d.Row(), c.expectedCurrent) << c.from << "->" << c.to;
    }
}

// After the insert, position 2 still has 200 but holds the former column 1, and column 4 has 64;
// MoveColumn instead carries 200 to position 4 along with the text "1,1".
TEST(Document, WidthsBelongToPositionsButTravelWithMovedColumns) {
    Document d = labelled(4, 2);
    d.SetColWidth(2, 200);
    d.InsertCol(1);
    EXPECT_EQ(d.ColWidth(2), 200);  // position 2 keeps it, now holding the former column 1
    EXPECT_EQ(d.ColWidth(4), 64);
    EXPECT_EQ(column(d, 2), "|1,1");
    d.MoveColumn(2, 4);
    EXPECT_EQ(d.ColWidth(4), 200);
    EXPECT_EQ(column(d, 4), "|1,1");
    d.RemoveCol(1);  // positions keep widths; the one at the end goes with it
    EXPECT_EQ(d.ColCount(), 4);
    // Had the widths moved left with the columns, position 3 would now hold 200.
    EXPECT_EQ(d.ColWidth(3), 64);
}

TEST(Document, SwapDataRowsLeavesTheHeaderColumnInPlace) {
    Document d = labelled(3, 3);
    d.NumberHeaders();
    d.SwapDataRows(1, 2);
    // Only the data cells swap: header column 0 still reads 1, 2 from the top, while column 2's
    // data runs 2,2 then 2,1.
    EXPECT_EQ(column(d, 0), "|         1|         2");
    EXPECT_EQ(column(d, 2), "         2|2,2|2,1");
}

// Header texts written explicitly move with their row or column, unlike the numbers NumberHeaders
// writes, which stay in place.
TEST(Document, ExplicitHeaderTextsTravelLikeCells) {
    Document d = labelled(3, 3);
    d.SetCells(0, 2, u"head");
    d.MoveRow(2, 1);
    EXPECT_EQ(d.Cells(0, 1), u"head");
    d.SetCells(2, 0, u"top");
    d.MoveColumn(2, 1);
    EXPECT_EQ(d.Cells(1, 0), u"top");
}

// A slow, obviously right model: a vector of vectors of strings.
struct Model {
    // Indexed row first, the reverse of the Document's (col, row) arguments.
    std::vector<std::vector<std::u16string>> cells;  // [row][col]
    int col = 1, row = 1;
};

// The grid never has fewer than one data row and one data column, whatever it is asked.
TEST(Document, CountsNeverFallBelowTwo) {
    // Asking for 1 column or 0 rows still leaves 2 of each, and removing the only data column or
    // row leaves cell (1,1) with its text.
    Document d = labelled(3, 3);
    d.SetColCount(1);
    d.SetRowCount(0);
    EXPECT_EQ(d.ColCount(), 2);
    EXPECT_EQ(d.RowCount(), 2);
    d.RemoveCol(1);
    d.RemoveRow(1);
    EXPECT_EQ(d.ColCount(), 2);
    EXPECT_EQ(d.RowCount(), 2);
    EXPECT_EQ(d.Cells(1, 1), u"1,1");
    int c = 1, r = 1;
    d.NextCell(c, r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 1);
}

// A long session of edits: every keystroke rewrites its cell, yet the stored text stays
// within twice the text the cells hold, and the cells read back right.
// A row keeps the number of fields it had: clearing a cell inside it leaves the field stored
// (a writer that keeps rows' lengths writes it), a cell written beyond it lengthens it.
TEST(Document, RowsKeepTheirStoredFieldsThroughEdits) {
    Document d;
    d.SetColCount(6);
    const std::u16string_view fields[] = {u"a", u"b", u"c"};
    // The appended row becomes the last row, with 3 stored fields even though the grid has 5 data
    // columns.
    d.AppendRow(fields);
    const int r = d.RowCount() - 1;
    EXPECT_EQ(d.StoredFields(r), 3u);
    d.SetCells(3, r, u"");
    d.SetCells(1, r, u"");
    EXPECT_EQ(d.StoredFields(r), 3u);
    EXPECT_EQ(d.Cells(2, r), u"b");
    // Writing column 5 stores fields up to it, so column 4 between becomes a stored empty field
    // too.
    d.SetCells(5, r, u"e");
    EXPECT_EQ(d.StoredFields(r), 5u);
    EXPECT_EQ(d.StoredFields(1), 0u);  // never written
    // Where the fields show: the furthest column holding one of the first n.
    EXPECT_EQ(d.FieldReach(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    d.MoveColumn(1, 5);
    d.RemoveCol(2);
    // Column 1's field moved to 5, and removing column 2 pulls it back to 4, so every n from 1 on
    // reaches 4; inserting at 1 then pushes it to 5.
    EXPECT_EQ(d.FieldReach(), (std::vector<int>{0, 4, 4, 4, 4, 4}));
    d.InsertCol(1);
    EXPECT_EQ(d.FieldReach(), (std::vector<int>{0, 5, 5, 5, 5, 5, 5}));
}

TEST(Document, EditsKeepMemoryNearTheLiveText) {
    Document d;
    d.SetColCount(1001);
    d.SetRowCount(4);
    // Counts one byte for each unit of a narrow cell and two otherwise, matching the per-cell size
    // the bound in the assertions is measured against.
    auto liveBytes = [&] {
        std::size_t n = 0;
        for (int r = 1; r < d.RowCount(); ++r)
            for (int c = 1; c < d.ColCount(); ++c) n += d.DataCell(c, r).size() * (d.DataCell(c, r).narrow() ? 1 : 2);
        return n;
    };
    for (int r = 1; r < 4; ++r)
        for (int c = 1; c <= 1000; ++c) d.SetCells(c, r, u"セル" + std::u16string(13, static_cast<char16_t>(u'a' + c % 26)));
    std::u16string typed;
    // Each key rewrites cell (500,2) with one more unit, 2000 times; checking every 97 keys holds
    // stored bytes to twice the live text plus 16 KB, so old copies must be reclaimed as the edits
    // go.
    for (int i = 0; i < 2000; ++i) {
        typed.push_back(static_cast<char16_t>(u'あ' + i % 80));
        d.SetCells(500, 2, typed);
        if (i % 97 == 0) {
            ASSERT_LE(d.StoredTextBytes(), 2 * liveBytes() + 16384) << "after " << i + 1 << " keys";
        }
    }
    EXPECT_EQ(d.Cells(500, 2), typed);
    EXPECT_EQ(d.Cells(499, 2), u"セル" + std::u16string(13, static_cast<char16_t>(u'a' + 499 % 26)));
    EXPECT_EQ(d.Cells(500, 3), u"セル" + std::u16string(13, static_cast<char16_t>(u'a' + 500 % 26)));
    // After two removals of row 1 only the original row 3 is left, so its text is now read at
    // (500,1).
    for (int i = 0; i < 2; ++i) d.RemoveRow(1);
    EXPECT_LE(d.StoredTextBytes(), 2 * liveBytes() + 16384);
    EXPECT_EQ(d.Cells(500, 1), u"セル" + std::u16string(13, static_cast<char16_t>(u'a' + 500 % 26)));
}

// Rows whose field ends lie past 2^32 bytes of the ends arena (over 4 GB of comma-dense text)
// read back their own fields. The arena is reserved, not written: it costs address space only.
TEST(Document, RowsPastFourBillionOffsetsKeepTheirFields) {
    kiv::PackedRows rows;
    // The arena's bytes need not be written: the test only needs later row ends to fall past 2^32,
    // where 32-bit offsets would wrap.
    rows.ends.resize((std::size_t{1} << 32) - 1);
    const kiv::CellText first[] = {std::u16string_view(u"ab")};
    rows.addRow(first);  // straddles nothing: its one end is the last byte below 2^32
    const kiv::CellText both[] = {std::u16string_view(u"ab"), std::u16string_view(u"c")};
    rows.addRow(both);  // bytes 2^32 and 2^32 + 1
    Document d;
    d.ReplaceContent(std::move(rows));
    EXPECT_EQ(d.Cells(1, 1), u"ab");
    EXPECT_EQ(d.Cells(1, 2), u"ab");
    EXPECT_EQ(d.Cells(2, 2), u"c");
    // Rewriting the second field of the row past 2^32 must leave its first field intact.
    d.SetCells(2, 2, u"changed");
    EXPECT_EQ(d.Cells(1, 2), u"ab");
    EXPECT_EQ(d.Cells(2, 2), u"changed");
}

// A file read leaves its row labels unstored until one of them changes; every operation must
// find them as if they had been stored all along.
// Each op on a document as a read leaves it, and on the same with its labels stored (any label
// written stores them all), with and without numbered headers; `agree` compares the two.
using Ops = std::vector<std::pair<const char*, std::function<void(Document&)>>>;
// Each op gets two fresh documents from read(); writing an empty label into `stored` makes it
// store its labels while `lazy` keeps them unstored, then both get the same optional numbering and
// op before `agree` compares them.
void expectReadAgreesWithStored(const std::function<Document()>& read, int labelCol, int labelRow, const Ops& ops,
                                const std::function<void(const Document&, const Document&, const std::string&)>& agree) {
    for (const bool numbered : {false, true}) {
        for (const auto& [name, op] : ops) {
            Document lazy = read(), stored = read();
            stored.SetCells(labelCol, labelRow, u"");
            if (numbered) {
                lazy.NumberHeaders();
                stored.NumberHeaders();
            }
            op(lazy);
            op(stored);
            agree(lazy, stored, std::string(name) + (numbered ? " numbered" : ""));
        }
    }
}

TEST(Document, RowLabelsOfAReadFileBehaveAsStoredOnes) {
    auto read = [] {
        kiv::PackedRows rows;
        for (std::u16string_view text : {u"a", u"b", u"c"}) {
            const kiv::CellText one[] = {text};
            rows.addRow(one);
        }
        Document d;
        d.ReplaceContent(std::move(rows));
        return d;
    };
    const std::u16string_view appended[] = {u"d"};
    const Ops ops = {
        {"insert", [](Document& d) { d.InsertRow(2); }},
        {"remove", [](Document& d) { d.RemoveRow(1); }},
        {"move", [](Document& d) { d.MoveRow(1, 3); }},
        {"grow", [](Document& d) { d.SetRowCount(6); }},
        {"shrink_then_grow", [](Document& d) { d.SetRowCount(2), d.SetRowCount(4); }},
        {"label", [](Document& d) { d.SetCells(0, 2, u"x"); }},
        {"append", [&](Document& d) { d.AppendRow(appended); }},
        {"swap", [](Document& d) { d.SwapDataRows(1, 3); }},
    };
    // Label cell (0,0) is written to store the row labels; header column 0 and data column 1 must
    // agree after every op.
    expectReadAgreesWithStored(read, 0, 0, ops, [](const Document& lazy, const Document& stored, const std::string& what) {
        EXPECT_EQ(column(lazy, 0), column(stored, 0)) << what;
        EXPECT_EQ(column(lazy, 1), column(stored, 1)) << what;
    });
    Document d = read();
    d.NumberHeaders();
    // Numbering a read document fills the unstored row labels with ten-character numbers just as
    // stored ones would be.
    EXPECT_EQ(column(d, 0), "|" + std::string(9, ' ') + "1|" + std::string(9, ' ') + "2|" + std::string(9, ' ') + "3");
}

TEST(Document, ColumnsOfAReadFileBehaveAsStoredOnes) {
    auto read = [] {
        kiv::PackedRows rows;
        for (std::u16string_view text : {u"a", u"b"}) {
            const kiv::CellText fields[] = {text, std::u16string_view(u"x"), std::u16string_view(u"y")};
            rows.addRow(fields);
        }
        Document d;
        d.ReplaceContent(std::move(rows));
        return d;
    };
    const std::u16string_view appended[] = {u"1", u"2", u"3", u"4"};
    const Ops ops = {
        {"insert", [](Document& d) { d.InsertCol(2); }},
        {"remove", [](Document& d) { d.RemoveCol(1); }},
        {"move", [](Document& d) { d.MoveColumn(1, 3); }},
        {"grow", [](Document& d) { d.SetColCount(6); }},
        // The fields a narrower count let go do not come back.
        {"shrink_then_grow", [](Document& d) { d.SetColCount(2), d.SetColCount(5); }},
        {"label", [](Document& d) { d.SetCells(2, 0, u"x"); }},
        {"width", [](Document& d) { d.SetColWidth(3, 99), d.MoveColumn(3, 1); }},
        {"width_then_remove", [](Document& d) { d.SetColWidth(3, 99), d.RemoveCol(1); }},
        {"append", [&](Document& d) { d.AppendRow(appended); }},
        {"set_cell", [](Document& d) { d.SetCells(3, 2, u"z"); }},
    };
    // Label cell (1,0), a column header, is written to store the column labels; counts, every
    // column's text and width, and the field-to-column maps must all agree.
    expectReadAgreesWithStored(read, 1, 0, ops, [](const Document& lazy, const Document& stored, const std::string& what) {
        ASSERT_EQ(lazy.ColCount(), stored.ColCount()) << what;
        for (int c = 0; c < lazy.ColCount(); ++c) {
            EXPECT_EQ(column(lazy, c), column(stored, c)) << what << " column " << c;
            EXPECT_EQ(lazy.ColWidth(c), stored.ColWidth(c)) << what << " column " << c;
        }
        EXPECT_EQ(lazy.ColumnsOfFields(), stored.ColumnsOfFields()) << what;
        EXPECT_EQ(lazy.FieldReach(), stored.FieldReach()) << what;
    });
}

TEST(Document, RandomOperationsAgreeWithAPlainModel) {
    // A fixed seed keeps every run's sequence of operations the same.
    std::mt19937 rng(7);
    Document d;
    Model m;
    // Starts 2x2 like a fresh Document: one header row, one header column and one data cell.
    m.cells.assign(2, std::vector<std::u16string>(2));
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 4000; ++step) {
        // Both counts include the header row and column, so data indices run from 1 to count - 1.
        int rows = static_cast<int>(m.cells.size()), cols = static_cast<int>(m.cells[0].size());
        switch (pick(0, 8)) {
            case 0: {
                int c = pick(1, cols - 1), r = pick(1, rows - 1);
                // Now and then a long text, so the arenas fill with old copies and get rewritten.
                std::size_t len = static_cast<std::size_t>(pick(0, 9) == 0 ? pick(500, 3000) : pick(0, 3));
                std::u16string t(len, static_cast<char16_t>(u'a' + pick(0, 25)));
                d.SetCells(c, r, t);
                m.cells[r][c] = t;
                break;
            }
            case 1: {
                // Up to cols, one past the last data column, so appending at the end is tried too.
                int c = pick(1, cols);
                d.InsertCol(c);
                for (auto& row : m.cells) row.insert(row.begin() + c, u"");
                break;
            }
            case 2: {
                int r = pick(1, rows);
                d.InsertRow(r);
                m.cells.insert(m.cells.begin() + r, std::vector<std::u16string>(cols));
                break;
            }
            case 3:
                // Removing only when more than one data column remains keeps the grid's floor of
                // two counts in line with the model.
                if (cols > 2) {
                    int c = pick(1, cols - 1);
                    d.RemoveCol(c);
                    for (auto& row : m.cells) row.erase(row.begin() + c);
                    m.col = std::min(m.col, cols - 2);
                }
                break;
            case 4:
                if (rows > 2) {
                    int r = pick(1, rows - 1);
                    d.RemoveRow(r);
                    m.cells.erase(m.cells.begin() + r);
                    m.row = std::min(m.row, rows - 2);
                }
                break;
            case 5: {
                int f = pick(1, rows - 1), t = pick(1, rows - 1);
                d.MoveRow(f, t);
                // Erasing then inserting at t mirrors MoveRow's take-out-then-insert order.
                auto v = m.cells[f];
                m.cells.erase(m.cells.begin() + f);
                m.cells.insert(m.cells.begin() + t, v);
                break;
            }
            case 6: {
                int f = pick(1, cols - 1), t = pick(1, cols - 1);
                d.MoveColumn(f, t);
                for (auto& row : m.cells) {
                    auto v = row[f];
                    row.erase(row.begin() + f);
                    row.insert(row.begin() + t, v);
                }
                break;
            }
            case 7: {
                // From 2 up to two more than now, so shrinking, keeping and growing all occur;
                // growth adds empty rows in both.
                int n = pick(2, rows + 2);
                d.SetRowCount(n);
                m.cells.resize(n, std::vector<std::u16string>(cols));
                m.row = std::min(m.row, n - 1);
                break;
            }
            case 8: {
                int n = pick(2, cols + 2);
                d.SetColCount(n);
                for (auto& row : m.cells) row.resize(n);
                m.col = std::min(m.col, n - 1);
                break;
            }
        }
        if (step % 7 == 0) {
            d.NumberHeaders();
            for (std::size_t r = 0; r < m.cells.size(); ++r)
                for (std::size_t c = 0; c < m.cells[r].size(); ++c)
                    if (r == 0 || c == 0)
                        m.cells[r][c] = (r == 0 && c == 0) ? u"" : num(static_cast<int>(r == 0 ? c : r));
        }
        ASSERT_EQ(d.RowCount(), static_cast<int>(m.cells.size()));
        ASSERT_EQ(d.ColCount(), static_cast<int>(m.cells[0].size()));
        // Only counts and data cells are compared; the header cells and the model's current cell
        // are not checked against the document.
        for (int r = 0; r < d.RowCount(); ++r)
            for (int c = 0; c < d.ColCount(); ++c)
                if (r > 0 && c > 0) {
                    ASSERT_EQ(d.Cells(c, r), m.cells[r][c]) << "step " << step;
                }
    }
}

}  // namespace

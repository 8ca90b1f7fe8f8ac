// Edits as values and the undo history: every kind of edit taken back restores the document
// exactly, the history's steps, groups, revisions and budget, and a long random run of edits
// that is undone and redone whole.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "csv/clipboard.h"
#include "csv/csv_file.h"
#include "csv/csv_format.h"
#include "document/edit.h"
#include "document/history.h"
#include "encoding/codec.h"
#include "support/document_rows.h"

namespace kiv {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

// rows[r - 1][c - 1] is data cell (c, r); the counts fit the widest row.
Document makeDocument(const Rows& rows) { return test::GridOfRows(rows); }

// Everything a save or the view can tell of a document: counts, data cells (as saved), widths,
// and each row as a ragged file's save writes it, with its own number of fields.
std::string Snapshot(const Document& doc) {
    HugeVector<char16_t> text;
    JoinCsv(doc, u',', u'"', text);
    std::string out = std::to_string(doc.ColCount()) + "x" + std::to_string(doc.RowCount()) + " w";
    for (int c = 0; c < doc.ColCount(); ++c) out += std::to_string(doc.ColWidth(c)) + ",";
    FileForm ragged;
    ragged.encoding = TextEncoding::UTF8;
    ragged.ragged = true;
    out += "\n";
    EncodeCsv(doc, u',', 0, ragged, [&out](std::span<const char> bytes) { out.append(bytes.data(), bytes.size()); });
    out += "\n";
    for (char16_t u : text) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u" + std::to_string(u) + ";";
        }
    }
    return out;
}

Rows rowsOf(const Document& doc) { return test::CellsOf(doc); }

const Rows kGrid = {{u"a1", u"b1", u"c1"}, {u"a2", u"", u"c2\r\nnext"}, {u"a3", u"b3", u""}, {u"東京", u"b4", u"c4"}};

SetCells cellsEdit(std::initializer_list<std::tuple<int, int, std::u16string_view>> cells, int cols = 0, int rows = 0) {
    SetCells e;
    for (const auto& [c, r, t] : cells) e.add(c, r, t);
    e.colCount = cols;
    e.rowCount = rows;
    return e;
}

HugeVector<std::int32_t> orderOf(std::initializer_list<std::int32_t> order) {
    HugeVector<std::int32_t> v;
    for (std::int32_t i : order) v.push_back(i);
    return v;
}

struct EditCase {
    const char* name;
    std::function<Edit()> make;
    Rows after;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditRoundTripTest : public testing::TestWithParam<EditCase> {};

// Applying gives the expected cells; the inverse brings back the document as it was, widths
// included; applying the inverse's inverse gives the edited document again.
TEST_P(EditRoundTripTest, AppliesAndTakesBack) {
    Document doc = makeDocument(kGrid);
    doc.SetColWidth(1, 111);
    doc.SetColWidth(3, 133);
    const std::string before = Snapshot(doc);
    Edit inverse = ApplyEdit(doc, GetParam().make());
    EXPECT_EQ(rowsOf(doc), GetParam().after);
    const std::string after = Snapshot(doc);
    Edit again = ApplyEdit(doc, std::move(inverse));
    EXPECT_EQ(Snapshot(doc), before);
    ApplyEdit(doc, std::move(again));
    EXPECT_EQ(Snapshot(doc), after);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EditRoundTripTest,
    testing::Values(
        EditCase{"set_cells_in_place", [] { return cellsEdit({{2, 2, u"x"}, {1, 1, u""}, {3, 4, u"y\nz"}}); },
                 {{u"", u"b1", u"c1"}, {u"a2", u"x", u"c2\r\nnext"}, {u"a3", u"b3", u""}, {u"東京", u"b4", u"y\nz"}}},
        EditCase{"set_cells_growing_the_grid", [] { return cellsEdit({{4, 5, u"far"}}, 5, 6); },
                 {{u"a1", u"b1", u"c1", u""},
                  {u"a2", u"", u"c2\r\nnext", u""},
                  {u"a3", u"b3", u"", u""},
                  {u"東京", u"b4", u"c4", u""},
                  {u"", u"", u"", u"far"}}},
        EditCase{"insert_rows_in_two_runs", [] { return Edit(InsertRows{{1, 2, 5}, {}, false}); },
                 {{u"", u"", u""},
                  {u"", u"", u""},
                  {u"a1", u"b1", u"c1"},
                  {u"a2", u"", u"c2\r\nnext"},
                  {u"", u"", u""},
                  {u"a3", u"b3", u""},
                  {u"東京", u"b4", u"c4"}}},
        EditCase{"remove_rows_in_two_runs", [] { return Edit(RemoveRows{{1, 3, 4}}); }, {{u"a2", u"", u"c2\r\nnext"}}},
        EditCase{"insert_columns", [] { return Edit(InsertCols{{1, 4}, {}, {}}); },
                 {{u"", u"a1", u"b1", u"", u"c1"},
                  {u"", u"a2", u"", u"", u"c2\r\nnext"},
                  {u"", u"a3", u"b3", u"", u""},
                  {u"", u"東京", u"b4", u"", u"c4"}}},
        EditCase{"remove_columns_in_two_runs", [] { return Edit(RemoveCols{{1, 3}}); },
                 {{u"b1"}, {u""}, {u"b3"}, {u"b4"}}},
        EditCase{"move_row_down", [] { return Edit(MoveRow{1, 3}); },
                 {{u"a2", u"", u"c2\r\nnext"}, {u"a3", u"b3", u""}, {u"a1", u"b1", u"c1"}, {u"東京", u"b4", u"c4"}}},
        EditCase{"move_column_left", [] { return Edit(MoveCol{3, 1}); },
                 {{u"c1", u"a1", u"b1"}, {u"c2\r\nnext", u"a2", u""}, {u"", u"a3", u"b3"}, {u"c4", u"東京", u"b4"}}},
        EditCase{"reorder_rows", [] { return Edit(ReorderRows{orderOf({0, 4, 2, 1, 3})}); },
                 {{u"東京", u"b4", u"c4"}, {u"a2", u"", u"c2\r\nnext"}, {u"a1", u"b1", u"c1"}, {u"a3", u"b3", u""}}},
        EditCase{"replace_document",
                 [] { return Edit(ReplaceDocument{std::make_unique<Document>(makeDocument({{u"new"}}))}); },
                 {{u"new"}}}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Cells set in a few rows are packed row by row; in many rows the whole document is written anew,
// in parts on the pool's threads. Both ways give the same cells, take back only what changed, and
// keep a short row short when a cell past its fields is set empty beside a real change.
TEST(EditTest, SettingCellsInFewOrManyRowsAgreesWithAPlainModel) {
    constexpr int kRows = 19998;  // enough for the whole-document way to be cut into parts
    for (const int step : {kRows - 33, 1}) {  // two rows, or every row
        SCOPED_TRACE(step);
        Rows rows;
        for (int r = 1; r <= kRows; ++r)
            rows.push_back(r % 3 == 0 ? std::vector<std::u16string>{u"short"}
                                      : std::vector<std::u16string>{u"a", u"b" + std::u16string(1, u'0' + r % 10), u"c", u"d"});
        Document doc = makeDocument(rows);
        const std::string before = Snapshot(doc);
        Rows want = rowsOf(doc);
        SetCells e;
        std::size_t changed = 0;
        for (int r = kRows; r >= 1; r -= step) {  // rows from the last up: an order must be made
            const auto row = static_cast<std::size_t>(r - 1);
            e.add(4, r, want[row][3]);     // the text it has, or past a short row's fields: no change
            e.add(1, r, want[row][0]);
            e.add(2, r, u"新" + std::u16string(1, u'0' + r % 10));
            changed += want[row][1] != e.textAt(e.cells.size() - 1);
            want[row][1] = e.textAt(e.cells.size() - 1);
        }
        Edit inverse = ApplyEdit(doc, Edit(std::move(e)));
        EXPECT_EQ(rowsOf(doc), want);
        EXPECT_EQ(std::get<SetCells>(inverse).cells.size(), changed);
        EXPECT_EQ(doc.StoredFields(33), 2u);  // "short" and the new second cell
        ApplyEdit(doc, std::move(inverse));
        EXPECT_EQ(Snapshot(doc), before);
    }
}

// A whole-document edit over rows as a file read leaves them: separators still between the fields,
// quoted fields, a row past 65,535 units, short rows, rows kept one byte a character but for one
// field. Changed fields are copied around, a cell past a row's fields makes the row anew; every
// cell is what a plain model says, saved and read again too (a new text with a separator or a
// quote is quoted), and the inverse gives the file's cells back.
TEST(EditTest, SettingCellsInManyReadRowsAgreesWithAPlainModel) {
    std::string csv;
    for (int r = 1; r <= 9000; ++r) {
        const std::string n = std::to_string(r);
        if (r % 1000 == 0)
            csv += n + "," + std::string(70000, 'w') + ",long\r\n";
        else if (r % 7 == 0)  // one byte a character but for its last field
            csv += n + ",2024-01-05,S0001,123,456789,名\r\n";
        else if (r % 3 == 0)
            csv += n + ",\"q," + n + "\",名詞\r\n";
        else if (r % 5 == 0)
            csv += n + "\r\n";
        else
            csv += n + ",名詞" + n + ",x,y\r\n";
    }
    Document doc;
    ReadCsvBytes(doc, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()), u',',
                 CodecFor(TextEncoding::UTF8));
    const std::string before = Snapshot(doc);
    Rows want = rowsOf(doc);
    SetCells e;
    for (int r = 1; r < doc.RowCount(); ++r) {
        auto& row = want[static_cast<std::size_t>(r - 1)];
        auto set = [&](int col, std::u16string text) {
            e.add(col, r, text);
            row[static_cast<std::size_t>(col - 1)] = std::move(text);
        };
        if (r % 7 == 0 && r % 1000 != 0) {
            // Latin-1 fields that grow by an odd or even number of characters before a UTF-16 one,
            // and now and then a UTF-16 text in one of them.
            set(3, u"S" + std::u16string(static_cast<std::size_t>(r % 5), u'7'));
            set(r % 3 == 0 ? 2 : 5, r % 9 == 0 ? u"め" : u"x");
            continue;
        }
        if (r % 4 == 0) set(3, u"");                 // emptied, or already empty
        set(2, u"め" + std::u16string(r % 7, u'い'));  // longer or shorter
        if (r % 11 == 0) set(4, u"新");               // past a short row's fields
        if (r % 13 == 0) set(1, u"a,b\"c\nd\te");      // must be quoted once written
    }
    Edit inverse = ApplyEdit(doc, Edit(std::move(e)));
    EXPECT_EQ(rowsOf(doc), want);
    HugeVector<char16_t> saved;
    JoinCsv(doc, u',', 0, saved);
    EXPECT_EQ(SplitCsvText({saved.data(), saved.size()}, u','), want);
    ApplyEdit(doc, std::move(inverse));
    EXPECT_EQ(Snapshot(doc), before);
}

// A column taken out keeps its text in the rows while it is gone, even when the rows are
// written, moved and sorted in the meantime; undone in turn, everything comes back.
TEST(EditTest, RemovedColumnComesBackAfterTheRowsChangedInBetween) {
    Document doc = makeDocument(kGrid);
    const std::string start = Snapshot(doc);
    std::vector<Edit> undo;
    undo.push_back(ApplyEdit(doc, RemoveCols{{2}}));
    undo.push_back(ApplyEdit(doc, cellsEdit({{1, 2, u"changed"}, {2, 1, u"long text that moves the row"}})));
    undo.push_back(ApplyEdit(doc, MoveRow{4, 1}));
    undo.push_back(ApplyEdit(doc, ReorderRows{orderOf({0, 3, 1, 4, 2})}));
    undo.push_back(ApplyEdit(doc, RemoveRows{{2}}));
    while (!undo.empty()) {
        ApplyEdit(doc, std::move(undo.back()));
        undo.pop_back();
    }
    EXPECT_EQ(Snapshot(doc), start);
}

// A row of a ragged file lengthened by a cell past its fields is as short as it was once the
// edit is undone, so a save writes the file's own bytes again: in few rows or many, and when
// the edit grew the grid too.
TEST(EditTest, UndoneEditLeavesShortRowsAsShortAsTheyWere) {
    FileForm form;
    form.encoding = TextEncoding::UTF8;
    form.lineEnd = LineEnd::LF;
    form.ragged = true;
    auto save = [&form](const Document& doc) {
        std::string out;
        EncodeCsv(doc, u',', 0, form, [&out](std::span<const char> bytes) { out.append(bytes.data(), bytes.size()); });
        return out;
    };
    std::string many = "a,b,c\n";
    for (int r = 0; r < 5000; ++r) many += "x\n";
    struct Case {
        const char* name;
        std::string file;
        std::function<SetCells(const Document&)> edit;
    };
    const Case cases[] = {
        {"one_cell", "a,b,c\nx\n", [](const Document&) { return cellsEdit({{3, 2, u"z"}}); }},
        {"every_row", many,
         [](const Document& doc) {
             SetCells e;
             for (int r = 2; r < doc.RowCount(); ++r) e.add(2, r, std::u16string_view(u"z"));
             return e;
         }},
        {"growing_the_grid", "a,b,c\nx\n", [](const Document&) { return cellsEdit({{3, 2, u"z"}, {5, 2, u"w"}}, 6, 0); }},
    };
    for (const Case& c : cases) {
        Document doc;
        ReadCsvBytes(doc, {reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size()}, u',',
                     CodecFor(TextEncoding::UTF8));
        ASSERT_TRUE(save(doc) == c.file) << c.name;
        Edit inverse = ApplyEdit(doc, c.edit(doc));
        const std::string edited = save(doc);
        ASSERT_NE(edited, c.file) << c.name;
        Edit again = ApplyEdit(doc, std::move(inverse));
        EXPECT_TRUE(save(doc) == c.file) << c.name << ": " << save(doc).substr(0, 40);
        ApplyEdit(doc, std::move(again));
        EXPECT_TRUE(save(doc) == edited) << c.name;
    }
}

TEST(EditTest, ClearingTouchesOnlyCellsWithText) {
    const Document doc = makeDocument(kGrid);
    EXPECT_TRUE(ClearBlockEdit(doc, 2, 2, 3, 3).cells.size() == 2);  // (3, 2) and (2, 3)
    EXPECT_TRUE(ClearBlockEdit(doc, 2, 2, 2, 2).empty());
}

TEST(EditTest, ListenerHearsEachRunAndTheCellsChanged) {
    struct Log : EditListener {
        std::vector<std::string> heard;
        void beforeShape(Shape s, int first, int last) override {
            heard.push_back("before " + std::to_string(static_cast<int>(s)) + " " + std::to_string(first) + "-" +
                            std::to_string(last));
        }
        void afterShape(Shape s) override { heard.push_back("after " + std::to_string(static_cast<int>(s))); }
        void cellsChanged(int l, int t, int r, int b) override {
            heard.push_back("cells " + std::to_string(l) + "," + std::to_string(t) + "-" + std::to_string(r) + "," +
                            std::to_string(b));
        }
    } log;
    Document doc = makeDocument(kGrid);
    ApplyEdit(doc, RemoveRows{{1, 3, 4}}, &log);
    ApplyEdit(doc, cellsEdit({{2, 1, u"x"}, {5, 3, u"y"}}, 6, 4), &log);
    const std::vector<std::string> expected = {
        "before 1 3-4", "after 1",  // later run first, so the earlier positions hold
        "before 1 1-1", "after 1",  "before 2 4-5", "after 2", "before 0 2-3", "after 0", "cells 2,1-5,3",
    };
    EXPECT_EQ(log.heard, expected);
}

// ---- pasting ---------------------------------------------------------------------------------

TEST(PasteTest, ClipboardBlockGrowsTheGridAndComesBackWhole) {
    Document doc = makeDocument({{u"a", u"b"}, {u"c", u"d"}});
    CellBlock pasted{};
    const std::u16string text = u"x\t\"two\r\nlines\"\ty\r\nz\r\n";
    Edit inverse = ApplyEdit(doc, PasteBlockEdit(doc, 2, 2, text, &pasted));
    EXPECT_EQ(pasted, (CellBlock{2, 2, 4, 3}));
    EXPECT_EQ(rowsOf(doc), (Rows{{u"a", u"b", u"", u""}, {u"c", u"x", u"two\r\nlines", u"y"}, {u"", u"z", u"", u""}}));
    EXPECT_EQ(CopyBlockText(doc, 2, 2, 4, 3), u"x\t\"two\r\nlines\"\ty\r\nz\t\t\r\n");
    ApplyEdit(doc, std::move(inverse));
    EXPECT_EQ(rowsOf(doc), (Rows{{u"a", u"b"}, {u"c", u"d"}}));
}

// Text from other programs: a field is quoted only where its closing quote ends it; a text that
// merely starts with a quote goes into its cell as it stands.
TEST(PasteTest, QuotesCountOnlyAroundAWholeField) {
    struct Case {
        const char* name;
        std::u16string text;
        Rows cells;
    };
    const Case cases[] = {
        {"quote_then_text", u"\"東京\" 本社", {{u"\"東京\" 本社"}}},
        {"quoted_with_escaped_quote", u"\"a\"\"b\"\tc", {{u"a\"b", u"c"}}},
        {"quoted_line_break", u"\"two\r\nlines\"\tx\r\n", {{u"two\r\nlines", u"x"}}},
        {"unclosed_quote", u"\"open\tx\r\ny", {{u"\"open", u"x"}, {u"y", u""}}},
        {"quote_inside", u"say \"hi\"\t\"\"\"q\"", {{u"say \"hi\"", u"\"q"}}},
        {"empty_line_and_last_tab", u"a\t\r\n\r\nb", {{u"a", u""}, {u"", u""}, {u"b", u""}}},
    };
    for (const Case& c : cases) {
        Document doc = makeDocument({{u""}});
        ApplyEdit(doc, PasteBlockEdit(doc, 1, 1, c.text));
        EXPECT_EQ(rowsOf(doc), c.cells) << c.name;
    }
}

TEST(PasteTest, EmptyClipboardPastesNothing) {
    const Document doc = makeDocument({{u"a"}});
    CellBlock pasted{7, 7, 7, 7};
    EXPECT_TRUE(PasteBlockEdit(doc, 1, 1, u"", &pasted).empty());
    EXPECT_EQ(pasted, (CellBlock{7, 7, 7, 7}));
}

// ---- the history -----------------------------------------------------------------------------

struct Editing {
    Document doc = makeDocument(kGrid);
    EditHistory history;
    EditHistory::Applier apply = [this](Edit&& e) { return ApplyEdit(doc, std::move(e)); };

    void change(const char* label, Edit e, std::uint64_t group = 0, GridPlace before = {}, GridPlace after = {}) {
        history.record(label, ApplyEdit(doc, std::move(e)), before, after, group);
    }
};

TEST(EditHistoryTest, UndoReturnsToTheRevisionBeforeAndRedoToTheOneAfter) {
    Editing e;
    const std::uint64_t loaded = e.history.revision();
    e.change("行削除", RemoveRows{{2}}, 0, GridPlace{1, 2, {}}, GridPlace{1, 2, {{1, 2, 3, 2}}});
    const std::uint64_t deleted = e.history.revision();
    EXPECT_NE(deleted, loaded);
    EXPECT_EQ(e.history.undoLabel(), "行削除");
    EXPECT_EQ(e.history.undo(e.apply), (GridPlace{1, 2, {}}));
    EXPECT_EQ(e.history.revision(), loaded);
    EXPECT_EQ(e.history.redoLabel(), "行削除");
    EXPECT_EQ(e.history.redo(e.apply), (GridPlace{1, 2, {{1, 2, 3, 2}}}));
    EXPECT_EQ(e.history.revision(), deleted);
    EXPECT_FALSE(e.history.redo(e.apply).has_value());
}

TEST(EditHistoryTest, TypingInOneCellIsOneStepUntilTheGroupCloses) {
    Editing e;
    const std::uint64_t loaded = e.history.revision();
    e.change("入力", cellsEdit({{1, 1, u"x"}}), 7);
    const std::uint64_t typed = e.history.revision();
    e.change("入力", cellsEdit({{1, 1, u"xy"}}), 7);
    e.change("入力", cellsEdit({{1, 1, u"a1"}}), 7);  // the old text typed back is still a change
    EXPECT_EQ(e.history.undoSteps(), 1u);
    EXPECT_EQ(e.history.revision(), typed);
    e.history.closeGroup();
    e.change("入力", cellsEdit({{1, 1, u"z"}}), 7);
    EXPECT_EQ(e.history.undoSteps(), 2u);
    e.history.undo(e.apply);
    e.history.undo(e.apply);
    EXPECT_EQ(e.history.revision(), loaded);
    EXPECT_EQ(e.doc.Cells(1, 1), u"a1");
    // After an undo the same group starts a new step.
    e.change("入力", cellsEdit({{1, 1, u"q"}}), 8);
    e.history.undo(e.apply);
    e.change("入力", cellsEdit({{1, 1, u"r"}}), 8);
    EXPECT_EQ(e.history.undoSteps(), 1u);
    EXPECT_FALSE(e.history.canRedo());
}

TEST(EditHistoryTest, BeyondTheBudgetTheOldestStepsGoNeverTheLatest) {
    Editing e;
    e.history.setBudget(4096);
    const std::u16string big(3000, u'x');  // a step that takes it back holds about 6 KB
    e.change("1", cellsEdit({{1, 1, u"small"}}));
    e.change("2", cellsEdit({{2, 1, big}}));
    EXPECT_EQ(e.history.undoSteps(), 2u);
    EXPECT_EQ(e.history.forgotten(), 0u);
    e.change("3", cellsEdit({{2, 1, u"short"}}));
    EXPECT_EQ(e.history.undoSteps(), 1u);
    EXPECT_EQ(e.history.forgotten(), 2u);  // told, so that the user can be
    EXPECT_EQ(e.history.undoLabel(), "3");
    e.history.undo(e.apply);
    EXPECT_EQ(e.doc.Cells(2, 1), big);
    EXPECT_FALSE(e.history.canUndo());
    EXPECT_TRUE(e.history.canRedo());  // the latest step stays although it is over the budget
    EXPECT_EQ(EditHistory::BudgetFor(std::size_t{4} << 30), std::size_t{1} << 30);
    EXPECT_EQ(EditHistory::BudgetFor(1000), EditHistory::kMinBudget);
}

TEST(EditHistoryTest, ASortStepKeepsFourBytesARowNotText) {
    Document doc;
    doc.SetColCount(2);
    doc.SetRowCount(100'001);
    for (int r = 1; r < doc.RowCount(); ++r) doc.SetCells(1, r, u"some longer text in every cell");
    HugeVector<std::int32_t> reversed;
    reversed.push_back(0);
    for (int r = doc.RowCount() - 1; r >= 1; --r) reversed.push_back(r);
    const Edit inverse = ApplyEdit(doc, ReorderRows{std::move(reversed)});
    EXPECT_LT(EditBytes(inverse), 4u * 100'001 + 4096 + 1024);
}

// ---- a random run ------------------------------------------------------------------------------

// Random edits of every kind, each state's snapshot kept by its revision; then everything is
// undone and redone, and every state met on the way is the one that revision had.
TEST(EditHistoryTest, RandomEditsUndoneAndRedoneWhole) {
    const std::u16string pool[] = {u"", u"a", u"東京", u"x,y", u"\"q\"", u"two\r\nlines", u"ｶﾞ", u"long text here"};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Editing e;
        e.history.setBudget(std::size_t{1} << 30);
        std::map<std::uint64_t, std::string> states;
        states[e.history.revision()] = Snapshot(e.doc);
        for (int step = 0; step < 300; ++step) {
            Document& d = e.doc;
            const int cols = d.ColCount() - 1, rows = d.RowCount() - 1;
            Edit edit;
            switch (pick(11)) {
            case 0:
            case 1: {
                SetCells s;
                const int n = 1 + pick(4);
                for (int i = 0; i < n; ++i) s.add(1 + pick(cols), 1 + pick(rows), pool[pick(8)]);
                // each cell once
                std::map<std::pair<int, int>, std::size_t> seen;
                SetCells unique;
                for (std::size_t i = 0; i < s.cells.size(); ++i)
                    if (seen.emplace(std::make_pair(s.cells[i].col, s.cells[i].row), i).second)
                        unique.add(s.cells[i].col, s.cells[i].row, s.textAt(i));
                edit = std::move(unique);
                break;
            }
            case 2: {
                std::vector<int> at;
                for (int r = 1; r <= rows + 2; ++r)
                    if (pick(4) == 0) at.push_back(r);
                // An insert names the positions the rows have once in: the i-th (from 0) of them
                // can be at most one past the rows there are with the earlier ones in.
                std::vector<int> valid;
                for (int p : at)
                    if (p <= rows + 1 + static_cast<int>(valid.size())) valid.push_back(p);
                if (valid.empty()) valid = {1};
                edit = InsertRows{valid, {}, false};
                break;
            }
            case 3: {
                std::vector<int> at;
                for (int r = 1; r <= rows; ++r)
                    if (pick(3) == 0 && static_cast<int>(at.size()) + 1 < rows) at.push_back(r);
                if (at.empty()) continue;
                edit = RemoveRows{at};
                break;
            }
            case 4:
                edit = InsertCols{{1 + pick(cols + 1)}, {}, {}};
                break;
            case 5: {
                std::vector<int> at;
                for (int c = 1; c <= cols; ++c)
                    if (pick(3) == 0 && static_cast<int>(at.size()) + 1 < cols) at.push_back(c);
                if (at.empty()) continue;
                edit = RemoveCols{at};
                break;
            }
            case 6:
                edit = MoveRow{1 + pick(rows), 1 + pick(rows)};
                break;
            case 7:
                edit = MoveCol{1 + pick(cols), 1 + pick(cols)};
                break;
            case 8: {
                std::vector<std::int32_t> order(static_cast<std::size_t>(rows));
                for (int i = 0; i < rows; ++i) order[static_cast<std::size_t>(i)] = i + 1;
                std::shuffle(order.begin(), order.end(), random);
                HugeVector<std::int32_t> o;
                o.push_back(0);
                for (std::int32_t i : order) o.push_back(i);
                edit = ReorderRows{std::move(o)};
                break;
            }
            case 9: {
                std::u16string text;
                const int h = 1 + pick(3), w = 1 + pick(3);
                for (int r = 0; r < h; ++r) {
                    for (int c = 0; c < w; ++c) text += (c ? u"\t" : u"") + pool[pick(8)];
                    text += u"\r\n";
                }
                SetCells s = PasteBlockEdit(d, 1 + pick(cols), 1 + pick(rows), text);
                if (s.empty()) continue;
                edit = std::move(s);
                break;
            }
            default:
                if (pick(6) != 0) {
                    SetCells s = ClearBlockEdit(d, 1, 1 + pick(rows), 1 + pick(cols), rows);
                    if (s.empty()) continue;
                    edit = std::move(s);
                } else {
                    edit = ReplaceDocument{std::make_unique<Document>(makeDocument({{pool[pick(8)], u"b"}, {u"c"}}))};
                }
            }
            e.change("step", std::move(edit));
            states[e.history.revision()] = Snapshot(e.doc);
        }
        const std::string last = Snapshot(e.doc);
        std::size_t undone = 0;
        while (e.history.canUndo()) {
            e.history.undo(e.apply);
            ++undone;
            ASSERT_EQ(Snapshot(e.doc), states.at(e.history.revision())) << "seed " << seed << " undo " << undone;
        }
        EXPECT_EQ(Snapshot(e.doc), Snapshot(makeDocument(kGrid)));
        while (e.history.canRedo()) {
            e.history.redo(e.apply);
            ASSERT_EQ(Snapshot(e.doc), states.at(e.history.revision())) << "seed " << seed;
        }
        EXPECT_EQ(Snapshot(e.doc), last);
    }
}

}  // namespace
}  // namespace kiv

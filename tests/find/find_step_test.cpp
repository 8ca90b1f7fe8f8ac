// The search step over small grids: walking order and wrap, what is tested and what is not,
// the find key at work, and how the current cell moves.
#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "document/document.h"
#include "find/find.h"
#include "support/progress_log.h"

namespace kiv {
namespace {

using Cell = std::pair<int, int>;
using Rows = std::vector<std::vector<std::u16string>>;

// A grid whose data rows are `rows` (ragged rows leave cells empty), numbered as after a read.
Document grid(const Rows& rows) {
    Document doc;
    std::size_t cols = 1;
    for (const auto& r : rows) cols = std::max(cols, r.size());
    doc.SetColCount(static_cast<int>(cols) + 1);
    doc.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            doc.SetCells(static_cast<int>(c) + 1, static_cast<int>(r) + 1, rows[r][c]);
    doc.NumberHeaders();
    return doc;
}

struct StepCase {
    const char* name;
    Rows rows;
    Cell start;
    std::u16string text;
    bool down;
    std::optional<Cell> hit;
};

// Parameters print as their case names, not as raw bytes.
inline std::ostream& operator<<(std::ostream& os, const StepCase& c) { return os << c.name; }

class FindStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(FindStepTest, FindsTheFirstHitInWalkingOrder) {
    const StepCase& p = GetParam();
    Document doc = grid(p.rows);
    doc.SetCol(p.start.first);
    doc.SetRow(p.start.second);
    EXPECT_EQ(FindStep(doc, p.text, p.down), p.hit);
    const Cell now{doc.Col(), doc.Row()};
    EXPECT_EQ(now, p.hit.value_or(p.start)) << "current cell";
}

const Rows kTwoByTwo = {{u"x", u"x"}, {u"x", u"x"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FindStepTest,
    testing::Values(
        // Case and width
        StepCase{"abc_finds_ABC", {{u"", u"ABC"}}, {1, 1}, u"abc", true, Cell{2, 1}},
        StepCase{"abc_finds_xAbCx", {{u""}, {u"xAbCx"}}, {1, 1}, u"abc", true, Cell{1, 2}},
        StepCase{"abc_finds_full_width_capitals", {{u""}, {u"ＡＢＣ"}}, {1, 1}, u"abc", true, Cell{1, 2}},
        StepCase{"abc_does_not_find_full_width_small_letters", {{u""}, {u"ａｂｃ"}}, {1, 1}, u"abc", true, std::nullopt},
        StepCase{"full_width_small_letters_find_themselves", {{u""}, {u"xａｂｃ"}}, {1, 1}, u"ａｂｃ", true, Cell{1, 2}},
        StepCase{"full_width_small_letters_do_not_find_ascii", {{u""}, {u"abc"}, {u"ABC"}}, {1, 1}, u"ａｂｃ", true, std::nullopt},
        StepCase{"half_width_katakana_finds_full_width", {{u""}, {u"観光ガイド"}}, {1, 1}, u"ｶﾞｲﾄﾞ", true, Cell{1, 2}},
        StepCase{"full_width_katakana_finds_half_width", {{u""}, {u"ｶﾞｲﾄﾞﾌﾞｯｸ"}}, {1, 1}, u"ガイド", true, Cell{1, 2}},
        StepCase{"unvoiced_half_width_finds_full_width", {{u""}, {u"トウキョウ"}}, {1, 1}, u"ﾄｳｷｮｳ", true, Cell{1, 2}},
        StepCase{"unvoiced_letter_does_not_find_voiced", {{u""}, {u"ｶﾞ"}}, {1, 1}, u"カ", true, std::nullopt},
        StepCase{"space_finds_ideographic_space", {{u""}, {u"東京\u3000都"}}, {1, 1}, u"京 都", true, Cell{1, 2}},
        StepCase{"ideographic_space_finds_space", {{u""}, {u"New York"}}, {1, 1}, u"w\u3000y", true, Cell{1, 2}},
        // What is tested
        StepCase{"empty_text_never_matches", kTwoByTwo, {1, 1}, u"", true, std::nullopt},
        StepCase{"start_cell_is_never_tested", {{u"abc", u"x"}, {u"x", u"x"}}, {1, 1}, u"abc", true, std::nullopt},
        StepCase{"single_data_cell_tests_nothing", {{u"abc"}}, {1, 1}, u"abc", false, std::nullopt},
        StepCase{"header_numbers_are_never_tested", {{u"a"}, {u"b"}}, {1, 1}, u"2", true, std::nullopt},
        StepCase{"cells_beyond_a_short_row_are_empty", {{u"", u"", u"q"}, {u""}}, {1, 1}, u"q", false, Cell{3, 1}},
        StepCase{"text_longer_than_every_cell_misses", {{u"ab"}, {u"abc"}}, {1, 1}, u"abcd", true, std::nullopt},
        StepCase{"hit_at_the_end_of_a_long_cell",
                 {{u""}, {std::u16string(12000, u'ｱ') + u"ｶﾞ"}}, {1, 1}, u"アガ", true, Cell{1, 2}},
        // Walking order and wrap
        StepCase{"forward_goes_down_the_column_first", {{u"", u"k"}, {u"k", u""}}, {1, 1}, u"k", true, Cell{1, 2}},
        StepCase{"backward_goes_up_then_to_the_previous_column", {{u"", u"k"}, {u"k", u""}}, {2, 2}, u"k", false, Cell{2, 1}},
        StepCase{"forward_from_the_last_cell_wraps_to_the_first", {{u"k", u"k"}, {u"", u""}}, {2, 2}, u"k", true, Cell{1, 1}},
        StepCase{"backward_from_the_first_cell_wraps_to_the_last", {{u"", u"k"}, {u"", u"k"}}, {1, 1}, u"k", false, Cell{2, 2}},
        StepCase{"forward_wraps_past_the_end_to_a_hit_before_the_start", {{u"k", u""}, {u"", u""}}, {2, 1}, u"k", true, Cell{1, 1}}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(FindStep, TwoHitsAlternateOnRepeatedSteps) {
    Document doc = grid({{u"", u"東京"}, {u"ﾄｳｷｮｳ", u""}, {u"東京", u""}});
    const std::u16string text = u"東京";
    std::vector<Cell> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(FindStep(doc, text, true).value_or(Cell{0, 0}));
    EXPECT_EQ(seen, (std::vector<Cell>{{1, 3}, {2, 1}, {1, 3}, {2, 1}}));
}

TEST(FindStep, ChangingDirectionWalksFromTheCurrentCell) {
    Document doc = grid({{u"hit"}, {u""}, {u"HIT"}, {u""}, {u"ｈｉｔ"}, {u"Hit"}});
    const std::u16string text = u"hit";
    EXPECT_EQ(FindStep(doc, text, true), (Cell{1, 3}));
    EXPECT_EQ(FindStep(doc, text, true), (Cell{1, 6}));
    EXPECT_EQ(FindStep(doc, text, false), (Cell{1, 3}));
    EXPECT_EQ(FindStep(doc, text, false), (Cell{1, 1}));
    EXPECT_EQ(FindStep(doc, text, false), (Cell{1, 6}));
}

TEST(FindStep, MissLeavesTheDocumentAsItWas) {
    Document doc = grid({{u"a", u"b"}, {u"c", u"d"}});
    doc.SetCol(2);
    doc.SetRow(1);
    EXPECT_EQ(FindStep(doc, u"zz", true), std::nullopt);
    EXPECT_EQ(FindStep(doc, u"zz", false), std::nullopt);
    EXPECT_EQ(doc.Col(), 2);
    EXPECT_EQ(doc.Row(), 1);
    EXPECT_EQ(doc.Cells(1, 2), u"c");
}

// The step cell by cell as NextCell and PrevCell walk, every cell's find key made whole.
std::optional<Cell> walkedStep(const Document& doc, std::u16string_view text, bool down) {
    const std::u16string key = NormalizeForFind(text);
    int col = doc.Col(), row = doc.Row();
    for (;;) {
        down ? doc.NextCell(col, row) : doc.PrevCell(col, row);
        if (col == doc.Col() && row == doc.Row()) return std::nullopt;
        if (!key.empty() && NormalizeForFind(doc.Cells(col, row)).find(key) != std::u16string::npos) return Cell{col, row};
    }
}

// From every start cell, both ways, with and without a fixed header row, over hits in every
// column and at both ends of them: the same hit as the cell-by-cell walk, or the same miss.
TEST(FindStep, FindsWhatTheCellByCellWalkFinds) {
    const Rows rows = {{u"k", u"", u"x", u""}, {u"", u"xK", u"", u"ｋ"}, {u"", u"", u"", u""},
                       {u"K", u"", u"ｶﾞ", u"k"}, {u"", u"k", u"", u""}};
    for (const std::u16string text : {u"k", u"ガ", u"q"}) {
        for (int fixed = 0; fixed < 2; ++fixed) {
            Document doc = grid(rows);
            doc.SetFixedRows(fixed);
            for (int col = doc.FixedCols(); col < doc.ColCount(); ++col) {
                for (int row = doc.FixedRows(); row < doc.RowCount(); ++row) {
                    for (bool down : {true, false}) {
                        doc.SetCol(col);
                        doc.SetRow(row);
                        const std::optional<Cell> expected = walkedStep(doc, text, down);
                        EXPECT_EQ(FindStep(doc, text, down), expected)
                            << toUtf8(text) << " from " << col << "," << row << (down ? " down" : " up")
                            << " fixed " << fixed;
                        EXPECT_EQ((Cell{doc.Col(), doc.Row()}), expected.value_or(Cell{col, row}));
                    }
                }
            }
        }
    }
}

// A tall grid is searched in parts of its rows at once: hits in the same column in several
// parts, a nearer column's hit in a later part, and hits at the parts' edges give the hit the
// cell-by-cell walk gives, from start cells in every part, both ways.
TEST(FindStep, TallGridsFindWhatTheCellByCellWalkFinds) {
    Document doc;
    doc.SetColCount(5);
    doc.SetRowCount(70'001);
    const Cell hits[] = {{3, 100}, {3, 60'000}, {4, 16'384}, {4, 16'385}, {2, 50'000}, {4, 69'999}, {1, 32'768}};
    for (const auto& [col, row] : hits) doc.SetCells(col, row, u"ここ");
    for (const std::u16string text : {u"ここ", u"ない"}) {
        for (const Cell& start : {Cell{1, 1}, Cell{2, 30'000}, Cell{3, 65'000}, Cell{4, 17'000}, Cell{4, 70'000}}) {
            for (bool down : {true, false}) {
                doc.SetCol(start.first);
                doc.SetRow(start.second);
                const std::optional<Cell> expected = walkedStep(doc, text, down);
                EXPECT_EQ(FindStep(doc, text, down), expected)
                    << toUtf8(text) << " from " << start.first << "," << start.second << (down ? " down" : " up");
            }
        }
    }
}

// A step reports the cells it tested out of all data cells, ending at all of them whether it
// missed after a whole round or found the key early.
TEST(FindStep, ReportsCellsTestedRisingToAllCells) {
    Document doc;
    doc.SetColCount(4);
    doc.SetRowCount(100'001);
    doc.SetCells(2, 50'000, u"ここ");
    const std::uint64_t cells = 3 * 100'000;
    test::ProgressLog miss;
    EXPECT_EQ(FindStep(doc, u"ない", true, miss.hook()), std::nullopt);
    EXPECT_TRUE(miss.risesTo(cells, 4));
    test::ProgressLog hit;
    EXPECT_EQ(FindStep(doc, u"ここ", false, hit.hook()), (Cell{2, 50'000}));
    EXPECT_TRUE(hit.risesTo(cells, 2));
}

}  // namespace
}  // namespace kiv

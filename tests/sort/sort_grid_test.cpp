// The sort over the document: the fixed steps, the command's refusals and its effect on the
// current cell, and a check against a plain reference of the quick sort that compares texts
// afresh and swaps cell by cell.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sort/sort_grid.h"
#include "support/progress_log.h"

namespace kiv {
namespace {

// Built once on first call and shared by the tests below. The third argument fixes the year to
// 2025, so keys read as dates without a year do not depend on the clock.
const SortKeyContext& japaneseContext() {
    static const SortKeyContext c(LocaleFormatSettingsFor("ja_JP.UTF-8"), "ja_JP.UTF-8", 2025);
    return c;
}

using Keys = std::vector<std::u16string>;

// Column 1 holds the keys, column 2 tags each row with its starting position ("r1", "r2", ...),
// headers numbered.
Document makeDocument(const Keys& keys) {
    // Column 0 and row 0 hold the headers, so the grid gets three columns and one more row than
    // there are keys. For keys c, a, b, rows 1 to 3 hold c/r1, a/r2 and b/r3.
    Document doc;
    doc.SetColCount(3);
    doc.SetRowCount(static_cast<int>(keys.size()) + 1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        int row = static_cast<int>(i) + 1;
        doc.SetCells(1, row, keys[i]);
        std::string tag = "r" + std::to_string(row);
        doc.SetCells(2, row, std::u16string(tag.begin(), tag.end()));
    }
    doc.NumberHeaders();
    return doc;
}

// Reads rows 1 up to RowCount() - 1 and leaves out the header row 0, so the result lines up with
// the keys given to makeDocument.
Keys column(const Document& doc, int col) {
    Keys out;
    for (int r = 1; r < doc.RowCount(); ++r) out.push_back(doc.Cells(col, r));
    return out;
}

// ---- the steps -----------------------------------------------------------------------------------

TEST(GridSortTest, GatheringMovesBlankKeysUpInOrderAndSwapsTheOthersAlong) {
    // Trace of the gathering: row 2 is blank and swaps with slot 1, moving a to row 2; then row 4
    // is blank and swaps with slot 2, moving a on to row 4. So b stays on row 3, and the returned
    // 3 is the first row after the blanks.
    Document doc = makeDocument({u"a", u"", u"b", u"", u"c"});
    GridSort sort(doc, 1, SortKind::Automatic, 1, japaneseContext());
    EXPECT_EQ(sort.GatherBlankKeys(), 3);
    EXPECT_EQ(column(doc, 1), (Keys{u"a", u"", u"b", u"", u"c"}));  // the document is only read
    // Only the order taken from the sort, applied through PermuteRows, changes the document; that
    // is why the keys read the same before this step.
    const HugeVector<std::int32_t> order = sort.TakeOrder();
    doc.PermuteRows({order.data(), order.size()});
    EXPECT_EQ(column(doc, 1), (Keys{u"", u"", u"b", u"a", u"c"}));
    EXPECT_EQ(column(doc, 2), (Keys{u"r2", u"r4", u"r3", u"r1", u"r5"}));
}

// Trimming drops every character up to and including the space, control characters such as U+0001
// as well. The ideographic space U+3000 lies above the space, so it is a key, and text with spaces
// around it is not blank.
TEST(GridSortTest, BlankMeansNothingAboveSpaceAfterTrimming) {
    EXPECT_TRUE(IsBlankKey(u""));
    EXPECT_TRUE(IsBlankKey(u" \t\r\n"));
    EXPECT_TRUE(IsBlankKey(std::u16string(1, u'\x01')));
    EXPECT_FALSE(IsBlankKey(u"\u3000"));
    EXPECT_FALSE(IsBlankKey(u" x "));
}

// Only columns 1 and up move. Column 2's tags follow their keys, so c's tag r1 ends on row 3,
// while column 0 keeps the numbers 1 to 3 and row 0 keeps its header.
TEST(GridSortTest, RowsMoveWholeWhileRowAndColumnNumbersStay) {
    Document doc = makeDocument({u"c", u"a", u"b"});
    SortGrid(doc, 1, true, false, SortKind::Automatic, true, japaneseContext());
    EXPECT_EQ(column(doc, 1), (Keys{u"a", u"b", u"c"}));
    EXPECT_EQ(column(doc, 2), (Keys{u"r2", u"r3", u"r1"}));
    EXPECT_EQ(column(doc, 0), (Keys{FormatHeaderNumber(1), FormatHeaderNumber(2), FormatHeaderNumber(3)}));
    EXPECT_EQ(doc.Cells(1, 0), FormatHeaderNumber(1));
}

// The grid has columns 0 to 2, so 3 and -1 lie outside it and leave the keys as they were. The two
// death cases expect the process to stop with a message containing "expected".
TEST(GridSortTest, ColumnOutsideTheGridDoesNothing) {
    Document doc = makeDocument({u"b", u"a"});
    SortGrid(doc, 3, true, false, SortKind::Automatic, true, japaneseContext());
    SortGrid(doc, -1, true, false, SortKind::Automatic, true, japaneseContext());
    EXPECT_EQ(column(doc, 1), (Keys{u"b", u"a"}));
    // Not offered: the header column as key, the header column moving.
    EXPECT_DEATH(SortGrid(doc, 0, true, false, SortKind::Automatic, true, japaneseContext()), "expected");
    EXPECT_DEATH(SortGrid(doc, 1, true, true, SortKind::Automatic, true, japaneseContext()), "expected");
}

// ---- the command ----------------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    Keys keys;
    bool ascending;
    bool keepFirstRow;
    bool numeric;
    Keys expected;
};
// Names each case in failure messages by its name field alone, instead of dumping its members.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SortCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(SortCommandTest, OrdersTheKeyColumn) {
    const CommandCase& c = GetParam();
    Document doc = makeDocument(c.keys);
    // After every case, including those that keep the first row, the document ends with one fixed
    // row again.
    EXPECT_TRUE(SortCommand(doc, c.ascending, c.keepFirstRow, c.numeric, japaneseContext()));
    EXPECT_EQ(column(doc, 1), c.expected);
    EXPECT_EQ(doc.FixedRows(), 1);
}

// Trace of equal_numbers_change_places: keys 1.0, 2, 1 sit on rows 1 to 3 and the pivot is row 2
// ("2"), so rows 2 and 3 swap. The range 1 to 2 then has pivot 1.0, equal to 1, and rows 1 and 2
// swap anyway, giving 1, 1.0, 2. Equal keys therefore do not keep their starting order. Descending
// cases reverse the whole sorted range, blanks included, which is why blanks end last.
INSTANTIATE_TEST_SUITE_P(
    Table, SortCommandTest,
    testing::Values(
        CommandCase{"blanks_gathered_first_ascending", {u"a", u"", u"b", u"", u"c"}, true, false, false,
                    {u"", u"", u"a", u"b", u"c"}},
        CommandCase{"blanks_last_descending", {u"a", u"", u"b", u"", u"c"}, false, false, false,
                    {u"c", u"b", u"a", u"", u""}},
        CommandCase{"one_key_is_not_reversed", {u"x", u"", u""}, false, false, false, {u"", u"", u"x"}},
        CommandCase{"one_key_ascending", {u"x", u"", u""}, true, false, false, {u"", u"", u"x"}},
        CommandCase{"all_blank_nothing_moves", {u" ", u"", u"\t"}, false, false, false, {u" ", u"", u"\t"}},
        CommandCase{"equal_numbers_change_places", {u"1.0", u"2", u"1"}, true, false, false, {u"1", u"1.0", u"2"}},
        CommandCase{"equal_numbers_descending", {u"1.0", u"2", u"1"}, false, false, false, {u"2", u"1.0", u"1"}},
        CommandCase{"ideographic_space_is_a_key", {u"b", u"\u3000", u" "}, true, false, false,
                    {u" ", u"\u3000", u"b"}},
        CommandCase{"first_row_kept", {u"名前", u"b", u"c", u"a"}, true, true, false, {u"名前", u"a", u"b", u"c"}},
        CommandCase{"first_row_kept_descending", {u"名前", u"b", u"c", u"a"}, false, true, false,
                    {u"名前", u"c", u"b", u"a"}},
        CommandCase{"numbers_as_text_without_numeric", {u"¥1,234", u"999", u"10"}, true, false, false,
                    {u"¥1,234", u"10", u"999"}},
        CommandCase{"numeric_drops_yen_and_commas", {u"¥1,234", u"999", u"10"}, true, false, true,
                    {u"10", u"999", u"¥1,234"}},
        CommandCase{"numeric_zero_for_words", {u"5", u"abc", u"-1"}, true, false, true, {u"-1", u"abc", u"5"}},
        CommandCase{"dates_by_value", {u"2020/1/15", u"2020/1/5", u"2019/12/31 23:59"}, true, false, false,
                    {u"2019/12/31 23:59", u"2020/1/5", u"2020/1/15"}},
        CommandCase{"case_ignored_keeps_swap_order", {u"B", u"a", u"A", u"b"}, true, false, false,
                    {u"A", u"a", u"b", u"B"}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A sort needs at least two rows to order. One key alone, or two keys with the first row kept,
// returns false and leaves both the keys and the current row 2 as they were. The same two rows
// without keeping the first are sorted.
TEST(SortCommandRefusalTest, TooFewRowsChangeNothing) {
    Document one = makeDocument({u"b"});
    EXPECT_FALSE(SortCommand(one, true, false, false, japaneseContext()));
    Document two = makeDocument({u"b", u"a"});
    two.SetRow(2);
    EXPECT_FALSE(SortCommand(two, true, true, false, japaneseContext()));
    EXPECT_EQ(column(two, 1), (Keys{u"b", u"a"}));
    EXPECT_EQ(two.Row(), 2);
    EXPECT_TRUE(SortCommand(two, true, false, false, japaneseContext()));
    EXPECT_EQ(column(two, 1), (Keys{u"a", u"b"}));
}

// Column 2 is set to 4, 3, 2, 1 and made current. Row 1 stays, and rows 2 to 4 order by their 3,
// 2, 1, so column 1 follows as b, a, c. The current cell then moves to column 1, row 1.
TEST(SortCommandCurrentCellTest, KeepingTheFirstRowSortsTheCurrentColumnAndEndsAtTheFirstCell) {
    Document doc = makeDocument({u"x", u"c", u"a", u"b"});
    // u'0' + (5 - r) writes the single digits "4" down to "1" for rows 1 to 4, overwriting the
    // tags.
    for (int r = 1; r <= 4; ++r) doc.SetCells(2, r, std::u16string(1, static_cast<char16_t>(u'0' + (5 - r))));
    doc.SetCol(2);
    doc.SetRow(3);
    EXPECT_TRUE(SortCommand(doc, true, true, false, japaneseContext()));
    EXPECT_EQ(column(doc, 2), (Keys{u"4", u"1", u"2", u"3"}));  // by column 2, not column 1
    EXPECT_EQ(column(doc, 1), (Keys{u"x", u"b", u"a", u"c"}));
    EXPECT_EQ(doc.Col(), 1);
    EXPECT_EQ(doc.Row(), 1);
}

// Sorting descending without keeping the first row reports success, and the current cell stays at
// column 2, row 3.
TEST(SortCommandCurrentCellTest, SortingEveryRowLeavesTheCurrentCellWhereItWas) {
    Document doc = makeDocument({u"c", u"a", u"b"});
    doc.SetCol(2);
    doc.SetRow(3);
    EXPECT_TRUE(SortCommand(doc, false, false, false, japaneseContext()));
    EXPECT_EQ(doc.Col(), 2);
    EXPECT_EQ(doc.Row(), 3);
}

// ---- against the plain algorithm ---------------------------------------------------------------

using Less = std::function<bool(const std::u16string&, const std::u16string&)>;

// Swaps whole rows one cell at a time over columns 1 and up, so the header column 0 keeps its
// numbers, as the command does.
void referenceSwap(Document& doc, int i, int j) {
    for (int c = 1; c < doc.ColCount(); ++c) {
        std::u16string a = doc.Cells(c, i);
        doc.SetCells(c, i, doc.Cells(c, j));
        doc.SetCells(c, j, a);
    }
}

void referenceSortRange(Document& doc, int col, int L, int R, const Less& less) {
    int I;
    do {
        I = L;
        int J = R;
        // The pivot text is copied before the pass, since swaps move cells and a reference into
        // the document would change under the comparisons.
        const std::u16string P = doc.Cells(col, (L + R) / 2);
        do {
            while (less(doc.Cells(col, I), P)) ++I;
            while (less(P, doc.Cells(col, J))) --J;
            if (I <= J) {
                if (I != J) referenceSwap(doc, I, J);
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J) referenceSortRange(doc, col, L, J, less);
        L = I;
    } while (I < R);
}

// Mirrors the command in three steps from the first unfixed row: blank keys are swapped up in the
// order met, the rest are quick sorted, and for descending the whole range is reversed, blanks
// included.
void referenceSortGrid(Document& doc, int col, bool ascending, const Less& less) {
    const int first = doc.FixedRows();
    int slot = first;
    for (int r = first; r < doc.RowCount(); ++r) {
        if (IsBlankKey(doc.Cells(col, r))) referenceSwap(doc, slot++, r);
    }
    // With at most one non-blank key there is nothing to order, and no reversal either. Keys x,
    // "", "" leave slot at 3, equal to RowCount() - 1, so descending still leaves the blanks
    // first.
    if (slot >= doc.RowCount() - 1) return;
    referenceSortRange(doc, col, slot, doc.RowCount() - 1, less);
    if (!ascending) {
        for (int i = first, j = doc.RowCount() - 1; i < j; ++i, --j) referenceSwap(doc, i, j);
    }
}

struct PoolCase {
    const char* name;
    Keys pool;
};
void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

// Equal values written differently (1, 1.0, 01) and padded or exponent forms give rows whose keys
// compare equal, so the order the swaps give them is checked too.
const Keys kNumbers = {u"1", u"1.0", u"01", u"10", u"9", u"-3", u" 12 ", u"1e2", u"-0", u".5", u"100"};
const Keys kDates = {u"2020/1/5", u"2020/1/15", u"1/2", u"2024/05/17 10:30", u"2024/05/17 9:30",
                     u"20/1/2", u"2020/01/05", u"2024/05/17 午後1:00"};
// Case, kana type, width, accents, the ideographic space, and numbers with a currency sign or
// thousands separator mix here, so collation decides most pairs.
const Keys kWords = {u"abc", u"ABC", u"b", u"東京", u"とうきょう", u"トウキョウ", u"ｱｲｳ", u"1a", u"¥1,234",
                     u"1,000", u"\u3000", u"Äpfel", u"apfel"};
// Bare numbers read as hours meet times and a date, so automatic keys of different kinds are
// compared with each other.
const Keys kTimes = {u"5", u"4:30", u"12:30", u"午前9:00", u"2020/1/5", u"7"};

// Takes the left operand by value and appends the right, so the named pools themselves stay
// unchanged.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MatchesPlainAlgorithmTest : public testing::TestWithParam<PoolCase> {};

// With a fixed seed the 60 rounds are the same on every run. Each round draws between 2 and 151
// keys, since random() % 150 gives 0 to 149, and runs each combination of numeric, ascending and
// first-row keeping.
TEST_P(MatchesPlainAlgorithmTest, SameRowsInTheSameOrder) {
    const Keys& pool = GetParam().pool;
    const SortKeyContext& context = japaneseContext();
    const char16_t dec = context.Settings().decimalSeparator;
    const Less autoLess = [&](const std::u16string& a, const std::u16string& b) { return AutoKeyLess(a, b, context); };
    const Less numericLess = [&](const std::u16string& a, const std::u16string& b) {
        return NumericSortValue(a, dec) < NumericSortValue(b, dec);
    };
    std::mt19937 random(12345);
    for (int round = 0; round < 60; ++round) {
        const int n = 2 + static_cast<int>(random() % 150);
        Keys keys;
        for (int i = 0; i < n; ++i) keys.push_back(pool[random() % pool.size()]);
        for (bool numeric : {false, true}) {
            for (bool ascending : {true, false}) {
                for (bool keepFirstRow : {false, true}) {
                    // Keeping the first row with only two keys leaves a single row to order, which
                    // the command refuses, so that case is skipped.
                    if (keepFirstRow && n < 3) continue;
                    Document expected = makeDocument(keys);
                    Document actual = makeDocument(keys);
                    // The reference starts at FixedRows(), so two fixed rows keep row 1 in place.
                    // It is set back to 1 afterwards to match the document the command leaves.
                    if (keepFirstRow) expected.SetFixedRows(2);
                    referenceSortGrid(expected, 1, ascending, numeric ? numericLess : autoLess);
                    expected.SetFixedRows(1);
                    ASSERT_TRUE(SortCommand(actual, ascending, keepFirstRow, numeric, context));
                    // Comparing the tags rather than the keys checks that equal keys land on the
                    // same rows as in the reference.
                    ASSERT_EQ(column(actual, 2), column(expected, 2))
                        << "round " << round << " numeric " << numeric << " ascending " << ascending << " keep "
                        << keepFirstRow;
                }
            }
        }
    }
}

// The last pool adds blank keys in three forms to the numbers, dates and words.
INSTANTIATE_TEST_SUITE_P(Pools, MatchesPlainAlgorithmTest,
                         testing::Values(PoolCase{"numbers_only", kNumbers}, PoolCase{"dates_only", kDates},
                                         PoolCase{"words_only", kWords},
                                         PoolCase{"numbers_and_times", kTimes},
                                         PoolCase{"everything_with_blanks",
                                                  kNumbers + kDates + kWords + Keys{u"", u" ", u"\t"}}),
                         [](const testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

// Over many rows the keys are made and the rows placed in parts on the pool's threads; equal keys
// still end where the plain algorithm puts them, also when the first rows are all numbers (their
// parts make date-time and collation keys only once the others show they are needed). The
// reference sorts indexes into the pool with a table of every pair's comparison, so it stays
// exact for mixed kinds, which do not compare transitively.
TEST(MatchesPlainAlgorithmTest, ManyRowsOnEveryCore) {
    const Keys pool = kNumbers + kDates + kWords + Keys{u"", u" "};
    const SortKeyContext& context = japaneseContext();
    const char16_t dec = context.Settings().decimalSeparator;
    // Three runs: automatic keys; numeric keys; and automatic keys with the first 140,000 picks
    // limited to indexes below kNumbers.size(). Those indexes are the numbers, since the pool
    // begins with them.
    for (const auto& [numeric, numbersFirst] : {std::pair{false, false}, {true, false}, {false, true}}) {
        // less[a][b] records once per run whether pool entry a sorts before entry b, so the
        // reference compares pool indexes by lookup.
        std::vector<std::vector<char>> less(pool.size(), std::vector<char>(pool.size()));
        for (std::size_t a = 0; a < pool.size(); ++a)
            for (std::size_t b = 0; b < pool.size(); ++b)
                less[a][b] = numeric ? NumericSortValue(pool[a], dec) < NumericSortValue(pool[b], dec)
                                     : AutoKeyLess(pool[a], pool[b], context);
        std::mt19937 random(99);
        std::vector<std::size_t> picks(150'000);
        for (std::size_t i = 0; i < picks.size(); ++i)
            picks[i] = random() % (numbersFirst && i < 140'000 ? kNumbers.size() : pool.size());
        Keys keys;
        for (std::size_t p : picks) keys.push_back(pool[p]);
        Document doc = makeDocument(keys);
        // Sorts descending without keeping the first row, so the reference below ends by reversing
        // every row.
        ASSERT_TRUE(SortCommand(doc, false, false, numeric, context));

        // Rows as (pool index, start position), blank keys gathered first, then the plain
        // quick sort, then reversed for descending order.
        std::vector<std::pair<std::size_t, int>> rows;
        // The start position i + 1 matches the tag makeDocument gives the row, r1 for the first.
        for (std::size_t i = 0; i < picks.size(); ++i) rows.emplace_back(picks[i], static_cast<int>(i) + 1);
        std::size_t slot = 0;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (IsBlankKey(pool[rows[r].first])) std::swap(rows[slot++], rows[r]);
        std::function<void(int, int)> sortRange = [&](int L, int R) {
            int I;
            do {
                I = L;
                int J = R;
                // The pivot's pool index is copied, since the swaps move the entries of rows.
                const std::size_t P = rows[static_cast<std::size_t>((L + R) / 2)].first;
                do {
                    while (less[rows[static_cast<std::size_t>(I)].first][P]) ++I;
                    while (less[P][rows[static_cast<std::size_t>(J)].first]) --J;
                    if (I <= J) {
                        std::swap(rows[static_cast<std::size_t>(I)], rows[static_cast<std::size_t>(J)]);
                        ++I;
                        --J;
                    }
                } while (I <= J);
                if (L < J) sortRange(L, J);
                L = I;
            } while (I < R);
        };
        sortRange(static_cast<int>(slot), static_cast<int>(rows.size()) - 1);
        // Reversing the whole vector, blank rows included, puts the blanks last, as the descending
        // command does.
        std::reverse(rows.begin(), rows.end());
        Keys want;
        for (const auto& row : rows) {
            const std::string tag = "r" + std::to_string(row.second);
            want.emplace_back(tag.begin(), tag.end());
        }
        EXPECT_EQ(column(doc, 2), want) << "numeric " << numeric << " numbers first " << numbersFirst;
    }
}

// The sort reports the rows whose keys are made and the rows placed, out of twice the rows it
// orders (blank keys gathered above are not among them), for every kind of key column.
TEST(SortCommandProgressTest, ReportsRiseToTwiceTheSortedRows) {
    const int n = 120'000;
    // key builds row i's text from v = (i * 7919) % 100003. The product stays below 950,280,000
    // for these rows and fits in int. For example, i = 1 gives 7919, which is "名7919" for kind 1;
    // kind 2 prefixes "x" only when i is a multiple of 3.
    auto key = [](int kind, int i) -> std::u16string {
        const int v = (i * 7919) % 100'003;
        std::string s = kind == 1 ? "名" + std::to_string(v) : kind == 2 && i % 3 == 0 ? "x" + std::to_string(v)
                                                                                         : std::to_string(v);
        return icu::UnicodeString::fromUTF8(s).getTerminatedBuffer();
    };
    for (int kind : {0, 1, 2}) {  // numbers, texts, numbers mixed with texts
        for (bool numeric : {false, true}) {
            Keys keys;
            // The key at index 5 is blank, so 119,999 rows are ordered and the log must rise to 2
            // × 119,999 = 239,998.
            for (int i = 0; i < n; ++i) keys.push_back(i == 5 ? u"" : key(kind, i));
            Document doc = makeDocument(keys);
            doc.SetCol(1);
            // The log's hook is passed to the command so that what the command reports is
            // recorded.
            test::ProgressLog log;
            ASSERT_TRUE(SortCommand(doc, false, false, numeric, japaneseContext(), log.hook()));
            EXPECT_TRUE(log.risesTo(2 * static_cast<std::uint64_t>(n - 1), 4)) << "kind " << kind << " numeric " << numeric;
        }
    }
}

}  // namespace
}  // namespace kiv

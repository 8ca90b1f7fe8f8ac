// The splitter and joiner over text in memory: one line per case, text -> rows of fields.
#include <gtest/gtest.h>

#include "csv/csv_format.h"

#include <functional>
#include <random>

namespace {

using Rows = std::vector<std::vector<std::u16string>>;

// One split case: a name shown in test output, the text, the separator, and the rows expected.
struct SplitCase {
    const char* name;
    std::u16string text;
    char16_t separator;
    Rows rows;
};

// Prints only the name, so a failure names its case.
std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

class Split : public ::testing::TestWithParam<SplitCase> {};

// SplitCsvText of the case's text and separator must equal its rows exactly.
TEST_P(Split, GivesTheseRows) {
    EXPECT_EQ(kiv::SplitCsvText(GetParam().text, GetParam().separator), GetParam().rows);
}

// A line end closes a row, and text after the last line end makes one more row; only CR LF counts
// as a single end, so LF then CR is two ends.
INSTANTIATE_TEST_SUITE_P(
    Lines, Split,
    ::testing::Values(
        SplitCase{"empty_text_has_no_lines", u"", u',', {}},
        SplitCase{"single_line_end_is_one_empty_line", u"\r\n", u',', {{}}},
        SplitCase{"last_line_without_end_is_a_line", u"a,b", u',', {{u"a", u"b"}}},
        SplitCase{"final_line_end_adds_no_line", u"a,b\r\n", u',', {{u"a", u"b"}}},
        SplitCase{"two_final_line_ends_give_an_empty_last_line", u"a,b\r\n\r\n", u',', {{u"a", u"b"}, {}}},
        SplitCase{"cr_lf_and_crlf_each_end_a_line", u"a\rb\nc\r\nd", u',', {{u"a"}, {u"b"}, {u"c"}, {u"d"}}},
        SplitCase{"lf_then_cr_is_two_line_ends", u"a\n\rb", u',', {{u"a"}, {}, {u"b"}}},
        SplitCase{"three_line_ends_are_three_empty_rows", u"\n\n\n", u',', {{}, {}, {}}},
        SplitCase{"zero_is_an_ordinary_character", std::u16string(u"a\0b,c\nd", 7), u',',
                  {{std::u16string(u"a\0b", 3), u"c"}, {u"d"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A quote opens a quoted field only as the field's first unit; after the closing quote, text up to
// the separator starts another field, so "\"ab\"cd,e" gives ab, cd and e. Blanks are kept as they
// are.
INSTANTIATE_TEST_SUITE_P(
    Fields, Split,
    ::testing::Values(
        SplitCase{"empty_fields_between_and_after", u"x,,y,", u',', {{u"x", u"", u"y", u""}}},
        SplitCase{"lone_separator_is_two_empty_fields", u",", u',', {{u"", u""}}},
        SplitCase{"quoted_separator_and_doubled_quote", u"\"a,b\",\"c\"\"d\"", u',', {{u"a,b", u"c\"d"}}},
        SplitCase{"unterminated_quote_takes_rest_of_line", u"\"abc", u',', {{u"abc"}}},
        SplitCase{"lone_quote_is_one_empty_field", u"\"", u',', {{u""}}},
        SplitCase{"unterminated_with_doubled_quote", u"\"a\"\"", u',', {{u"a\""}}},
        SplitCase{"text_after_closing_quote_starts_a_field", u"\"ab\"cd,e", u',', {{u"ab", u"cd", u"e"}}},
        SplitCase{"blank_after_closing_quote_is_a_field", u"\"ab\" ,c", u',', {{u"ab", u" ", u"c"}}},
        SplitCase{"quote_not_first_is_plain_text", u" \"ab\",c", u',', {{u" \"ab\"", u"c"}}},
        SplitCase{"quote_inside_plain_field", u"a\"b,c", u',', {{u"a\"b", u"c"}}},
        SplitCase{"comma_is_text_under_tab", u"a,b", u'\t', {{u"a,b"}}},
        SplitCase{"tab_is_text_under_comma", u"a\tb", u',', {{u"a\tb"}}},
        SplitCase{"tab_separates_under_tab", u"a\tb\t", u'\t', {{u"a", u"b", u""}}},
        SplitCase{"blanks_never_trimmed", u" a , b ", u',', {{u" a ", u" b "}}},
        SplitCase{"blanks_inside_quotes_kept", u"\" a \"", u',', {{u" a "}}},
        SplitCase{"quoted_after_quoted", u"\"a\"\"b\"", u',', {{u"a\"b"}}},
        SplitCase{"quoted_then_quoted_without_separator", u"\"a\"\"\"\"b\"", u',', {{u"a\"\"b"}}},
        SplitCase{"japanese_text", u"あいう,漢字", u',', {{u"あいう", u"漢字"}}},
        SplitCase{"quote_late_in_line_after_plain_fields", u"x,y\"z,\"q\",w\nv", u',', {{u"x", u"y\"z", u"q", u"w"}, {u"v"}}},
        SplitCase{"long_plain_line", u"abcdefghij,klmnopqrstu,,vwxyz0123456789,\r\n", u',',
                  {{u"abcdefghij", u"klmnopqrstu", u"", u"vwxyz0123456789", u""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A spreadsheet writes a cell holding line breaks as a quoted field over several lines.
INSTANTIATE_TEST_SUITE_P(
    QuotedLineBreaks, Split,
    ::testing::Values(
        SplitCase{"crlf_inside_quotes_is_kept", u"番号,\"一行目\r\n二行目\",備考\r\nx", u',',
                  {{u"番号", u"一行目\r\n二行目", u"備考"}, {u"x"}}},
        SplitCase{"lone_cr_and_lf_inside_quotes_are_kept", u"\"a\rb\nc\n\rd\"\n", u',', {{u"a\rb\nc\n\rd"}}},
        SplitCase{"quoted_field_closed_on_the_next_line", u"\"a\n b\"", u',', {{u"a\n b"}}},
        SplitCase{"empty_lines_inside_quotes", u"\"\n\n\",z", u',', {{u"\n\n", u"z"}}},
        SplitCase{"doubled_quotes_across_lines", u"\"a\"\"\n\"\"b\",c", u',', {{u"a\"\n\"b", u"c"}}},
        SplitCase{"row_goes_on_after_the_closing_line", u"\"a\nb\"x,\"y\nz\"\nlast", u',',
                  {{u"a\nb", u"x", u"y\nz"}, {u"last"}}},
        SplitCase{"unclosed_quote_takes_only_its_line", u"\"a\nb,c\nd", u',', {{u"a"}, {u"b", u"c"}, {u"d"}}},
        SplitCase{"doubled_quote_at_the_end_closes_nothing", u"\"a\nb\"\"", u',', {{u"a"}, {u"b\"\""}}},
        SplitCase{"quote_at_the_very_end_closes", u"\"a\nb\"", u',', {{u"a\nb"}}},
        SplitCase{"later_unclosed_quote_after_a_closed_one", u"\"a\nb\"\n\"c\nd", u',',
                  {{u"a\nb"}, {u"c"}, {u"d"}}},
        SplitCase{"quote_opening_a_later_line_closes_an_earlier_field", u"\"a\n\"b", u',', {{u"a\n", u"b"}}},
        SplitCase{"tab_separator_with_line_break", u"\"a\tb\nc\"\td", u'\t', {{u"a\tb\nc", u"d"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that arrives in pieces splits exactly as the whole text does, wherever the cuts fall,
// with the rows packed down where they were decoded and the rest moved down after them.
TEST(Split, PiecesGiveTheWholeTextsRows) {
    // Four texts with quoted line breaks, unclosed quotes, doubled quotes and non-ASCII
    // characters.
    const std::u16string texts[] = {
        u"a,b\r\n\"c\r\nd\"\"e\",f\n\"g\n\nh\"\r\"unclosed\nx,y\r\n\"\"\"q\"\n",
        u"\"no close\r\nline2\nline3,\"x\"\"\r\n",
        u"plain,line\rnext\r\n\r\n,\"\n\"",
        u"名,a1\r\n\"b\n漢\",c,字字\nx,,名詞,\"\"\r\nzz\u00e9,\"\u00ff\"\n",
    };
    for (const std::u16string& text : texts) {
        const Rows whole = kiv::SplitCsvText(text, u',');
        // Every piece size from one unit up to the whole text; at step 1, each unit arrives alone.
        for (std::size_t step = 1; step <= text.size(); ++step) {
            kiv::PackedRows rows;
            kiv::CsvSplitter splitter(rows, u',');
            for (std::size_t at = 0; at < text.size();) {
                std::size_t n = std::min(step, text.size() - at);
                rows.text.units().append(text.data() + at, n);
                at += n;
                // false while more text may come; the single call with true after the loop ends
                // the text, so an unclosed quote or a last line without an end is only settled
                // then.
                splitter.splitNewText(false);
                // Called after each piece, so the split rows must stay correct while their text is
                // moved down under them.
                splitter.reclaimSplitText();
            }
            splitter.splitNewText(true);
            Rows got;
            // Each RowHandle reads its fields through rows; str() copies a field out for
            // comparison.
            for (const kiv::RowHandle& h : rows.rows) {
                std::vector<std::u16string> fields;
                for (std::uint32_t i = 0; i < kiv::RowFieldCount(h); ++i)
                    fields.push_back(rows.field(h, i).str());
                got.push_back(std::move(fields));
            }
            ASSERT_EQ(got, whole) << "pieces of " << step;
        }
    }
}

// The eight-unit steps of the splitter give exactly what the plain loops give, wherever the
// separators, quotes and line ends fall against the eight-unit boundaries.
TEST(Split, EightUnitStepsAgreeWithThePlainLoops) {
    // "abcdefgh" is eight units long, so together with the other pieces, separators, quotes and
    // line ends land at every position against an eight-unit boundary.
    const std::u16string pieces[] = {u"a", u"漢字", u",", u"\t", u"\"", u"\"\"", u"\r", u"\n", u"\r\n", u"abcdefgh", u" "};
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        for (char16_t sep : {u',', u'\t'}) {
            // The plain result is taken with the eight-unit steps switched off; the same text
            // split with them switched on must match.
            kiv::UseSimdSplitting(false);
            const Rows plain = kiv::SplitCsvText(text, sep);
            kiv::UseSimdSplitting(true);
            ASSERT_EQ(kiv::SplitCsvText(text, sep), plain) << "round " << round;
        }
    }
}

// Lines of 1 and 3 fields: colCount is the widest, 3, plus the header column, even though the
// widest line comes last.
TEST(Split, WidestLineLastSetsTheColumnCount) {
    kiv::PackedRows rows;
    std::u16string text = u"a\na,b,c";
    rows.text.units().append(text.data(), text.size());
    kiv::SplitCsvInPlace(rows, u',');
    EXPECT_EQ(rows.colCount, 4);
}

// A row split in place, with or without a quoted first field, must keep its other fields when one
// cell is replaced.
TEST(Split, EditingARowReadInPlaceKeepsItsOtherFields) {
    for (std::u16string text : {u"alpha,beta,gamma", u"\"alpha\",beta,gamma"}) {
        kiv::PackedRows rows;
        rows.text.units().append(text.data(), text.size());
        kiv::SplitCsvInPlace(rows, u',');
        kiv::Document doc;
        // ReplaceContent takes the packed rows by move, so rows is not used afterwards.
        doc.ReplaceContent(std::move(rows));
        doc.SetCells(2, 1, u"B");
        EXPECT_EQ(doc.Cells(1, 1), u"alpha");
        EXPECT_EQ(doc.Cells(2, 1), u"B");
        EXPECT_EQ(doc.Cells(3, 1), u"gamma");
    }
}

// Rows read without quotes are written from where they lie; everything that changes what a
// line must say (another separator, quoting, columns moved or dropped, short rows) is honoured.
TEST(JoinReadRows, WriteAsTheirCells) {
    // The text is always split with ','; the change is applied, and the join then uses the given
    // separator and quote.
    auto readThenJoin = [](const std::u16string& text, char16_t sep, char16_t quote,
                           const std::function<void(kiv::Document&)>& change) {
        kiv::PackedRows rows;
        rows.text.units().append(text.data(), text.size());
        kiv::SplitCsvInPlace(rows, u',');
        kiv::Document doc;
        doc.ReplaceContent(std::move(rows));
        change(doc);
        kiv::HugeVector<char16_t> out;
        kiv::JoinCsv(doc, sep, quote, out);
        return std::u16string(out.data(), out.size());
    };
    const std::u16string text = u"a,b,c\nd,e\nf\n\"q\",x,y\n";
    auto none = [](kiv::Document&) {};
    // Short rows are padded to three fields: "d,e" becomes "d,e," and "f" becomes "f,,"; the
    // quoted "q" comes out without quotes.
    EXPECT_EQ(readThenJoin(text, u',', 0, none), u"a,b,c\r\nd,e,\r\nf,,\r\nq,x,y\r\n");
    EXPECT_EQ(readThenJoin(text, u'\t', 0, none), u"a\tb\tc\r\nd\te\t\r\nf\t\t\r\nq\tx\ty\r\n");
    EXPECT_EQ(readThenJoin(text, u',', u'"', none),
              u"\"a\",\"b\",\"c\"\r\n\"d\",\"e\",\"\"\r\n\"f\",\"\",\"\"\r\n\"q\",\"x\",\"y\"\r\n");
    // MoveColumn(1, 3) puts the first column last, so "a,b,c" becomes "b,c,a".
    EXPECT_EQ(readThenJoin(text, u',', 0, [](kiv::Document& d) { d.MoveColumn(1, 3); }),
              u"b,c,a\r\ne,,d\r\n,,f\r\nx,y,q\r\n");
    // SetColCount(3) leaves two data columns, so the third field of each row is dropped.
    EXPECT_EQ(readThenJoin(text, u',', 0, [](kiv::Document& d) { d.SetColCount(3); }),
              u"a,b\r\nd,e\r\nf,\r\nq,x\r\n");
    // Read with ',' as the separator, "a\tb" is one field; written under tab, it holds the
    // separator and is quoted.
    EXPECT_EQ(readThenJoin(u"a\tb,c\n", u'\t', 0, none), u"\"a\tb\"\tc\r\n");
}

// A block of the grid is written as whole rows are: only its own cells, each row ending in CR LF.
TEST(JoinBlock, WritesOnlyItsCellsAsTheWriterQuotes) {
    // A 4 by 4 grid: the headers plus three data rows of three cells, with a tab, quotes and a
    // line break among the cells.
    kiv::Document doc;
    doc.SetColCount(4);
    doc.SetRowCount(4);
    const Rows cells{{u"a", u"b\tc", u"x"}, {u"d\"", u"\"e", u"y"}, {u"f\ng", u"", u"z"}};
    for (std::size_t r = 0; r < cells.size(); ++r)
        for (std::size_t c = 0; c < cells[r].size(); ++c)
            doc.SetCells(static_cast<int>(c) + 1, static_cast<int>(r) + 1, cells[r][c]);
    doc.NumberHeaders();
    auto block = [&](int c0, int c1, int r0, int r1) {
        kiv::HugeVector<char16_t> out;
        // Ranges run from c0 and r0 up to c1 and r1, with the end left out: block(2, 3, 2, 3) is
        // cell (2, 2) alone.
        kiv::JoinCsvBlock(doc, c0, c1, r0, r1, u'\t', 0, out);
        return std::u16string(out.data(), out.size());
    };
    // Quote 0 under tab: "b\tc" is quoted for its tab, "\"e" for its leading quote and "f\ng" for
    // its line break, while "d\"" has its quote inside and stays plain.
    EXPECT_EQ(block(1, 3, 1, 4), u"a\t\"b\tc\"\r\nd\"\t\"\"\"e\"\r\n\"f\ng\"\t\r\n");
    EXPECT_EQ(block(2, 3, 2, 3), u"\"\"\"e\"\r\n");
    // Cell (3, 3) alone, "z".
    EXPECT_EQ(block(3, 4, 3, 4), u"z\r\n");
    // Read back with the splitter, the block is its cells again.
    EXPECT_EQ(kiv::SplitCsvText(block(1, 3, 1, 4), u'\t'),
              (Rows{{u"a", u"b\tc"}, {u"d\"", u"\"e"}, {u"f\ng", u""}}));
}

TEST(Split, RowLongerThan65535UnitsKeepsItsFields) {
    // Each field is 70,000 units, more than 65,535, and must come back whole.
    std::u16string big(70000, u'x');
    std::u16string text = big + u"," + big + u"\ny";
    EXPECT_EQ(kiv::SplitCsvText(text, u','), (Rows{{big, big}, {u"y"}}));
}

// One join case: a name, the data rows, the separator, the quote (0 for none) and the text
// expected.
struct JoinCase {
    const char* name;
    Rows cells;  // data rows; a grid as wide as the widest
    char16_t separator;
    char16_t quote;
    std::u16string text;
};

std::ostream& operator<<(std::ostream& os, const JoinCase& c) { return os << c.name; }

class Join : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Join, WritesThisText) {
    const JoinCase& c = GetParam();
    kiv::Document doc;
    // width starts at 1, so an empty case still has one data column.
    std::size_t width = 1;
    for (const auto& row : c.cells) width = std::max(width, row.size());
    doc.SetColCount(static_cast<int>(width) + 1);
    // At least two rows, the header and one data row, so an empty case writes one empty row:
    // "\r\n" unquoted.
    doc.SetRowCount(std::max<int>(2, static_cast<int>(c.cells.size()) + 1));
    for (std::size_t r = 0; r < c.cells.size(); ++r)
        for (std::size_t f = 0; f < c.cells[r].size(); ++f)
            doc.SetCells(static_cast<int>(f) + 1, static_cast<int>(r) + 1, c.cells[r][f]);
    kiv::HugeVector<char16_t> out;
    kiv::JoinCsv(doc, c.separator, c.quote, out);
    EXPECT_EQ(std::u16string(out.data(), out.size()), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, Join,
    ::testing::Values(
        JoinCase{"fresh_grid_is_one_line_end", {}, u',', 0, u"\r\n"},
        JoinCase{"fresh_grid_quoted", {}, u',', u'"', u"\"\"\r\n"},
        JoinCase{"trailing_empty_cells_are_fields", {{u"a", u"", u""}}, u',', 0, u"a,,\r\n"},
        JoinCase{"every_field_quoted", {{u"a", u"", u""}}, u',', u'"', u"\"a\",\"\",\"\"\r\n"},
        JoinCase{"tab_separator", {{u"a", u"", u""}}, u'\t', 0, u"a\t\t\r\n"},
        JoinCase{"quote_inside_quoted_field_is_doubled", {{u"a\"b"}}, u',', u'"', u"\"a\"\"b\"\r\n"},
        JoinCase{"separator_in_cell_forces_quotes", {{u"a,b", u"c"}}, u',', 0, u"\"a,b\",c\r\n"},
        JoinCase{"comma_in_cell_is_plain_under_tab", {{u"a,b", u"c"}}, u'\t', 0, u"a,b\tc\r\n"},
        JoinCase{"leading_quote_forces_quotes", {{u"\"x", u"y\"z"}}, u',', 0, u"\"\"\"x\",y\"z\r\n"},
        JoinCase{"line_break_forces_quotes", {{u"a\nb"}}, u',', 0, u"\"a\nb\"\r\n"},
        JoinCase{"line_ends_in_a_cell_are_kept_as_they_are", {{u"a\r\nb\rc", u"d"}}, u',', 0,
                 u"\"a\r\nb\rc\",d\r\n"},
        JoinCase{"empty_rows_at_the_end_are_separator_lines", {{u"a", u"b"}, {}, {}}, u',', 0,
                 u"a,b\r\n,\r\n,\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct JudgeCase {
    const char* name;
    std::u16string text;
    const char* fileName;
    char16_t separator;
};

std::ostream& operator<<(std::ostream& os, const JudgeCase& c) { return os << c.name; }

class JudgeSeparator : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeSeparator, GivesThisSeparator) {
    const JudgeCase& c = GetParam();
    // Results are mapped to "tab" or "comma", so a failure prints a word; any result other than
    // tab counts as comma.
    EXPECT_EQ(kiv::JudgeSeparator(c.text, c.fileName) == u'\t' ? "tab" : "comma", c.separator == u'\t' ? "tab" : "comma");
}

// A .tsv or .tab name, in any case, means tab whatever the text; otherwise, counted outside quotes
// and over non-empty lines, the separator that is consistent on more lines wins, and ties, ragged
// rows without a majority, one column or empty text give comma.
INSTANTIATE_TEST_SUITE_P(
    Judge, JudgeSeparator,
    ::testing::Values(
        JudgeCase{"tsv_name_means_tab_whatever_the_text", u"a,b\n", "x.TSV", u'\t'},
        JudgeCase{"tab_name_means_tab", u"", "/home/u/x.tab", u'\t'},
        JudgeCase{"commas_on_every_line", u"a,b,c\r\n1,2,3\r\n", "x.txt", u','},
        JudgeCase{"tabs_on_every_line", u"a\tb\r\n1\t2\r\n", "x.csv", u'\t'},
        JudgeCase{"commas_inside_cells_of_a_tab_file", u"名前\t住所\n山田\t東京,千代田\n鈴木\t大阪\n", "x", u'\t'},
        JudgeCase{"quoted_commas_in_a_tab_file", u"\"a,b\"\tc\n\"d,e\"\tf\n", "x", u'\t'},
        JudgeCase{"quoted_tabs_in_a_comma_file", u"\"a\tb\",c\n\"d\te\",f\n", "x", u','},
        JudgeCase{"quoted_line_break_keeps_one_row", u"a\t\"b\nc\td\"\te\n1\t2\t3\n", "x", u'\t'},
        JudgeCase{"one_column_file_is_comma", u"あ\nい\nう\n", "x", u','},
        JudgeCase{"one_column_of_quoted_commas_is_comma", u"\"a,b\"\n\"c,d\"\n", "x", u','},
        JudgeCase{"one_column_of_quoted_tabs_is_comma", u"\"a\tb\"\n\"c\td\"\n", "x", u','},
        JudgeCase{"ragged_rows_that_mostly_agree", u"a\tb\tc\nd\te\nf\tg\th\ni\tj\tk\n", "x", u'\t'},
        JudgeCase{"ragged_rows_without_a_majority_are_doubt", u"a\tb\nc\td\te\nf\tg\th\ti\n", "x", u','},
        JudgeCase{"both_consistent_on_as_many_lines_is_a_tie", u"a,b\tc\nd,e\tf\n", "x", u','},
        JudgeCase{"both_consistent_more_lines_win", u"a\tb,c\nd\te,f\ng\th\n", "x", u'\t'},
        JudgeCase{"empty_lines_do_not_count", u"a\tb\n\n\n\nc\td\n", "x", u'\t'},
        JudgeCase{"empty_text_is_comma", u"", "x", u','},
        JudgeCase{"unclosed_quote_ends_with_its_line", u"\"a\tb\nc\td\nx\ty\n", "x", u'\t'},
        JudgeCase{"closing_quote_then_separator", u"\"a\"\t\"b\"\t\"c\"\n\"d\"\t\"e\"\t\"f\"\n", "x", u'\t'}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

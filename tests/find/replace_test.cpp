// Replace: what a match is and what it replaces, pinned by a table; the whole-grid edit and the
// search step of the replace dialog.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "csv/csv_file.h"
#include "document/edit.h"
#include "encoding/codec.h"
#include "find/replace.h"

namespace kiv {
namespace {

// Each mode stands for one combination of the three option flags that optionsOf sets. Regex and
// RegexWhole also ignore case and width; RegexExact keeps them.
enum Mode { Folded, Exact, FoldedWhole, ExactWhole, Regex, RegexExact, RegexWhole };

struct ReplaceCase {
    const char* name;
    std::u16string cell;
    std::u16string text;
    std::u16string with;
    Mode mode;
    // Holds the cell's text after replacing, or nullopt when nothing in the cell matches.
    std::optional<std::u16string> expected;  // nullopt: no match
};
// Makes gtest print the case name rather than the cell's text.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

// Only the text and the replacement come from the aggregate; the three flags are then set from the
// mode. For example, RegexWhole sets all three, while Exact leaves all three false.
ReplaceOptions optionsOf(const ReplaceCase& c) {
    ReplaceOptions o{c.text, c.with};
    o.ignoreCaseAndWidth = c.mode == Folded || c.mode == FoldedWhole || c.mode == Regex || c.mode == RegexWhole;
    o.wholeCell = c.mode == FoldedWhole || c.mode == ExactWhole || c.mode == RegexWhole;
    o.regex = c.mode == Regex || c.mode == RegexExact || c.mode == RegexWhole;
    return o;
}

class ReplaceTableTest : public testing::TestWithParam<ReplaceCase> {};

// Checks replace and matches together: matches must be true exactly when replace returns a text.
TEST_P(ReplaceTableTest, ReplacesWhatMatches) {
    const ReplaceCase& c = GetParam();
    const Replacer replacer(optionsOf(c));
    EXPECT_EQ(replacer.replace(c.cell), c.expected);
    EXPECT_EQ(replacer.matches(c.cell), c.expected.has_value());
}

// In matches_do_not_overlap, "aaa" with "aa" gives "Xa" because the scan goes on after each match.
// In the half-width voiced case, ｶﾞ is two code units that fold to one key character, and it is
// replaced as a whole. In regex_empty_matches_step_on, x* matches the empty text at all four
// positions of "abc", giving "-a-b-c-".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTableTest,
    testing::Values(
        // Case and width ignored: found by the keys, the cell's own characters replaced.
        ReplaceCase{"ascii_case_ignored", u"abcABC", u"b", u"X", Folded, u"aXcAXC"},
        ReplaceCase{"full_width_letters_match_half_width", u"ＡＢＣabc", u"b", u"X", Folded, u"ＡXＣaXc"},
        ReplaceCase{"half_width_voiced_kana_is_one_match_of_two_units", u"ｶﾞｷﾞ", u"ガ", u"か", Folded, u"かｷﾞ"},
        ReplaceCase{"precomposed_kana_matched_by_half_width_text", u"ガキ", u"ｶﾞ", u"X", Folded, u"Xキ"},
        ReplaceCase{"unvoiced_text_does_not_match_a_voiced_letter", u"ｶﾞ", u"カ", u"X", Folded, std::nullopt},
        ReplaceCase{"matches_do_not_overlap", u"aaa", u"aa", u"X", Folded, u"Xa"},
        // A key folding leaves alone, matched where the cell's own units are the key's.
        ReplaceCase{"kanji_key_in_a_cell_of_both_widths", u"東京都ﾄｳｷｮｳ東京", u"東京", u"X", Folded, u"X都ﾄｳｷｮｳX"},
        ReplaceCase{"hiragana_key_does_not_match_katakana", u"ｱあアあ", u"あ", u"い", Folded, u"ｱいアい"},
        ReplaceCase{"kanji_key_next_to_voiced_half_width_kana", u"ｶﾞ名詞ｶﾞ名", u"名", u"X", Folded, u"ｶﾞX詞ｶﾞX"},
        ReplaceCase{"supplementary_characters_whole", u"𠮷野家𠮷", u"𠮷", u"吉", Folded, u"吉野家吉"},
        ReplaceCase{"line_breaks_in_a_cell", u"一行目\r\n二行目", u"\r\n", u" ", Folded, u"一行目 二行目"},
        ReplaceCase{"separator_and_quote_in_the_replacement", u"a", u"a", u"x,\"y\"\r\nz", Folded, u"x,\"y\"\r\nz"},
        ReplaceCase{"empty_text_never_matches", u"abc", u"", u"X", Folded, std::nullopt},
        ReplaceCase{"empty_cell_has_no_plain_match", u"", u"a", u"X", Folded, std::nullopt},
        // Exact.
        ReplaceCase{"exact_keeps_case", u"abcABC", u"b", u"X", Exact, u"aXcABC"},
        ReplaceCase{"exact_keeps_width", u"ＡA", u"A", u"X", Exact, u"ＡX"},
        // Whole cell.
        ReplaceCase{"whole_cell_folded", u"abc", u"ＡＢＣ", u"X", FoldedWhole, u"X"},
        ReplaceCase{"whole_cell_needs_the_whole_cell", u"abcd", u"abc", u"X", FoldedWhole, std::nullopt},
        ReplaceCase{"whole_cell_exact", u"abc", u"ABC", u"X", ExactWhole, std::nullopt},
        // Regular expressions.
        ReplaceCase{"regex_groups_in_the_replacement", u"2024/05/17", u"(\\d+)/(\\d+)/(\\d+)", u"$3.$2.$1", Regex,
                    u"17.05.2024"},
        ReplaceCase{"regex_ignoring_case", u"Apple apple", u"APPLE", u"x", Regex, u"x x"},
        ReplaceCase{"regex_exact_case", u"Apple apple", u"APPLE", u"x", RegexExact, std::nullopt},
        ReplaceCase{"regex_empty_matches_step_on", u"abc", u"x*", u"-", Regex, u"-a-b-c-"},
        ReplaceCase{"regex_empty_cell_by_anchors", u"", u"^$", u"空", Regex, u"空"},
        ReplaceCase{"regex_whole_cell", u"abc", u"a.c", u"X", RegexWhole, u"X"},
        ReplaceCase{"regex_whole_cell_needs_the_whole_cell", u"abcd", u"a.c", u"X", RegexWhole, std::nullopt},
        ReplaceCase{"regex_line_break_in_a_cell", u"a\r\nb", u"\\r?\\n", u"/", Regex, u"a/b"},
        ReplaceCase{"regex_escaped_dollar", u"5", u"(\\d)", u"\\$$1", Regex, u"$5"}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

TEST(ReplacerTest, ABadRegularExpressionIsAClearError) {
    ReplaceOptions o{u"(unclosed", u"x"};
    o.regex = true;
    try {
        // An unclosed group must throw from the constructor. The message must start with
        // kMsgBadRegex and carry the library's reason and position.
        Replacer r(o);
        FAIL() << "no error";
    } catch (const KivError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(kMsgBadRegex, 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("括弧の対応が取れていません, 位置 1"), std::string::npos) << e.what();
    }
    // A reference to a second group in a one-group pattern passes construction and throws only
    // when replace runs.
    ReplaceOptions group{u"(a)", u"$2"};
    group.regex = true;
    const Replacer r(group);
    EXPECT_THROW(r.replace(u"a"), KivError);
}

// A pattern that would backtrack for hours over a cell stops with its reason (after about a
// second each here), rather than passing for one without a match.
TEST(ReplacerTest, APatternTooSlowForACellStops) {
    // 36 x's with no y make the nested quantifiers backtrack far too long. The match must stop
    // with ICU's time-out reason instead of quietly reporting no match.
    const std::u16string cell(36, u'x');
    // Both the in-cell search and the whole-cell match must hit the limit.
    for (const bool wholeCell : {false, true}) {
        ReplaceOptions o{u"(x+x+)+y", u"Z"};
        o.regex = true;
        o.wholeCell = wholeCell;
        try {
            (void)Replacer(o).replace(cell);
            ADD_FAILURE() << "no error, whole cell " << wholeCell;
        } catch (const BadRegexError& e) {
            EXPECT_EQ(e.reason(), "U_REGEX_TIME_OUT");
        }
    }
}

// Builds a 4×4 document whose row 0 and column 0 hold headers; cells[r][c] goes to column c+1, row
// r+1, so (1,3) is "Ａ" and (3,3) is "aa".
Document grid() {
    Document doc;
    doc.SetColCount(4);
    doc.SetRowCount(4);
    const char16_t* cells[3][3] = {{u"a", u"ab", u"x"}, {u"A", u"", u"b"}, {u"Ａ", u"c", u"aa"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) doc.SetCells(c + 1, r + 1, cells[r][c]);
    return doc;
}

TEST(ReplaceAllTest, OneEditOverTheGridOrTheBlock) {
    Document doc = grid();
    // The flags are left at their defaults, and A and Ａ still change, so ignoring case and width
    // is the default. The counter counts changed cells, not matches: "aa" counts once and becomes
    // "zz".
    const Replacer replacer(ReplaceOptions{u"a", u"z"});
    std::uint64_t changed = 0;
    Edit inverse = ApplyEdit(doc, ReplaceAllEdit(doc, replacer, std::nullopt, &changed));
    EXPECT_EQ(changed, 5u);
    EXPECT_EQ(doc.Cells(1, 3), u"z");
    EXPECT_EQ(doc.Cells(3, 3), u"zz");
    EXPECT_EQ(doc.Cells(3, 1), u"x");
    // Applying the returned inverse edit restores every cell.
    ApplyEdit(doc, std::move(inverse));
    EXPECT_EQ(doc.Cells(1, 3), u"Ａ");

    // The block spans columns 1–2 and rows 2–3. The counter reads 2 rather than 7, so each call
    // sets it instead of adding to it.
    ApplyEdit(doc, ReplaceAllEdit(doc, replacer, CellBlock{1, 2, 2, 3}, &changed));
    EXPECT_EQ(changed, 2u);  // A and Ａ; "c" and "" hold none
    EXPECT_EQ(doc.Cells(1, 1), u"a");
    EXPECT_EQ(doc.Cells(1, 2), u"z");
}

// Rows as a read keeps them (one byte a character, two, or both, separators left in place; an
// empty line), with columns moved and taken out: replacing all gives every cell what replacing
// it alone gives, also where a regular expression matches the empty text.
TEST(ReplaceAllTest, AgreesWithReplacingEachCellAlone) {
    // The rows have uneven lengths, include a quoted field holding the separator, and include an
    // empty line.
    const std::string csv = "ab,名詞a,x,A-b\r\n\"q,a\",,ａｂ,名詞\r\nzz,2024-01-05,S00a1,123,456,名\r\n\r\nab\r\n";
    const ReplaceOptions options[] = {{u"a", u"<>"},  {u"名詞", u"<>"}, {u"ab", u"<>"}, {u"A-", u"<>"},
                                      {u"^$", u"<>", true, false, true}, {u"b*", u"<>", true, false, true}};
    for (const ReplaceOptions& o : options) {
        const char16_t* text = o.text.c_str();
        Document doc;
        ReadCsvBytes(doc, {reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()}, u',',
                     CodecFor(TextEncoding::UTF8));
        // Moving and removing columns makes the shown columns differ from the stored ones, so each
        // cell is checked through both Cells and DataCell.
        doc.MoveColumn(1, 4);
        doc.RemoveCol(2);
        const Replacer replacer(o);
        std::vector<std::u16string> want;
        for (int r = 1; r < doc.RowCount(); ++r)
            for (int c = 1; c < doc.ColCount(); ++c) want.push_back(replacer.replace(doc.DataCell(c, r)).value_or(doc.Cells(c, r)));
        ApplyEdit(doc, ReplaceAllEdit(doc, replacer, std::nullopt));
        std::vector<std::u16string> got;
        for (int r = 1; r < doc.RowCount(); ++r)
            for (int c = 1; c < doc.ColCount(); ++c) got.push_back(doc.Cells(c, r));
        EXPECT_EQ(got, want) << kiv::toUtf8(text);
    }
}

// Column by column, the b's lie at (2,1) and (3,2), so a third forward step wraps back to (2,1).
TEST(FindMatchStepTest, WalksAsFindAndTestsTheStartLast) {
    Document doc = grid();
    ReplaceOptions o{u"b", u""};
    const Replacer replacer(o);
    EXPECT_EQ(FindMatchStep(doc, replacer, true), (std::pair{2, 1}));
    EXPECT_EQ(FindMatchStep(doc, replacer, true), (std::pair{3, 2}));
    EXPECT_EQ(FindMatchStep(doc, replacer, true), (std::pair{2, 1}));  // wrapped
    // Going backward from (2,1) wraps past (1,1) to column 3 and reaches (3,2).
    EXPECT_EQ(FindMatchStep(doc, replacer, false), (std::pair{3, 2}));
    // Within column 3, the walk from (3,2) tests (3,3) and (3,1) and then the start cell itself,
    // last. This differs from FindStep, which never tests its start.
    EXPECT_EQ(FindMatchStep(doc, replacer, true, CellBlock{3, 1, 3, 3}), (std::pair{3, 2}));  // itself, last
    const Replacer none(ReplaceOptions{u"q", u""});
    EXPECT_EQ(FindMatchStep(doc, none, true), std::nullopt);
    // A miss leaves the current cell where the last hit put it.
    EXPECT_EQ(std::pair(doc.Col(), doc.Row()), (std::pair{3, 2}));
}

}  // namespace
}  // namespace kiv

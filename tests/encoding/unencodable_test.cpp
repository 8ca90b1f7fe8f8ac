// What an encoding cannot write: how each character is written, counted over a document's
// data cells in written order, told in Japanese or English, and counted by a save while it
// writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "csv/csv_file.h"
#include "document/document.h"
#include "encoding/codec.h"
#include "encoding/cp932_reference.h"
#include "support/encoding_names.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

using kiv::CountUnencodable;
using kiv::Document;
using kiv::TextEncoding;

namespace {

using namespace kiv::test::encodings;

struct Cell {
    int col, row;
    std::u16string text;
};

Document documentOf(const std::vector<Cell>& cells) {
    Document doc;
    for (const Cell& c : cells) {
        if (c.col >= doc.ColCount()) doc.SetColCount(c.col + 1);
        if (c.row >= doc.RowCount()) doc.SetRowCount(c.row + 1);
        doc.SetCells(c.col, c.row, c.text);
    }
    return doc;
}

struct Case {
    const char* name;
    TextEncoding encoding;
    std::vector<Cell> cells;
    std::uint64_t count;
    int col, row;
    char32_t character;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Unencodable : public ::testing::TestWithParam<Case> {};

TEST_P(Unencodable, CountsCodePointsAndFindsTheFirstInWrittenOrder) {
    const Case& c = GetParam();
    const kiv::UnencodableCount u = CountUnencodable(documentOf(c.cells), c.encoding);
    EXPECT_EQ(u.count, c.count);
    EXPECT_EQ(u.col, c.col);
    EXPECT_EQ(u.row, c.row);
    EXPECT_EQ(static_cast<std::uint32_t>(u.character), static_cast<std::uint32_t>(c.character));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unencodable,
    ::testing::Values(
        Case{"ascii_and_kanji_fit_everywhere_sjis", S, {{1, 1, u"abc漢字①ⅰｱ"}}, 0, 0, 0, 0},
        Case{"ascii_and_kanji_fit_everywhere_euc", E, {{1, 1, u"abc漢字①ⅰｱ"}}, 0, 0, 0, 0},
        Case{"utf8_holds_any_pair", U, {{1, 1, u"😀𠮷™"}}, 0, 0, 0, 0},
        Case{"astral_counts_once", S, {{1, 1, u"a😀b𠮷"}}, 2, 1, 1, U'😀'},
        Case{"trademark_is_not_in_932", S, {{2, 1, u"x™"}}, 1, 2, 1, U'™'},
        // Best fit: ¥ would be written as a backslash.
        Case{"best_fit_counts", S, {{1, 1, u"¥"}}, 1, 1, 1, U'¥'},
        Case{"halfwidth_katakana_become_fullwidth_in_jis", J, {{1, 1, u"ｱｲ"}}, 2, 1, 1, U'ｱ'},
        Case{"jis_x_0212_fits_euc_only", E, {{1, 1, u"丂"}}, 0, 0, 0, 0},
        Case{"jis_x_0212_not_in_jis", J, {{1, 1, u"丂"}}, 1, 1, 1, U'丂'},
        Case{"lone_surrogate_counts_even_in_utf8", U, {{1, 2, std::u16string(u"a") + char16_t(0xD800)}}, 1, 1, 2, 0xD800},
        Case{"low_surrogate_first_is_lone", S, {{1, 1, std::u16string{char16_t(0xDE00), char16_t(0xD83D)}}}, 2, 1, 1, 0xDE00},
        // Row by row, left to right: (3, 1) is written before (1, 2).
        Case{"first_is_in_written_order", S, {{1, 2, u"😀"}, {3, 1, u"™"}, {2, 3, u"𠮷"}}, 3, 3, 1, U'™'},
        Case{"empty_document", S, {}, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Unencodable, HeaderCellsAreNotWritten) {
    Document doc = documentOf({{1, 1, u"a"}});
    doc.SetCells(0, 1, u"😀");
    doc.SetCells(1, 0, u"😀");
    EXPECT_EQ(CountUnencodable(doc, S).count, 0u);
}

// How each encoding writes a character: a table over the kinds.
struct HowCase {
    TextEncoding encoding;
    char32_t character;
    kiv::Written written;
};

TEST(Unencodable, HowEachEncodingWritesACharacter) {
    using W = kiv::Written;
    const HowCase cases[] = {
        {S, U'あ', W::AsItself}, {S, U'～', W::AsItself}, {S, U'①', W::AsItself},
        // JIS X 0208's own characters at 1-33, 1-34, 1-61 and 1-29, where code page 932 reads
        // ～, ∥, － and ―: their usual form, not lost.
        {S, U'〜', W::UsualForm}, {S, U'‖', W::UsualForm}, {S, U'−', W::UsualForm}, {S, U'—', W::UsualForm},
        {J, U'〜', W::UsualForm}, {E, U'〜', W::UsualForm}, {E, U'—', W::UsualForm},
        // A single byte is not: 5C reads as a backslash. Nor an IBM extension (¦ as FA 55).
        {S, U'¥', W::LookAlike}, {S, U'‾', W::LookAlike}, {S, U'¦', W::LookAlike}, {E, U'¥', W::LookAlike},
        // 剝 as 剥, a variant kanji; half-width katakana in JIS as full-width.
        {S, U'剝', W::LookAlike}, {J, U'ｱ', W::LookAlike}, {E, U'ｱ', W::AsItself},
        {S, U'™', W::Substitute}, {S, U'😀', W::Substitute}, {S, 0xD800, W::Substitute},
        {S, 0x200B, W::Substitute}, {J, 0x200B, W::Substitute}, {E, U'😀', W::Substitute},
        {U, U'😀', W::AsItself}, {U, U'〜', W::AsItself}, {U, 0xDC00, W::Substitute},
    };
    for (const HowCase& c : cases)
        EXPECT_EQ(kiv::HowWritten(c.character, c.encoding), c.written)
            << kiv::TextEncodingName(c.encoding) << " U+" << std::hex << static_cast<std::uint32_t>(c.character);
}

// Runs of ASCII are passed sixteen units at a time: texts ending in such a run, or in one cut
// short, are counted to their last unit and not past it (an exactly sized buffer, for ASan).
TEST(Unencodable, TextsEndingInRunsOfAsciiAreCountedToTheirEnd) {
    for (const std::size_t ascii : {15u, 16u, 17u, 32u, 33u}) {
        const std::vector<char16_t> run(ascii, u'a');
        EXPECT_EQ(CountUnencodable({run.data(), run.size()}, TextEncoding::SJIS), 0u) << ascii;
        std::vector<char16_t> then(ascii + 1, u'a');
        then.back() = u'\u2122';  // ™, written as "?"
        EXPECT_EQ(CountUnencodable({then.data(), then.size()}, TextEncoding::SJIS), 1u) << ascii;
    }
}

TEST(Unencodable, CountsLookAlikesApartFromQuestionMarks) {
    const Document doc = documentOf({{1, 1, u"™¥〜"}, {2, 1, u"ｱ😀"}});
    const kiv::UnencodableCount sjis = CountUnencodable(doc, S);
    EXPECT_EQ(sjis.count, 3u);  // ™ and 😀 as "?", ¥ as a backslash; 〜 and ｱ are written
    EXPECT_EQ(sjis.lookAlike, 1u);
    const kiv::UnencodableCount jis = CountUnencodable(doc, J);
    EXPECT_EQ(jis.count, 4u);  // ｱ as full-width too
    EXPECT_EQ(jis.lookAlike, 2u);
    std::uint64_t lookAlike = 0;
    EXPECT_EQ(CountUnencodable(u"™¥〜\tｱ😀", J, &lookAlike), 4u);
    EXPECT_EQ(lookAlike, 2u);
}

// Shift_JIS against ICU's table on every BMP character: counted exactly when what is written
// does not read back as the same character, but for the four written in their usual form.
TEST(Unencodable, ShiftJisHoldsWhatIcusTableRoundTrips) {
    Document doc = documentOf({{1, 1, u"x"}});
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::u16string one(1, static_cast<char16_t>(c));
        doc.SetCells(1, 1, one);
        const bool usual = c == 0x301C || c == 0x2016 || c == 0x2212 || c == 0x2014;
        const bool held = usual || kiv::test::IcuCp932Decode(kiv::test::IcuCp932Encode(one)) == one;
        ASSERT_EQ(CountUnencodable(doc, S).count, held ? 0u : 1u) << std::hex << c;
    }
}

TEST(Unencodable, DescribedInJapaneseOrEnglish) {
    kiv::UnencodableCount u{3, 2, 5, U'𠮷'};
    EXPECT_EQ(kiv::DescribeUnencodable(u, S),
              "SJIS で書けない文字が 3 文字あります。最初は 列 2, 行 5 の「𠮷」(U+20BB7) です。");
    EXPECT_EQ(kiv::DescribeUnencodable(u, S, kiv::Language::English),
              "3 characters cannot be written in SJIS. The first is \"𠮷\" (U+20BB7) in column 2, row 5.");
    // A character that cannot be shown is named by its code alone.
    u = {1, 1, 1, 0xD800};
    EXPECT_EQ(kiv::DescribeUnencodable(u, U), "UTF8 で書けない文字が 1 文字あります。最初は 列 1, 行 1 の(U+D800) です。");
    EXPECT_EQ(kiv::DescribeUnencodable(u, U, kiv::Language::English),
              "1 character cannot be written in UTF8. The first is (U+D800) in column 1, row 1.");
    u = {1, 1, 1, 0x85};
    EXPECT_EQ(kiv::DescribeUnencodable(u, E), "EUC で書けない文字が 1 文字あります。最初は 列 1, 行 1 の(U+0085) です。");
}

namespace fs = std::filesystem;

class CountedWrite : public ::testing::Test, protected kiv::test::TempFolder {
protected:
};

// A save counts while it writes, and asks before the old file is touched: a No leaves the old
// file byte for byte and no temporary file; the count is the one the whole document gives.
TEST_F(CountedWrite, ChangesNothingOnNo) {
    write("old.csv", "old content\r\n");
    Document doc;
    doc.SetColCount(3);
    doc.SetRowCount(3);
    doc.SetCells(1, 1, u"a");
    doc.SetCells(2, 2, u"𠮷™");
    std::vector<std::uint64_t> counts;
    for (bool answer : {false, true}) {
        const bool written = kiv::WriteCsv(doc, path("old.csv"), u',', 0, kiv::CodecFor(TextEncoding::SJIS),
                                           [&](const kiv::UnencodableCount& lost) {
                                               counts.push_back(lost.count);
                                               EXPECT_EQ(lost.col, 2);
                                               EXPECT_EQ(lost.row, 2);
                                               return answer;
                                           });
        EXPECT_EQ(written, answer);
        EXPECT_EQ(read("old.csv"), answer ? "a,\r\n,??\r\n" : "old content\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
    }
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{2, 2}));
    EXPECT_EQ(CountUnencodable(doc, TextEncoding::SJIS).count, 2u);
}

}  // namespace

// What an encoding cannot write: counted over a document's data cells in written order, told
// in one Japanese sentence, and counted by a save while it writes.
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
#include "support/file_bytes.h"
#include "support/temp_folder.h"

using kiv::CountUnencodable;
using kiv::Document;
using kiv::TextEncoding;

namespace {

constexpr auto S = TextEncoding::SJIS;
constexpr auto J = TextEncoding::JIS;
constexpr auto E = TextEncoding::EUC;
constexpr auto U = TextEncoding::UTF8;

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

// Shift_JIS against ICU's table on every BMP character: held exactly when what is written
// reads back as the same character.
TEST(Unencodable, ShiftJisHoldsWhatIcusTableRoundTrips) {
    Document doc = documentOf({{1, 1, u"x"}});
    for (unsigned c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::u16string one(1, static_cast<char16_t>(c));
        doc.SetCells(1, 1, one);
        const bool held = kiv::test::IcuCp932Decode(kiv::test::IcuCp932Encode(one)) == one;
        ASSERT_EQ(CountUnencodable(doc, S).count, held ? 0u : 1u) << std::hex << c;
    }
}

TEST(Unencodable, DescribedInOneSentence) {
    kiv::UnencodableCount u{3, 2, 5, U'𠮷'};
    EXPECT_EQ(kiv::DescribeUnencodable(u, S),
              "SJIS で書けない文字が 3 文字あります。最初は 列 2, 行 5 の「𠮷」(U+20BB7) です。");
    // A character that cannot be shown is named by its code alone.
    u = {1, 1, 1, 0xD800};
    EXPECT_EQ(kiv::DescribeUnencodable(u, U), "UTF8 で書けない文字が 1 文字あります。最初は 列 1, 行 1 の(U+D800) です。");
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

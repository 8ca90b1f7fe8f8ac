// kiv find as a black box: Japanese files in the editor's encodings, kana width, ASCII case,
// both directions, wrap-around, and its command-line errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "document/document.h"
#include "find/find.h"
#include "support/run_kiv.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

using ToolResult = test::KivRun;

// Uses RunKiv's default environment; these tests look only at the exit code and stdout, never at
// message text.
ToolResult runKiv(const std::vector<std::string>& args) { return test::RunKiv(args); }

// Dictionary-style rows; the grid is 4 columns by 4 rows.
const std::u16string kRows =
    u"東京,トウキョウ,名詞,固有名詞\r\n"
    u"ｶﾞｲﾄﾞﾌﾞｯｸ,guide book,名詞,一般\r\n"
    u"観光ガイド,GUIDE,名詞,一般\r\n"
    u"京都\u3000府,ｷｮｳﾄﾌ,名詞,地域\r\n";

// One folder serves the whole suite, made once in SetUpTestSuite and removed in TearDownTestSuite.
// It holds kRows in SJIS, EUC and UTF-8, and the tests only read those files.
class KivFindTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/kiv-find-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (TextEncoding e : {TextEncoding::SJIS, TextEncoding::EUC, TextEncoding::UTF8}) {
            // The temporary stream is flushed and closed at the end of the statement, so each file
            // is complete before any test runs.
            std::ofstream(path(e), std::ios::binary) << CodecFor(e).encodeWithSubstitution(kRows);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static std::string path(TextEncoding e) {
        // Names each file by the enum's integer value, giving one distinct file per encoding.
        return dir_ + "/rows-" + std::to_string(static_cast<int>(e)) + ".csv";
    }
    static std::string name(TextEncoding e) { return TextEncodingName(e); }
    // Always names the encoding so detection plays no part. It expects exit 0 and returns stdout,
    // which is either "col,row" or "none".
    static std::string find(TextEncoding e, std::vector<std::string> extra) {
        std::vector<std::string> args{"find", path(e), "--encoding", name(e)};
        args.insert(args.end(), extra.begin(), extra.end());
        ToolResult r = runKiv(args);
        EXPECT_EQ(r.exitCode, 0);
        return r.out;
    }
    static inline std::string dir_;
};

// One black-box case: a label printed on failure, the options that follow the file, and the exact
// expected stdout.
struct ToolCase {
    const char* name;
    std::vector<std::string> args;
    const char* out;
};

// Hits print as column,row counted from 1, and the search goes down a column before moving to the
// next. For example, ｶﾞｲﾄﾞ from 1,3 passes every later cell with no hit, wraps to 1,1 and stops at
// 1,2. Backward for 名詞 from 3,3 reaches 3,2. The start cell itself is never a hit, so 観光 from 1,3
// prints none.
const ToolCase kToolCases[] = {
    {"half_width_text_finds_full_width_cell", {"--text", "ﾄｳｷｮｳ"}, "2,1\n"},
    {"full_width_text_finds_half_width_cell", {"--text", "ガイド"}, "1,2\n"},
    {"next_step_goes_on_from_the_given_cell", {"--text", "ｶﾞｲﾄﾞ", "--start", "1,2"}, "1,3\n"},
    {"forward_wraps_past_the_last_cell", {"--text", "ｶﾞｲﾄﾞ", "--start", "1,3"}, "1,2\n"},
    {"backward_wraps_past_the_first_cell", {"--text", "ガイド", "--start", "1,2", "--backward"}, "1,3\n"},
    {"backward_walks_up_the_column", {"--text", "名詞", "--start", "3,3", "--backward"}, "3,2\n"},
    {"ascii_case_is_ignored", {"--text", "Guide"}, "2,2\n"},
    {"ascii_case_is_ignored_next_hit", {"--text", "gUIDE", "--start", "2,2"}, "2,3\n"},
    {"space_finds_ideographic_space", {"--text", "京都 府"}, "1,4\n"},
    {"text_found_nowhere_prints_none", {"--text", "大阪"}, "none\n"},
    {"only_hit_at_the_start_cell_prints_none", {"--text", "観光", "--start", "1,3"}, "none\n"},
};

// Every case runs against the SJIS file. The other encodings are checked by the next test with a
// smaller set.
TEST_F(KivFindTest, ShiftJisFileCases) {
    for (const ToolCase& c : kToolCases) EXPECT_EQ(find(TextEncoding::SJIS, c.args), c.out) << c.name;
}

TEST_F(KivFindTest, EveryEncodingGivesTheSameHits) {
    for (TextEncoding e : {TextEncoding::EUC, TextEncoding::UTF8}) {
        // ｷｮｳﾄ matches the half-width ｷｮｳﾄﾌ at 2,4, not 京都 in column 1, because kana never matches
        // kanji.
        EXPECT_EQ(find(e, {"--text", "ｷｮｳﾄ"}), "2,4\n") << name(e);
        // Backward with no --start reaches 2,3 (GUIDE) before 2,2 (guide book), so it begins from
        // the end of the grid.
        EXPECT_EQ(find(e, {"--text", "guide", "--backward"}), "2,3\n") << name(e);
    }
}

// The grid is 4 by 4, so 0 and 5 fall outside in either place, and "1", "a,b" and "1,2x" are
// malformed. All of them exit 2, the usage-error code, as opposed to 1 for a file that cannot be
// read.
TEST_F(KivFindTest, StartOutsideTheDataCellsIsAUsageError) {
    for (const char* start : {"0,1", "1,0", "5,1", "1,5", "1", "a,b", "1,2x"})
        EXPECT_EQ(runKiv({"find", path(TextEncoding::UTF8), "--encoding", "UTF8", "--text", "x", "--start", start})
                      .exitCode,
                  2)
            << start;
    // --text is required; leaving it out is also a usage error.
    EXPECT_EQ(runKiv({"find", path(TextEncoding::UTF8), "--encoding", "UTF8"}).exitCode, 2) << "no --text";
}

TEST_F(KivFindTest, MissingFileIsAnError) {
    EXPECT_EQ(runKiv({"find", dir_ + "/absent.csv", "--encoding", "UTF8", "--text", "x"}).exitCode, 1);
}

// The installed dictionary (EUC-JP): a half-width reading and ASCII letters find cells whose
// keys hold them, forwards and backwards.
TEST(KivFindRealFile, FindsDictionaryEntriesAcrossWidthAndCase) {
    const std::string dict = "/usr/share/mecab/dic/ipadic/Noun.place.csv";
    if (!fs::exists(dict)) GTEST_SKIP() << dict << " is not installed";
    // Reads the dictionary through the library so each reported position can be checked against
    // the cell's real text. The test does not fix which of many matching entries kiv finds first.
    Document doc;
    ReadCsv(doc, dict, u',', CodecFor(TextEncoding::EUC));
    // Each pair holds a search text and text the hit cell must contain. The half-width kana must
    // reach full-width katakana, and the lowercase ASCII must reach full-width capitals, so width
    // and case folding act together.
    const std::pair<const char*, std::u16string> searches[] = {{"ﾄｳｷｮｳ", u"トウキョウ"}, {"tokyo", u"ＴＯＫＹＯ"}};
    for (const auto& [text, inCell] : searches) {
        for (bool backward : {false, true}) {
            std::vector<std::string> args{"find", dict, "--encoding", "EUC", "--text", text};
            if (backward) args.push_back("--backward");
            ToolResult r = runKiv(args);
            ASSERT_EQ(r.exitCode, 0);
            int col = 0, row = 0;
            // kiv prints the column before the row. If sscanf reads fewer than two numbers, as it
            // would from "none", the assertion fails.
            ASSERT_EQ(std::sscanf(r.out.c_str(), "%d,%d", &col, &row), 2) << text << ": " << r.out;
            EXPECT_NE(doc.Cells(col, row).find(inCell), std::u16string::npos)
                << text << " at " << col << "," << row << ": " << toUtf8(doc.Cells(col, row));
        }
    }
}

}  // namespace
}  // namespace kiv

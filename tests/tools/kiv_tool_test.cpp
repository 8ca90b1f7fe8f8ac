// kiv json and kiv convert as a user runs them: real Japanese text in all four encodings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "encoding/codec.h"
#include "support/file_bytes.h"
#include "support/run_kiv.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Result = kiv::test::KivRun;

// Output and messages together, as a user sees them in a terminal (a Japanese one).
Result run(const std::vector<std::string>& args) {
    // Standard error is appended to out so the expected strings read as a terminal shows them;
    // r.err keeps the error text on its own.
    Result r = kiv::test::RunKiv(args, kiv::test::kJapaneseMessages);
    r.out += r.err;
    return r;
}

// Adds nothing to TempFolder; every test builds its files through write and path.
class KivTool : public ::testing::Test, protected kiv::test::TempFolder {
protected:
};

// rowCount and colCount run one past the data (3 and 4 for two rows of at most three fields),
// while cells holds only the data. The short second row is padded with "". The doubled quote
// becomes q", the backslash is escaped, and the tab becomes \t.
TEST_F(KivTool, JsonPrintsDataCellsWithEscapes) {
    write("a.csv", "\x82\xA0,\"q\"\"\",\\\r\nx\t\r\n");
    Result r = run({"json", path("a.csv"), "--encoding", "SJIS"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "{\"rowCount\":3,\"colCount\":4,\"cells\":[[\"あ\",\"q\\\"\",\"\\\\\"],[\"x\\t\",\"\",\"\"]]}\n");
}

// JSON Lines: one array per row with the row's own fields, an empty line an empty one.
TEST_F(KivTool, JsonLinesPrintsEachRowWithItsOwnFields) {
    // Four rows: the empty line prints [], the quoted field holding CR LF stays one field escaped
    // as \r\n, and "last" counts as a row without a line end. UTF8 and auto detection must agree.
    write("l.csv", "a,b,c\r\n\r\n\"x\r\ny\",\"q\"\"\"\r\nlast");
    const std::string lines = "[\"a\",\"b\",\"c\"]\n[]\n[\"x\\r\\ny\",\"q\\\"\"]\n[\"last\"]\n";
    for (const char* encoding : {"UTF8", "auto"}) {
        Result r = run({"json", "--lines", path("l.csv"), "--encoding", encoding});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, lines) << encoding;
    }
    // An empty file prints nothing at all, not even an empty array.
    write("empty.csv", "");
    EXPECT_EQ(run({"json", "--lines", path("empty.csv")}).out, "");
}

// The message names the file, row 1, position 0 and the first offending byte.
TEST_F(KivTool, IllFormedUtf8FailsWithTheMappingMessage) {
    write("s.csv", "\xED\xA0\x80");  // an encoded surrogate is not UTF-8
    Result bad = run({"json", path("s.csv"), "--encoding", "UTF8"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "kiv: Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません (ファイル \"" +
                           path("s.csv") + "\", 行 1, 位置 0: 0xED)\n");
}

// "a.csv" does not exist, yet LATIN1 still gives 2 rather than 1: the unknown encoding is a usage
// error found before the file is opened.
TEST_F(KivTool, ErrorsAndUsage) {
    Result missing = run({"json", path("none.csv"), "--encoding", "SJIS"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "kiv: ファイル " + path("none.csv") + " は開けません。 指定されたファイルまたはフォルダーが見つかりません\n");
    EXPECT_EQ(run({"json"}).exitCode, 2);
    EXPECT_EQ(run({"json", "a.csv", "--encoding", "LATIN1"}).exitCode, 2);
    EXPECT_EQ(run({"frobnicate"}).exitCode, 2);
}

// For each encoding and separator, converting from EUC and printing JSON must match the reference
// exactly. Converting back to EUC with commas must then reproduce the source with each LF preceded
// by CR: "a\n" becomes "a\r\n".
TEST_F(KivTool, ConvertsRealJapaneseTextThroughAllFourEncodings) {
    const std::string source = "/usr/share/mecab/dic/ipadic/Adj.csv";  // EUC-JP
    if (!fs::exists(source)) GTEST_SKIP() << "mecab-ipadic is not installed";
    Result reference = run({"json", source, "--encoding", "EUC"});
    ASSERT_EQ(reference.exitCode, 0);
    // A guard that the reference really holds the dictionary, so the equality checks cannot pass
    // on two empty outputs.
    ASSERT_GT(reference.out.size(), 100000u);
    for (std::string enc : {"SJIS", "JIS", "UTF8", "EUC"}) {
        for (std::string sep : {"comma", "tab"}) {
            std::string out = path("adj-" + enc + "-" + sep + ".csv");
            Result c = run({"convert", source, out, "--encoding", "EUC", "--to-encoding", enc, "--to-separator", sep});
            ASSERT_EQ(c.exitCode, 0) << c.out;
            Result j = run({"json", out, "--encoding", enc, "--separator", sep});
            EXPECT_TRUE(j.out == reference.out) << enc << " " << sep;  // megabytes: no diff printed
            // Back to EUC-JP: the dictionary's own bytes, with the editor's CR LF line ends.
            std::string back = path("back.csv");
            ASSERT_EQ(run({"convert", out, back, "--encoding", enc, "--separator", sep, "--to-encoding", "EUC", "--to-separator", "comma"}).exitCode, 0);
            std::ifstream in(source, std::ios::binary);
            std::string original{std::istreambuf_iterator<char>(in), {}}, crlf;
            for (char ch : original) {
                if (ch == '\n') crlf.push_back('\r');
                crlf.push_back(ch);
            }
            EXPECT_TRUE(read("back.csv") == crlf) << enc << " " << sep;
        }
    }
}

// --quote quotes every field, even ones with no separator or quote inside, and works together with
// the tab separator.
TEST_F(KivTool, ConvertQuotesOnRequest) {
    write("q.csv", "a,b\r\n");
    ASSERT_EQ(run({"convert", path("q.csv"), path("o.csv"), "--encoding", "SJIS", "--quote", "--to-separator", "tab"}).exitCode, 0);
    EXPECT_EQ(read("o.csv"), "\"a\"\t\"b\"\r\n");
}

}  // namespace

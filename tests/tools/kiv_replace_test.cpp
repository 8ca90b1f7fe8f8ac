// kiv replace as a black box: the matching rules through the tool, the count on stderr in both
// languages, one column, an empty match, and the usage errors (a bad pattern among them).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_kiv.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder holding in.csv: two CR LF rows whose first row's second cell is
// the three half-width units ｶﾞｽ, so width folding can be seen. The folder name carries the
// process id, and TearDown removes the whole folder, output files included.
class KivReplaceTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kiv-replace-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Written in binary mode so the CR LF ends reach the file as given. The bytes are UTF-8,
        // which is why the table runs pass --encoding utf8.
        std::ofstream(in(), std::ios::binary) << "Apple,\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xBD\r\n"  // Apple,ｶﾞｽ
                                                 "apple pie,2024/05/17\r\n";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string in() const { return (dir_ / "in.csv").string(); }
    fs::path dir_;
};

// One row of the table. `name` becomes the test's name, `options` are appended after the fixed
// arguments, `out` is the whole expected standard output, and `count` must equal standard error
// exactly.
struct ReplaceRun {
    const char* name;
    std::vector<std::string> options;
    std::string out;
    std::string count;  // the stderr line
};
// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const ReplaceRun& r, std::ostream* os) { *os << r.name; }

class KivReplaceTableTest : public KivReplaceTest, public testing::WithParamInterface<ReplaceRun> {};

// The target "-" sends the saved file to standard output, so run.out holds all of it.
TEST_P(KivReplaceTableTest, WritesTheReplacedCellsAndTheCount) {
    const ReplaceRun& c = GetParam();
    std::vector<std::string> args{"replace", in(), "-", "--encoding", "utf8"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::KivRun run = test::RunKiv(args, test::kEnglishMessages);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.count);
}

// The count is of cells, not matches. In case_ignored, "APPLE" hits "Apple" and "apple pie", which
// gives 2 cells. In width_ignored, full-width ガ matches the two half-width units ｶﾞ, which become
// カ and leave ｽ. In one_column, "Apple" gets both p's replaced yet counts as 1 cell. In
// an_empty_match, z* matches empty everywhere, yet nothing changes and the count is 0.
INSTANTIATE_TEST_SUITE_P(
    Runs, KivReplaceTableTest,
    testing::Values(
        ReplaceRun{"case_ignored", {"--text", "APPLE", "--with", "pear"}, "pear,ｶﾞｽ\r\npear pie,2024/05/17\r\n",
                   "kiv: replaced in 2 cells\n"},
        ReplaceRun{"exact", {"--text", "apple", "--with", "pear", "--exact"}, "Apple,ｶﾞｽ\r\npear pie,2024/05/17\r\n",
                   "kiv: replaced in 1 cell\n"},
        ReplaceRun{"width_ignored_replaces_both_units", {"--text", "ガ", "--with", "カ"},
                   "Apple,カｽ\r\napple pie,2024/05/17\r\n", "kiv: replaced in 1 cell\n"},
        ReplaceRun{"whole_cell", {"--text", "apple", "--with", "x", "--whole-cell"},
                   "x,ｶﾞｽ\r\napple pie,2024/05/17\r\n", "kiv: replaced in 1 cell\n"},
        ReplaceRun{"regex_groups", {"--text", "(\\d+)/(\\d+)/(\\d+)", "--with", "$3.$2.$1", "--regex"},
                   "Apple,ｶﾞｽ\r\napple pie,17.05.2024\r\n", "kiv: replaced in 1 cell\n"},
        ReplaceRun{"one_column", {"--text", "p", "--with", "P", "--column", "1", "--exact"},
                   "APPle,ｶﾞｽ\r\naPPle Pie,2024/05/17\r\n", "kiv: replaced in 2 cells\n"},
        ReplaceRun{"separator_in_the_replacement_is_quoted", {"--text", "pie", "--with", "a,b"},
                   "Apple,ｶﾞｽ\r\n\"apple a,b\",2024/05/17\r\n", "kiv: replaced in 1 cell\n"},
        ReplaceRun{"an_empty_match_never_loops", {"--text", "z*", "--with", "", "--regex"},
                   "Apple,ｶﾞｽ\r\napple pie,2024/05/17\r\n", "kiv: replaced in 0 cells\n"}),
    [](const testing::TestParamInfo<ReplaceRun>& info) { return std::string(info.param.name); });

// With no --encoding given, the count comes out in Japanese: 2 cells, as "apple" ignores case.
TEST_F(KivReplaceTest, CountInJapanese) {
    const test::KivRun run =
        test::RunKiv({"replace", in(), "-", "--text", "apple", "--with", "x"}, test::kJapaneseMessages);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "kiv: 2 個のセルで置換しました\n");
}

// `message` is searched for as a substring of standard error, not compared whole.
struct UsageCase {
    const char* name;
    std::vector<std::string> options;
    std::string message;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class KivReplaceUsageTest : public KivReplaceTest, public testing::WithParamInterface<UsageCase> {};

// The target is a real file here. Exit code 2 together with out.csv never being created shows that
// each usage error is caught before the target is opened.
TEST_P(KivReplaceUsageTest, IsAUsageErrorThatWritesNothing) {
    const UsageCase& c = GetParam();
    const std::string out = (dir_ / "out.csv").string();
    std::vector<std::string> args{"replace", in(), out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::KivRun run = test::RunKiv(args, test::kEnglishMessages);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
}

// bad_pattern stops at "character " so the position after it is not pinned. The data has two
// columns, so --column 9 is outside it.
INSTANTIATE_TEST_SUITE_P(
    Errors, KivReplaceUsageTest,
    testing::Values(
        UsageCase{"bad_pattern", {"--text", "(a", "--with", "x", "--regex"},
                  "kiv: replace: --text is not a regular expression: unbalanced parentheses at character "},
        UsageCase{"group_the_pattern_lacks", {"--text", "(a)", "--with", "$2", "--regex"},
                  "--with names a group --text does not have"},
        UsageCase{"no_text", {"--with", "x"}, "--text is required"},
        UsageCase{"no_with", {"--text", "x"}, "--with is required"},
        UsageCase{"column_outside", {"--text", "x", "--with", "y", "--column", "9"}, "column 9 is outside the data"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv

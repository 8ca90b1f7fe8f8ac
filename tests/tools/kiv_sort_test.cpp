// kiv sort as a user runs it: files in, sorted files out, with the locale set for the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_kiv.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs kiv sort with an argument list (no shell) under the given locale; returns the exit code.
int runKiv(const std::vector<std::string>& args, const std::string& locale = "ja_JP.UTF-8") {
    // "sort" goes first so the caller passes only sort's own arguments. LC_ALL overrides every
    // other locale variable for the run.
    std::vector<std::string> all = {"sort"};
    all.insert(all.end(), args.begin(), args.end());
    return kiv::test::RunKiv(all, {"LC_ALL=" + locale}).exitCode;
}

class KivSortTest : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    void write(const std::string& bytes) const { std::ofstream(path("in.csv"), std::ios::binary) << bytes; }
    // Reads out.csv whole. A missing file yields an empty string, because the failed stream gives
    // an empty iterator range.
    std::string output() const {
        std::ifstream in(path("out.csv"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Sorts in.csv into out.csv, UTF-8 both ways.
    int sort(std::vector<std::string> options, const std::string& locale = "ja_JP.UTF-8") {
        std::vector<std::string> args = {path("in.csv"), path("out.csv"), "--encoding", "UTF8"};
        args.insert(args.end(), options.begin(), options.end());
        return runKiv(args, locale);
    }
};

// "1.0" and "1" are equal as numbers. Ascending gives 1, 1.0, 2, although "1.0" came first in the
// input, and descending keeps 1.0 before 1. So equal keys do not keep the input order.
TEST_F(KivSortTest, EqualNumbersChangePlacesAsTheQuickSortSwapsThem) {
    write("1.0\r\n2\r\n1\r\n");
    ASSERT_EQ(sort({"--column", "1"}), 0);
    EXPECT_EQ(output(), "1\r\n1.0\r\n2\r\n");
    ASSERT_EQ(sort({"--column", "1", "--descending"}), 0);
    EXPECT_EQ(output(), "2\r\n1.0\r\n1\r\n");
}

// Descending reverses the whole ascending order, blank rows included: ",4" now comes before ",2".
TEST_F(KivSortTest, BlankKeysGoFirstAscendingAndLastDescending) {
    write("a,1\r\n,2\r\nb,3\r\n,4\r\nc,5\r\n");
    ASSERT_EQ(sort({"--column", "1"}), 0);
    EXPECT_EQ(output(), ",2\r\n,4\r\na,1\r\nb,3\r\nc,5\r\n");
    ASSERT_EQ(sort({"--column", "1", "--descending"}), 0);
    EXPECT_EQ(output(), "c,5\r\nb,3\r\na,1\r\n,4\r\n,2\r\n");
}

// With --numeric, ¥1,234 is read as 1234, giving 10 < 999 < 1234. As text, ¥1,234 sorts first and
// 10 precedes 999 because "1" < "9". Either way the heading row stays on top.
TEST_F(KivSortTest, KeepsTheHeadingRowAndSortsByNumbersWhenAsked) {
    write("名前\t金額\r\nA\t¥1,234\r\nB\t999\r\nC\t10\r\n");
    ASSERT_EQ(sort({"--separator", "tab", "--column", "2", "--keep-first-row", "--numeric"}), 0);
    EXPECT_EQ(output(), "名前\t金額\r\nC\t10\r\nB\t999\r\nA\t¥1,234\r\n");
    ASSERT_EQ(sort({"--separator", "tab", "--column", "2", "--keep-first-row"}), 0);
    EXPECT_EQ(output(), "名前\t金額\r\nA\t¥1,234\r\nC\t10\r\nB\t999\r\n");
}

// The dates are compared as dates: 2020/1/5 comes before 2020/1/15 although "5" > "1" as text.
TEST_F(KivSortTest, DatesAndDecimalCommasFollowTheLocale) {
    write("2020/1/15\t10,5\r\n2020/1/5\t9,5\r\n");
    ASSERT_EQ(sort({"--separator", "tab", "--column", "1"}), 0);
    EXPECT_EQ(output(), "2020/1/5\t9,5\r\n2020/1/15\t10,5\r\n");
    ASSERT_EQ(sort({"--separator", "tab", "--column", "2"}, "ja_JP.UTF-8"), 0);  // text: "1" < "9"
    EXPECT_EQ(output(), "2020/1/15\t10,5\r\n2020/1/5\t9,5\r\n");
    ASSERT_EQ(sort({"--separator", "tab", "--column", "2"}, "de_DE.UTF-8"), 0);  // numbers
    EXPECT_EQ(output(), "2020/1/5\t9,5\r\n2020/1/15\t10,5\r\n");
}

// The input is SJIS and the output UTF-8. The expected text shows both the decoded rows and their
// sorted order.
TEST_F(KivSortTest, ReadsAndWritesOtherEncodings) {
    std::ofstream(path("in.csv"), std::ios::binary) << "\x82\xb3\x82\xad\r\n\x82\xa0\x82\xa2\r\n\x82\xa9\x82\xab\r\n";
    ASSERT_EQ(runKiv({path("in.csv"), path("out.csv"), "--column", "1", "--encoding", "SJIS", "--to-encoding", "UTF8"}), 0);
    EXPECT_EQ(output(), "あい\r\nかき\r\nさく\r\n");
}

// Keeping the first of two rows leaves one row to sort, so the file comes out as it went in.
TEST_F(KivSortTest, TooFewRowsWritesTheFileUnchanged) {
    write("b\r\na\r\n");
    ASSERT_EQ(sort({"--column", "1", "--keep-first-row"}), 0);
    EXPECT_EQ(output(), "b\r\na\r\n");
}

// A column beyond the two present, column 0, a non-number and a missing --column are each exit 2
// with no out.csv written. A missing input file is exit 1 instead.
TEST_F(KivSortTest, ColumnOutsideTheDataIsAUsageError) {
    write("b,1\r\na,2\r\n");
    EXPECT_EQ(sort({"--column", "3"}), 2);
    EXPECT_EQ(sort({"--column", "0"}), 2);
    EXPECT_EQ(sort({"--column", "x"}), 2);
    EXPECT_EQ(sort({}), 2);
    EXPECT_FALSE(fs::exists(path("out.csv")));
    EXPECT_EQ(runKiv({path("none.csv"), path("out.csv"), "--column", "1", "--encoding", "UTF8"}), 1);
}

}  // namespace

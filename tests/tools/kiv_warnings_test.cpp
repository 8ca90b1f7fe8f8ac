// kiv convert and kiv sort warn about what the output encoding cannot write ("?" apart from
// look-alikes), fail on it with --strict and keep quiet with --quiet, and write a file read
// through a UTF-16 or UTF-32 mark in UTF8 unless told otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoding/codec.h"
#include "support/encoding_names.h"
#include "support/file_bytes.h"
#include "support/run_kiv.h"
#include "support/temp_folder.h"

using kiv::TextEncoding;

namespace {

using namespace kiv::test::encodings;

namespace fs = std::filesystem;

// Points HOME and every XDG folder at the test folder and adds the Japanese message settings, so
// no user configuration reaches a run.
class KivWarns : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    KivWarns()
        : env_{"HOME=" + dir().string(), "XDG_CONFIG_HOME=" + dir().string(), "XDG_DATA_HOME=" + dir().string(),
               "XDG_CACHE_HOME=" + dir().string(), "XDG_STATE_HOME=" + dir().string()} {
        env_.insert(env_.end(), kiv::test::kJapaneseMessages.begin(), kiv::test::kJapaneseMessages.end());
    }
    kiv::test::KivRun runKiv(std::vector<std::string> args) const { return kiv::test::RunKiv(args, env_); }

    std::vector<std::string> env_;
};

// Shared by the convert and sort tests: three characters (𠮷, ™, 😀) cannot go into SJIS, the first
// is at column 2, row 1, and all three became "?".
const std::string kWarning =
    "kiv: 警告: SJIS で書けない文字が 3 文字あります。最初は 列 2, 行 1 の「𠮷」(U+20BB7) です。"
    "3 文字は \"?\" に置き換えました。\n";

TEST_F(KivWarns, ConvertWarnsOnceAndWritesAsBefore) {
    write("in.csv", "a,\xF0\xA0\xAE\xB7\xE2\x84\xA2\r\nb,\xF0\x9F\x98\x80\r\n");  // a,𠮷™ / b,😀
    const auto r = runKiv({"convert", path("in.csv"), path("out.csv"), "--encoding", "UTF8", "--to-encoding", "SJIS"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kWarning);
    EXPECT_EQ(read("out.csv"), "a,??\r\nb,?\r\n");

    // Nothing to say when every character fits.
    const auto quiet = runKiv({"convert", path("in.csv"), path("same.csv"), "--encoding", "UTF8"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read("same.csv"), read("in.csv"));
}

// The input has b first; after sorting, 𠮷 sits in written row 1, which is why the warning matches
// the convert test's.
TEST_F(KivWarns, SortWarnsOnceAndWritesAsBefore) {
    write("in.csv", "b,\xF0\x9F\x98\x80\r\na,\xF0\xA0\xAE\xB7\xE2\x84\xA2\r\n");
    const auto r = runKiv({"sort", path("in.csv"), path("out.csv"), "--column", "1", "--encoding", "UTF8",
                        "--to-encoding", "SJIS"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kWarning);  // counted in the sorted order, the order written
    EXPECT_EQ(read("out.csv"), "a,??\r\nb,?\r\n");
}

// "?" and look-alikes are counted apart; 〜 goes out in its usual form (81 60) and is not lost.
TEST_F(KivWarns, WarningCountsQuestionMarksApartFromLookAlikes) {
    // For SJIS: ™ becomes "?", ¥ becomes the look-alike byte "\", 〜 goes out as 81 60 uncounted,
    // and ｱ as the single byte B1, giving 2 counted. JIS counts one more look-alike than SJIS, and
    // EUC's only problem here is ¥.
    write("in.csv", "\xE2\x84\xA2\xC2\xA5,\xE3\x80\x9C,\xEF\xBD\xB1\r\n");  // ™¥,〜,ｱ
    const auto sjis = runKiv({"convert", path("in.csv"), path("s.csv"), "--encoding", "UTF8", "--to-encoding", "SJIS"});
    EXPECT_EQ(sjis.exitCode, 0);
    EXPECT_EQ(sjis.err, "kiv: 警告: SJIS で書けない文字が 2 文字あります。最初は 列 1, 行 1 の「™」(U+2122) です。"
                        "1 文字は \"?\" に、1 文字は近い文字に置き換えました。\n");
    EXPECT_EQ(read("s.csv"), "?\\,\x81\x60,\xB1\r\n");
    const auto jis = runKiv({"convert", path("in.csv"), "-", "--encoding", "UTF8", "--to-encoding", "JIS"});
    EXPECT_EQ(jis.err, "kiv: 警告: JIS で書けない文字が 3 文字あります。最初は 列 1, 行 1 の「™」(U+2122) です。"
                       "1 文字は \"?\" に、2 文字は近い文字に置き換えました。\n");
    write("alike.csv", "\xC2\xA5\r\n");
    EXPECT_EQ(runKiv({"convert", path("alike.csv"), "-", "--encoding", "UTF8", "--to-encoding", "EUC"}).err,
              "kiv: 警告: EUC で書けない文字が 1 文字あります。最初は 列 1, 行 1 の「¥」(U+00A5) です。"
              "1 文字は近い文字に置き換えました。\n");
}

// --strict: any character that cannot be written fails the command before the target is
// touched, the first one named; --quiet only drops the warning.
TEST_F(KivWarns, StrictFailsWithoutTouchingTheTargetAndQuietSaysNothing) {
    // 〜 can be written and 𠮷 cannot, so the count is 1 and the first is at column 2, row 2.
    // out.csv already holds "old" so an untouched target can be told apart.
    write("in.csv", "a,\xE3\x80\x9C\r\nb,\xF0\xA0\xAE\xB7\r\n");  // a,〜 / b,𠮷
    write("out.csv", "old\r\n");
    const std::string error = "kiv: SJIS で書けない文字が 1 文字あります。最初は 列 2, 行 2 の「𠮷」(U+20BB7) です。"
                              "何も書き込んでいません。\n";
    // The same checks run for convert and sort; sort also needs --column, appended after the
    // shared arguments.
    for (const std::string command : {"convert", "sort"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, path("in.csv"), path("out.csv"), "--to-encoding", "SJIS", "--strict",
                                      "--encoding", "UTF8"};
        if (command == "sort") args.insert(args.end(), {"--column", "1"});
        const auto strict = runKiv(args);
        EXPECT_EQ(strict.exitCode, 1);
        EXPECT_EQ(strict.err, error);
        EXPECT_EQ(read("out.csv"), "old\r\n");
        // Only in.csv and out.csv may be in the folder: a temporary file left from the refused
        // save would make this 3.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2);  // no temporary left
        // Index 2 is the target; "-" checks that nothing reaches standard output either.
        args[2] = "-";
        const auto toStdout = runKiv(args);
        EXPECT_EQ(toStdout.exitCode, 1);
        EXPECT_EQ(toStdout.out, "");
        EXPECT_EQ(toStdout.err, error);
        // Index 5 held --strict, so this run is the same command with --quiet in its place.
        args[5] = "--quiet";
        const auto quiet = runKiv(args);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(quiet.out, "a,\x81\x60\r\nb,?\r\n");
    }
    // What can be written passes --strict: 〜 goes out in its usual form.
    write("fits.csv", "a,\xE3\x80\x9C\r\n");
    // The input holds only 〜, which has an SJIS form, so --strict lets it through.
    const auto fits = runKiv({"convert", path("fits.csv"), path("fits.sjis"), "--encoding", "UTF8", "--to-encoding",
                              "SJIS", "--strict"});
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(read("fits.sjis"), "a,\x81\x60\r\n");
}

// A spreadsheet's "Unicode text": UTF-16LE with a mark, tab-separated.
std::string unicodeText(const std::u16string& text) {
    // Starts with the FF FE mark, then each UTF-16 unit low byte first: 'A' (0x0041) gives 41 00.
    // 𠮷 is already two surrogate units in a u16string, so it becomes four bytes.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The mark overrides the --encoding given, SJIS and EUC included. With no --to-encoding the output
// is UTF-8, tab turned to comma, and no warning.
TEST_F(KivWarns, ConvertWritesAMarkedFileInUtf8UnlessTold) {
    write("unicode.txt", unicodeText(u"名前\t値\r\n𠮷\t1\r\n"));
    const std::string utf8 = "名前,値\r\n𠮷,1\r\n";
    for (const std::string chosen : {"SJIS", "EUC", "UTF8"}) {
        const auto r = runKiv({"convert", path("unicode.txt"), path("out.csv"), "--encoding", chosen, "--separator", "tab",
                            "--to-separator", "comma"});
        EXPECT_EQ(r.exitCode, 0) << chosen << r.err;
        EXPECT_EQ(r.err, "") << chosen;
        EXPECT_EQ(read("out.csv"), utf8) << chosen;
    }
    // Asking for SJIS on output brings the warning back: 𠮷 becomes "?". No --to-separator is
    // given, so the tab stays, and the expected bytes come from the codec encoding text that
    // already holds "?".
    const auto sjis = runKiv({"convert", path("unicode.txt"), path("out.csv"), "--encoding", "SJIS", "--separator", "tab",
                           "--to-encoding", "SJIS"});
    EXPECT_EQ(sjis.exitCode, 0);
    EXPECT_EQ(sjis.err, "kiv: 警告: SJIS で書けない文字が 1 文字あります。最初は 列 1, 行 2 の「𠮷」(U+20BB7) です。"
                        "1 文字は \"?\" に置き換えました。\n");
    EXPECT_EQ(read("out.csv"), kiv::CodecFor(S).encodeWithSubstitution(u"名前\t値\r\n?\t1\r\n"));
}

// Sorting column 2 puts 1 before 2. The marked input is again written as UTF-8 with its tab kept,
// and no warning.
TEST_F(KivWarns, SortWritesAMarkedFileInUtf8UnlessTold) {
    write("unicode.txt", unicodeText(u"𠮷\t2\r\nあ\t1\r\n"));
    const auto r = runKiv({"sort", path("unicode.txt"), path("out.csv"), "--column", "2", "--encoding", "SJIS",
                           "--separator", "tab"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read("out.csv"), "あ\t1\r\n𠮷\t2\r\n");
}

}  // namespace

// kiv convert and kiv sort warn about what the output encoding cannot write, and write a file
// read through a UTF-16 or UTF-32 mark in UTF8 unless told otherwise; their output stays what
// it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoding/codec.h"
#include "support/file_bytes.h"
#include "support/run_kiv.h"
#include "support/temp_folder.h"

using kiv::TextEncoding;

namespace {

constexpr auto S = TextEncoding::SJIS;

namespace fs = std::filesystem;

class KivWarns : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    KivWarns()
        : env_{"HOME=" + dir().string(), "XDG_CONFIG_HOME=" + dir().string(), "XDG_DATA_HOME=" + dir().string(),
               "XDG_CACHE_HOME=" + dir().string(), "XDG_STATE_HOME=" + dir().string()} {}
    kiv::test::KivRun runKiv(std::vector<std::string> args) const { return kiv::test::RunKiv(args, env_); }

    std::vector<std::string> env_;
};

const std::string kWarning = "警告: SJIS で書けない文字が 3 文字あります。最初は 列 2, 行 1 の「𠮷」(U+20BB7) です。\n";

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

TEST_F(KivWarns, SortWarnsOnceAndWritesAsBefore) {
    write("in.csv", "b,\xF0\x9F\x98\x80\r\na,\xF0\xA0\xAE\xB7\xE2\x84\xA2\r\n");
    const auto r = runKiv({"sort", path("in.csv"), path("out.csv"), "--column", "1", "--encoding", "UTF8",
                        "--to-encoding", "SJIS"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kWarning);  // counted in the sorted order, the order written
    EXPECT_EQ(read("out.csv"), "a,??\r\nb,?\r\n");
}

// A spreadsheet's "Unicode text": UTF-16LE with a mark, tab-separated.
std::string unicodeText(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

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
    const auto sjis = runKiv({"convert", path("unicode.txt"), path("out.csv"), "--encoding", "SJIS", "--separator", "tab",
                           "--to-encoding", "SJIS"});
    EXPECT_EQ(sjis.exitCode, 0);
    EXPECT_EQ(sjis.err, "警告: SJIS で書けない文字が 1 文字あります。最初は 列 1, 行 2 の「𠮷」(U+20BB7) です。\n");
    EXPECT_EQ(read("out.csv"), kiv::CodecFor(S).encodeWithSubstitution(u"名前\t値\r\n?\t1\r\n"));
}

TEST_F(KivWarns, SortWritesAMarkedFileInUtf8UnlessTold) {
    write("unicode.txt", unicodeText(u"𠮷\t2\r\nあ\t1\r\n"));
    const auto r = runKiv({"sort", path("unicode.txt"), path("out.csv"), "--column", "2", "--encoding", "SJIS",
                           "--separator", "tab"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read("out.csv"), "あ\t1\r\n𠮷\t2\r\n");
}

}  // namespace

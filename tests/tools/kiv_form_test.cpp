// kiv convert and sort keeping a file's form (--keep-form) or giving it one (--to-bom,
// --to-line-end, --to-encoding UTF16LE|UTF16BE), the separator judged with --separator auto,
// and where a decoding error lies.
#include <gtest/gtest.h>

#include "encoding/codec.h"
#include "support/hex_text.h"
#include "support/real_style_files.h"
#include "support/run_kiv.h"
#include "support/temp_folder.h"

using kiv::test::FromHex;
using kiv::test::Hex;
using kiv::test::RunKiv;

namespace {

// convert always reads in.csv and writes out.csv in the test's folder, so repeated calls in one
// test overwrite the same pair.
class KivForm : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    // Converts in.csv, holding `bytes`, to out.csv; returns what was written, or the messages.
    std::string convert(const std::string& bytes, std::vector<std::string> options) {
        write("in.csv", bytes);
        std::vector<std::string> args = {"convert", path("in.csv"), path("out.csv")};
        args.insert(args.end(), options.begin(), options.end());
        const kiv::test::KivRun r = RunKiv(args);
        // On failure it returns "exit N: " followed by stderr instead of file contents, so one
        // comparison covers both outcomes; callers check the "exit 2:" prefix this way.
        if (r.exitCode != 0) return "exit " + std::to_string(r.exitCode) + ": " + r.err;
        return read("out.csv");
    }
};

// Without form options, output uses CRLF, gains a final line end, and pads short rows to the
// widest ("c" becomes "c,"). The first input's mark is dropped. The second input, run with
// --encoding SJIS, is still written as the plain bytes a,b and CRLF.
TEST_F(KivForm, DefaultsWriteThePlainFormAsBefore) {
    // A mark, LF, no last line end, ragged rows, UTF-16: none of it unless asked.
    EXPECT_EQ(convert("\xEF\xBB\xBF" "a,b\nc", {"--encoding", "UTF8"}), "a,b\r\nc,\r\n");
    EXPECT_EQ(convert(FromHex("FF FE 61 00 2C 00 62 00 0A 00"), {"--encoding", "SJIS"}), "a,b\r\n");
}

TEST_F(KivForm, WriteOptionsGiveTheFormAsked) {
    // A two-cell row followed by a one-cell row, both ending in CRLF, so padding shows in every
    // output.
    const std::string in = "\xE3\x81\x82,b\r\nc\r\n";
    // Only the named parts change: a mark is added and lines end in LF, while the short row is
    // still padded.
    EXPECT_EQ(Hex(convert(in, {"--encoding", "UTF8", "--to-bom", "--to-line-end", "lf"})),
              Hex("\xEF\xBB\xBF\xE3\x81\x82,b\nc,\n"));
    EXPECT_EQ(Hex(convert(in, {"--encoding", "UTF8", "--to-encoding", "UTF16LE"})),
              "FF FE 42 30 2C 00 62 00 0D 00 0A 00 63 00 2C 00 0D 00 0A 00");
    // Option values are matched without regard to case: utf-16be and LF are accepted here, as are
    // lf, crlf and CR elsewhere.
    EXPECT_EQ(Hex(convert(in, {"--encoding", "UTF8", "--to-encoding", "utf-16be", "--to-line-end", "LF"})),
              "FE FF 30 42 00 2C 00 62 00 0A 00 63 00 2C 00 0A");
    // --keep-form, then what the other options change.
    const std::string kept = "\xEF\xBB\xBF\xE3\x81\x82\tb\nc";
    // --keep-form reproduces the input exactly: the mark, tab separators, LF, the missing last
    // line end and the one-cell row.
    EXPECT_EQ(Hex(convert(kept, {"--encoding", "UTF8", "--separator", "tab", "--keep-form"})), Hex(kept));
    // The --to-* options still override the part they name under --keep-form. Tab becomes comma
    // and LF becomes CRLF, while the mark and the missing last line end stay.
    EXPECT_EQ(Hex(convert(kept, {"--encoding", "UTF8", "--separator", "tab", "--keep-form", "--to-line-end", "crlf",
                                 "--to-separator", "comma"})),
              Hex("\xEF\xBB\xBF\xE3\x81\x82,b\r\nc"));
    // Writing SJIS drops the mark even under --keep-form, which fits with the next test treating a
    // mark asked for with SJIS output as a usage error.
    EXPECT_EQ(Hex(convert(kept, {"--encoding", "UTF8", "--keep-form", "--separator", "tab", "--to-encoding", "SJIS"})),
              Hex("\x82\xA0\tb\nc"));
    EXPECT_EQ(Hex(convert(kept, {"--encoding", "UTF8", "--keep-form", "--separator", "tab", "--to-line-end", "CR"})),
              Hex("\xEF\xBB\xBF\xE3\x81\x82\tb\rc"));
}

// Each option set must exit 2 and leave no out.csv: a mark for SJIS output, an unknown line end,
// auto as an output separator, a mark while keeping an SJIS file's form, and UTF-16 with no byte
// order.
TEST_F(KivForm, BadFormOptionsAreUsageErrorsAndWriteNothing) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--to-encoding", "SJIS", "--to-bom"}, {"--to-line-end", "lfcr"},
          {"--to-separator", "auto"}, {"--encoding", "SJIS", "--keep-form", "--to-bom"},
          {"--to-encoding", "UTF-16"}}) {
        // Only the first two option words are printed on failure, enough to tell the cases apart.
        EXPECT_EQ(convert("a\r\n", options).substr(0, 7), "exit 2:") << options[0] << " " << options[1];
        // Every case fails, so no earlier iteration can have left out.csv behind, and its absence
        // shows the failing run wrote nothing.
        EXPECT_FALSE(std::filesystem::exists(path("out.csv")));
    }
}

TEST_F(KivForm, SeparatorAutoJudgesTheFileAndCommaStaysTheDefault) {
    // With auto the file is judged tab-separated, so "b,c" becomes one cell and is quoted in comma
    // output. Without auto, comma is assumed, "a\tb" and "c" are split apart, and the one-cell row
    // "d\te" is padded to "d\te,".
    const std::string tabs = "a\tb,c\r\nd\te\r\n";
    EXPECT_EQ(convert(tabs, {"--encoding", "UTF8", "--separator", "auto", "--to-separator", "comma"}),
              "a,\"b,c\"\r\nd,e\r\n");
    EXPECT_EQ(convert(tabs, {"--encoding", "UTF8", "--to-separator", "comma"}), "a\tb,c\r\nd\te,\r\n");
    // A .tsv file whose only line contains a comma: auto reads it as tab-separated, so the whole
    // line is a single cell.
    write("t.tsv", "a,b\r\n");
    const kiv::test::KivRun json = RunKiv({"json", path("t.tsv"), "--encoding", "UTF8", "--separator", "auto"});
    EXPECT_EQ(json.out, "{\"rowCount\":2,\"colCount\":2,\"cells\":[[\"a,b\"]]}\n");
}

TEST_F(KivForm, SortKeepsRaggedRowsAndLineEnds) {
    write("in.csv", "b,2,x\nc\na,1,,\n");
    // Sorts by column 1 under --keep-form. The rows are reordered a, b, c, but each keeps its own
    // field count and its LF ending.
    const kiv::test::KivRun r = RunKiv({"sort", path("in.csv"), path("out.csv"), "--column", "1", "--encoding", "UTF8",
                                        "--keep-form"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read("out.csv"), "a,1,,\nb,2,x\nc\n");
}

// A file from a system that chose the other twin codes keeps them, with or without --keep-form.
TEST_F(KivForm, Cp932TwinCodesComeBackAsTheFileHadThem) {
    const std::string pairs = FromHex("ED 40 2C 87 90 0D 0A");
    // With --encoding SJIS and no --to-encoding the bytes come back unchanged, even without
    // --keep-form.
    EXPECT_EQ(Hex(convert(pairs, {"--encoding", "SJIS"})), "ED 40 2C 87 90 0D 0A");
    EXPECT_EQ(Hex(convert(pairs, {"--encoding", "SJIS", "--to-encoding", "EUC"})), "F9 A1 2C AD F0 0D 0A");
}

// UTF-32 has no writer: --keep-form writes UTF-8 with its mark, and says so.
TEST_F(KivForm, KeepingTheFormOfUtf32SaysItBecomesUtf8) {
    // No --encoding is given, so detection alone decides how this marked file is read.
    write("in.csv", FromHex("FF FE 00 00 42 30 00 00 2C 00 00 00 61 00 00 00 0D 00 00 00 0A 00 00 00"));
    const kiv::test::KivRun r = RunKiv({"convert", path("in.csv"), path("out.csv"), "--keep-form"});
    EXPECT_EQ(r.exitCode, 0);
    // The fallback is a warning on stderr, not an error, so the exit status stays 0.
    EXPECT_EQ(r.err, "kiv: warning: UTF-32 cannot be written: the output is UTF-8 with a byte-order mark\n");
    EXPECT_EQ(Hex(read("out.csv")), Hex("\xEF\xBB\xBF\xE3\x81\x82,a\r\n"));
    // --quiet silences the warning; only stderr is checked on this run.
    EXPECT_EQ(RunKiv({"convert", path("in.csv"), path("out.csv"), "--keep-form", "--quiet"}).err, "");
}

TEST_F(KivForm, DecodingErrorSaysWhere) {
    write("bad.csv", "a,b\r\nc,\x82\xA0\r\n");
    const kiv::test::KivRun r = RunKiv({"json", path("bad.csv"), "--encoding", "UTF8"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(" (file \"" + path("bad.csv") + "\", line 2, byte 7: 0x82)"),
              std::string::npos)
        << r.err;
}

// Each parameter carries a file name, its bytes, its encoding and a test name; each run gets a
// fresh TempFolder.
class KivRoundTrip : public ::testing::TestWithParam<kiv::test::RealStyleFile>, protected kiv::test::TempFolder {};

// The encoding is named and the separator judged with auto, and --keep-form must then return every
// byte of the file.
TEST_P(KivRoundTrip, ConvertKeepingTheFormGivesTheFileBack) {
    const kiv::test::RealStyleFile& f = GetParam();
    write(f.fileName, f.bytes);
    const kiv::test::KivRun r = RunKiv({"convert", path(f.fileName), path("out"), "--encoding",
                                        kiv::TextEncodingName(f.encoding), "--separator", "auto", "--keep-form"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Hex(read("out")), Hex(f.bytes));
}

// Test names come from each file's name field, so those names must be unique and valid as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(RealStyle, KivRoundTrip, ::testing::ValuesIn(kiv::test::RealStyleFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The kiv tool from outside: `kiv detect` on real files, and detection as the default
// encoding of the reading commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoding/codec.h"
#include "encoding/detect_test_util.h"
#include "support/run_kiv.h"
#include "support/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

using RunResult = test::KivRun;

// Each test gets its own TempFolder, and the loops below write the same file name again for each
// case, so every kiv run reads only the bytes of the current case.
class KivDetect : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    // Hides TempFolder::write with a version that also returns path(name), so a file can be
    // written and passed on the kiv command line in one expression.
    std::string write(const std::string& name, const std::string& bytes) {
        TempFolder::write(name, bytes);
        return path(name);
    }

    // Reads the bytes in binary mode, with no newline translation, so converted output can be
    // compared byte for byte; a file that cannot be opened yields an empty string.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs kiv with an argument list (no shell), capturing stdout and stderr.
    static RunResult run(const std::vector<std::string>& args) { return test::RunKiv(args, test::kEnglishMessages); }
};

// Builds each file variant from one source text through the library's codec, substituting for any
// character the encoding cannot hold, so the tests can compare kiv's decoding against known text.
std::string encode(TextEncoding e, const std::u16string& text) { return CodecFor(e).encodeWithSubstitution(text); }

// Three CRLF-ended rows of two cells each, all of it non-ASCII, so every encoding produces
// distinct bytes for the detector to judge.
const std::u16string kText = u"名前,読み\r\n東京,とうきょう\r\n大阪,おおさか\r\n";

// Each output line holds the encoding kiv would read with, a tab, then the detector's own verdict,
// and the two can differ. The empty file is read as SJIS although the verdict is deUnknown. With
// 1500 ASCII bytes ahead of the text, the sample holds no Japanese and the verdict is deUnknown,
// yet the whole file still picks UTF8 or EUC.
TEST_F(KivDetect, DetectPrintsTheFileEncodingAndTheDetectorResult) {
    const struct {
        std::string bytes;
        const char* line;
    } cases[] = {
        {"\xEF\xBB\xBF" + encode(TextEncoding::UTF8, kText), "UTF8\tdeUTF8BOM\n"},
        {encode(TextEncoding::UTF8, kText), "UTF8\tdeUTF8\n"},
        {encode(TextEncoding::SJIS, kText), "SJIS\tdeSJIS\n"},
        {encode(TextEncoding::EUC, kText), "EUC\tdeEUC\n"},
        {encode(TextEncoding::JIS, kText), "JIS\tdeJIS\n"},
        {"", "SJIS\tdeUnknown\n"},
        {std::string("\xFF\xFE" "a\0", 4), "UTF16LE\tdeUTF16LE\n"},
        {std::string("\xFE\xFF" "\0a", 4), "UTF16BE\tdeUTF16BE\n"},
        {std::string("\xFF\xFE\0\0" "a\0\0\0", 8), "UTF32LE\tdeUTF32LE\n"},
        {std::string("\0\0\xFE\xFF" "\0\0\0a", 8), "UTF32BE\tdeUTF32BE\n"},
        // An ASCII head longer than the sample: the whole file decides the first column.
        {std::string(1500, 'a') + "\r\n" + encode(TextEncoding::UTF8, kText), "UTF8\tdeUnknown\n"},
        {std::string(1500, 'a') + "\r\n" + encode(TextEncoding::EUC, kText), "EUC\tdeUnknown\n"},
    };
    // With a single file on the command line, no file name is printed before the two columns.
    for (const auto& c : cases) {
        const RunResult r = run({"detect", write("f.csv", c.bytes)});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(r.err, "");
    }
}

// Depends on an installed dictionary, so the test is skipped on machines that lack it instead of
// failing.
TEST_F(KivDetect, DetectOnADictionaryFileSaysEuc) {
    const std::string path = "/usr/share/mecab/dic/ipadic/Adverb.csv";
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing";
    const RunResult r = run({"detect", path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "EUC\tdeEUC\n");
}

// On an open failure stdout stays empty and the exit is 1. The message names the path and gives
// the system's reason after it.
TEST_F(KivDetect, DetectOfAMissingFileFailsWithTheOpenError) {
    const std::string missing = path("missing.csv");
    const RunResult r = run({"detect", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kiv: Cannot open file " + missing + ". No such file or directory\n");
}

// With several files each line names its file; one that cannot be read is told on stderr
// and the others are still judged, and the exit status says something failed.
TEST_F(KivDetect, SeveralFilesAreNamedOnEachLine) {
    const std::string sjis = write("s.csv", encode(TextEncoding::SJIS, kText));
    const std::string euc = write("e.csv", encode(TextEncoding::EUC, kText));
    // Both files can be read, so the exit is 0 and there is one line per file in argument order,
    // each starting with its path and a tab.
    const RunResult both = run({"detect", sjis, euc});
    EXPECT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(both.out, sjis + "\tSJIS\tdeSJIS\n" + euc + "\tEUC\tdeEUC\n");
    const std::string missing = path("missing.csv");
    // The missing file sits between the other two. Stdout must equal the run without it, which
    // proves the later file is still judged. Only the exit status and stderr show the failure.
    const RunResult gap = run({"detect", sjis, missing, euc});
    EXPECT_EQ(gap.exitCode, 1);
    EXPECT_EQ(gap.out, both.out);
    EXPECT_EQ(gap.err, "kiv: Cannot open file " + missing + ". No such file or directory\n");
}

// The expected counts are one more than the data in each direction: three rows of two cells give
// rowCount 4 and colCount 3.
TEST_F(KivDetect, JsonDetectsTheEncodingByDefault) {
    const std::string expected = "{\"rowCount\":4,\"colCount\":3,\"cells\":[[\"名前\",\"読み\"],"
                                 "[\"東京\",\"とうきょう\"],[\"大阪\",\"おおさか\"]]}\n";
    // The same t.csv is rewritten for each encoding, and no --encoding is given, so detection
    // alone must recover the same cells.
    for (TextEncoding e : {TextEncoding::SJIS, TextEncoding::EUC, TextEncoding::JIS, TextEncoding::UTF8}) {
        const std::string path = write("t.csv", encode(e, kText));
        const RunResult byDefault = run({"json", path});
        EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
        EXPECT_EQ(byDefault.out, expected) << TextEncodingName(e);
        // Naming auto explicitly must give the same stdout as leaving the option out.
        EXPECT_EQ(run({"json", path, "--encoding", "auto"}).out, expected) << TextEncodingName(e);
    }
}

// Convert is given no --encoding, so the dictionary's encoding must be detected before it is
// written as UTF-8.
TEST_F(KivDetect, ConvertDetectsADictionaryFileAsEucByDefault) {
    const std::string dictionary = "/usr/share/mecab/dic/ipadic/Conjunction.csv";
    if (!fs::exists(dictionary)) GTEST_SKIP() << dictionary << " is missing";
    const std::string out = path("out.csv");
    const RunResult r = run({"convert", dictionary, out, "--to-encoding", "UTF8"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Read as EUC-JP and written as UTF-8, the text is the dictionary's own.
    std::string original = slurp(dictionary);
    // The expected text comes from decoding the file as EUC in the test itself, so it does not
    // depend on kiv's detection.
    std::string expected = encode(TextEncoding::UTF8, CodecFor(TextEncoding::EUC).decode(original));
    const std::string written = slurp(out);
    // The output is cut at its first CRLF and the expectation at its first LF. This compares the
    // first record's text and ignores how each side ends its lines.
    EXPECT_EQ(written.substr(0, written.find("\r\n")), expected.substr(0, expected.find('\n')));
    // The result detects as deUTF8, not deUTF8BOM, so convert adds no mark unless --to-bom asks
    // for one.
    EXPECT_EQ(run({"detect", out}).out, "UTF8\tdeUTF8\n");
}

}  // namespace
}  // namespace kiv

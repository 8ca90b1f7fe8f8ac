// Sampling bytes or a file: where the sample starts and ends, and what fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "common/file_io.h"
#include "csv/file_encoding.h"
#include "detect_test_util.h"
#include "support/temp_folder.h"

namespace kiv {
namespace {

// The verdicts and the steps by their own names, keeping the tables narrow.
using enum DetectedEncoding;
using enum DetectFlags;

using test::Bytes;
using test::Concat;
using test::Hex;

// Writes the bytes to a file in the folder and gives its path.
std::string WriteIn(const kiv::test::TempFolder& folder, const std::string& name, const Bytes& bytes) {
    folder.write(name, std::string(bytes.begin(), bytes.end()));
    return folder.path(name);
}

// ---- the 1,024-byte cut, for bytes and for a file ----

// `prefix`, then commas up to `at`, then `piece`, then `tail` (beyond the sample when the
// piece reaches past byte 1023).
struct CutCase {
    const char* name;
    const char* prefix;
    int at;
    const char* piece;
    const char* tail;
    DetectedEncoding sampled;  // judged by the first 1,024 bytes
    DetectedEncoding whole;    // what the whole content would give: shows the cut matters
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

Bytes cutContent(const CutCase& c) {
    Bytes b = Hex(c.prefix);
    b.resize(static_cast<std::size_t>(c.at), ',');
    return Concat({b, Hex(c.piece), Hex(c.tail)});
}

class CutAt1024 : public testing::TestWithParam<CutCase> {};

TEST_P(CutAt1024, BytesAreJudgedByTheirFirst1024) {
    const CutCase& c = GetParam();
    const Bytes content = cutContent(c);
    ASSERT_GT(content.size(), 1024u);
    EXPECT_EQ(DetectSampleEncoding(content, 1024, None), c.sampled);
    EXPECT_EQ(JudgeEncoding(content).sample, c.sampled);
    EXPECT_EQ(DetectBufferEncoding(content.data(), test::LastIndex(content), None), c.whole);
}

TEST_P(CutAt1024, FileIsJudgedByItsFirst1024Bytes) {
    const CutCase& c = GetParam();
    kiv::test::TempFolder folder;
    EXPECT_EQ(JudgeFileEncoding(WriteIn(folder, "cut.csv", cutContent(c))).sample, c.sampled);
}

constexpr const char* kSjisPrefix = "82 A0 82 A2";                    // S 4, others 0
constexpr const char* kEucPrefix = "A4 A2 A4 A4";                     // E 4, S 0, others 0
constexpr const char* kUtf8Prefix = "E6 97 A5 E6 9C AC E8 AA 9E";     // U8 9, S stops at 6

INSTANTIATE_TEST_SUITE_P(Boundary, CutAt1024, testing::Values(
    CutCase{"sjis_lead_as_byte_1023", kSjisPrefix, 1023, "88", "0A 'x'", SJIS, Unknown},
    CutCase{"sjis_character_ending_at_byte_1023", kSjisPrefix, 1022, "88 9F", "80", SJIS, Unknown},
    CutCase{"euc_lead_as_byte_1023", kEucPrefix, 1023, "A4", "0A", EUC, Unknown},
    CutCase{"euc_8F_and_one_byte_before_the_cut", kEucPrefix, 1022, "8F A1", "0A", EUC, Unknown},
    CutCase{"euc_8F_as_byte_1023", kEucPrefix, 1023, "8F", "41 41", EUC, Unknown},
    CutCase{"utf8_three_byte_lead_as_byte_1023", kUtf8Prefix, 1023, "E3", "0A", UTF8, Unknown},
    CutCase{"utf8_three_byte_character_missing_its_last", kUtf8Prefix, 1022, "E3 81", "0A", UTF8, Unknown},
    CutCase{"utf8_four_byte_character_missing_its_last", kUtf8Prefix, 1021, "F0 9F 98", "0A", UTF8, Unknown},
    CutCase{"jis_escape_ending_at_byte_1023", "", 1021, "1B 24 42", "30 21", JIS, JIS},
    CutCase{"jis_escape_cut_after_two_bytes", "", 1022, "1B 24", "42 30 21", Unknown, JIS},
    CutCase{"jis_escape_cut_after_one_byte", "", 1023, "1B", "24 42 30 21", Unknown, JIS},
    CutCase{"jis_four_byte_escape_cut_before_its_last", "", 1021, "1B 24 28", "44", Unknown, JIS},
    CutCase{"jis_six_byte_escape_cut_inside_its_second_escape", "", 1020, "1B 26 40 1B", "24 42", Unknown, JIS}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sampling rules ----

// The first three bytes are one UTF-8 character; with the fourth, Shift_JIS wins instead.
const Bytes kFourBytes = Hex("E3 81 82 80");

TEST(Sampling, MaximumWithinTheSizeTakesThatManyBytes) {
    EXPECT_EQ(DetectSampleEncoding(kFourBytes, 3, None), UTF8);
}

TEST(Sampling, MaximumOfZeroNegativeOrBeyondTheSizeTakesAllTheBytes) {
    for (std::int32_t maximum : {0, -1, -1024, 4, 5, 1024})
        EXPECT_EQ(DetectSampleEncoding(kFourBytes, maximum, None), SJIS) << maximum;
}

TEST(Sampling, NoBytesAreUnknown) {
    for (std::int32_t maximum : {0, 3, 1024}) EXPECT_EQ(DetectSampleEncoding({}, maximum, None), Unknown) << maximum;
}

TEST(Sampling, PassesTheFlagsOn) {
    EXPECT_EQ(DetectSampleEncoding(Hex("EF BB BF E3 81 82"), 1024, NoBOM), UTF8);
}

// ---- files ----

TEST(FileDetection, EmptyFileIsUnknownAndReadAsSjis) {
    kiv::test::TempFolder folder;
    const DetectedEncoding d = JudgeFileEncoding(WriteIn(folder, "empty.csv", {})).sample;
    EXPECT_EQ(d, Unknown);
    EXPECT_EQ(EncodingFromDetection(d), TextEncoding::SJIS);
}

TEST(FileDetection, ShortFileIsJudgedWhole) {
    kiv::test::TempFolder folder;
    // Ten bytes: the last one spoils Shift_JIS, so only reading all ten gives Unknown.
    EXPECT_EQ(JudgeFileEncoding(WriteIn(folder, "ten.csv", Hex("82 A0 82 A2 82 A4 2C 41 42 80"))).sample, Unknown);
    EXPECT_EQ(JudgeFileEncoding(WriteIn(folder, "nine.csv", Hex("82 A0 82 A2 82 A4 2C 41 42"))).sample, SJIS);
}

TEST(FileDetection, LongFileIsJudgedByItsFirst1024BytesOnly) {
    kiv::test::TempFolder folder;
    Bytes content = Hex("A4 A2 A4 A4");
    content.resize(1024, 'a');
    content.resize(5000, 0x80);  // would make every scorer fail
    EXPECT_EQ(JudgeFileEncoding(WriteIn(folder, "long.csv", content)).sample, EUC);
}

TEST(FileDetection, MissingFileGivesTheOpenError) {
    kiv::test::TempFolder folder;
    const std::string path = folder.path("missing.csv");
    std::string expected;
    try {
        ThrowOpenError(path, ENOENT);
    } catch (const KivError& e) {
        expected = e.what();
    }
    try {
        JudgeFileEncoding(path);
        FAIL() << "no error";
    } catch (const KivError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

TEST(FileDetection, FolderIsAnErrorOrEmpty) {
    // A folder opens for reading on Linux; reading it fails unless its size is 0.
    kiv::test::TempFolder folder;
    std::error_code ec;
    if (std::filesystem::file_size(folder.dir(), ec) == 0 && !ec) GTEST_SKIP() << "folder size is 0 here";
    EXPECT_THROW(JudgeFileEncoding(folder.dir()), KivError);
}

}  // namespace
}  // namespace kiv

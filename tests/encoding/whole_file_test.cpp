// The encoding a file is opened with: the first 1,024 bytes decide unless they lead to SJIS,
// and then the whole file does, so an ASCII head never hides the encoding of what follows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "csv/file_encoding.h"
#include "encoding/codec.h"
#include "detect_test_util.h"
#include "support/byte_span.h"
#include "support/temp_folder.h"

namespace kiv {
namespace {

// The verdicts and the steps by their own names, keeping the tables narrow.
using enum DetectedEncoding;
using enum DetectFlags;

namespace fs = std::filesystem;

// Encodes the UTF-16 text into the bytes of encoding e with the codec's encodeWithSubstitution, so
// every case's bytes come from the same codecs the reader uses.
std::string encode(TextEncoding e, const std::u16string& text) { return CodecFor(e).encodeWithSubstitution(text); }

// About 1.5 KB of codes, dates and English before any Japanese.
std::string asciiHead() {
    // The header line is 23 bytes and each added line is 29, so the loop stops after 51 lines at
    // 1,502 bytes. That puts any following Japanese past the 1,024-byte sample, so the sample sees
    // only ASCII.
    std::string head = "code,date,name,amount\r\n";
    for (int i = 0; head.size() < 1500; ++i) head += "A" + std::to_string(1000 + i) + ",2024-01-02,item,12.50\r\n";
    return head;
}

const std::u16string kJapanese = u"東京都,とうきょう,ｶﾀｶﾅ\r\n大阪府,おおさか,①\r\n";

// opensAs is the encoding the file must open with; sample is the verdict expected in
// FileEncoding::sample for the head alone.
struct WholeCase {
    const char* name;
    std::string bytes;
    TextEncoding opensAs;
    DetectedEncoding sample;
};

// Makes gtest print the case name rather than dumping the raw bytes.
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class WholeFile : public testing::TestWithParam<WholeCase>, protected kiv::test::TempFolder {};

TEST_P(WholeFile, OpensWithTheWholeFilesEncoding) {
    const WholeCase& c = GetParam();
    write("f.csv", c.bytes);
    const FileEncoding f = JudgeFileEncoding(path("f.csv"));
    EXPECT_EQ(f.encoding, c.opensAs) << TextEncodingName(f.encoding);
    EXPECT_EQ(f.sample, c.sample) << DetectedEncodingName(f.sample);
    // The in-memory judgement must match the file judgement field for field, so both ways of
    // opening decide alike.
    const FileEncoding inMemory = JudgeEncoding(test::BytesOf(c.bytes));
    EXPECT_EQ(inMemory.encoding, f.encoding);
    EXPECT_EQ(inMemory.sample, f.sample);
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    // The detector takes the index of the last byte, not a length, which is why one is subtracted;
    // every case here is non-empty.
    const std::int64_t L = static_cast<std::int64_t>(c.bytes.size()) - 1;
    // Only when the head leads to SJIS is the whole file consulted, so only then must the result
    // equal the detector's verdict over all the bytes.
    if (EncodingFromDetection(c.sample) == TextEncoding::SJIS) {
        EXPECT_EQ(f.encoding, EncodingFromDetection(DetectBufferEncoding(p, L, None)));
    }
}

// In utf8_cut_by_the_sample, 1,022 'a' bytes leave the first three-byte UTF-8 character split by
// the 1,024-byte sample edge, so the head reads as SJIS and the whole file gives UTF-8. UTF-8 is
// still found after 1,300,000 ASCII bytes. A trailing 0xFF changes neither an SJIS head nor a
// UTF-8 head.
INSTANTIATE_TEST_SUITE_P(
    Files, WholeFile,
    testing::Values(
        WholeCase{"utf8_after_ascii_head", asciiHead() + encode(TextEncoding::UTF8, kJapanese), TextEncoding::UTF8,
                  Unknown},
        WholeCase{"euc_after_ascii_head", asciiHead() + encode(TextEncoding::EUC, kJapanese), TextEncoding::EUC,
                  Unknown},
        WholeCase{"jis_after_ascii_head", asciiHead() + encode(TextEncoding::JIS, kJapanese), TextEncoding::JIS,
                  Unknown},
        WholeCase{"sjis_after_ascii_head_stays_sjis", asciiHead() + encode(TextEncoding::SJIS, kJapanese),
                  TextEncoding::SJIS, Unknown},
        WholeCase{"utf8_cut_by_the_sample", std::string(1022, 'a') + encode(TextEncoding::UTF8, kJapanese),
                  TextEncoding::UTF8, SJIS},
        WholeCase{"sjis_file", encode(TextEncoding::SJIS, kJapanese + kJapanese), TextEncoding::SJIS, SJIS},
        WholeCase{"ascii_only_is_sjis", asciiHead(), TextEncoding::SJIS, Unknown},
        WholeCase{"utf8_after_more_than_a_megabyte_of_ascii",
                  std::string(1300000, 'a') + "\r\n" + encode(TextEncoding::UTF8, kJapanese), TextEncoding::UTF8,
                  Unknown},
        WholeCase{"long_sjis_file", encode(TextEncoding::SJIS, std::u16string(1000, u'漢') + u"\r\n") +
                                        std::string(1300000, 'a') + "\xFF",
                  TextEncoding::SJIS, SJIS},
        WholeCase{"utf8_head_decides_without_the_rest", encode(TextEncoding::UTF8, kJapanese) + asciiHead() + "\xFF",
                  TextEncoding::UTF8, UTF8}),
    [](const auto& info) { return std::string(info.param.name); });

// The shortcut over the whole text gives exactly the detector's verdict mapped to an encoding.
TEST(WholeText, AgreesWithTheDetectorOnRandomTexts) {
    // Byte runs, some ASCII and some multibyte, are joined at random so that each text mixes runs
    // of different kinds.
    const test::Bytes pieces[] = {test::Hex("'ab,1'"), test::Hex("0D 0A"), test::Hex("82 A0"), test::Hex("A4 A2"),
                                  test::Hex("E3 81 82"), test::Hex("1B 24 42 30 21 1B 28 42"), test::Hex("'+AGE-'"),
                                  test::Hex("8E B1"), test::Hex("8F A2 AF"), test::Hex("B1"), test::Hex("FF"),
                                  test::Hex("F0 9F 98 80"), test::Hex("22")};
    // The fixed seed makes all 20,000 rounds repeat exactly, so the round number in a failure
    // message reproduces it.
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        test::Bytes text;
        // From 0 to 11 pieces; n = 0 also checks the empty text.
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            const test::Bytes& p = pieces[rng() % std::size(pieces)];
            text.insert(text.end(), p.begin(), p.end());
        }
        const TextEncoding want = EncodingFromDetection(DetectBufferEncoding(text.data(), test::LastIndex(text), None));
        // ASSERT stops at the first disagreeing round, so it alone is reported.
        ASSERT_EQ(EncodingOfWholeText(text.data(), test::LastIndex(text)), want) << "round " << round;
    }
}

}  // namespace
}  // namespace kiv

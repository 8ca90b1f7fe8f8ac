// Real Japanese CSV text (the EUC-JP dictionary files of mecab-ipadic), converted with the
// editor's own codecs into the four file encodings and cut at several sizes.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "csv/file_encoding.h"
#include "encoding/codec.h"
#include "detect_test_util.h"
#include "support/byte_span.h"

namespace kiv {
namespace {

// The verdicts and the steps by their own names, keeping the tables narrow.
using enum DetectedEncoding;
using enum DetectFlags;
using test::BytesOf;

const char* const kDictionaryDir = "/usr/share/mecab/dic/ipadic";

struct Sample {
    std::string file;
    std::u16string text;  // whole lines
};

// The first `lines` lines of each dictionary file, decoded from EUC-JP.
std::vector<Sample> dictionarySamples(std::size_t lines) {
    // Each .csv in the folder is read up to its first 64 KiB, in sorted name order so the samples
    // come in a stable order; the cut falls after the lines-th newline, or after the last newline
    // read when there are fewer, so every sample is whole lines.
    std::vector<Sample> out;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kDictionaryDir))
        if (entry.path().extension() == ".csv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(64 * 1024, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        std::size_t end = 0;
        for (std::size_t n = 0; n < lines; ++n) {
            std::size_t nl = bytes.find('\n', end);
            if (nl == std::string::npos) break;
            end = nl + 1;
        }
        // A file with no newline in its first 64 KiB gives no sample.
        if (end == 0) continue;
        out.push_back({path.filename().string(), CodecFor(TextEncoding::EUC).decode(std::string_view(bytes).substr(0, end))});
    }
    return out;
}

struct RealTextCase {
    const char* name;
    TextEncoding encoding;
    DetectedEncoding expected;
};

// Parameters print as their case names, not as raw bytes.
inline std::ostream& operator<<(std::ostream& os, const RealTextCase& c) { return os << c.name; }

class RealText : public testing::TestWithParam<RealTextCase> {
protected:
    // Every case of the suite is skipped, not failed, where the dictionary folder does not exist.
    void SetUp() override {
        if (!std::filesystem::is_directory(kDictionaryDir)) GTEST_SKIP() << kDictionaryDir << " is missing";
    }
};

// Each sample is re-encoded into the case's encoding and judged by at most its first 1,024 bytes;
// the 100000-line size takes whatever whole lines fit in 64 KiB. Five sizes per file means more
// than 100 checks needs at least 21 files with a newline.
TEST_P(RealText, EverySizeOfEveryDictionaryFileIsDetected) {
    const RealTextCase& c = GetParam();
    int checked = 0;
    for (std::size_t lines : {1u, 3u, 10u, 40u, 100000u}) {
        for (const Sample& s : dictionarySamples(lines)) {
            const std::string bytes = CodecFor(c.encoding).encodeWithSubstitution(s.text);
            const DetectedEncoding d = DetectSampleEncoding(BytesOf(bytes), 1024, None);
            EXPECT_EQ(d, c.expected) << s.file << ", " << lines << " lines, " << bytes.size() << " bytes: "
                                     << DetectedEncodingName(d);
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

TEST_P(RealText, WrittenFilesAreDetected) {
    const RealTextCase& c = GetParam();
    // The process id keeps this folder apart from that of any other test process running at the
    // same time.
    const auto dir = std::filesystem::temp_directory_path() / ("kiv-real-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Sample& s : dictionarySamples(200)) {
        const std::string bytes = CodecFor(c.encoding).encodeWithSubstitution(s.text);
        const auto path = dir / s.file;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The same kind of sample, 200 lines, written as a file and judged through the sample
        // verdict of JudgeFileEncoding.
        EXPECT_EQ(JudgeFileEncoding(path.string()).sample, c.expected) << s.file;
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(FourEncodings, RealText, testing::Values(
    RealTextCase{"shift_jis_is_sjis", TextEncoding::SJIS, SJIS},
    RealTextCase{"euc_jp_is_euc", TextEncoding::EUC, EUC},
    RealTextCase{"utf8_is_utf8", TextEncoding::UTF8, UTF8},
    RealTextCase{"iso_2022_jp_is_jis", TextEncoding::JIS, JIS}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose first 1,024 bytes are ASCII is judged by them alone, whatever follows.
TEST(RealTextAfterAscii, Utf8AfterAFull1024ByteAsciiHeaderIsUnknownSoSjis) {
    if (!std::filesystem::is_directory(kDictionaryDir)) GTEST_SKIP() << kDictionaryDir << " is missing";
    const std::u16string text = dictionarySamples(50).front().text;
    std::u16string header;
    while (header.size() < 1024) header += u"id,surface,left,right,cost,pos1,pos2,pos3,pos4,form,base,reading\r\n";
    // The header is ASCII, one byte per character in UTF-8, so full starts with exactly 1,024
    // ASCII bytes and its sample holds no Japanese byte, giving Unknown, which
    // EncodingFromDetection reads as Shift_JIS; with a 200-byte header the text falls inside the
    // sample and UTF-8 is found.
    const std::string full = CodecFor(TextEncoding::UTF8).encodeWithSubstitution(header.substr(0, 1024) + text);
    const std::string shortHeader = CodecFor(TextEncoding::UTF8).encodeWithSubstitution(header.substr(0, 200) + text);
    const DetectedEncoding afterFull = DetectSampleEncoding(BytesOf(full), 1024, None);
    EXPECT_EQ(afterFull, Unknown);
    EXPECT_EQ(EncodingFromDetection(afterFull), TextEncoding::SJIS);
    EXPECT_EQ(DetectSampleEncoding(BytesOf(shortHeader), 1024, None), UTF8);
}

}  // namespace
}  // namespace kiv

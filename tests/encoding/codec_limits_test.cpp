// No silent limits: ICU takes at most 2^30 units or 2^31 bytes per call, so the codecs cut
// every call. Output far beyond those offsets costs only address space: a HugeVector's
// untouched pages are never backed by memory.
#include <gtest/gtest.h>

#include <string>

#include "common/huge_buffer.h"
#include "encoding/codec.h"

using kiv::HugeVector;
using kiv::TextEncoding;

namespace {

constexpr std::size_t kFar = (std::size_t{1} << 31) + 3;  // beyond 2^31 units and bytes
constexpr std::size_t kRoom = std::size_t{1} << 31;       // more room after it than ICU accepts

struct Sample {
    const char* name;
    TextEncoding encoding;
    std::string bytes;
    std::u16string text;
};

std::ostream& operator<<(std::ostream& os, const Sample& s) { return os << s.name; }

class FarOutput : public ::testing::TestWithParam<Sample> {};

// Each sample goes through ICU somewhere: an undefined byte or character in Shift_JIS, the
// Shift_JIS runs of JIS and EUC, JIS X 0212 in EUC, everything in UTF-8 and UTF-16.
TEST_P(FarOutput, DecodesAfterTwoGibiUnits) {
    const Sample& s = GetParam();
    HugeVector<char16_t> out;
    out.reserve(kFar + kRoom);
    out.resize(kFar);
    kiv::TextDecoder decoder(s.encoding);
    decoder.decode({reinterpret_cast<const std::uint8_t*>(s.bytes.data()), s.bytes.size()}, out, true);
    ASSERT_EQ(out.size(), kFar + s.text.size());
    EXPECT_EQ(std::u16string(out.data() + kFar, s.text.size()), s.text);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCodec, FarOutput,
    ::testing::Values(Sample{"sjis_undefined_byte_and_emoji", TextEncoding::SJIS, "a\x85\x40\x82\xA0", u"a\uFFFD\u3042"},
                      Sample{"jis_kanji", TextEncoding::JIS, "\x1B$B\x30\x21\x1B(B", u"\u4E9C"},
                      Sample{"euc_jis_x_0212", TextEncoding::EUC, "\x8F\xB0\xA1\xA4\xA2", u"\u4E02\u3042"},
                      Sample{"utf8", TextEncoding::UTF8, "a\xE3\x81\x82\xF0\x9F\x98\x80", u"a\u3042\U0001F600"},
                      Sample{"utf16le_mark", TextEncoding::SJIS, std::string("\xFF\xFE\x41\x00\x42\x30", 6),
                             u"A\u3042"}),
    [](const auto& info) { return std::string(info.param.name); });

// What goes through ICU when encoding: "?" for U+FFFD and the emoji in Shift_JIS, JIS X 0212
// in EUC, all of UTF-8.
TEST(FarOutput, EncodesAfterTwoGibiBytesInEveryEncoding) {
    const std::u16string text = u"a\uFFFD\u3042\u4E02\U0001F600\uFF71";
    for (auto e : {TextEncoding::SJIS, TextEncoding::JIS, TextEncoding::EUC, TextEncoding::UTF8}) {
        const std::string want = kiv::CodecFor(e).encodeWithSubstitution(text);
        HugeVector<char> out;
        out.reserve(kFar + kRoom);
        out.resize(kFar);
        kiv::TextEncoder encoder(e);
        encoder.encode(text, out, true);
        ASSERT_EQ(out.size(), kFar + want.size()) << kiv::TextEncodingName(e);
        EXPECT_EQ(std::string(out.data() + kFar, want.size()), want) << kiv::TextEncodingName(e);
    }
}

// A text longer than one ICU call, with a character cut where the call ends: the conversion
// state carries over, nothing is lost or doubled.
TEST(IcuPieces, CharactersCutBetweenCallsStayWhole) {
    constexpr std::size_t kCall = std::size_t{64} << 20;  // the most source bytes one decode call takes
    std::string bytes(kCall - 1, 'a');
    bytes += "\xE3\x81\x82z";  // あ across the cut
    const std::u16string text = kiv::CodecFor(TextEncoding::UTF8).decode(bytes);
    ASSERT_EQ(text.size(), kCall + 1);
    EXPECT_EQ(text.substr(kCall - 2), u"a\u3042z");

    // Encoding takes half as many units per call: a surrogate pair across that cut.
    std::u16string wide((kCall / 2) - 1, u'a');
    wide += u"\U0001F600z";
    const std::string out = kiv::CodecFor(TextEncoding::UTF8).encodeWithSubstitution(wide);
    ASSERT_EQ(out.size(), wide.size() + 2);
    EXPECT_EQ(out.substr(out.size() - 6), "a\xF0\x9F\x98\x80z");
}

}  // namespace

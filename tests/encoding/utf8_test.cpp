// UTF8 at its edges: every boundary of the well-formed ranges, read whole and in every split
// into two or three pieces, and writes of unpaired surrogates however the pieces fall.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <optional>
#include <string>

#include "common/error.h"
#include "csv/csv_file.h"
#include "encoding/codec.h"
#include "support/hex_text.h"

namespace {

using kiv::TextEncoding;
using kiv::test::FromHex;
using kiv::test::Hex;
using kiv::test::Units;

// The text, or nullopt for the mapping error; any other failure is a test failure.
std::optional<std::u16string> readPieces(const std::string& bytes, std::size_t cut1, std::size_t cut2) {
    kiv::TextDecoder decoder(TextEncoding::UTF8);
    kiv::HugeVector<char16_t> out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    try {
        decoder.decode({p, cut1}, out, false);
        decoder.decode({p + cut1, cut2 - cut1}, out, false);
        decoder.decode({p + cut2, bytes.size() - cut2}, out, true);
    } catch (const kiv::KivError& e) {
        EXPECT_STREQ(e.what(), kiv::kMsgNoMapping);
        return std::nullopt;
    }
    return std::u16string(out.data(), out.size());
}

struct ReadCase {
    const char* name;
    const char* bytes;                  // hex
    std::optional<std::u16string> text;  // nullopt: the mapping error
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

class Utf8Reads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Utf8Reads, WholeAndInAnyPieces) {
    const ReadCase& c = GetParam();
    const std::string bytes = FromHex(c.bytes);
    auto shown = [](const std::optional<std::u16string>& t) { return t ? Units(*t) : std::string("error"); };
    for (std::size_t cut1 = 0; cut1 <= bytes.size(); ++cut1)
        for (std::size_t cut2 = cut1; cut2 <= bytes.size(); ++cut2)
            ASSERT_EQ(shown(readPieces(bytes, cut1, cut2)), shown(c.text)) << "cut at " << cut1 << " and " << cut2;
}

const std::nullopt_t kError = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Boundaries, Utf8Reads,
    ::testing::Values(
        // Each length's lowest and highest character.
        ReadCase{"one_byte_ends", "00 7F", std::u16string(u"\0\x7F", 2)},
        ReadCase{"two_byte_ends", "C2 80 DF BF", u"\u0080\u07FF"},
        ReadCase{"three_byte_ends", "E0 A0 80 EF BF BF", u"\u0800\uFFFF"},
        ReadCase{"four_byte_ends", "F0 90 80 80 F4 8F BF BF", u"\U00010000\U0010FFFF"},
        ReadCase{"just_around_the_surrogates", "ED 9F BF EE 80 80", u"\uD7FF\uE000"},
        ReadCase{"noncharacters_are_characters", "EF BF BE EF B7 90", u"\uFFFE\uFDD0"},
        ReadCase{"ascii_run_longer_than_a_step_then_kana", "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 47 E3 81 82",
                 u"0123456789ABCDEFGあ"},
        // Overlong forms.
        ReadCase{"overlong_two_bytes", "C0 AF", kError},
        ReadCase{"overlong_two_bytes_c1", "C1 BF", kError},
        ReadCase{"overlong_three_bytes", "E0 9F BF", kError},
        ReadCase{"overlong_four_bytes", "F0 8F BF BF", kError},
        // Surrogates written in UTF-8 (CESU-8 style), alone or as a pair.
        ReadCase{"high_surrogate", "ED A0 80", kError},
        ReadCase{"low_surrogate", "ED BF BF", kError},
        ReadCase{"surrogate_pair_as_two_characters", "ED A0 BD ED B8 80", kError},
        // Beyond U+10FFFF and bytes that never start anything.
        ReadCase{"above_10ffff", "F4 90 80 80", kError},
        ReadCase{"f5_lead", "F5 80 80 80", kError},
        ReadCase{"ff_byte", "41 FF", kError},
        ReadCase{"stray_continuation", "41 80 42", kError},
        // Cut sequences: inside the text and at its end.
        ReadCase{"two_bytes_cut_by_ascii", "C3 41", kError},
        ReadCase{"three_bytes_cut_by_ascii", "E3 81 41", kError},
        ReadCase{"four_bytes_cut_by_a_lead", "F0 9F 98 E3 81 82", kError},
        ReadCase{"cut_after_one_of_three_at_the_end", "61 E3", kError},
        ReadCase{"cut_after_two_of_three_at_the_end", "61 E3 81", kError},
        ReadCase{"cut_after_three_of_four_at_the_end", "61 F0 9F 98", kError},
        // The UTF-8 mark: skipped at the start only; alone it is an empty text.
        ReadCase{"mark_is_skipped", "EF BB BF E3 81 82", u"あ"},
        ReadCase{"mark_alone_is_empty", "EF BB BF", u""},
        ReadCase{"second_mark_is_a_character", "EF BB BF EF BB BF", u"\uFEFF"},
        ReadCase{"mark_cut_at_the_end_fails", "EF BB", kError}),
    [](const auto& info) { return std::string(info.param.name); });

// The text as ICU's strict converter reads it, or nullopt where it stops.
std::optional<std::u16string> icuRead(const std::string& bytes) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("UTF-8", &err);
    ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    std::u16string out(bytes.size() + 8, u'\0');
    const int32_t n = ucnv_toUChars(icu, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &err);
    ucnv_close(icu);
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A Japanese table is read sixteen bytes at a time: every kind of sequence, well-formed or not,
// at every place of such a step, reads as ICU's strict converter reads it, whole and in pieces.
TEST(Utf8Reads, EveryKindOfSequenceInEveryPlaceOfAStep) {
    std::string table;
    for (int row = 0; row < 3; ++row) table += "いっぽんぎ,1285,名詞,一般,*,*,イッポンギ\r\n";
    const char* const sequences[] = {
        "", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
        "\x80", "\xBF\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xE3\x81",
        "\xE3\x81\xE3", "\xE3", "\xC0\xAF", "\xC1\xBF", "\xC2", "\xF5\x80\x80\x80", "\xF0\x80", "\xF8\x80", "\xFF\xBF",
        "\xFF",
    };
    auto shown = [](const std::optional<std::u16string>& t) { return t ? Units(*t) : std::string("error"); };
    for (const char* sequence : sequences) {
        for (std::size_t at = 0; at <= 40; ++at) {
            if ((static_cast<std::uint8_t>(table[at]) & 0xC0) == 0x80) continue;  // inside a character
            const std::string bytes = table.substr(0, at) + sequence + table.substr(at);
            const std::string expected = shown(icuRead(bytes));
            std::optional<std::u16string> whole;
            try {
                whole = kiv::CodecFor(TextEncoding::UTF8).decode(bytes);
            } catch (const kiv::KivError& e) {
                EXPECT_STREQ(e.what(), kiv::kMsgNoMapping);
            }
            ASSERT_EQ(shown(whole), expected) << Hex(sequence) << " at " << at;
            ASSERT_EQ(shown(readPieces(bytes, 7, 40)), expected) << Hex(sequence) << " at " << at;
        }
    }
}

// Found by fuzzing the file reader: an empty piece that points nowhere, as the end of a file
// is handed over, was copied from a null pointer.
TEST(Utf8Regressions, EmptyPiecesThatPointNowhere) {
    // The input as found: 03 = UTF8 with commas, 04 = pieces of five bytes, and no file bytes
    // after them.
    const std::uint8_t input[] = {0x03, 0x04};
    const std::span<const std::uint8_t> file = std::span<const std::uint8_t>(input).subspan(2);
    bool handedOver = false;
    std::size_t rows = 0;
    kiv::StreamCsv(
        u',', kiv::CodecFor(TextEncoding::UTF8),
        [&] {
            const bool first = !handedOver;
            handedOver = true;
            return first ? file : std::span<const std::uint8_t>();
        },
        [&](const kiv::PackedRows& batch) { rows += batch.rows.size(); });
    EXPECT_EQ(rows, 0u);

    for (const std::string& bytes : {std::string(), std::string("\xE3\x81"), std::string("a")}) {
        kiv::TextDecoder decoder(TextEncoding::UTF8);
        kiv::HugeVector<char16_t> out;
        decoder.decode({}, out, false);
        decoder.decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out, false);
        decoder.decode({}, out, false);
        if (bytes == "\xE3\x81") {
            EXPECT_THROW(decoder.decode({}, out, true), kiv::KivError);
        } else {
            decoder.decode({}, out, true);
            EXPECT_EQ(std::u16string(out.data(), out.size()), std::u16string(bytes.begin(), bytes.end()));
        }
    }
}

std::string writePieces(std::u16string_view text, std::size_t cut1, std::size_t cut2) {
    kiv::TextEncoder encoder(TextEncoding::UTF8);
    kiv::HugeVector<char> out;
    encoder.encode(text.substr(0, cut1), out, false);
    encoder.encode(text.substr(cut1, cut2 - cut1), out, false);
    encoder.encode(text.substr(cut2), out, true);
    return Hex(std::string(out.data(), out.size()));
}

TEST(Utf8Writes, SurrogatesWhereverThePiecesEnd) {
    struct Case {
        std::u16string text;
        const char* bytes;
    };
    const Case cases[] = {
        {u"\U0001F600", "F0 9F 98 80"},
        {u"a\xD83D", "61 EF BF BD"},                                  // high one at the very end
        {u"\xDE00" u"a", "EF BF BD 61"},                              // low one alone
        {u"\xD83D\xD83D\xDE00", "EF BF BD F0 9F 98 80"},              // a high one before a pair
        {u"\xDE00\xD83D", "EF BF BD EF BF BD"},                       // a pair the wrong way round
        {u"\u00E9\u3042\uFFFF", "C3 A9 E3 81 82 EF BF BF"},
        {u"abcdefghijklmnop\u3042", "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 E3 81 82"},
    };
    for (const Case& c : cases)
        for (std::size_t cut1 = 0; cut1 <= c.text.size(); ++cut1)
            for (std::size_t cut2 = cut1; cut2 <= c.text.size(); ++cut2)
                ASSERT_EQ(writePieces(c.text, cut1, cut2), c.bytes) << Units(c.text) << " cut at " << cut1 << " and " << cut2;
}

std::string icuUtf8(const std::u16string& text) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("UTF-8", &err);
    std::string out(text.size() * 3 + 8, '\0');
    const int32_t n = ucnv_fromUChars(icu, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                      static_cast<int32_t>(text.size()), &err);
    ucnv_close(icu);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    out.resize(static_cast<std::size_t>(n));
    return Hex(out);
}

// The writer takes eight units at a time when none is a surrogate: every width at every place in
// such a step, and surrogates on either side of a step's edge, as ICU writes them.
TEST(Utf8Writes, MixedWidthsInEveryPlaceOfAStep) {
    const std::u16string units = u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF,1\u3042\u00E9\uFF71"
                                 u"\xD83D\xDE00\xD800\u3000\xDFFF\u0000";
    for (std::size_t lead = 0; lead <= 8; ++lead) {
        std::u16string text(lead, u'a');
        for (int round = 0; round < 3; ++round) text += units;
        const std::string expected = icuUtf8(text);
        EXPECT_EQ(Hex(kiv::CodecFor(TextEncoding::UTF8).encodeWithSubstitution(text)), expected) << lead;
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            ASSERT_EQ(writePieces(text, cut, cut), expected) << lead << " cut at " << cut;
    }
}

}  // namespace

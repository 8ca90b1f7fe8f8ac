// The find key and the full-width mapping: the width relations read from the Unicode data,
// ASCII upper-casing, and the half-width sound marks.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "common/text.h"
#include "find/find.h"

namespace kiv {
namespace {

struct KeyCase {
    const char* name;
    std::u16string text;
    std::u16string key;  // NormalizeForFind(text)
};

// Parameters print as their case names, not as raw bytes.
inline std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

class FindKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(FindKeyTest, MapsTextToKey) {
    EXPECT_EQ(toUtf8(NormalizeForFind(GetParam().text)), toUtf8(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindKeyTest,
    testing::Values(
        // ASCII
        KeyCase{"ascii_small_letters_become_full_width_capitals", u"abc", u"ＡＢＣ"},
        KeyCase{"ascii_capitals_and_digits_become_full_width", u"xAbC09", u"ＸＡＢＣ０９"},
        KeyCase{"ascii_punctuation_ends_become_full_width", u"!~", u"！～"},
        KeyCase{"space_becomes_ideographic_space", u"a b", u"Ａ\u3000Ｂ"},
        KeyCase{"controls_stay", u"\t\r\n\x7f", u"\t\r\n\x7f"},
        // Full-width text
        KeyCase{"full_width_small_letters_keep_their_case", u"ａｂｃ", u"ａｂｃ"},
        KeyCase{"full_width_capitals_stay", u"ＡＢＣ", u"ＡＢＣ"},
        KeyCase{"ideographic_space_stays", u"\u3000", u"\u3000"},
        KeyCase{"letters_outside_ascii_keep_their_case", u"éß", u"éß"},
        // Half-width katakana and punctuation
        KeyCase{"half_width_katakana_become_full_width", u"ｱｲｳﾝ", u"アイウン"},
        KeyCase{"half_width_punctuation_becomes_full_width", u"｡｢｣､･ｰ", u"。「」、・ー"},
        KeyCase{"hiragana_and_kanji_stay", u"ひらがな漢字", u"ひらがな漢字"},
        KeyCase{"yen_sign_becomes_full_width_yen", u"¥", u"￥"},
        KeyCase{"half_width_hangul_becomes_compatibility_jamo", u"\uFFA1", u"\u3131"},
        // Sound marks
        KeyCase{"voiced_mark_combines_with_its_letter", u"ｶﾞｲﾄﾞ", u"ガイド"},
        KeyCase{"semi_voiced_mark_combines_with_its_letter", u"ﾊﾟﾋﾟﾌﾟ", u"パピプ"},
        KeyCase{"u_with_voiced_mark_becomes_vu", u"ｳﾞ", u"ヴ"},
        KeyCase{"wa_and_wo_with_voiced_mark_combine", u"ﾜﾞｦﾞ", u"ヷヺ"},
        KeyCase{"voiced_mark_that_cannot_combine_becomes_spacing_mark", u"ｲﾞ", u"イ゛"},
        KeyCase{"semi_voiced_mark_that_cannot_combine_becomes_spacing_mark", u"ｶﾟ", u"カ゜"},
        KeyCase{"lone_marks_become_spacing_marks", u"ﾞﾟ", u"゛゜"},
        KeyCase{"second_mark_after_a_combined_letter_stays_a_mark", u"ｶﾞﾞ", u"ガ゛"},
        KeyCase{"mark_after_full_width_letter_does_not_combine", u"カﾞ", u"カ゛"},
        KeyCase{"combining_mark_in_text_stays", u"カ\u3099", u"カ\u3099"},
        // Beyond the BMP
        KeyCase{"surrogate_pairs_stay", u"\U00020BB7a", u"\U00020BB7Ａ"},
        KeyCase{"lone_surrogate_stays", u"\xD800z", u"\xD800Ｚ"},
        KeyCase{"empty_text_has_empty_key", u"", u""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(ToFullWidth, KeepsAsciiLetterCase) {
    EXPECT_EQ(toUtf8(ToFullWidth(u"aB ｶﾞ")), toUtf8(u"ａＢ\u3000ガ"));
}

TEST(ToFullWidth, PrintableAsciiBecomesTheFullWidthBlock) {
    for (char16_t c = 0x21; c <= 0x7E; ++c)
        EXPECT_EQ(ToFullWidth(std::u16string(1, c)), std::u16string(1, static_cast<char16_t>(c + 0xFEE0)))
            << "U+" << std::hex << static_cast<int>(c);
}

TEST(ToFullWidth, HalfWidthKatakanaBecomeFullWidthKanaOrCjkPunctuation) {
    for (char16_t c = 0xFF61; c <= 0xFF9F; ++c) {
        const std::u16string m = ToFullWidth(std::u16string(1, c));
        ASSERT_EQ(m.size(), 1u);
        EXPECT_TRUE(m[0] >= 0x3000 && m[0] <= 0x30FF) << "U+" << std::hex << static_cast<int>(c);
    }
}

// A table built the wrong way round, or with a chain (half-width -> full-width -> something
// else), shows up as a character whose mapping maps again.
TEST(ToFullWidth, MappingTwiceChangesNothingMore) {
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::u16string once = ToFullWidth(std::u16string(1, static_cast<char16_t>(c)));
        EXPECT_EQ(ToFullWidth(once), once) << "U+" << std::hex << static_cast<int>(c);
    }
}

// The mapping has no buffer limit: texts at and beyond 10,000 characters map whole.
TEST(ToFullWidth, LongTextsAreMappedWhole) {
    for (std::size_t n : {9999u, 10000u, 25000u}) {
        std::u16string text(n, u'ｱ');
        text += u"ｶﾞa";
        std::u16string want(n, u'ア');
        want += u"ガＡ";
        EXPECT_EQ(NormalizeForFind(text), want) << n;
    }
}

}  // namespace
}  // namespace kiv

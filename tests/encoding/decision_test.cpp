// The decision over a sample: marks, escapes, then the strict comparison of the four scores.
#include <gtest/gtest.h>

#include <ostream>

#include "detect_test_util.h"

namespace kiv {
namespace {

// The verdicts and the steps by their own names, keeping the tables narrow.
using enum DetectedEncoding;
using enum DetectFlags;

using test::Bytes;
using test::Hex;

// One detection case. flags turns off detection steps; it defaults to None, so every step runs.
struct DecisionCase {
    const char* name;
    const char* sample;  // hex, see Hex()
    DetectedEncoding expected;
    DetectFlags flags = None;
};

// gtest prints a failing parameter by its case name.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

// With this value the cases below expect every kind of sample, marked, escaped or scored, to come
// out Unknown.
constexpr DetectFlags kEveryStepOff = static_cast<DetectFlags>(0x3F);

class Decision : public testing::TestWithParam<DecisionCase> {};

// The detector is called through test::OverExactCopy with the case's flags. On failure, the name
// of the verdict actually got is shown.
TEST_P(Decision, PicksTheEncoding) {
    const DecisionCase& c = GetParam();
    const DetectedEncoding d = test::OverExactCopy(
        Hex(c.sample), [&](const std::uint8_t* p, std::int64_t L) { return DetectBufferEncoding(p, L, c.flags); });
    EXPECT_EQ(d, c.expected) << DetectedEncodingName(d);
}

// Six copies of each poison byte are appended, but the detector gets the bound test::LastIndex
// gives for the unpadded sample. The verdict must not change, so "EF BB" stays Unknown whatever
// follows.
TEST_P(Decision, IgnoresBytesAfterTheLastIndex) {
    const DecisionCase& c = GetParam();
    const Bytes sample = Hex(c.sample);
    for (std::uint8_t poison : test::kPoisonBytes) {
        Bytes padded = sample;
        padded.insert(padded.end(), 6, poison);
        EXPECT_EQ(DetectBufferEncoding(padded.data(), test::LastIndex(sample), c.flags), c.expected)
            << "poison " << int(poison);
    }
}

// Names each instantiated test after its case.
auto caseName = [](const auto& info) { return std::string(info.param.name); };

// Marks are checked before escapes and scores. Three bytes "FF FE 00" are still UTF-16LE, while
// four "FF FE 00 00" are UTF-32LE. A partial UTF-8 BOM "EF BB" is no mark and ties among the
// scorers. NoBOM hands even a full BOM to the scorers.
const DecisionCase kMarkCases[] = {
    {"empty_sample_is_unknown", "", Unknown},
    {"FF_FE_alone_is_utf16le", "FF FE", UTF16LE},
    {"FF_FE_00_is_utf16le", "FF FE 00", UTF16LE},
    {"FF_FE_then_text_is_utf16le", "FF FE 41 00", UTF16LE},
    {"FF_FE_00_00_is_utf32le", "FF FE 00 00", UTF32LE},
    {"00_00_FE_FF_is_utf32be", "00 00 FE FF 00 00 00 41", UTF32BE},
    {"00_00_FE_is_no_mark", "00 00 FE", Unknown},
    {"FE_FF_is_utf16be", "FE FF", UTF16BE},
    {"EF_BB_BF_alone_is_utf8bom", "EF BB BF", UTF8BOM},
    {"EF_BB_BF_then_sjis_is_utf8bom", "EF BB BF 82 A0 82 A2", UTF8BOM},
    {"EF_BB_alone_goes_to_the_scorers_and_ties", "EF BB", Unknown},
    {"mark_wins_over_an_escape", "EF BB BF 1B 24 42", UTF8BOM},
    {"no_bom_flag_lets_the_scorers_judge", "EF BB BF E3 81 82", UTF8, NoBOM},
};
INSTANTIATE_TEST_SUITE_P(Marks, Decision, testing::ValuesIn(kMarkCases), caseName);

// ESC ( B, J or I, ESC $ @, ESC $ B and ESC $ ( D decide JIS. ESC & @ counts only when ESC $ B
// follows it, and incomplete or other escapes do not count. An eight-bit byte before the escape
// hands the sample to the scorers, but one after it changes nothing.
const DecisionCase kEscapeCases[] = {
    {"esc_paren_B_is_jis", "'ab' 1B 28 42", JIS},
    {"esc_paren_J_is_jis", "1B 28 4A", JIS},
    {"esc_paren_I_is_jis", "1B 28 49", JIS},
    {"esc_dollar_at_is_jis", "1B 24 40", JIS},
    {"esc_dollar_B_text_is_jis", "1B 24 42 30 21 34 41 1B 28 42 0D 0A", JIS},
    {"esc_dollar_paren_D_is_jis", "1B 24 28 44", JIS},
    {"esc_amp_at_esc_dollar_B_is_jis", "1B 26 40 1B 24 42", JIS},
    {"esc_dollar_paren_without_D_is_not", "'x' 1B 24 28", Unknown},
    {"esc_amp_at_alone_is_not", "1B 26 40 1B 24", Unknown},
    {"esc_dollar_with_last_byte_missing_is_not", "'abc' 1B 24", Unknown},
    {"other_escape_is_not", "1B 28 43 1B 24 41", Unknown},
    {"eight_bit_byte_before_the_escape_hides_it", "A4 A2 1B 24 42", EUC},
    {"eight_bit_byte_after_the_escape_does_not_matter", "1B 24 42 E3 81 82 E3 81 82", JIS},
    {"no_jis_flag_hides_the_escape", "1B 24 42 30 21 1B 28 42", Unknown, NoJIS},
};
INSTANTIATE_TEST_SUITE_P(Escapes, Decision, testing::ValuesIn(kEscapeCases), caseName);

// A scorer wins only with a strictly higher score and only if its input stayed valid; a tie or an
// invalid leader gives Unknown. Turning a scorer off can break a tie. UTF-7 needs a run holding no
// comma, space or line break, and a double quote anywhere rules it out. Bits 40 and 80 of the
// flags change nothing.
const DecisionCase kScoreCases[] = {
    {"sjis_text_is_sjis", "82 A0 82 A2 82 A4 2C 8A BF 8E 9A 0D 0A", SJIS},
    {"euc_text_is_euc", "A4 A2 A4 A4 A4 A6 2C B4 C1 BB FA 0D 0A", EUC},
    {"utf8_text_is_utf8", "E6 97 A5 E6 9C AC E8 AA 9E 2C 0D 0A", UTF8},
    {"utf7_run_in_ascii_is_utf7", "'id,+ZeVnLIqe-' 0D 0A", UTF7},
    {"utf7_run_holding_a_comma_is_unknown", "'+ZeV,nLIqe-'", Unknown},
    {"utf7_run_holding_a_space_is_unknown", "'+ZeV nLIqe-'", Unknown},
    {"utf7_run_holding_a_line_break_is_unknown", "'+ZeV' 0A 'nLIqe-'", Unknown},
    {"double_quote_rules_out_utf7", "22 'a' 22 ',+ZeVnLIqe-'", Unknown},
    {"plain_ascii_is_unknown", "'name,value' 0D 0A '1,2' 0D 0A", Unknown},
    {"E0_A1_ties_sjis_and_euc", "E0 A1", Unknown},
    {"C2_A9_ties_euc_and_utf8", "C2 A9", Unknown},
    {"highest_score_of_an_invalid_scorer_is_unknown", "82 A0 82 A2 80", Unknown},
    {"valid_sjis_loses_to_a_higher_partial_euc_score", "A4 A2 A4 A4 A4 A6 E0 41", Unknown},
    {"lone_invalid_byte_is_unknown", "FF", Unknown},
    {"no_sjis_flag_breaks_the_tie_for_euc", "E0 A1", EUC, NoSJIS},
    {"no_euc_flag_breaks_the_tie_for_sjis", "E0 A1", SJIS, NoEUC},
    {"no_utf8_flag_breaks_the_tie_for_euc", "C2 A9", EUC, NoUTF8},
    {"no_utf7_flag_leaves_an_encoded_run_unknown", "'+ZeVnLIqe-'", Unknown, NoUTF7},
    {"bits_40_and_80_mean_nothing", "82 A0 82 A2", SJIS, static_cast<DetectFlags>(0xC0)},
};
INSTANTIATE_TEST_SUITE_P(Scores, Decision, testing::ValuesIn(kScoreCases), caseName);

// Every step off: even a full BOM or a complete escape gives Unknown.
const DecisionCase kAllStepsOffCases[] = {
    {"flags_3F_make_a_mark_unknown", "EF BB BF 41", Unknown, kEveryStepOff},
    {"flags_3F_make_an_escape_unknown", "1B 24 42 30 21", Unknown, kEveryStepOff},
    {"flags_3F_make_sjis_unknown", "82 A0 82 A2", Unknown, kEveryStepOff},
    {"flags_3F_make_euc_unknown", "A4 A2 A4 A4", Unknown, kEveryStepOff},
    {"flags_3F_make_utf8_unknown", "E6 97 A5", Unknown, kEveryStepOff},
    {"flags_3F_make_utf7_unknown", "'+ZeV-'", Unknown, kEveryStepOff},
};
INSTANTIATE_TEST_SUITE_P(AllStepsOff, Decision, testing::ValuesIn(kAllStepsOffCases), caseName);

// ---- mapping and names ----

struct MappingCase {
    // What EncodingFromDetection must return for detected, and the name DetectedEncodingName must
    // give it.
    DetectedEncoding detected;
    TextEncoding encoding;
    const char* name;
};

// Parameters print as their case names, not as raw bytes.
inline std::ostream& operator<<(std::ostream& os, const MappingCase& c) { return os << c.name; }

class Mapping : public testing::TestWithParam<MappingCase> {};

// Each verdict must map to its file encoding and carry its fixed name.
TEST_P(Mapping, GivesTheFileEncodingAndTheName) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(EncodingFromDetection(c.detected), c.encoding);
    EXPECT_STREQ(DetectedEncodingName(c.detected), c.name);
}

// UTF-16, UTF-32, UTF-7 and Unknown all map to SJIS, and UTF8BOM maps to UTF8. Test names come
// from DetectedEncodingName, so a wrong name also shows in the test's own name.
INSTANTIATE_TEST_SUITE_P(EveryCode, Mapping, testing::Values(
    MappingCase{Unknown, TextEncoding::SJIS, "deUnknown"},
    MappingCase{SJIS, TextEncoding::SJIS, "deSJIS"},
    MappingCase{EUC, TextEncoding::EUC, "deEUC"},
    MappingCase{JIS, TextEncoding::JIS, "deJIS"},
    MappingCase{UTF16LE, TextEncoding::SJIS, "deUTF16LE"},
    MappingCase{UTF16BE, TextEncoding::SJIS, "deUTF16BE"},
    MappingCase{UTF8, TextEncoding::UTF8, "deUTF8"},
    MappingCase{UTF8BOM, TextEncoding::UTF8, "deUTF8BOM"},
    MappingCase{UTF32LE, TextEncoding::SJIS, "deUTF32LE"},
    MappingCase{UTF32BE, TextEncoding::SJIS, "deUTF32BE"},
    MappingCase{UTF7, TextEncoding::SJIS, "deUTF7"}),
    [](const auto& info) { return std::string(DetectedEncodingName(info.param.detected)); });

TEST(DetectedEncodingCodes, HaveTheirFixedNumbers) {
    const DetectedEncoding codes[] = {Unknown, SJIS, EUC, JIS, UTF16LE, UTF16BE, UTF8, UTF8BOM, UTF32LE, UTF32BE, UTF7};
    // The codes run from -1 for Unknown up to 9 for UTF7, in the order listed.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(static_cast<int>(codes[i]), i - 1);
}

}  // namespace
}  // namespace kiv

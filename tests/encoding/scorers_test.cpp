// The byte classes and the four scorers, case by case.
#include <gtest/gtest.h>

#include <ostream>

#include "detect_test_util.h"

namespace kiv {
namespace {

using enum DetectFlags;  // the steps by their own names, keeping the tables narrow

using test::Bytes;
using test::Hex;

// ---- byte classes: every byte of every range ----

enum class Table { Sjis, Euc, Utf8 };

// first and last bound an inclusive byte range, every byte of which must have the expected class.
struct ClassCase {
    const char* name;
    Table table;
    int first, last;
    ByteClass expected;
};

// Anything other than Shift_JIS or EUC-JP goes to the UTF-8 table.
ByteClass classOf(Table t, std::uint8_t b) {
    switch (t) {
        case Table::Sjis: return SjisLeadClass(b);
        case Table::Euc: return EucLeadClass(b);
        default: return Utf8LeadClass(b);
    }
}

// Parameters print as their case names, not as raw bytes.
inline std::ostream& operator<<(std::ostream& os, const ClassCase& c) { return os << c.name; }

class LeadClass : public testing::TestWithParam<ClassCase> {};

// The counter is an int, not a byte: a uint8_t would wrap from FF to 00 and the loop up to 0xFF
// would never end.
TEST_P(LeadClass, EveryByteOfTheRangeHasTheClass) {
    const ClassCase& c = GetParam();
    for (int b = c.first; b <= c.last; ++b)
        EXPECT_EQ(classOf(c.table, static_cast<std::uint8_t>(b)), c.expected) << "byte " << std::hex << b;
}

// For each table the ranges together cover all 256 bytes exactly once, so any change of a class
// shows up here. EUC-JP starts a three-byte character only at 8F, and UTF-8 a four-byte one only
// at F0 to F7.
INSTANTIATE_TEST_SUITE_P(Tables, LeadClass, testing::Values(
    ClassCase{"sjis_ascii_is_single", Table::Sjis, 0x00, 0x7F, ByteClass::Single},
    ClassCase{"sjis_80_is_invalid", Table::Sjis, 0x80, 0x80, ByteClass::Invalid},
    ClassCase{"sjis_81_to_9F_lead_two", Table::Sjis, 0x81, 0x9F, ByteClass::Lead2},
    ClassCase{"sjis_A0_is_invalid", Table::Sjis, 0xA0, 0xA0, ByteClass::Invalid},
    ClassCase{"sjis_halfwidth_katakana_is_single", Table::Sjis, 0xA1, 0xDF, ByteClass::Single},
    ClassCase{"sjis_E0_to_FC_lead_two", Table::Sjis, 0xE0, 0xFC, ByteClass::Lead2},
    ClassCase{"sjis_FD_to_FF_invalid", Table::Sjis, 0xFD, 0xFF, ByteClass::Invalid},
    ClassCase{"euc_ascii_is_single", Table::Euc, 0x00, 0x7F, ByteClass::Single},
    ClassCase{"euc_80_to_8D_invalid", Table::Euc, 0x80, 0x8D, ByteClass::Invalid},
    ClassCase{"euc_8E_lead_two", Table::Euc, 0x8E, 0x8E, ByteClass::Lead2},
    ClassCase{"euc_8F_lead_three", Table::Euc, 0x8F, 0x8F, ByteClass::Lead3},
    ClassCase{"euc_90_to_A0_invalid", Table::Euc, 0x90, 0xA0, ByteClass::Invalid},
    ClassCase{"euc_A1_to_FE_lead_two", Table::Euc, 0xA1, 0xFE, ByteClass::Lead2},
    ClassCase{"euc_FF_invalid", Table::Euc, 0xFF, 0xFF, ByteClass::Invalid},
    ClassCase{"utf8_ascii_is_single", Table::Utf8, 0x00, 0x7F, ByteClass::Single},
    ClassCase{"utf8_continuation_cannot_start", Table::Utf8, 0x80, 0xBF, ByteClass::Invalid},
    ClassCase{"utf8_C0_to_DF_lead_two", Table::Utf8, 0xC0, 0xDF, ByteClass::Lead2},
    ClassCase{"utf8_E0_to_EF_lead_three", Table::Utf8, 0xE0, 0xEF, ByteClass::Lead3},
    ClassCase{"utf8_F0_to_F7_lead_four", Table::Utf8, 0xF0, 0xF7, ByteClass::Lead4},
    ClassCase{"utf8_F8_to_FF_invalid", Table::Utf8, 0xF8, 0xFF, ByteClass::Invalid}),
    [](const auto& info) { return std::string(info.param.name); });

// Over all 256 values, no byte from 80 up belongs to either ASCII list, and IsUtf8Trail holds for
// 80 to BF only.
TEST(ByteSets, Utf7ExcludedAndBase64AndTrailMatchTheirListsOverAllBytes) {
    const std::string excluded = "!\"#$%&*;<=>@[\\]^_`{|}~";
    const std::string base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 0; b < 256; ++b) {
        const auto u = static_cast<std::uint8_t>(b);
        const bool ascii = b < 0x80;
        EXPECT_EQ(IsUtf7Excluded(u), ascii && excluded.find(static_cast<char>(b)) != std::string::npos) << b;
        EXPECT_EQ(IsBase64Char(u), ascii && base64.find(static_cast<char>(b)) != std::string::npos) << b;
        EXPECT_EQ(IsUtf8Trail(u), b >= 0x80 && b <= 0xBF) << b;
    }
}

// ---- scorers ----

enum class Scorer { Sjis, Euc, Utf8, Utf7 };

// Every scorer takes the last index L, not a length, so an empty sample passes -1.
ScorerResult runScorer(Scorer s, const std::uint8_t* p, std::int64_t L, DetectFlags f) {
    switch (s) {
        case Scorer::Sjis: return ScoreShiftJis(p, L, f);
        case Scorer::Euc: return ScoreEucJp(p, L, f);
        case Scorer::Utf8: return ScoreUtf8(p, L, f);
        default: return ScoreUtf7(p, L, f);
    }
}

// score is the exact total expected even when valid is false, since a scorer keeps what it counted
// before the failing byte.
struct ScoreCase {
    const char* name;
    Scorer scorer;
    const char* sample;  // hex, see Hex()
    bool valid;
    std::uint64_t score;
    DetectFlags flags = None;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class Scoring : public testing::TestWithParam<ScoreCase> {};

// OverExactCopy gives the scorer a heap buffer of exactly the sample's size, so under a sanitizer
// any read past L is reported even when the result comes out right.
TEST_P(Scoring, GivesValidityAndScore) {
    const ScoreCase& c = GetParam();
    const Bytes sample = Hex(c.sample);
    const ScorerResult r = test::OverExactCopy(
        sample, [&](const std::uint8_t* p, std::int64_t L) { return runScorer(c.scorer, p, L, c.flags); });
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_EQ(r.score, c.score);
}

// Four bytes of each poison value follow the sample in the buffer while L still marks the sample's
// end; the result must match the unpadded expectation for every value.
TEST_P(Scoring, IgnoresBytesAfterTheLastIndex) {
    const ScoreCase& c = GetParam();
    const Bytes sample = Hex(c.sample);
    for (std::uint8_t poison : test::kPoisonBytes) {
        Bytes padded = sample;
        padded.insert(padded.end(), 4, poison);
        const ScorerResult r = runScorer(c.scorer, padded.data(), test::LastIndex(sample), c.flags);
        EXPECT_EQ(r, (ScorerResult{c.valid, c.score})) << "poison " << int(poison);
    }
}

// Each other_flags case clears the scorer's own flag from this mask and expects the same result as
// with None.
constexpr DetectFlags kAllOthers = static_cast<DetectFlags>(0x3F);

// Shift_JIS counts 2 per double-byte character and nothing for ASCII or halfwidth katakana, so the
// kana, comma, kanji and CRLF sample's five characters give 10. Read as Shift_JIS, the EUC-JP
// sample's A4 and B4 to BB bytes are halfwidth katakana scoring 0, and FA starts a character whose
// second byte would be 0D, which is not allowed, so it fails with 0. In 82 A0 80 the first
// character's 2 stays after 80 fails; a lead as the last byte is unfinished and still valid.
INSTANTIATE_TEST_SUITE_P(ShiftJis, Scoring, testing::Values(
    ScoreCase{"kana_comma_kanji_crlf_scores_ten", Scorer::Sjis, "82 A0 82 A2 82 A4 2C 8A BF 8E 9A 0D 0A", true, 10},
    ScoreCase{"euc_text_fails_at_once_because_FA_takes_CR", Scorer::Sjis, "A4 A2 A4 A4 A4 A6 2C B4 C1 BB FA 0D 0A", false, 0},
    ScoreCase{"byte_80_at_a_start_is_invalid_keeping_score", Scorer::Sjis, "82 A0 80", false, 2},
    ScoreCase{"byte_A0_at_a_start_is_invalid", Scorer::Sjis, "A0", false, 0},
    ScoreCase{"byte_FD_is_invalid", Scorer::Sjis, "41 FD", false, 0},
    ScoreCase{"byte_FE_is_invalid", Scorer::Sjis, "FE", false, 0},
    ScoreCase{"byte_FF_is_invalid", Scorer::Sjis, "FF", false, 0},
    ScoreCase{"second_byte_7F_is_invalid", Scorer::Sjis, "81 7F", false, 0},
    ScoreCase{"second_byte_3F_is_invalid", Scorer::Sjis, "81 3F", false, 0},
    ScoreCase{"second_byte_FD_is_invalid", Scorer::Sjis, "81 FD", false, 0},
    ScoreCase{"second_bytes_40_7E_80_FC_are_allowed", Scorer::Sjis, "81 40 9F 7E E0 80 FC FC", true, 8},
    ScoreCase{"halfwidth_katakana_adds_nothing", Scorer::Sjis, "B1 B2 B3 DF A1", true, 0},
    ScoreCase{"lead_as_last_byte_is_valid_and_adds_nothing", Scorer::Sjis, "82 A0 E0", true, 2},
    ScoreCase{"lone_lead_is_valid", Scorer::Sjis, "88", true, 0},
    ScoreCase{"E0_A1_is_one_character", Scorer::Sjis, "E0 A1", true, 2},
    ScoreCase{"ascii_scores_nothing", Scorer::Sjis, "'abc,def' 0D 0A", true, 0},
    ScoreCase{"empty_sample_is_valid_zero", Scorer::Sjis, "", true, 0},
    ScoreCase{"own_flag_switches_it_off", Scorer::Sjis, "82 A0 82 A2", false, 0, NoSJIS},
    ScoreCase{"other_flags_leave_it_on", Scorer::Sjis, "82 A0 82 A2", true, 4, kAllOthers & ~NoSJIS}),
    [](const auto& info) { return std::string(info.param.name); });

// EUC-JP counts 2 per two-byte character, including 8E with A1 to DF, and 3 for an 8F character,
// so the sample gives 5 × 2 = 10. Shift_JIS text fails at its first byte, 82, which cannot start
// an EUC-JP character. 8F, or 8F A1, at the end is unfinished and valid with nothing added, while
// a bad byte inside an 8F character fails, keeping the 2 of an earlier A4 A2.
INSTANTIATE_TEST_SUITE_P(EucJp, Scoring, testing::Values(
    ScoreCase{"kana_comma_kanji_crlf_scores_ten", Scorer::Euc, "A4 A2 A4 A4 A4 A6 2C B4 C1 BB FA 0D 0A", true, 10},
    ScoreCase{"sjis_text_is_invalid", Scorer::Euc, "82 A0 82 A2 82 A4 2C 8A BF 8E 9A 0D 0A", false, 0},
    ScoreCase{"8E_then_E0_is_invalid", Scorer::Euc, "8E E0", false, 0},
    ScoreCase{"8E_then_A1_and_DF_are_halfwidth_katakana", Scorer::Euc, "8E A1 8E DF", true, 4},
    ScoreCase{"8F_A1_A1_scores_three", Scorer::Euc, "8F A1 A1", true, 3},
    ScoreCase{"8F_A1_as_last_two_bytes_is_valid_zero", Scorer::Euc, "8F A1", true, 0},
    ScoreCase{"8F_as_last_byte_is_valid_zero", Scorer::Euc, "A4 A2 8F", true, 2},
    ScoreCase{"8F_with_bad_second_byte_is_invalid", Scorer::Euc, "8F 41 A1", false, 0},
    ScoreCase{"8F_with_bad_third_byte_is_invalid", Scorer::Euc, "A4 A2 8F A1 41", false, 2},
    ScoreCase{"second_byte_A0_is_invalid", Scorer::Euc, "A1 A0", false, 0},
    ScoreCase{"second_byte_FF_is_invalid", Scorer::Euc, "A1 FF", false, 0},
    ScoreCase{"FE_FE_is_a_character", Scorer::Euc, "FE FE", true, 2},
    ScoreCase{"byte_8D_at_a_start_is_invalid", Scorer::Euc, "8D", false, 0},
    ScoreCase{"byte_90_at_a_start_is_invalid", Scorer::Euc, "A4 A2 90", false, 2},
    ScoreCase{"byte_A0_at_a_start_is_invalid", Scorer::Euc, "A0", false, 0},
    ScoreCase{"byte_FF_at_a_start_is_invalid", Scorer::Euc, "FF", false, 0},
    ScoreCase{"lead_as_last_byte_is_valid_and_adds_nothing", Scorer::Euc, "41 A4", true, 0},
    ScoreCase{"E0_A1_is_one_character", Scorer::Euc, "E0 A1", true, 2},
    ScoreCase{"own_flag_switches_it_off", Scorer::Euc, "A4 A2", false, 0, NoEUC},
    ScoreCase{"other_flags_leave_it_on", Scorer::Euc, "A4 A2", true, 2, kAllOthers & ~NoEUC}),
    [](const auto& info) { return std::string(info.param.name); });

// UTF-8 counts each character's byte length: E3 81 82 and E6 97 A5 give 3 + 3 = 6, the comma
// nothing. Only the lead's class and the trail range 80 to BF are checked, so overlong forms, an
// encoded surrogate and lead F7 are accepted. A character cut by the end is valid and adds
// nothing, but a byte already present must be a trail: in E3 81 82 F0 9F 41 the 41 fails it after
// 3 was counted.
INSTANTIATE_TEST_SUITE_P(Utf8, Scoring, testing::Values(
    ScoreCase{"three_byte_characters_score_three", Scorer::Utf8, "E3 81 82 2C E6 97 A5", true, 6},
    ScoreCase{"four_byte_character_scores_four", Scorer::Utf8, "F0 9F 98 80", true, 4},
    ScoreCase{"two_byte_character_scores_two", Scorer::Utf8, "C2 A9", true, 2},
    ScoreCase{"overlong_C0_80_is_accepted", Scorer::Utf8, "C0 80", true, 2},
    ScoreCase{"overlong_E0_80_80_is_accepted", Scorer::Utf8, "E0 80 80", true, 3},
    ScoreCase{"encoded_surrogate_is_accepted", Scorer::Utf8, "ED A0 80", true, 3},
    ScoreCase{"lead_F7_is_accepted", Scorer::Utf8, "F7 BF BF BF", true, 4},
    ScoreCase{"F8_at_a_start_is_invalid", Scorer::Utf8, "F8 80 80 80 80", false, 0},
    ScoreCase{"starting_with_a_continuation_is_invalid", Scorer::Utf8, "80 41", false, 0},
    ScoreCase{"E3_81_as_last_two_bytes_is_valid_zero", Scorer::Utf8, "E3 81", true, 0},
    ScoreCase{"E3_41_as_last_two_bytes_is_invalid", Scorer::Utf8, "E3 41", false, 0},
    ScoreCase{"cut_four_byte_character_keeps_earlier_score", Scorer::Utf8, "C2 A9 F0 9F 98", true, 2},
    ScoreCase{"lone_four_byte_lead_is_valid", Scorer::Utf8, "F0", true, 0},
    ScoreCase{"cut_character_with_bad_present_byte_is_invalid", Scorer::Utf8, "E3 81 82 F0 9F 41", false, 3},
    ScoreCase{"bad_byte_after_characters_keeps_partial_score", Scorer::Utf8, "C2 A9 FF", false, 2},
    ScoreCase{"own_flag_switches_it_off", Scorer::Utf8, "E3 81 82", false, 0, NoUTF8},
    ScoreCase{"other_flags_leave_it_on", Scorer::Utf8, "E3 81 82", true, 3, kAllOthers & ~NoUTF8}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside a run, plain ASCII scores nothing and an excluded or eight-bit byte is invalid. A '+'
// opens a run and scores 2, each base64 character in the run scores 2, and '-' closes it for
// nothing, so '+AGEAYgBj-' gives 2 + 8 × 2 = 18. '+' is itself base64, so inside a run it scores 2
// without reopening: '+a+b-' gives 8. Any other byte in a run fails it, keeping the score so far,
// as 'x+ab.c' stops at 6.
INSTANTIATE_TEST_SUITE_P(Utf7, Scoring, testing::Values(
    ScoreCase{"plus_opens_and_minus_closes_a_run", Scorer::Utf7, "'a+b-c'", true, 4},
    ScoreCase{"comma_inside_a_run_is_invalid_with_partial_score", Scorer::Utf7, "'1+2,3'", false, 4},
    ScoreCase{"space_inside_a_run_is_invalid", Scorer::Utf7, "'+a b'", false, 4},
    ScoreCase{"line_break_inside_a_run_is_invalid", Scorer::Utf7, "'+a' 0A", false, 4},
    ScoreCase{"period_inside_a_run_is_invalid", Scorer::Utf7, "'x+ab.c'", false, 6},
    ScoreCase{"encoded_text_scores_every_base64_character", Scorer::Utf7, "'+AGEAYgBj-'", true, 18},
    ScoreCase{"run_open_at_the_end_is_valid", Scorer::Utf7, "'ok +AGE'", true, 8},
    ScoreCase{"plus_inside_a_run_neither_closes_nor_reopens", Scorer::Utf7, "'+a+b-'", true, 8},
    ScoreCase{"plus_minus_scores_the_plus_only", Scorer::Utf7, "'+-'", true, 2},
    ScoreCase{"slash_is_base64", Scorer::Utf7, "'+/-'", true, 4},
    ScoreCase{"minus_outside_a_run_is_plain", Scorer::Utf7, "'a-b'", true, 0},
    ScoreCase{"accepted_plain_bytes_score_nothing", Scorer::Utf7, "00 09 0A 0D 20 27 28 29 2C 2D 2E 2F 30 39 3A 3F 41 5A 61 7A 7F", true, 0},
    ScoreCase{"double_quote_is_excluded", Scorer::Utf7, "'+AB-' 22", false, 6},
    ScoreCase{"excluded_char_inside_a_run_is_invalid", Scorer::Utf7, "'+AB_'", false, 6},
    ScoreCase{"tilde_is_excluded", Scorer::Utf7, "'~'", false, 0},
    ScoreCase{"backslash_is_excluded", Scorer::Utf7, "5C", false, 0},
    ScoreCase{"eight_bit_byte_is_invalid", Scorer::Utf7, "'+AB-' 80", false, 6},
    ScoreCase{"own_flag_switches_it_off", Scorer::Utf7, "'+AGE-'", false, 0, NoUTF7},
    ScoreCase{"other_flags_leave_it_on", Scorer::Utf7, "'+AGE-'", true, 8, kAllOthers & ~NoUTF7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv

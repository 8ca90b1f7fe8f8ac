// Key parsing and the two key orders, against fixed locales and a fixed current year.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "sort/sort_key.h"

namespace kiv {
namespace {

// The current year handed to the parsers, so a date without a year, such as 1/2, lands in 2025.
constexpr int kYear = 2025;
// Built once on first use and shared by the tests below.
const LocaleFormatSettings& japanese() {
    static const LocaleFormatSettings s = LocaleFormatSettingsFor("ja_JP.UTF-8");
    return s;
}
const SortKeyContext& japaneseContext() {
    static const SortKeyContext c(japanese(), "ja_JP.UTF-8", kYear);
    return c;
}

// ---- locale settings -------------------------------------------------------------------

// What ICU's data gives three locales; a designator left null is not checked.
TEST(LocaleFormatSettingsTest, FollowTheLocale) {
    struct Case {
        const char* locale;
        char16_t decimal, date;
        DateOrder order;
        const char16_t *am, *pm;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", u'.', u'/', DateOrder::YearMonthDay, u"午前", u"午後"},
        {"en_US.UTF-8", u'.', u'/', DateOrder::MonthDayYear, u"AM", u"PM"},
        {"de_DE.UTF-8", u',', u'.', DateOrder::DayMonthYear, nullptr, nullptr},
    };
    // Each locale is also expected to give ':' as time separator and a two-digit year window of
    // 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const LocaleFormatSettings s = LocaleFormatSettingsFor(c.locale);
        EXPECT_EQ(s.decimalSeparator, c.decimal);
        EXPECT_EQ(s.dateSeparator, c.date);
        EXPECT_EQ(DateOrderOf(s.shortDateFormat), c.order);
        EXPECT_EQ(s.timeSeparator, u':');
        if (c.am != nullptr) {
            EXPECT_EQ(s.amString, c.am);
            EXPECT_EQ(s.pmString, c.pm);
        }
        EXPECT_EQ(s.twoDigitYearWindow, 50);
    }
}

// The C and POSIX names, an empty name and an unknown locale all give the same defaults: m/d/yy as
// short date format and lower-case am and pm.
TEST(LocaleFormatSettingsTest, PosixAndUnknownLocalesKeepTheDefaults) {
    for (const char* name : {"C", "POSIX", "C.UTF-8", "", "xx_YY.UTF-8"}) {
        SCOPED_TRACE(name);
        LocaleFormatSettings s = LocaleFormatSettingsFor(name);
        EXPECT_EQ(s.decimalSeparator, u'.');
        EXPECT_EQ(s.dateSeparator, u'/');
        EXPECT_EQ(s.shortDateFormat, u"m/d/yy");
        EXPECT_EQ(s.timeSeparator, u':');
        EXPECT_EQ(s.amString, u"am");
        EXPECT_EQ(s.pmString, u"pm");
    }
}

// Only the first d, m or y letter matters, in either case, so "dd.MM.yy" gives DayMonthYear. An
// 'e' before the M gives YearMonthDay, so it counts as a year letter. A format with no such letter
// falls back to MonthDayYear.
TEST(LocaleFormatSettingsTest, DateOrderIsDecidedByTheFirstDayMonthOrYearLetter) {
    EXPECT_EQ(DateOrderOf(u"dd.MM.yy"), DateOrder::DayMonthYear);
    EXPECT_EQ(DateOrderOf(u"M/d/yy"), DateOrder::MonthDayYear);
    EXPECT_EQ(DateOrderOf(u"y/MM/dd"), DateOrder::YearMonthDay);
    EXPECT_EQ(DateOrderOf(u"ee/M/d"), DateOrder::YearMonthDay);
    EXPECT_EQ(DateOrderOf(u"/-"), DateOrder::MonthDayYear);
}

// Saves and unsets the five locale variables on construction and puts them back on destruction.
// Each test thus starts with none of them set and leaves the process environment as it found it.
class EnvironmentGuard {
public:
    EnvironmentGuard() {
        for (const char* v : kVars) {
            const char* value = std::getenv(v);
            // An unset variable is kept as nullopt, apart from an empty value, so the destructor
            // unsets it again instead of setting it to empty.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(v);
        }
    }
    ~EnvironmentGuard() {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
            else unsetenv(kVars[i]);
        }
    }

private:
    // The order of kVars matches saved_, index by index.
    static constexpr const char* kVars[] = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_COLLATE", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

// With all of them unset the name is "C". LANG is the fallback, and the asked category overrides
// it, while LC_NUMERIC still falls back to LANG. An empty LC_ALL is skipped, and a set one
// overrides both.
TEST(UserLocaleTest, LcAllBeatsTheCategoryWhichBeatsLang) {
    EnvironmentGuard guard;
    EXPECT_EQ(UserLocaleName("LC_TIME"), "C");
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(UserLocaleName("LC_TIME"), "en_US.UTF-8");
    setenv("LC_TIME", "de_DE.UTF-8", 1);
    EXPECT_EQ(UserLocaleName("LC_TIME"), "de_DE.UTF-8");
    EXPECT_EQ(UserLocaleName("LC_NUMERIC"), "en_US.UTF-8");
    setenv("LC_ALL", "", 1);  // empty counts as unset
    EXPECT_EQ(UserLocaleName("LC_TIME"), "de_DE.UTF-8");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(UserLocaleName("LC_TIME"), "ja_JP.UTF-8");
}

// Each setting comes from its own category. The decimal separator comes from LC_NUMERIC (German,
// so a comma); the date separator and am string come from LC_TIME, which falls back to the
// Japanese LANG.
TEST(UserLocaleTest, DecimalSeparatorFollowsNumericAndDatesFollowTime) {
    EnvironmentGuard guard;
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    LocaleFormatSettings s = UserLocaleFormatSettings();
    EXPECT_EQ(s.decimalSeparator, u',');
    EXPECT_EQ(s.dateSeparator, u'/');
    EXPECT_EQ(s.amString, u"午前");
}

// ---- numbers -----------------------------------------------------------------------------

struct NumberCase {
    const char* name;
    std::u16string text;
    char16_t separator;
    // nullopt means the text must be rejected.
    std::optional<long double> value;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class TryParseNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(TryParseNumberTest, ParsesOrRejects) {
    const NumberCase& c = GetParam();
    auto v = TryParseNumber(c.text, c.separator);
    // Asserting first keeps the dereference below from running on a mismatch. Values are compared
    // exactly, so each expected long double must equal the parser's result.
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
        EXPECT_EQ(*v, *c.value);
    }
}

// 1e499 lies beyond the range of double yet parses, so the value is held in long double; 1e4999 is
// rejected. Spaces around the number are skipped, while a tab is not.
INSTANTIATE_TEST_SUITE_P(
    Table, TryParseNumberTest,
    testing::Values(
        NumberCase{"integer", u"42", u'.', 42.0L},
        NumberCase{"fraction", u"1.0", u'.', 1.0L},
        NumberCase{"spaces_around", u" 12 ", u'.', 12.0L},
        NumberCase{"signs", u"-2.5e2", u'.', -250.0L},
        NumberCase{"plus_sign", u"+5", u'.', 5.0L},
        NumberCase{"lone_separator_is_zero", u".", u'.', 0.0L},
        NumberCase{"sign_and_separator_is_zero", u"-.", u'.', 0.0L},
        NumberCase{"trailing_separator", u"5.", u'.', 5.0L},
        NumberCase{"lone_sign_is_not_a_number", u"-", u'.', std::nullopt},
        NumberCase{"empty_is_not_a_number", u"", u'.', std::nullopt},
        NumberCase{"exponent_without_digits_is_zero", u"1e", u'.', 1.0L},
        NumberCase{"exponent_sign_without_digits", u"1e+", u'.', 1.0L},
        NumberCase{"exponent_499_fits", u"1e499", u'.', 1e499L},
        NumberCase{"exponent_4999_overflows", u"1e4999", u'.', std::nullopt},
        NumberCase{"exponent_digit_after_500_is_left_over", u"1e5000", u'.', std::nullopt},
        NumberCase{"negative_exponent_left_over", u"1e-5000", u'.', std::nullopt},
        NumberCase{"tenth_rounds_once_in_extended", u"0.1", u'.', 0.1L},
        NumberCase{"many_digits_round_once", u"12345678901234567890123", u'.', 12345678901234567890123.0L},
        NumberCase{"thousands_separator", u"1,000", u'.', std::nullopt},
        NumberCase{"two_separators", u"1.2.3", u'.', std::nullopt},
        NumberCase{"tab_is_not_skipped", u"1\t", u'.', std::nullopt},
        NumberCase{"full_width_digit", u"１", u'.', std::nullopt},
        NumberCase{"letter", u"1a", u'.', std::nullopt},
        NumberCase{"comma_separator", u"1,5", u',', 1.5L},
        NumberCase{"dot_with_comma_separator", u"1.5", u',', std::nullopt}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

struct NumericCase {
    const char* name;
    std::u16string key;
    char16_t separator;
    long double value;
};
void PrintTo(const NumericCase& c, std::ostream* os) { *os << c.name; }

class NumericSortValueTest : public testing::TestWithParam<NumericCase> {};

// NumericSortValue keeps the signs, digits, e and the separator, then reads what is left, giving 0
// when that is no number.
TEST_P(NumericSortValueTest, KeepsSignsDigitsExponentsAndSeparator) {
    EXPECT_EQ(NumericSortValue(GetParam().key, GetParam().separator), GetParam().value);
}

// Traces: "5 Yen" keeps "5e", an exponent without digits, so 5. "Level 5" keeps "ee5", which is no
// number, so 0. "2020/11/14" keeps 20201114. With a comma separator, "1.5" still gives 1.5, so the
// dot is read as separator too.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericSortValueTest,
    testing::Values(NumericCase{"yen_with_thousands", u"¥1,234", u'.', 1234.0L},
                    NumericCase{"unit_after", u"12.5kg", u'.', 12.5L},
                    NumericCase{"e_of_a_word_is_an_empty_exponent", u"5 Yen", u'.', 5.0L},
                    NumericCase{"two_e_make_it_no_number", u"Level 5", u'.', 0.0L},
                    NumericCase{"range_is_no_number", u"1-2", u'.', 0.0L},
                    NumericCase{"lone_minus", u"-", u'.', 0.0L},
                    NumericCase{"trailing_separator", u"5.", u'.', 5.0L},
                    NumericCase{"full_width_digits_dropped", u"１２３", u'.', 0.0L},
                    NumericCase{"date_digits_run_together", u"2020/11/14", u'.', 20201114.0L},
                    NumericCase{"word", u"abc", u'.', 0.0L},
                    NumericCase{"empty", u"", u'.', 0.0L},
                    NumericCase{"comma_locale_comma", u"1,5", u',', 1.5L},
                    NumericCase{"comma_locale_dot_taken_as_separator", u"1.5", u',', 1.5L}),
    [](const testing::TestParamInfo<NumericCase>& info) { return std::string(info.param.name); });

// ---- dates and times -----------------------------------------------------------------------

constexpr double kNov14of2020 = 44149;  // days since 30 December 1899
constexpr double kJan2of2025 = 45659;

struct DateTimeCase {
    const char* name;
    std::u16string text;
    std::optional<double> value;
};
void PrintTo(const DateTimeCase& c, std::ostream* os) { *os << c.name; }

class TryParseDateTimeTest : public testing::TestWithParam<DateTimeCase> {};

// Whole days count from the epoch and the fraction is the time of day, so 10:30 adds 10.5 / 24.
// The 1e-9 tolerance absorbs the rounding of such fractions.
TEST_P(TryParseDateTimeTest, InAJapaneseLocaleIn2025) {
    const DateTimeCase& c = GetParam();
    auto v = TryParseDateTime(c.text, japanese(), kYear);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << (v ? *v : 0.0);
    if (v) {
        EXPECT_NEAR(*v, *c.value, 1e-9);
    }
}

// Two-digit years follow the window of 50: "20" gives 43832 (2 January 2020) and "99" gives 36162
// (2 January 1999), while "0099" stays year 99. Before the epoch the time is subtracted, so day -1
// at 12:00 gives -1.5. A final lone digit after a date is ignored, but text after a time makes the
// whole key fail.
INSTANTIATE_TEST_SUITE_P(
    Table, TryParseDateTimeTest,
    testing::Values(
        DateTimeCase{"date", u"2020/11/14", kNov14of2020},
        DateTimeCase{"date_and_time", u"2020/11/14 10:30", kNov14of2020 + 10.5 / 24},
        DateTimeCase{"date_without_year_is_this_year", u"1/2", kJan2of2025},
        DateTimeCase{"leading_and_trailing_text", u"第1/2回", kJan2of2025},
        DateTimeCase{"time_alone", u"12:30", 12.5 / 24},
        DateTimeCase{"lone_number_is_an_hour", u"5", 5.0 / 24},
        DateTimeCase{"seconds_and_milliseconds", u"10:30:15.250", (10 * 3600 + 30 * 60 + 15.25) / 86400},
        DateTimeCase{"hour_99_is_no_time", u"2020/11/14 99", std::nullopt},
        DateTimeCase{"last_character_digit_is_ignored", u"2020/11/14 5", kNov14of2020},
        DateTimeCase{"text_after_date_ignored", u"2020/11/14 (土)", kNov14of2020},
        DateTimeCase{"text_between_date_and_time", u"2020/11/14 xx 3:00", kNov14of2020 + 3.0 / 24},
        DateTimeCase{"afternoon_before_time", u"2020/11/14 午後3:00", kNov14of2020 + 15.0 / 24},
        DateTimeCase{"pm_after_text", u"2020/11/14 x PM 3:00", kNov14of2020 + 15.0 / 24},
        DateTimeCase{"pm_after_time", u"2020/11/14 3:00 pm", kNov14of2020 + 15.0 / 24},
        DateTimeCase{"twelve_am_is_midnight", u"午前12:00", 0.0},
        DateTimeCase{"designator_needs_hour_up_to_12", u"PM 13:00", std::nullopt},
        DateTimeCase{"two_digit_year_before_window_is_next_century", u"20/1/2", 43832},
        DateTimeCase{"two_digit_year_in_window", u"99/1/2", 36162},
        DateTimeCase{"four_digit_year_kept", u"0099/1/2", -657798},
        DateTimeCase{"no_such_day", u"2020/2/30", std::nullopt},
        DateTimeCase{"leap_day", u"2020/2/29", 43890},
        DateTimeCase{"time_subtracted_before_epoch", u"1899/12/29 12:00", -1.5},
        DateTimeCase{"missing_third_number", u"2020/11/", std::nullopt},
        DateTimeCase{"no_digit", u"abc", std::nullopt},
        DateTimeCase{"time_with_trailing_text", u"12:30 x", std::nullopt}),
    [](const testing::TestParamInfo<DateTimeCase>& info) { return std::string(info.param.name); });

// US order reads 11/14 as month then day, and German 14.11 as day then month. "14.11" without a
// year is 14 November 2025 (45975), but a trailing separator asks for a year. 14/11/2020 fails in
// US order because there is no month 14.
TEST(TryParseDateTimeOtherLocalesTest, DayAndMonthOrderFollowTheLocale) {
    auto us = LocaleFormatSettingsFor("en_US.UTF-8");
    auto de = LocaleFormatSettingsFor("de_DE.UTF-8");
    EXPECT_EQ(TryParseDateTime(u"11/14/2020", us, kYear), kNov14of2020);
    EXPECT_EQ(TryParseDateTime(u"14.11.2020", de, kYear), kNov14of2020);
    EXPECT_EQ(TryParseDateTime(u"14.11", de, kYear), 45975);  // 14 November 2025
    EXPECT_FALSE(TryParseDateTime(u"14.11.", de, kYear).has_value());  // a separator asks for the year
    EXPECT_FALSE(TryParseDateTime(u"14/11/2020", us, kYear).has_value());
}

// Starting at index 2 of "x 10:05  rest", the time covers indexes 2 to 6 plus the two spaces after
// it, so end is 9, at the 'r'. The value is 605 / 1440 of a day.
TEST(TryParseTimeTest, ReturnsThePositionAfterTheTimeAndItsSpaces) {
    auto t = TryParseTime(u"x 10:05  rest", 2, japanese());
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->value, (10 * 60 + 5) / 1440.0, 1e-12);
    EXPECT_EQ(t->end, 9u);
    // A colon without minutes, minute 60 and hour 24 are rejected. A designator before the hour
    // turns pm 1 into 13:00.
    EXPECT_FALSE(TryParseTime(u"10:", 0, japanese()));
    EXPECT_FALSE(TryParseTime(u"10:60", 0, japanese()));
    EXPECT_FALSE(TryParseTime(u"24", 0, japanese()));
    auto pm = TryParseTime(u" pm 1", 0, japanese());
    ASSERT_TRUE(pm);
    EXPECT_NEAR(pm->value, 13 / 24.0, 1e-12);
}

// ---- the automatic order -------------------------------------------------------------------

struct LessCase {
    const char* name;
    std::u16string a;
    std::u16string b;
    bool aLess;
    // Both flags false means the keys compare equal.
    bool bLess;
};
void PrintTo(const LessCase& c, std::ostream* os) { *os << c.name; }

class AutoKeyLessTest : public testing::TestWithParam<LessCase> {};

// Checking both orders shows whether a pair is equal or strictly ordered one way.
TEST_P(AutoKeyLessTest, BothDirections) {
    const LessCase& c = GetParam();
    EXPECT_EQ(AutoKeyLess(c.a, c.b, japaneseContext()), c.aLess);
    EXPECT_EQ(AutoKeyLess(c.b, c.a, japaneseContext()), c.bLess);
}

// "1,000" is no number, so it meets "999" as text. "5", read as 5:00, sorts after 4:30. "1a"
// compared as text sorts before "9".
const LessCase kLessCases[] = {
    {"numbers_by_value", u"9", u"10", true, false},
    {"number_before_word_as_text", u"10", u"abc", true, false},
    {"equal_numbers_written_differently", u"1.0", u"1", false, false},
    {"spaces_around_a_number", u" 12 ", u"9", false, true},
    {"thousands_separator_compares_as_text", u"1,000", u"999", true, false},
    {"dates_by_value", u"2020/1/5", u"2020/1/15", true, false},
    {"date_times_by_value", u"2024/05/17 9:30", u"2024/05/17 10:30", true, false},
    {"number_and_time_meet_as_times", u"5", u"4:30", false, true},
    {"case_ignored", u"abc", u"ABC", false, false},
    {"case_ignored_in_order", u"b", u"A", false, true},
    {"digit_then_letter_is_text", u"10", u"1a", true, false},
    {"text_beats_number_order", u"1a", u"9", true, false},
    {"kana_order", u"あい", u"いあ", true, false},
    // Only case is ignored: small kana, kana type and width still count, so equal texts sort together.
    {"full_width_case_ignored", u"ａｂｃ", u"ＡＢＣ", false, false},
    {"small_kana_counts", u"がっこう", u"がつこう", true, false},
    {"kana_type_counts", u"すずき", u"スズキ", true, false},
    {"width_counts", u"スズキ", u"ｽｽﾞｷ", true, false},
    {"key_not_less_than_itself", u"東京", u"東京", false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, AutoKeyLessTest, testing::ValuesIn(kLessCases),
                         [](const testing::TestParamInfo<LessCase>& info) { return std::string(info.param.name); });

// With the German collator an umlaut sorts with its base letter, before B. The accent still breaks
// the tie with apfel, and a difference in case alone compares equal.
TEST(CompareTextLocaleTest, GermanLocaleSortsUmlautWithTheBaseLetter) {
    SortKeyContext de(LocaleFormatSettingsFor("de_DE.UTF-8"), "de_DE.UTF-8", kYear);
    EXPECT_LT(CompareTextLocale(u"Äpfel", u"Birne", de), 0);
    EXPECT_GT(CompareTextLocale(u"Äpfel", u"apfel", de), 0);  // accents still count
    EXPECT_EQ(CompareTextLocale(u"APFEL", u"apfel", de), 0);
}

// For every pair of the 11 texts, the empty one included, comparing sort keys byte by byte must
// give the same result as Compare.
TEST(TextCollatorTest, SortKeysOrderAsCompareDoes) {
    TextCollator collator("ja_JP.UTF-8");
    const std::u16string texts[] = {u"", u"a", u"A", u"ab", u"b", u"あ", u"ア", u"東京", u"大阪", u"1", u"¥"};
    for (const auto& a : texts) {
        for (const auto& b : texts) {
            std::vector<std::uint8_t> ka, kb;
            collator.AppendSortKey(a, ka);
            collator.AppendSortKey(b, kb);
            // The key comparison is mapped to -1, 0 or 1, so Compare must return exactly those
            // values to pass.
            int byKey = std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end()) ? -1
                        : ka == kb                                                              ? 0
                                                                                                : 1;
            EXPECT_EQ(byKey, collator.Compare(a, b));
        }
    }
}

}  // namespace
}  // namespace kiv

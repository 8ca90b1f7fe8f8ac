// The two key orders of the column sort: the automatic order (numbers, else date-times, else
// the locale's case-blind collation, chosen anew for every pair) and the numeric order (every
// key turned into a number). Pure functions over explicit settings, plus the user's settings
// read once from the environment through ICU's locale data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace kiv {

// The locale values the key parsers use; the initial values are the ones for a locale that
// gives none (C/POSIX).
struct LocaleFormatSettings {
    char16_t decimalSeparator = u'.';
    char16_t dateSeparator = u'/';
    std::u16string shortDateFormat = u"m/d/yy";  // only its order of day, month and year counts
    char16_t timeSeparator = u':';
    std::u16string amString = u"am";
    std::u16string pmString = u"pm";
    int twoDigitYearWindow = 50;
};

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// The first of d, m, y or e (either case) in the pattern decides; none gives month-day-year.
DateOrder DateOrderOf(std::u16string_view shortDateFormat);

// A POSIX locale name ("ja_JP.UTF-8", "de_DE@euro", "C") as an ICU locale id; empty for
// C/POSIX and for no name at all.
std::string IcuLocaleId(std::string_view posixName);

// Settings of one locale, from ICU's data; the defaults where ICU has no data for it.
LocaleFormatSettings LocaleFormatSettingsFor(std::string_view posixName);

// The locale name the user set for a category: LC_ALL, else `category` (e.g. "LC_TIME"),
// else LANG; "C" when none of them is set to a non-empty value.
std::string UserLocaleName(const char* category);

// The user's settings: the decimal separator from LC_NUMERIC, the rest from LC_TIME.
LocaleFormatSettings UserLocaleFormatSettings();

// Number syntax: spaces, sign, digits, separator and fraction digits, exponent, spaces.
// Empty when the text is not a number or lies beyond the long double range.
std::optional<long double> TryParseNumber(std::u16string_view text, char16_t separator);

struct ParsedTime {
    double value;     // fraction of a day
    std::size_t end;  // position after the time and its trailing spaces
};
std::optional<ParsedTime> TryParseTime(std::u16string_view text, std::size_t start,
                                       const LocaleFormatSettings& settings);

// Days since 30 December 1899 with the time as fraction. `currentYear` completes dates
// without a year and places two-digit years.
std::optional<double> TryParseDateTime(std::u16string_view text, const LocaleFormatSettings& settings,
                                       int currentYear);

// The number made of a key's signs, digits, exponent letters and decimal separator.
long double NumericSortValue(std::u16string_view key, char16_t decimalSeparator);

// A case-blind collation of one locale (ICU, secondary strength: case and width differences
// count as equal, accents do not).
class TextCollator {
public:
    // A POSIX or ICU locale name; C/POSIX and unknown names use the root collation.
    explicit TextCollator(std::string_view localeName);
    ~TextCollator();
    TextCollator(const TextCollator&) = delete;
    TextCollator& operator=(const TextCollator&) = delete;

    int Compare(std::u16string_view a, std::u16string_view b) const;  // -1, 0 or 1
    // Appends the sort key of `text`, its terminating zero byte included. Comparing two keys
    // bytewise gives the same result as Compare.
    void AppendSortKey(std::u16string_view text, std::vector<std::uint8_t>& out) const;

private:
    std::unique_ptr<icu::Collator> collator_;
};

// Everything a key comparison reads: settings, collation and the current year.
class SortKeyContext {
public:
    // `currentYear` 0 means the year of today's date, looked up at each use.
    SortKeyContext(LocaleFormatSettings settings, std::string_view collationLocale, int currentYear = 0);

    // The user's locale (LC_ALL / LC_NUMERIC / LC_TIME / LC_COLLATE / LANG), read at first use.
    static const SortKeyContext& User();

    const LocaleFormatSettings& Settings() const { return settings_; }
    const TextCollator& Collator() const { return collator_; }
    int CurrentYear() const;

private:
    LocaleFormatSettings settings_;
    TextCollator collator_;
    int currentYear_;
};

int CompareTextLocale(std::u16string_view a, std::u16string_view b, const SortKeyContext& context);
int CompareTextLocale(std::u16string_view a, std::u16string_view b);

// a sorts strictly before b in the automatic order.
bool AutoKeyLess(std::u16string_view a, std::u16string_view b, const SortKeyContext& context);
bool AutoKeyLess(std::u16string_view a, std::u16string_view b);

long double NumericSortValue(std::u16string_view key);  // the user's decimal separator

}  // namespace kiv

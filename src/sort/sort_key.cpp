// Key parsers and the automatic order. Every parser here accepts any text and never throws:
// a sort cannot fail on its cells.
#include "sort/sort_key.h"

#include <locale.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace kiv {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Skips only the plain space U+0020; a tab or any other blank stops it. It moves `p` in place, so
// callers that must not commit a position copy it first, as scanNumber and scanChar do.
void skipSpaces(std::u16string_view t, std::size_t& p) {
    while (p < t.size() && t[p] == u' ') ++p;
}

// Powers of ten that a 64-bit significand holds exactly (5^27 < 2^64).
constexpr int kExactPow10 = 27;
// The table is filled once, on the first call, by repeated multiplication by ten; `k` must lie in
// 0..27, which scaleDigits checks before it calls.
long double exactPow10(int k) {
    static const auto table = [] {
        std::array<long double, kExactPow10 + 1> t{};
        t[0] = 1.0L;
        for (int i = 1; i <= kExactPow10; ++i) t[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i - 1)] * 10.0L;
        return t;
    }();
    return table[static_cast<std::size_t>(k)];
}

// digits × 10^exponent, rounded once to long double; locale-independent.
long double scaleDigits(std::string_view digits, long long exponent) {
    // Nineteen digits always fit an unsigned long long, since 10^19 - 1 is below 2^64. Example:
    // digits "125" with exponent -2 become 125 / 100 = 1.25 in a single division.
    if (digits.size() <= 19 && exponent >= -kExactPow10 && exponent <= kExactPow10) {
        // Both operands exact, so the one operation rounds correctly, as the slow path does.
        unsigned long long m = 0;
        for (char c : digits) m = m * 10 + static_cast<unsigned>(c - '0');
        long double v = static_cast<long double>(m);
        return exponent >= 0 ? v * exactPow10(static_cast<int>(exponent))
                             : v / exactPow10(static_cast<int>(-exponent));
    }
    // Longer digit strings or larger exponents go through text: the digits, an 'e' and the
    // exponent, read by strtold_l under a C locale made once. The user's decimal point therefore
    // cannot change the reading. Example: "123456789012345678901" with exponent -3 is read as
    // "123456789012345678901e-3".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string s(digits);
    s += 'e';
    s += std::to_string(exponent);
    return strtold_l(s.c_str(), nullptr, cLocale);
}

// A number inside a date or time: digits while the value is below 1000.
bool scanNumber(std::u16string_view t, std::size_t& pos, int& value, int& digits) {
    // Works on a copy, so on failure `pos`, `value` and `digits` stay untouched.
    std::size_t p = pos;
    skipSpaces(t, p);
    if (p >= t.size() || !isDigit(t[p])) return false;
    int v = 0;
    int d = 0;
    // The loop stops once the value reaches 1000, so a field holds at most four digits. Example:
    // "20240" gives 2024 with four digits and leaves the final "0" for the next scanner.
    while (p < t.size() && isDigit(t[p]) && v < 1000) {
        v = v * 10 + (t[p] - u'0');
        ++p;
        ++d;
    }
    pos = p;
    value = v;
    digits = d;
    return true;
}

// The spaces before `c` are consumed only when `c` follows them; on a mismatch `pos` keeps its old
// place.
bool scanChar(std::u16string_view t, std::size_t& pos, char16_t c) {
    std::size_t p = pos;
    skipSpaces(t, p);
    if (p < t.size() && t[p] == c) {
        pos = p + 1;
        return true;
    }
    return false;
}

// Folds ASCII capitals only; every other letter compares as it is.
char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool startsWithIgnoringCase(std::u16string_view t, std::size_t p, std::u16string_view word) {
    // An empty word never matches, so an empty locale string leaves only the fixed AM and PM to
    // match. The length test also keeps the loop inside `t`.
    if (word.empty() || word.size() > t.size() - p) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (foldAscii(t[p + i]) != foldAscii(word[i])) return false;
    }
    return true;
}

enum Designator { kNoDesignator, kMorning, kAfternoon };

// A morning or afternoon designator after optional spaces; on a match `pos` moves past it.
Designator scanDesignator(std::u16string_view t, std::size_t& pos, const LocaleFormatSettings& s) {
    // The locale's words are tried before the fixed English ones, and morning before afternoon;
    // the first match wins.
    std::size_t p = pos;
    skipSpaces(t, p);
    for (auto [word, kind] : {std::pair<std::u16string_view, Designator>{s.amString, kMorning},
                              {u"AM", kMorning},
                              {s.pmString, kAfternoon},
                              {u"PM", kAfternoon}}) {
        if (startsWithIgnoringCase(t, p, word)) {
            pos = p + word.size();
            return kind;
        }
    }
    return kNoDesignator;
}

// Days from 1 January 1970 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts years from March so the leap day falls at the end; January and February belong to the
    // year before. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 ×
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds the era toward negative infinity for years below 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// `m` must be 1 to 12; scanDate tests the month before it calls this.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

struct ScannedDate {
    double value;
    std::size_t end;
};

std::optional<ScannedDate> scanDate(std::u16string_view t, std::size_t pos, const LocaleFormatSettings& s,
                                    int currentYear) {
    const char16_t sep = s.dateSeparator;
    int n1, d1, n2, d2, n3 = 0, d3 = 0;
    std::size_t p = pos;
    // At least two numbers joined by the locale's date separator are needed, so "12" or "12:30" is
    // not a date here.
    if (!scanNumber(t, p, n1, d1) || !scanChar(t, p, sep) || !scanNumber(t, p, n2, d2)) return std::nullopt;
    const DateOrder order = DateOrderOf(s.shortDateFormat);
    int y, m, d;
    // With a third number, the short date pattern assigns day, month and year. The year field's
    // own digit count decides whether it is windowed.
    if (scanChar(t, p, sep)) {
        if (!scanNumber(t, p, n3, d3)) return std::nullopt;
        int yearDigits;
        switch (order) {
        case DateOrder::DayMonthYear: d = n1, m = n2, y = n3, yearDigits = d3; break;
        case DateOrder::MonthDayYear: m = n1, d = n2, y = n3, yearDigits = d3; break;
        default: y = n1, m = n2, d = n3, yearDigits = d1; break;
        }
        // Years of one or two digits are placed in the century of currentYear minus the window,
        // then moved up a century if they fall below that base. Example: currentYear 2025 and
        // window 50 give base 1975. "30" becomes 1930, which is below 1975, so it becomes 2030.
        // "80" becomes 1980.
        if (yearDigits <= 2) {
            const int window = s.twoDigitYearWindow;
            const int base = currentYear - window;
            y += base / 100 * 100;
            if (window > 0 && y < base) y += 100;
        }
    } else {
        // Without a year the current year is used, and a year-first pattern reads the two numbers
        // as month, then day.
        y = currentYear;
        if (order == DateOrder::DayMonthYear) d = n1, m = n2;
        else m = n1, d = n2;
    }
    // A trailing separator and spaces are consumed, so `end` points at whatever follows.
    scanChar(t, p, sep);
    skipSpaces(t, p);
    // The month test comes before daysInMonth in this chain, so that call only sees months 1 to
    // 12.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
    // Day 0 is 30 December 1899, so 1 January 1900 is 2 and 1 January 1970 is 25569.
    static const long long kEpoch = daysFromCivil(1899, 12, 30);
    return ScannedDate{static_cast<double>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kEpoch), p};
}

// Takes the local calendar year through POSIX localtime_r.
int todaysYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace

// Reads the pattern left to right, case-blind, and the first of the four letters found decides.
DateOrder DateOrderOf(std::u16string_view pattern) {
    for (char16_t c : pattern) {
        switch (foldAscii(c)) {
        case u'd': return DateOrder::DayMonthYear;
        case u'm': return DateOrder::MonthDayYear;
        case u'y':
        case u'e': return DateOrder::YearMonthDay;
        default: break;
        }
    }
    return DateOrder::MonthDayYear;
}

// Parses without the C library's number reader, so the process locale plays no part; only
// `separator` marks the fraction.
std::optional<long double> TryParseNumber(std::u16string_view t, char16_t separator) {
    const std::size_t n = t.size();
    std::size_t i = 0;
    skipSpaces(t, i);
    bool negative = false;
    // A '+' is accepted and has no effect.
    if (i < n && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    const std::size_t intStart = i;
    while (i < n && isDigit(t[i])) ++i;
    const std::size_t intEnd = i;
    std::size_t fracStart = i, fracEnd = i;
    bool hasSeparator = false;
    // Only one separator is read and no grouping mark is skipped, so with '.' as separator "1,234"
    // fails the end check.
    if (i < n && t[i] == separator) {
        hasSeparator = true;
        fracStart = ++i;
        while (i < n && isDigit(t[i])) ++i;
        fracEnd = i;
    }
    // Digits on one side of the separator suffice: "5." and ".5" both parse.
    if (intEnd == intStart && !hasSeparator) return std::nullopt;
    long long exponent = 0;
    // An 'e' with no digits after it is read as exponent 0, so "2e" parses as 2.
    if (i < n && (t[i] == u'E' || t[i] == u'e')) {
        ++i;
        bool expNegative = false;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) expNegative = t[i++] == u'-';
        // Stops at 500 or more; a digit left over then fails the end check below.
        while (i < n && isDigit(t[i]) && exponent < 500) exponent = exponent * 10 + (t[i++] - u'0');
        if (expNegative) exponent = -exponent;
    }
    skipSpaces(t, i);
    // Any other character left over rejects the text.
    if (i != n) return std::nullopt;

    // The integer and fraction digits as one whole number, leading zeros dropped.
    char small[20];
    std::size_t count = 0;
    std::string large;
    // Leading zeros are dropped across both parts; the first 20 kept digits go to the fixed buffer
    // and later ones to `large`. Example: "007.50" keeps "750", and the scale below is 0 - 2,
    // giving 7.50.
    auto take = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            if (count == 0 && large.empty() && t[k] == u'0') continue;
            if (count < sizeof small) small[count++] = static_cast<char>(t[k]);
            else large.push_back(static_cast<char>(t[k]));
        }
    };
    take(intStart, intEnd);
    take(fracStart, fracEnd);
    // Text of zeros only gives zero with its sign kept, so "-0.0" gives -0.
    if (count == 0) return negative ? -0.0L : 0.0L;
    const long long scale = exponent - static_cast<long long>(fracEnd - fracStart);
    long double value = large.empty() ? scaleDigits(std::string_view(small, count), scale)
                                      : scaleDigits(std::string(small, count) + large, scale);
    // A result that overflows to infinity is rejected; one that underflows is kept.
    if (std::isinf(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<ParsedTime> TryParseTime(std::u16string_view t, std::size_t start, const LocaleFormatSettings& s) {
    std::size_t p = start;
    // A designator may stand before the hour or after the last field. The trailing one is sought
    // only when no leading one was found.
    Designator designator = scanDesignator(t, p, s);
    if (designator != kNoDesignator) skipSpaces(t, p);
    int hour, minute = 0, second = 0, msec = 0, digits;
    if (!scanNumber(t, p, hour, digits)) return std::nullopt;
    // Minutes, seconds and the fraction are each optional, but every separator read must be
    // followed by its number, so "10:" fails.
    if (scanChar(t, p, s.timeSeparator)) {
        if (!scanNumber(t, p, minute, digits)) return std::nullopt;
        if (scanChar(t, p, s.timeSeparator)) {
            if (!scanNumber(t, p, second, digits)) return std::nullopt;
            if (scanChar(t, p, s.decimalSeparator)) {
                if (!scanNumber(t, p, msec, digits)) return std::nullopt;
            }
        }
    }
    if (designator == kNoDesignator) designator = scanDesignator(t, p, s);
    if (designator != kNoDesignator) {
        // With a designator the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12 and 3 PM
        // becomes 15.
        if (hour < 1 || hour > 12) return std::nullopt;
        if (hour == 12) hour = 0;
        if (designator == kAfternoon) hour += 12;
    }
    skipSpaces(t, p);
    if (hour > 23 || minute > 59 || second > 59 || msec > 999) return std::nullopt;
    // The value is a fraction of a day: 18:00 gives 64800000 / 86400000 = 0.75.
    double ms = hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec;
    return ParsedTime{ms / 86400000.0, p};
}

std::optional<double> TryParseDateTime(std::u16string_view t, const LocaleFormatSettings& s, int currentYear) {
    const std::size_t n = t.size();
    std::size_t first = 0;
    while (first < n && !isDigit(t[first])) ++first;
    if (first == n) return std::nullopt;
    auto date = scanDate(t, first, s, currentYear);
    if (!date) {
        // Text without a date counts only as a time that covers all of it. The time is read from
        // position 0, so a leading designator counts: "3" gives 0.125 and "PM 3" gives 0.625.
        auto time = TryParseTime(t, 0, s);
        if (time && time->end == n) return time->value;
        return std::nullopt;
    }
    const std::size_t e = date->end;
    std::size_t digit = e;
    while (digit < n && !isDigit(t[digit])) ++digit;
    // `first < n` above makes `n` at least 1, so `n - 1` cannot wrap. When no digit follows the
    // date, the date alone is the value.
    if (digit >= n - 1) return date->value;
    // A designator before the time belongs to it: read from where it begins.
    auto designatorAt = [&](std::size_t p) { return scanDesignator(t, p, s) != kNoDesignator; };
    std::size_t from = digit;
    // A designator right after the date, or after a space before the time's first digit, starts
    // the time. So "1/2 PM 3:00" reads 15:00.
    if (designatorAt(e)) {
        from = e;
    } else {
        for (std::size_t k = e; k < digit; ++k) {
            if (t[k] == u' ' && designatorAt(k + 1)) {
                from = k + 1;
                break;
            }
        }
    }
    auto time = TryParseTime(t, from, s);
    if (!time) return std::nullopt;
    // Before day 0 the time moves the value further from zero: 29 December 1899 at 06:00 gives -1
    // - 0.25 = -1.25.
    return date->value < 0 ? date->value - time->value : date->value + time->value;
}

long double NumericSortValue(std::u16string_view key, char16_t d) {
    if (key.empty()) return 0.0L;
    // When the key has '.' but not the given separator, '.' serves instead.
    if (key.find(u'.') != std::u16string_view::npos && key.find(d) == std::u16string_view::npos) d = u'.';
    std::u16string kept;
    // Everything but signs, digits, E, e and the separator is dropped: with '.' as separator
    // "$1,234.5" keeps "1234.5".
    for (char16_t c : key) {
        if (c == u'+' || c == u'-' || isDigit(c) || c == u'E' || c == u'e' || c == d) kept.push_back(c);
    }
    // A key with nothing kept gives 0, and so does a key whose kept text still fails to parse,
    // such as "1-2".
    if (kept.empty()) return 0.0L;
    // A trailing '-' or separator gets a '0' so that it parses; "-" becomes "-0".
    if (kept.back() == u'-') kept.push_back(u'0');
    if (kept.back() == d) kept.push_back(u'0');
    return TryParseNumber(kept, d).value_or(0.0L);
}

SortKeyContext::SortKeyContext(LocaleFormatSettings settings, std::string_view collationLocale, int currentYear)
    : settings_(std::move(settings)), collator_(collationLocale), currentYear_(currentYear) {}

// Built on the first call and kept for later calls. Year 0 makes CurrentYear look up today's year
// at each use.
const SortKeyContext& SortKeyContext::User() {
    static const SortKeyContext context(UserLocaleFormatSettings(), UserLocaleName("LC_COLLATE"), 0);
    return context;
}

int SortKeyContext::CurrentYear() const { return currentYear_ != 0 ? currentYear_ : todaysYear(); }

int CompareTextLocale(std::u16string_view a, std::u16string_view b, const SortKeyContext& context) {
    return context.Collator().Compare(a, b);
}

int CompareTextLocale(std::u16string_view a, std::u16string_view b) {
    return CompareTextLocale(a, b, SortKeyContext::User());
}

// Each pair picks its own order: numbers only when both keys parse as numbers, else date-times
// when both parse, else collation. Example with month-first settings: "3" and "3/4" are not both
// numbers. "3" reads as the time 03:00 (0.125) and "3/4" as 4 March of the current year, so "3"
// sorts first.
bool AutoKeyLess(std::u16string_view a, std::u16string_view b, const SortKeyContext& context) {
    const LocaleFormatSettings& s = context.Settings();
    if (auto na = TryParseNumber(a, s.decimalSeparator)) {
        if (auto nb = TryParseNumber(b, s.decimalSeparator)) return *na < *nb;
    }
    // The year is looked up once per comparison and shared by both keys.
    const int year = context.CurrentYear();
    if (auto da = TryParseDateTime(a, s, year)) {
        if (auto db = TryParseDateTime(b, s, year)) return *da < *db;
    }
    return CompareTextLocale(a, b, context) < 0;
}

bool AutoKeyLess(std::u16string_view a, std::u16string_view b) {
    return AutoKeyLess(a, b, SortKeyContext::User());
}

long double NumericSortValue(std::u16string_view key) {
    return NumericSortValue(key, SortKeyContext::User().Settings().decimalSeparator);
}

}  // namespace kiv

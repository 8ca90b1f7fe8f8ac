// The user's locale as ICU sees it: the values the key parsers need and the collation.
// POSIX environment names are mapped to ICU ids; C/POSIX and locales ICU has no data for
// keep the built-in defaults.
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <stdexcept>

#include "common/error.h"
#include "sort/sort_key.h"

namespace kiv {
namespace {

bool isPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The first literal character after a field of the pattern, quoted text and blanks skipped:
// "y/MM/dd" gives '/', "h:mm a" gives ':'.
char16_t firstSeparator(const icu::UnicodeString& pattern, char16_t fallback) {
    bool quoted = false;
    bool afterField = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (isPatternLetter(c)) {
            afterField = true;
        } else if (afterField && !u_isUWhiteSpace(c)) {
            return c;
        }
    }
    return fallback;
}

icu::UnicodeString patternOf(icu::DateFormat* format) {
    icu::UnicodeString pattern;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
    return pattern;
}

std::u16string toU16(const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length())); }

bool icuHasDataFor(const std::string& id) {
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* bundle = ures_open(nullptr, id.c_str(), &status);
    ures_close(bundle);
    return U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING;
}

}  // namespace

std::string IcuLocaleId(std::string_view name) {
    std::string id(name.substr(0, name.find_first_of(".@")));
    if (id == "C" || id == "POSIX") return {};
    return id;
}

LocaleFormatSettings LocaleFormatSettingsFor(std::string_view posixName) {
    LocaleFormatSettings s;
    const std::string id = IcuLocaleId(posixName);
    if (id.empty() || !icuHasDataFor(id)) return s;
    const icu::Locale locale(id.c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols numbers(locale, status);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString& decimal = numbers.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
        if (decimal.length() == 1) s.decimalSeparator = decimal.charAt(0);
    }
    std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    if (date) {
        icu::UnicodeString pattern = patternOf(date.get());
        if (!pattern.isEmpty()) {
            s.shortDateFormat = toU16(pattern);
            s.dateSeparator = firstSeparator(pattern, s.dateSeparator);
        }
    }
    std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (time) s.timeSeparator = firstSeparator(patternOf(time.get()), s.timeSeparator);
    status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_SUCCESS(status)) {
        int32_t count = 0;
        const icu::UnicodeString* amPm = symbols.getAmPmStrings(count);
        if (count >= 2) {
            s.amString = toU16(amPm[0]);
            s.pmString = toU16(amPm[1]);
        }
    }
    return s;
}

std::string UserLocaleName(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "C";
}

LocaleFormatSettings UserLocaleFormatSettings() {
    LocaleFormatSettings s = LocaleFormatSettingsFor(UserLocaleName("LC_TIME"));
    s.decimalSeparator = LocaleFormatSettingsFor(UserLocaleName("LC_NUMERIC")).decimalSeparator;
    return s;
}

TextCollator::TextCollator(std::string_view localeName) {
    const std::string id = IcuLocaleId(localeName);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = id.empty() || !icuHasDataFor(id) ? icu::Locale::getRoot() : icu::Locale(id.c_str());
    collator_.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator_) throw KivError(kMsgCollationDataMissing);
    // Letter case is ignored, and only it: the texts are case-folded and compared to the last
    // level, where width, small kana and kana type still count (がっこう is not がつこう, nor すずき
    // スズキ), so that equal texts sort together.
    collator_->setStrength(icu::Collator::QUATERNARY);
}

TextCollator::~TextCollator() = default;

namespace {
// The text with its letter case folded, in `room` when folding changes it.
std::u16string_view caseFolded(std::u16string_view text, std::u16string& room) {
    bool plain = true;  // no letter folding could change
    for (char16_t u : text)
        if (u >= 0x80 || (u >= u'A' && u <= u'Z')) {
            plain = false;
            break;
        }
    if (plain) return text;
    room.resize(text.size() + 8);
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = u_strFoldCase(room.data(), static_cast<int32_t>(room.size()), text.data(),
                                        static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            room.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(status)) return text;
        return {room.data(), static_cast<std::size_t>(n)};
    }
}
thread_local std::u16string foldedA, foldedB;
}  // namespace

int TextCollator::Compare(std::u16string_view a, std::u16string_view b) const {
    a = caseFolded(a, foldedA);
    b = caseFolded(b, foldedB);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator_->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                            static_cast<int32_t>(b.size()), status);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void TextCollator::AppendSortKey(std::u16string_view text, std::vector<std::uint8_t>& out) const {
    text = caseFolded(text, foldedA);
    std::uint8_t local[256];
    const int32_t length = collator_->getSortKey(text.data(), static_cast<int32_t>(text.size()), local,
                                                 static_cast<int32_t>(sizeof local));
    if (length <= 0) {  // cannot happen with valid arguments; keep the key terminated
        out.push_back(0);
    } else if (static_cast<std::size_t>(length) <= sizeof local) {
        out.insert(out.end(), local, local + length);
    } else {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(length));
        collator_->getSortKey(text.data(), static_cast<int32_t>(text.size()), out.data() + at, length);
    }
}

}  // namespace kiv

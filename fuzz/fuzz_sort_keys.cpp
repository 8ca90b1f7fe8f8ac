// The sort keys on any text, in four fixed locales and any current year:
//  - the parsers never fail and give finite values; a time is a fraction of a day and ends
//    inside the text;
//  - AutoKeyLess is irreflexive and asymmetric on any pair, and on a triple whose three pairs
//    are compared the same way (all numbers, all date-times, or all text) transitive with
//    transitive incomparability. Across kinds the order is chosen per pair and may cycle
//    ("2" < "10" as numbers, "10" < "1a" < "2" as text), which the exact quick sort allows.
//  - the collation's Compare agrees with its sort keys.
//
// Input: byte 0 = locale (bits 0-1), current year (with byte 1), where the time is read
// from (byte 2); the rest = three texts ended by FF.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sort/sort_key.h"

namespace {

using namespace kiv;
using fuzz::check;

// Characters the parsers give meaning to in some locale, beside ASCII.
constexpr char16_t kOthers[] = {u'午', u'前', u'後', u'．', u'０', u'９', u'／', u'：', 0x3000, 0x00A0, u'ä', 0xD800};

const SortKeyContext& contextFor(int which) {
    static const SortKeyContext japanese(LocaleFormatSettingsFor("ja_JP.UTF-8"), "ja_JP.UTF-8", 2025);
    static const SortKeyContext american(LocaleFormatSettingsFor("en_US.UTF-8"), "en_US.UTF-8", 2025);
    static const SortKeyContext german(LocaleFormatSettingsFor("de_DE.UTF-8"), "de_DE.UTF-8", 2025);
    static const SortKeyContext posix(LocaleFormatSettingsFor("C"), "C", 2025);
    const SortKeyContext* all[] = {&japanese, &american, &german, &posix};
    return *all[which & 3];
}

enum class Kind { Number, DateTime, Text };

// How AutoKeyLess compares the pair a, b.
Kind kindOf(std::u16string_view a, std::u16string_view b, const SortKeyContext& context) {
    const LocaleFormatSettings& s = context.Settings();
    if (TryParseNumber(a, s.decimalSeparator) && TryParseNumber(b, s.decimalSeparator)) return Kind::Number;
    const int year = context.CurrentYear();
    if (TryParseDateTime(a, s, year) && TryParseDateTime(b, s, year)) return Kind::DateTime;
    return Kind::Text;
}

void checkParsers(std::u16string_view t, const LocaleFormatSettings& s, int year, std::size_t timeFrom) {
    if (auto n = TryParseNumber(t, s.decimalSeparator)) check(std::isfinite(*n), "TryParseNumber gave no finite number");
    if (auto n = TryParseNumber(t, u'.')) check(std::isfinite(*n), "TryParseNumber gave no finite number");
    if (auto d = TryParseDateTime(t, s, year)) check(std::isfinite(*d), "TryParseDateTime gave no finite value");
    const std::size_t start = timeFrom % (t.size() + 1);
    if (auto tm = TryParseTime(t, start, s)) {
        check(tm->value >= 0 && tm->value < 1, "TryParseTime gave no fraction of a day");
        check(tm->end >= start && tm->end <= t.size(), "TryParseTime ended outside the text");
    }
    check(std::isfinite(NumericSortValue(t, s.decimalSeparator)), "NumericSortValue gave no finite number");
}

int sign(int v) { return (v > 0) - (v < 0); }

void checkCollation(std::u16string_view a, std::u16string_view b, const TextCollator& collator) {
    std::vector<std::uint8_t> ka, kb;
    collator.AppendSortKey(a, ka);
    collator.AppendSortKey(b, kb);
    const int byKeys = ka < kb ? -1 : kb < ka ? 1 : 0;
    check(sign(collator.Compare(a, b)) == byKeys, "Compare disagrees with the sort keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const SortKeyContext& context = contextFor(data[0]);
    const int year = 1 + static_cast<int>(((data[0] >> 2) | unsigned(data[1]) << 6) % 9999);
    const std::size_t timeFrom = data[2];
    fuzz::Bytes in(data + 3, size - 3);
    std::u16string k[3];
    for (auto& t : k) t = in.text(0xFF, kOthers);

    for (const auto& t : k) checkParsers(t, context.Settings(), year, timeFrom);

    auto less = [&](int i, int j) { return AutoKeyLess(k[i], k[j], context); };
    for (int i = 0; i < 3; ++i) {
        check(!less(i, i), "AutoKeyLess is not irreflexive");
        for (int j = 0; j < 3; ++j) check(!(less(i, j) && less(j, i)), "AutoKeyLess is not asymmetric");
        checkCollation(k[i], k[(i + 1) % 3], context.Collator());
    }
    const Kind kind = kindOf(k[0], k[1], context);
    if (kindOf(k[1], k[2], context) != kind || kindOf(k[0], k[2], context) != kind) return 0;
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders) {
        const int a = o[0], b = o[1], c = o[2];
        if (less(a, b) && less(b, c)) check(less(a, c), "AutoKeyLess is not transitive");
        auto tied = [&](int x, int y) { return !less(x, y) && !less(y, x); };
        if (tied(a, b) && tied(b, c)) check(tied(a, c), "AutoKeyLess ties are not transitive");
    }
    return 0;
}

// Sort: 1,000,000 generated rows sorted by numbers, date-times and Japanese words in the
// automatic order and by numbers in the numeric order, both directions. Each time is the whole
// SortGrid (reading the cells, converting the keys once, the quick sort, moving the rows) and
// is set against std::sort of the same keys, converted beforehand, in the same run.
// Usage: sort_bench [ROWS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "document/document.h"
#include "sort/sort_grid.h"

using namespace kiv;

namespace {

// Wall time of one call to work, measured with the steady clock.
double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Widens each byte to one UTF-16 unit; the inputs here are ASCII digits and separators, for which
// this is exact.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Surface forms of the nouns of the installed Japanese dictionary; generated kana words when
// it is missing.
std::vector<std::u16string> japaneseWords(std::mt19937& random) {
    // Each dictionary file is read as EUC and column 1 of every data row is taken; files that are
    // absent are skipped.
    std::vector<std::u16string> words;
    for (const char* file : {"/usr/share/mecab/dic/ipadic/Noun.csv", "/usr/share/mecab/dic/ipadic/Noun.proper.csv",
                             "/usr/share/mecab/dic/ipadic/Noun.verbal.csv"}) {
        if (!std::filesystem::exists(file)) continue;
        Document doc;
        ReadCsv(doc, file, u',', CodecFor(TextEncoding::EUC));
        for (int r = 1; r < doc.RowCount(); ++r) words.push_back(doc.DataCell(1, r).str());
    }
    if (words.empty()) {
        // Fallback of 50,000 words, each 2 to 6 units long, drawn from the 80 code points starting
        // at 0x3042.
        for (int i = 0; i < 50000; ++i) {
            std::u16string w;
            for (int k = 0, n = 2 + static_cast<int>(random() % 5); k < n; ++k) w.push_back(static_cast<char16_t>(0x3042 + random() % 80));
            words.push_back(w);
        }
    }
    return words;
}

// Three parallel columns; index i of each vector belongs to row i.
struct Columns {
    std::vector<std::u16string> numbers, dates, words;
};

Columns generate(int rows) {
    // A fixed seed, so each run sorts the same data.
    std::mt19937 random(20240517);
    std::vector<std::u16string> dictionary = japaneseWords(random);
    Columns c;
    char buf[64];
    for (int i = 0; i < rows; ++i) {
        unsigned v = static_cast<unsigned>(random());
        // About a quarter of the values get two decimals. For example, v = 12000004 gives v %
        // 1000000 = 4 and v / 1000000 % 100 = 12, so the text is "4.12".
        if (v % 4 == 0) std::snprintf(buf, sizeof buf, "%u.%02u", v % 1000000, v / 1000000 % 100);
        else std::snprintf(buf, sizeof buf, "%u", v % 1000000);
        c.numbers.push_back(ascii(buf));
        auto pick = [&](unsigned count) { return static_cast<unsigned>(random() % count); };
        // Years 2000 to 2029 and days 1 to 28, so every generated date exists in every month.
        std::snprintf(buf, sizeof buf, "%04u/%02u/%02u %02u:%02u", 2000 + pick(30), 1 + pick(12), 1 + pick(28),
                      pick(24), pick(60));
        c.dates.push_back(ascii(buf));
        c.words.push_back(dictionary[random() % dictionary.size()]);
    }
    return c;
}

void fill(Document& doc, const Columns& c) {
    // Resets the document so that every case and direction starts from the generated, unsorted
    // order.
    doc = Document();
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
        const std::u16string_view fields[] = {c.numbers[i], c.dates[i], c.words[i]};
        doc.AppendRow(fields);
    }
}

// The collation keys as the sort carries them: the first sixteen bytes inline.
struct TextKey {
    // The first sixteen key bytes packed big-endian into two integers, so integer comparison
    // matches byte comparison; bytes points at the whole key.
    std::uint64_t high, low;
    const std::uint8_t* bytes;
};

// Decides most pairs on the packed integers. Only when all sixteen bytes match does it use strcmp
// on the remainder, which assumes each key ends in a zero byte.
bool textLess(const TextKey& a, const TextKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // A zero last packed byte means the key ended within the first sixteen bytes, so the two keys
    // are equal.
    if ((a.low & 0xFF) == 0) return false;
    return std::strcmp(reinterpret_cast<const char*>(a.bytes + 16), reinterpret_cast<const char*>(b.bytes + 16)) < 0;
}

// std::sort of the keys of one column, converted before the clock starts.
double baseline(const std::vector<std::u16string>& texts, int column, SortKind type, bool ascending,
                const SortKeyContext& context) {
    const LocaleFormatSettings& s = context.Settings();
    // Numeric keys as long double. In the automatic order, a cell that does not parse as a number
    // counts as 0.
    if (type == SortKind::Numeric || column == 1) {
        std::vector<long double> keys;
        for (const auto& t : texts) {
            keys.push_back(type == SortKind::Numeric ? NumericSortValue(t, s.decimalSeparator)
                                             : TryParseNumber(t, s.decimalSeparator).value_or(0));
        }
        return seconds([&] {
            if (ascending) std::sort(keys.begin(), keys.end());
            else std::sort(keys.begin(), keys.end(), std::greater<>());
        });
    }
    if (column == 2) {
        std::vector<double> keys;
        // Date-times become doubles; the current year is passed for texts that lack one, and
        // unparsable texts count as 0.
        for (const auto& t : texts) keys.push_back(TryParseDateTime(t, s, context.CurrentYear()).value_or(0));
        return seconds([&] {
            if (ascending) std::sort(keys.begin(), keys.end());
            else std::sort(keys.begin(), keys.end(), std::greater<>());
        });
    }
    // All keys go into one buffer, and starts records each key's offset within it.
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> starts;
    for (const auto& t : texts) {
        starts.push_back(bytes.size());
        context.Collator().AppendSortKey(t, bytes);
    }
    std::vector<TextKey> keys;
    for (std::size_t start : starts) {
        // Bytes after a key's first zero are packed as zeros, so a short key never takes bytes
        // from the next one. For example, 0x41 0x42 0x00 gives high = 0x4142000000000000 and low =
        // 0.
        std::uint64_t half[2] = {0, 0};
        bool ended = false;
        for (int i = 0; i < 16; ++i) {
            std::uint8_t b = ended ? 0 : bytes[start + static_cast<std::size_t>(i)];
            ended = ended || b == 0;
            half[i / 8] = half[i / 8] << 8 | b;
        }
        keys.push_back({half[0], half[1], bytes.data() + start});
    }
    // Only the sort itself is timed; key conversion above happens before the clock starts.
    return seconds([&] {
        if (ascending) std::sort(keys.begin(), keys.end(), textLess);
        else std::sort(keys.begin(), keys.end(), [](const TextKey& a, const TextKey& b) { return textLess(b, a); });
    });
}

// Checks each adjacent pair of data rows, starting at row 2 against row 1. Descending swaps the
// pair, and equal neighbours pass; the check fails as soon as a later cell sorts before an earlier
// one.
bool sortedBy(const Document& doc, int column, SortKind type, bool ascending, const SortKeyContext& context) {
    for (int r = 2; r < doc.RowCount(); ++r) {
        std::u16string roomA, roomB;
        std::u16string_view a = doc.DataCell(column, r - 1).in(roomA), b = doc.DataCell(column, r).in(roomB);
        if (!ascending) std::swap(a, b);
        bool less = type == SortKind::Numeric ? NumericSortValue(b, context.Settings().decimalSeparator) <
                                            NumericSortValue(a, context.Settings().decimalSeparator)
                                      : AutoKeyLess(b, a, context);
        if (less) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // The same ja_JP settings and collation serve SortGrid, the baseline and the order check.
    const SortKeyContext context(LocaleFormatSettingsFor("ja_JP.UTF-8"), "ja_JP.UTF-8");
    Columns columns = generate(rows);
    std::printf("sort: %d rows, locale ja_JP; goals: each case <= 2 s and <= 4x std::sort of the same keys\n", rows);
    std::printf("%-34s %9s %11s %7s  %s\n", "case", "SortGrid", "std::sort", "ratio", "goals");

    struct Case {
        const char* name;
        int column;
        SortKind type;
    };
    const Case cases[] = {{"numbers   automatic", 1, SortKind::Automatic},
                          {"dates     automatic", 2, SortKind::Automatic},
                          {"words(ja) automatic", 3, SortKind::Automatic},
                          {"numbers   numeric  ", 1, SortKind::Numeric}};
    bool allMet = true;
    Document doc;
    for (const Case& c : cases) {
        const auto& texts = c.column == 1 ? columns.numbers : c.column == 2 ? columns.dates : columns.words;
        for (bool ascending : {true, false}) {
            fill(doc, columns);
            // Times the whole SortGrid call on the freshly filled document.
            double ours = seconds([&] { SortGrid(doc, c.column, ascending, false, c.type, true, context); });
            // The reference uses the same column's texts, converted before its clock starts.
            double reference = baseline(texts, c.column, c.type, ascending, context);
            const bool ordered = sortedBy(doc, c.column, c.type, ascending, context);
            const double ratio = ours / reference;
            // A case meets its goals only when it takes at most 2 s, at most 4 times the std::sort
            // time, and leaves the rows in order.
            const bool met = ours <= 2.0 && ratio <= 4.0 && ordered;
            allMet = allMet && met;
            std::printf("%-21s %-12s %8.3fs %10.3fs %6.2fx  %s%s\n", c.name, ascending ? "ascending" : "descending",
                        ours, reference, ratio, met ? "met" : "MISSED", ordered ? "" : " (not in order!)");
        }
    }
    std::printf("sort: %s\n", allMet ? "all goals met" : "some goals missed");
    // The exit status is 1 when any case missed, for scripts that check it.
    return allMet ? 0 : 1;
}

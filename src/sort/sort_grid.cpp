// The quick sort runs over keys converted once per row and kept in step with the document's
// rows: every swap exchanges two row handles and the two keys. The comparison of two carried
// keys answers exactly as the comparison of their texts would, so the swaps, and the order of
// equal keys, are those of the plain algorithm.
#include "sort/sort_grid.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/thread_pool.h"

namespace kiv {
namespace {

// A collation sort key: its first sixteen bytes as two numbers decide nearly every comparison;
// a sort key holds no zero byte before its terminator, so a zero last byte means the whole key
// is in them. The rest is found at `offset` in the buffer of all keys.
struct TextKey {
    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t offset;
};

TextKey makeTextKey(const std::vector<std::uint8_t>& buffer, std::size_t offset) {
    const std::uint8_t* p = buffer.data() + offset;
    std::uint64_t half[2] = {0, 0};
    bool ended = false;
    for (int i = 0; i < 16; ++i) {
        std::uint8_t b = ended ? 0 : p[i];
        ended = ended || b == 0;
        half[i / 8] = half[i / 8] << 8 | b;
    }
    return TextKey{half[0], half[1], offset};
}

int compareText(const TextKey& a, const TextKey& b, const std::uint8_t* buffer) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    if ((a.low & 0xFF) == 0) return 0;
    return std::strcmp(reinterpret_cast<const char*>(buffer + a.offset + 16),
                       reinterpret_cast<const char*>(buffer + b.offset + 16));
}

enum KeyKinds : std::uint8_t { kIsNumber = 1, kIsDate = 2 };

struct MixedKey {
    long double number;
    double date;
    TextKey text;
    std::uint8_t kinds;
};

// SortRange on carried keys; keys[k] belongs to row base + k. The left part of each split is
// taken first, as the recursive form does, with the pending right parts kept on a heap stack
// so that a degenerate split cannot exhaust the call stack.
//
// The scans need no bounds: the pivot's own row stops both in the first pass, and after a swap
// each scan stops at the latest on the row just swapped, whose key was compared already. That
// holds for any comparison that answers the same for the same keys, transitive or not.
//
// `placed` counts the rows known to be in their final place: the pivot's equals between the two
// parts, and each part once it is down to one row; they add up to all rows by the end.
// One split of rows L..R around the key of the middle row: afterwards rows L..J hold no key
// above it, rows I..R none below, and the rows between are in their place.
template <class Key, class Less>
std::pair<int, int> split(HugeVector<std::int32_t>& order, HugeVector<Key>& keys, int base, int L, int R, Less less) {
    auto at = [&](int row) -> Key& { return keys[static_cast<std::size_t>(row - base)]; };
    int I = L;
    int J = R;
    const Key P = at(L + (R - L) / 2);
    do {
        while (less(at(I), P)) ++I;
        while (less(P, at(J))) --J;
        if (I <= J) {
            if (I != J) {
                std::swap(order[static_cast<std::size_t>(I)], order[static_cast<std::size_t>(J)]);
                std::swap(at(I), at(J));
            }
            ++I;
            --J;
        }
    } while (I <= J);
    return {I, J};
}

template <class Key, class Less, class Counter>
void quickSort(HugeVector<std::int32_t>& order, HugeVector<Key>& keys, int base, int L, int R, Less less,
               Counter& placed) {
    std::vector<std::pair<int, int>> pending;  // (I, R) to resume after a left part
    for (;;) {
        auto [I, J] = split(order, keys, base, L, R, less);
        placed.add(static_cast<std::uint64_t>(I - J - 1));
        if (L < J) {
            pending.emplace_back(I, R);
            R = J;
            continue;
        }
        if (L == J) placed.add(1);
        for (;;) {
            if (I < R) {
                L = I;
                break;
            }
            if (I == R) placed.add(1);
            if (pending.empty()) return;
            std::tie(I, R) = pending.back();
            pending.pop_back();
        }
    }
}

// The same sort with its parts shared among the pool's threads. Parts of the rows that no
// longer overlap are split, and then sorted, each on a thread of its own: every part goes
// through the same steps as in the one-thread sort, so the rows end in the same places.
template <class Key, class Less, class Counter>
void quickSortOnPool(HugeVector<std::int32_t>& order, HugeVector<Key>& keys, int base, int L, int R, Less less,
                     Counter& placed) {
    ThreadPool& pool = ThreadPool::Shared();
    constexpr int kSmallRange = 1 << 15;  // below this a part is sorted where it is
    if (pool.Threads() == 1 || R - L < 2 * kSmallRange) return quickSort(order, keys, base, L, R, less, placed);
    std::vector<std::pair<int, int>> ranges = {{L, R}};
    const std::size_t enough = 8 * std::size_t{pool.Threads()};
    while (ranges.size() < enough) {
        // Splits every range that is still large, on the threads, keeping left-to-right order.
        std::vector<std::pair<int, int>> splits(ranges.size());
        pool.RunOrdered(
            ranges.size(), ranges.size(),
            [&](std::size_t i) {
                const auto [l, r] = ranges[i];
                splits[i] = r - l < kSmallRange ? std::pair{-1, -1} : split(order, keys, base, l, r, less);
            },
            [](std::size_t) {});
        std::vector<std::pair<int, int>> next;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const auto [l, r] = ranges[i];
            if (splits[i].first < 0) {
                next.push_back(ranges[i]);
                continue;
            }
            const auto [I, J] = splits[i];
            placed.add(static_cast<std::uint64_t>(I - J - 1));
            for (const auto& [a, b] : {std::pair{l, J}, std::pair{I, r}}) {
                if (a < b) next.emplace_back(a, b);
                if (a == b) placed.add(1);
            }
        }
        const bool grew = next.size() > ranges.size();
        ranges = std::move(next);
        if (!grew) break;
    }
    std::vector<std::uint64_t> sortedRows(ranges.size());
    pool.RunOrdered(
        ranges.size(), ranges.size(),
        [&](std::size_t i) {
            struct {
                void add(std::uint64_t) {}
            } quiet;  // the part's rows are counted once it is done
            quickSort(order, keys, base, ranges[i].first, ranges[i].second, less, quiet);
        },
        [&](std::size_t i) { placed.add(static_cast<std::uint64_t>(ranges[i].second - ranges[i].first + 1)); });
}

// Rows [0, n) cut into parts for the pool's threads: [begin, end) each.
struct RowPart {
    std::size_t begin, end;
};
std::vector<RowPart> rowParts(std::size_t n) {
    constexpr std::size_t kRowsPerPart = 1 << 16;
    const std::size_t perPart = ThreadPool::Shared().Threads() == 1 ? std::max<std::size_t>(n, 1) : kRowsPerPart;
    std::vector<RowPart> parts;
    for (std::size_t begin = 0; begin < n; begin += perPart) parts.push_back({begin, std::min(n, begin + perPart)});
    return parts;
}

// Runs fill(i) for every part on the pool's threads, and then(i) on the calling thread in order.
void forParts(std::size_t count, const std::function<void(std::size_t)>& fill,
              const std::function<void(std::size_t)>& then = [](std::size_t) {}) {
    ThreadPool::Shared().RunOrdered(count, count, fill, then);
}

}  // namespace

bool IsBlankKey(std::u16string_view key) { return IsBlankKey(CellText(key)); }

bool IsBlankKey(CellText key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] > u' ') return false;
    }
    return true;
}

GridSort::GridSort(const Document& doc, int column, SortKind sortType, int firstRow, const SortKeyContext& context,
                   Progress progress)
    : doc_(doc), column_(column), sortType_(sortType), firstRow_(firstRow), context_(context),
      progress_(std::move(progress)) {
    // The header column does not move with the rows, so its keys could not order them.
    KIV_EXPECTS(column >= 1 && column < doc.ColCount());
    KIV_EXPECTS(firstRow >= 1);
    order_.resize(static_cast<std::size_t>(doc.RowCount()));
    for (std::size_t r = 0; r < order_.size(); ++r) order_[r] = static_cast<std::int32_t>(r);
}

void GridSort::SwapDataRows(int i, int j) {
    std::swap(order_[static_cast<std::size_t>(i)], order_[static_cast<std::size_t>(j)]);
}

int GridSort::GatherBlankKeys() {
    // Which keys are blank is read on the pool's threads. A swap only moves rows already passed,
    // so each row is still where it started when the loop reaches it.
    const auto first = static_cast<std::size_t>(firstRow_);
    const std::size_t n = static_cast<std::size_t>(std::max(doc_.RowCount() - firstRow_, 0));
    HugeVector<std::uint8_t> blank;
    blank.resize(n);
    const std::vector<RowPart> parts = rowParts(n);
    forParts(parts.size(), [&](std::size_t i) {
        for (std::size_t k = parts[i].begin; k < parts[i].end; ++k)
            blank[k] = IsBlankKey(doc_.DataCell(column_, order_[first + k]));
    });
    int slot = firstRow_;
    for (std::size_t k = 0; k < n; ++k)
        if (blank[k]) SwapDataRows(slot++, static_cast<int>(first + k));
    return slot;
}

void GridSort::ReverseDataRows() {
    for (int i = firstRow_, j = doc_.RowCount() - 1; i < j; ++i, --j) SwapDataRows(i, j);
}

void GridSort::SortRange(int L, int R) {
    if (L >= R) return;
    const std::size_t n = static_cast<std::size_t>(R - L) + 1;
    const LocaleFormatSettings& settings = context_.Settings();
    const char16_t decimal = settings.decimalSeparator;
    // A key as UTF-16, widened into `room` when it is kept as Latin-1.
    auto text = [&](std::size_t k, std::u16string& room) {
        return doc_.DataCell(column_, order_[static_cast<std::size_t>(L) + k]).in(room);
    };
    // Making the keys counts as much as placing the rows.
    ProgressCounter progress(progress_, 2 * n, 1u << 15);
    std::uint64_t keyRows = 0;
    auto sortBy = [&](auto& keys, auto less) {
        progress.add(n - keyRows);
        quickSortOnPool(order_, keys, L, L, R, less, progress);
        progress.finish();
    };
    // Keys are made in parts of the rows on the pool's threads.
    const std::vector<RowPart> parts = rowParts(n);
    auto keysMade = [&](std::size_t i) {
        progress.add(parts[i].end - parts[i].begin);
        keyRows += parts[i].end - parts[i].begin;
    };

    if (sortType_ == SortKind::Numeric) {
        HugeVector<long double> numbers;
        numbers.resize(n);
        forParts(parts.size(), [&](std::size_t i) {
            std::u16string room;
            for (std::size_t k = parts[i].begin; k < parts[i].end; ++k) numbers[k] = NumericSortValue(text(k, room), decimal);
        }, keysMade);
        return sortBy(numbers, [](long double a, long double b) { return a < b; });
    }

    // One pass over the cells of each part. Date-times are parsed once some key is not a
    // number; collation keys once some key is not a number and some key is not a date-time,
    // for only then can a pair meet as texts. The rows passed before either moment are filled in
    // then, and the parts that never met that moment once the others show it is needed.
    const int year = context_.CurrentYear();
    // Key arrays of a million rows: huge pages, since fresh small pages fault slowly. Pages no
    // key is written to cost nothing.
    HugeVector<long double> numbers;
    HugeVector<double> dates;
    HugeVector<TextKey> texts;
    HugeVector<std::uint8_t> kinds;
    numbers.resize(n);
    dates.resize(n);
    texts.resize(n);
    kinds.resize(n, 0);
    struct PartKeys {
        bool allNumbers = true, anyNumber = false;
        bool dated = false, allDates = true, anyDate = false;  // dated: every row's date-time tried
        bool texted = false;                                   // every row's collation key made
        std::vector<std::uint8_t> buffer;                      // those keys, back to back
    };
    std::vector<PartKeys> made(parts.size());
    auto addDate = [&](std::size_t k, std::u16string_view t, PartKeys& part) {
        if (auto v = TryParseDateTime(t, settings, year)) {
            dates[k] = *v;
            kinds[k] |= kIsDate;
            part.anyDate = true;
        } else {
            part.allDates = false;
        }
    };
    auto addText = [&](std::size_t k, std::u16string_view t, PartKeys& part) {
        const std::size_t offset = part.buffer.size();
        context_.Collator().AppendSortKey(t, part.buffer);
        texts[k] = makeTextKey(part.buffer, offset);
    };
    auto fillIn = [&](PartKeys& part, std::size_t begin, std::size_t end, bool withDates, bool withTexts) {
        std::u16string room;
        for (std::size_t k = begin; k < end; ++k) {
            const std::u16string_view t = text(k, room);
            if (withDates) addDate(k, t, part);
            if (withTexts) addText(k, t, part);
        }
    };
    forParts(parts.size(), [&](std::size_t i) {
        PartKeys& part = made[i];
        const auto [begin, end] = parts[i];
        std::u16string room;
        for (std::size_t k = begin; k < end; ++k) {
            const std::u16string_view t = text(k, room);
            if (auto v = TryParseNumber(t, decimal)) {
                numbers[k] = *v;
                kinds[k] = kIsNumber;
                part.anyNumber = true;
            } else {
                part.allNumbers = false;
            }
            if (!part.allNumbers && !part.dated) {
                part.dated = true;
                fillIn(part, begin, k, true, false);
            }
            if (part.dated) addDate(k, t, part);
            if (!part.allNumbers && !part.allDates && !part.texted) {
                part.texted = true;
                fillIn(part, begin, k, false, true);
            }
            if (part.texted) addText(k, t, part);
        }
    }, keysMade);
    auto every = [&](bool PartKeys::*flag) {
        return std::all_of(made.begin(), made.end(), [&](const PartKeys& part) { return part.*flag; });
    };
    auto some = [&](bool PartKeys::*flag) {
        return std::any_of(made.begin(), made.end(), [&](const PartKeys& part) { return part.*flag; });
    };
    const bool anyNumber = some(&PartKeys::anyNumber);
    if (every(&PartKeys::allNumbers)) return sortBy(numbers, [](long double a, long double b) { return a < b; });
    forParts(parts.size(), [&](std::size_t i) {
        if (!made[i].dated) fillIn(made[i], parts[i].begin, parts[i].end, true, false);
    });
    const bool allDates = every(&PartKeys::allDates), anyDate = some(&PartKeys::anyDate);
    if (allDates && !anyNumber) return sortBy(dates, [](double a, double b) { return a < b; });

    const bool wantTexts = !allDates;
    std::vector<std::uint8_t> textBuffer;
    if (wantTexts) {
        forParts(parts.size(), [&](std::size_t i) {
            if (!made[i].texted) fillIn(made[i], parts[i].begin, parts[i].end, false, true);
        });
        // The parts' keys join one buffer, their offsets moved to match.
        std::size_t total = 0;
        for (const PartKeys& part : made) total += part.buffer.size();
        textBuffer.reserve(total);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t base = textBuffer.size();
            textBuffer.insert(textBuffer.end(), made[i].buffer.begin(), made[i].buffer.end());
            std::vector<std::uint8_t>().swap(made[i].buffer);
            if (base != 0)
                for (std::size_t k = parts[i].begin; k < parts[i].end; ++k) texts[k].offset += base;
        }
    }
    const std::uint8_t* buffer = textBuffer.data();
    if (!anyNumber && !anyDate)
        return sortBy(texts, [buffer](const TextKey& a, const TextKey& b) { return compareText(a, b, buffer) < 0; });
    HugeVector<MixedKey> keys;
    keys.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        keys[k] = MixedKey{anyNumber ? numbers[k] : 0.0L, anyDate ? dates[k] : 0.0,
                           wantTexts ? texts[k] : TextKey{0, 0, 0}, kinds[k]};
    }
    numbers.release();
    dates.release();
    texts.release();
    sortBy(keys, [buffer](const MixedKey& a, const MixedKey& b) {
        const unsigned both = a.kinds & b.kinds;
        if (both & kIsNumber) return a.number < b.number;
        if (both & kIsDate) return a.date < b.date;
        return compareText(a.text, b.text, buffer) < 0;
    });
}

namespace {
// The order SortGrid gives; nullopt where it does nothing.
std::optional<HugeVector<std::int32_t>> sortOrder(const Document& doc, int column, bool ascending, bool fixed,
                                                  SortKind sortType, bool blankTop, int firstRow,
                                                  const SortKeyContext& context, const Progress& progress) {
    if (column < 0 || column >= doc.ColCount()) return std::nullopt;
    KIV_EXPECTS(!fixed);  // the header column never moves with the rows
    GridSort sort(doc, column, sortType, firstRow, context, progress);
    const int start = blankTop ? sort.GatherBlankKeys() : firstRow;
    const int end = doc.RowCount() - 1;
    if (start < end) {
        sort.SortRange(start, end);
        if (!ascending) sort.ReverseDataRows();
    }
    return sort.TakeOrder();
}
}  // namespace

void SortGrid(Document& doc, int column, bool ascending, bool fixed, SortKind sortType, bool blankTop,
              const SortKeyContext& context, const Progress& progress) {
    auto order = sortOrder(doc, column, ascending, fixed, sortType, blankTop, doc.FixedRows(), context, progress);
    if (order) doc.PermuteRows({order->data(), order->size()});
}

std::optional<HugeVector<std::int32_t>> SortCommandOrder(const Document& doc, bool ascending, bool keepFirstRow,
                                                         bool numeric, const SortKeyContext& context,
                                                         const Progress& progress) {
    const int column = doc.Col();
    if (column < 1 || doc.RowCount() < 3) return std::nullopt;
    if (keepFirstRow && doc.RowCount() < 4) return std::nullopt;
    return sortOrder(doc, column, ascending, false, numeric ? SortKind::Numeric : SortKind::Automatic, true, keepFirstRow ? 2 : 1,
                     context, progress);
}

bool SortCommand(Document& doc, bool ascending, bool keepFirstRow, bool numeric, const SortKeyContext& context,
                 const Progress& progress) {
    auto order = SortCommandOrder(doc, ascending, keepFirstRow, numeric, context, progress);
    if (!order) return false;
    doc.PermuteRows({order->data(), order->size()});
    if (keepFirstRow) {
        doc.SetCol(1);
        doc.SetRow(1);
    }
    return true;
}

bool SortCommand(Document& doc, bool ascending, bool keepFirstRow, bool numeric) {
    return SortCommand(doc, ascending, keepFirstRow, numeric, SortKeyContext::User());
}

}  // namespace kiv

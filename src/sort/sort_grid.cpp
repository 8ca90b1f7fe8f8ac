// The quick sort runs over keys converted once per row and kept in step with the document's
// rows: every swap exchanges two row handles and the two keys. The comparison of two carried
// keys answers exactly as the comparison of their texts would, so the swaps, and the order of
// equal keys, are those of the plain algorithm.
#include "sort/sort_grid.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "common/check.h"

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
template <class Key, class Less>
void quickSort(HugeVector<std::int32_t>& order, HugeVector<Key>& keys, int base, int L, int R, Less less,
               ProgressCounter& placed) {
    auto at = [&](int row) -> Key& { return keys[static_cast<std::size_t>(row - base)]; };
    std::vector<std::pair<int, int>> pending;  // (I, R) to resume after a left part
    for (;;) {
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

}  // namespace

bool IsBlankKey(std::u16string_view key) {
    for (char16_t c : key) {
        if (c > u' ') return false;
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
    int slot = firstRow_;
    for (int r = slot; r < doc_.RowCount(); ++r) {
        if (IsBlankKey(doc_.DataCell(column_, order_[static_cast<std::size_t>(r)]))) SwapDataRows(slot++, r);
    }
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
    auto text = [&](std::size_t k) {
        return doc_.DataCell(column_, order_[static_cast<std::size_t>(L) + k]);
    };
    // Making the keys counts as much as placing the rows.
    ProgressCounter progress(progress_, 2 * n, 1u << 15);
    auto sortBy = [&](auto& keys, auto less) {
        quickSort(order_, keys, L, L, R, less, progress);
        progress.finish();
    };

    if (sortType_ == SortKind::Numeric) {
        HugeVector<long double> numbers;
        numbers.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            numbers[k] = NumericSortValue(text(k), decimal);
            progress.add(1);
        }
        return sortBy(numbers, [](long double a, long double b) { return a < b; });
    }

    // One pass over the cells. Date-times are parsed once some key is not a number; collation
    // keys once some key is not a number and some key is not a date-time, for only then can
    // a pair meet as texts. The rows passed before either moment are filled in then.
    const int year = context_.CurrentYear();
    // Key arrays of a million rows: huge pages, since fresh small pages fault slowly.
    HugeVector<long double> numbers;
    HugeVector<double> dates;
    HugeVector<std::uint8_t> kinds;
    kinds.resize(n, 0);
    std::vector<std::uint8_t> textBuffer;
    HugeVector<TextKey> texts;
    bool wantDates = false;
    bool wantTexts = false;
    bool allNumbers = true;
    bool allDates = true;
    bool anyNumber = false;
    bool anyDate = false;
    auto parseDate = [&](std::size_t k, std::u16string_view t) {
        if (auto v = TryParseDateTime(t, settings, year)) {
            dates[k] = *v;
            kinds[k] |= kIsDate;
            anyDate = true;
        } else {
            allDates = false;
        }
    };
    auto addText = [&](std::size_t k, std::u16string_view t) {
        const std::size_t offset = textBuffer.size();
        context_.Collator().AppendSortKey(t, textBuffer);
        texts[k] = makeTextKey(textBuffer, offset);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const std::u16string_view t = text(k);
        if (auto v = TryParseNumber(t, decimal)) {
            if (numbers.empty()) numbers.resize(n);
            numbers[k] = *v;
            kinds[k] = kIsNumber;
            anyNumber = true;
        } else {
            allNumbers = false;
        }
        if (!allNumbers && !wantDates) {
            wantDates = true;
            dates.resize(n);
            for (std::size_t j = 0; j < k; ++j) parseDate(j, text(j));
        }
        if (wantDates) parseDate(k, t);
        if (!allNumbers && !allDates && !wantTexts) {
            wantTexts = true;
            texts.resize(n);
            textBuffer.reserve(n * 16);
            for (std::size_t j = 0; j < k; ++j) addText(j, text(j));
        }
        if (wantTexts) addText(k, t);
        progress.add(1);
    }

    if (allNumbers) return sortBy(numbers, [](long double a, long double b) { return a < b; });
    if (allDates && !anyNumber) return sortBy(dates, [](double a, double b) { return a < b; });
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

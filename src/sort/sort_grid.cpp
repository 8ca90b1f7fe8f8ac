// The quick sort runs over keys converted once per row and kept in step with the document's
// rows: every swap exchanges two row handles and the two keys. The comparison of two carried
// keys answers exactly as the comparison of their texts would, so the swaps, and the order of
// equal keys, are those of the plain algorithm.
#include "sort/sort_grid.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kiv {
namespace {

// A collation sort key: its first eight bytes as a number decide most comparisons.
struct TextKey {
    std::uint64_t prefix;
    const std::uint8_t* bytes;  // zero-terminated
};

int compareText(const TextKey& a, const TextKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return std::strcmp(reinterpret_cast<const char*>(a.bytes), reinterpret_cast<const char*>(b.bytes));
}

// Sort keys of many texts in one buffer.
class TextKeys {
public:
    void add(const TextCollator& collator, std::u16string_view text) {
        starts_.push_back(bytes_.size());
        collator.AppendSortKey(text, bytes_);
    }
    TextKey key(std::size_t index) const {
        const std::uint8_t* p = bytes_.data() + starts_[index];
        std::uint64_t prefix = 0;
        bool ended = false;
        for (int i = 0; i < 8; ++i) {
            std::uint8_t b = ended ? 0 : p[i];
            ended = ended || b == 0;
            prefix = prefix << 8 | b;
        }
        return TextKey{prefix, p};
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> starts_;
};

enum KeyKinds : std::uint8_t { kIsNumber = 1, kIsDate = 2 };

struct MixedKey {
    long double number;
    double date;
    TextKey text;
    std::uint8_t kinds;
};

bool mixedLess(const MixedKey& a, const MixedKey& b) {
    const unsigned both = a.kinds & b.kinds;
    if (both & kIsNumber) return a.number < b.number;
    if (both & kIsDate) return a.date < b.date;
    return compareText(a.text, b.text) < 0;
}

// SortRange on carried keys; keys[k] belongs to row base + k. The left part of each split is
// taken first, as the recursive form does, with the pending right parts kept on a heap stack
// so that a degenerate split cannot exhaust the call stack.
template <class Key, class Less>
void quickSort(Document& doc, std::vector<Key>& keys, int base, int L, int R, Less less) {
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
                    doc.SwapDataRows(I, J);
                    std::swap(at(I), at(J));
                }
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J) {
            pending.emplace_back(I, R);
            R = J;
            continue;
        }
        for (;;) {
            if (I < R) {
                L = I;
                break;
            }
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

GridSort::GridSort(Document& doc, int column, TJvSortType sortType, const SortKeyContext& context)
    : doc_(doc), column_(column), sortType_(sortType), context_(context) {
    if (sortType != stAutomatic && sortType != stNumeric) throw std::invalid_argument("unsupported sort type");
}

std::u16string_view GridSort::keyOf(int row, std::u16string& scratch) const {
    if (column_ >= 1) return doc_.DataCell(column_, row);
    scratch = doc_.Cells(column_, row);
    return scratch;
}

void GridSort::SwapDataRows(int i, int j) { doc_.SwapDataRows(i, j); }

int GridSort::GatherBlankKeys() {
    std::u16string scratch;
    int slot = doc_.FixedRows();
    for (int r = slot; r < doc_.RowCount(); ++r) {
        if (IsBlankKey(keyOf(r, scratch))) SwapDataRows(slot++, r);
    }
    return slot;
}

void GridSort::ReverseDataRows() {
    for (int i = doc_.FixedRows(), j = doc_.RowCount() - 1; i < j; ++i, --j) SwapDataRows(i, j);
}

void GridSort::SortRange(int L, int R) {
    if (L >= R) return;
    const std::size_t n = static_cast<std::size_t>(R - L) + 1;
    const LocaleFormatSettings& settings = context_.Settings();
    std::u16string scratch;
    auto text = [&](std::size_t k) { return keyOf(L + static_cast<int>(k), scratch); };

    std::vector<long double> numbers(n);
    std::vector<std::uint8_t> kinds(n, 0);
    std::size_t numberCount = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (sortType_ == stNumeric) {
            numbers[k] = NumericSortValue(text(k), settings.DecimalSeparator);
        } else if (auto v = TryParseNumber(text(k), settings.DecimalSeparator)) {
            numbers[k] = *v;
            kinds[k] = kIsNumber;
            ++numberCount;
        }
    }
    auto lessNumber = [](long double a, long double b) { return a < b; };
    if (sortType_ == stNumeric || numberCount == n) {
        quickSort(doc_, numbers, L, L, R, lessNumber);
        return;
    }

    std::vector<double> dates(n);
    std::size_t dateCount = 0;
    const int year = context_.CurrentYear();
    for (std::size_t k = 0; k < n; ++k) {
        if (auto v = TryParseDateTime(text(k), settings, year)) {
            dates[k] = *v;
            kinds[k] |= kIsDate;
            ++dateCount;
        }
    }
    if (numberCount == 0 && dateCount == n) {
        numbers = {};
        quickSort(doc_, dates, L, L, R, [](double a, double b) { return a < b; });
        return;
    }

    // Some pair is compared as text unless every key is a date-time.
    TextKeys textKeys;
    const bool needText = dateCount != n;
    if (needText) {
        for (std::size_t k = 0; k < n; ++k) textKeys.add(context_.Collator(), text(k));
    }
    if (numberCount == 0 && dateCount == 0) {
        numbers = {};
        dates = {};
        std::vector<TextKey> keys(n);
        for (std::size_t k = 0; k < n; ++k) keys[k] = textKeys.key(k);
        quickSort(doc_, keys, L, L, R, [](const TextKey& a, const TextKey& b) { return compareText(a, b) < 0; });
        return;
    }
    std::vector<MixedKey> keys(n);
    for (std::size_t k = 0; k < n; ++k) {
        keys[k] = MixedKey{numbers[k], dates[k], needText ? textKeys.key(k) : TextKey{0, nullptr}, kinds[k]};
    }
    numbers = {};
    dates = {};
    quickSort(doc_, keys, L, L, R, mixedLess);
}

void SortGrid(Document& doc, int column, bool ascending, bool fixed, TJvSortType sortType, bool blankTop,
              const SortKeyContext& context) {
    if (column < 0 || column >= doc.ColCount() || sortType == stNone) return;
    if (fixed) throw std::invalid_argument("SortGrid with Fixed = true is not offered");
    GridSort sort(doc, column, sortType, context);
    const int start = blankTop ? sort.GatherBlankKeys() : doc.FixedRows();
    const int end = doc.RowCount() - 1;
    if (start < end) {
        sort.SortRange(start, end);
        if (!ascending) sort.ReverseDataRows();
    }
}

bool SortCommand(Document& doc, bool ascending, bool keepFirstRow, bool numeric, const SortKeyContext& context) {
    const int column = doc.Col();
    if (column < 1 || doc.RowCount() < 3) return false;
    if (keepFirstRow && doc.RowCount() < 4) return false;
    if (keepFirstRow) doc.SetFixedRows(2);
    try {
        SortGrid(doc, column, ascending, false, numeric ? stNumeric : stAutomatic, true, context);
    } catch (...) {
        doc.SetFixedRows(1);  // the extra header row never outlives the command
        throw;
    }
    doc.SetFixedRows(1);
    return true;
}

bool SortCommand(Document& doc, bool ascending, bool keepFirstRow, bool numeric) {
    return SortCommand(doc, ascending, keepFirstRow, numeric, SortKeyContext::User());
}

}  // namespace kiv

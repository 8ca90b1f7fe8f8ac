// Any cells (separators, quotes, CR, LF, U+0000, unpaired surrogates) written with either
// separator, quoted or not, read back as the same cells, and a write in slices of rows is
// the write of the whole.
//
// Input: byte 0 = which column moves where before the write, and where the rows are cut in
// two slices; the rest = cells, FF ending a
// cell, FE ending a row (see fuzz::Bytes::text for the characters).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "csv/csv_format.h"
#include "document/document.h"
#include "fuzz_check.h"

namespace {

using namespace kiv;
using fuzz::check;

constexpr char16_t kOthers[] = {u'あ', 0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0x3000, 0xFEFF, 0xFFFD, 0x2028, 0x0085, 0xFF02};

void writeAndReadBack(const Document& doc, char16_t sep, char16_t quote, int cut) {
    HugeVector<char16_t> joined;
    JoinCsv(doc, sep, quote, joined);
    const std::u16string_view text(joined.data(), joined.size());
    const auto back = SplitCsvText(text, sep);
    check(static_cast<int>(back.size()) == doc.RowCount() - 1, "written rows read back as another number of rows");
    const int width = doc.ColCount() - 1;
    for (int r = 1; r < doc.RowCount(); ++r) {
        const auto& fields = back[static_cast<std::size_t>(r - 1)];
        check(fields.size() <= static_cast<std::size_t>(width), "a written row reads back wider than the grid");
        // A row of empty cells may come back as an empty line, without fields.
        for (int c = 1; c <= width; ++c) {
            const std::u16string_view got =
                static_cast<std::size_t>(c) <= fields.size() ? std::u16string_view(fields[static_cast<std::size_t>(c - 1)])
                                                              : std::u16string_view();
            check(got == doc.DataCell(c, r), "a written cell reads back changed");
        }
    }
    // The file layer writes a slice of rows at a time.
    HugeVector<char16_t> slices;
    JoinCsvRows(doc, 1, cut, sep, quote, slices);
    JoinCsvRows(doc, cut, doc.RowCount(), sep, quote, slices);
    check(std::u16string_view(slices.data(), slices.size()) == text, "rows written in slices differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t move = data[0];
    fuzz::Bytes in(data + 1, size - 1);
    std::vector<std::vector<std::u16string>> cells(1);
    while (!in.empty()) {
        cells.back().push_back(in.text(0xFE, kOthers));
        if (in.stopped() == 0xFE) cells.emplace_back();
    }
    std::size_t width = 1;
    for (const auto& row : cells) width = std::max(width, row.size());

    Document doc;
    doc.SetColCount(static_cast<int>(width) + 1);
    doc.SetRowCount(static_cast<int>(cells.size()) + 1);
    for (std::size_t r = 0; r < cells.size(); ++r)
        for (std::size_t c = 0; c < cells[r].size(); ++c)
            doc.SetCells(static_cast<int>(c) + 1, static_cast<int>(r) + 1, cells[r][c]);
    // Written columns follow the grid's order, not the order the cells were stored in.
    const int cols = doc.ColCount() - 1;
    if (cols > 1) doc.MoveColumn(1 + (move & 15) % cols, 1 + (move >> 4) % cols);

    for (char16_t sep : {u',', u'\t'})
        for (char16_t quote : {u'"', char16_t{0}}) writeAndReadBack(doc, sep, quote, 1 + move % doc.RowCount());
    return 0;
}

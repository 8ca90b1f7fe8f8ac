// Any cells (separators, quotes, CR, LF, U+0000, unpaired surrogates) written with either
// separator, quoted or not, read back as the same cells; a write in slices of rows is the
// write of the whole; in each encoding the save's count of what cannot be written is
// CountUnencodable's over the cells, also when runs of rows are encoded on several threads;
// and a UTF8 save that starts with U+FEFF starts with the mark.
//
// Input: byte 0 = which column moves where before the write; byte 1 = where the rows are cut
// in two slices, and the separator, quote mode and encoding of the save; the rest = cells, FF ending a
// cell, FE ending a row (see fuzz::Bytes::text for the characters).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/codec.h"
#include "csv/csv_file.h"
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

// Saving counts what an encoding cannot hold over the written text: the count over the cells,
// since everything the writer adds is ASCII.
void encodeAndCount(const Document& doc, char16_t sep, char16_t quote, TextEncoding e, int cut) {
    HugeVector<char16_t> joined;
    JoinCsv(doc, sep, quote, joined);
    const std::u16string_view text(joined.data(), joined.size());
    const UnencodableCount cells = CountUnencodable(doc, e);
    std::uint64_t lookAlike = 0;
    check(CountUnencodable(text, e, &lookAlike) == cells.count && lookAlike == cells.lookAlike,
          "the written text counts other characters than its cells");
    check(CountUnencodable(doc, e, 1, cut).count + CountUnencodable(doc, e, cut, doc.RowCount()).count == cells.count,
          "counts over two slices of rows do not add up");
    std::string bytes;
    UnencodableCount counted;
    EncodeCsv(doc, sep, quote, CodecFor(e), [&](std::span<const char> b) { bytes.append(b.data(), b.size()); },
              &counted);
    // A first U+FEFF in UTF8 is preceded by the mark, or the reader would take it for one.
    const std::string mark = e == TextEncoding::UTF8 && !text.empty() && text[0] == 0xFEFF ? "\xEF\xBB\xBF" : "";
    check(bytes == mark + CodecFor(e).encodeWithSubstitution(text), "EncodeCsv writes other bytes than the joined text's");
    check(counted.count == cells.count && counted.col == cells.col && counted.row == cells.row &&
              counted.character == cells.character && counted.lookAlike == cells.lookAlike,
          "EncodeCsv counts other characters than CountUnencodable");
    // Encoded in runs of `cut` rows on the pool's threads: the same bytes and count.
    std::string inRuns;
    UnencodableCount countedInRuns;
    UseWriteParts(std::max(cut, 1));
    EncodeCsv(doc, sep, quote, CodecFor(e), [&](std::span<const char> b) { inRuns.append(b.data(), b.size()); },
              &countedInRuns);
    UseWriteParts(0);
    check(inRuns == bytes, "EncodeCsv in runs of rows writes other bytes");
    check(countedInRuns.count == counted.count && countedInRuns.col == counted.col &&
              countedInRuns.row == counted.row && countedInRuns.character == counted.character &&
              countedInRuns.lookAlike == counted.lookAlike,
          "EncodeCsv in runs of rows counts other characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t move = data[0], choice = data[1];
    fuzz::Bytes in(data + 2, size - 2);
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

    const int cut = 1 + choice % doc.RowCount();
    for (char16_t sep : {u',', u'\t'})
        for (char16_t quote : {u'"', char16_t{0}}) writeAndReadBack(doc, sep, quote, cut);
    // A save sets aside a buffer of a quarter million units: one mode and encoding a run.
    encodeAndCount(doc, (choice & 1) ? u'\t' : u',', (choice & 2) ? u'"' : char16_t{0},
                   static_cast<TextEncoding>(choice >> 2 & 3), cut);
    return 0;
}

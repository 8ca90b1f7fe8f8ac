// The search step: walk the data cells from the current cell with NextCell or PrevCell,
// mapping each cell into one reused buffer and testing the key as a plain substring.
#include <algorithm>
#include <vector>

#include "find/find.h"
#include "find/find_key.h"

namespace kiv {

std::optional<std::pair<int, int>> FindStep(Document& doc, std::u16string_view text, bool down,
                                            const Progress& progress) {
    const std::u16string key = NormalizeForFind(text);
    if (key.empty()) return std::nullopt;  // an empty key would occur everywhere

    const int startCol = doc.Col();
    const int startRow = doc.Row();
    int col = startCol;
    int row = startRow;
    auto step = [&] { down ? doc.NextCell(col, row) : doc.PrevCell(col, row); };

    std::vector<char16_t> buffer(256);
    const std::u16string_view keyView(key);
    const auto cells = static_cast<std::uint64_t>(std::max(doc.ColCount() - 1, 0)) *
                       static_cast<std::uint64_t>(std::max(doc.RowCount() - 1, 0));
    ProgressCounter tested(progress, cells, 1u << 16);
    for (step(); col != startCol || row != startRow; step()) {
        tested.add(1);
        const std::u16string_view cell = doc.DataCell(col, row);
        // Mapping never lengthens a text, so a shorter cell cannot hold the key.
        if (cell.size() < key.size()) continue;
        if (buffer.size() < cell.size()) buffer.resize(cell.size() + cell.size() / 2);
        const std::size_t n = find_detail::MapFindKey(cell, buffer.data());
        if (std::u16string_view(buffer.data(), n).find(keyView) != std::u16string_view::npos) {
            doc.SetCol(col);
            doc.SetRow(row);
            tested.finish();
            return std::pair{col, row};
        }
    }
    tested.finish();
    return std::nullopt;
}

}  // namespace kiv

// The search step: walk the data cells from the current cell with NextCell or PrevCell and
// test each for the key (KeySearch maps only the cells that could hold it).
#include <algorithm>

#include "find/find.h"
#include "find/find_key.h"

namespace kiv {

std::optional<std::pair<int, int>> FindStep(Document& doc, std::u16string_view text, bool down,
                                            const Progress& progress) {
    const find_detail::KeySearch search(NormalizeForFind(text));
    if (search.key().empty()) return std::nullopt;  // an empty key would occur everywhere

    const int startCol = doc.Col();
    const int startRow = doc.Row();
    int col = startCol;
    int row = startRow;
    auto step = [&] { down ? doc.NextCell(col, row) : doc.PrevCell(col, row); };

    const auto cells = static_cast<std::uint64_t>(std::max(doc.ColCount() - 1, 0)) *
                       static_cast<std::uint64_t>(std::max(doc.RowCount() - 1, 0));
    ProgressCounter tested(progress, cells, 1u << 16);
    for (step(); col != startCol || row != startRow; step()) {
        tested.add(1);
        if (search.found(doc.DataCell(col, row), false)) {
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

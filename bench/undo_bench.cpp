// Undo and redo at the size of a real file: the file is read, then each command is made as an
// edit, taken back and made again, with the time of each and the memory its step keeps.
// Usage: undo_bench FILE [ENCODING-INDEX, default 0 = Shift_JIS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "csv/csv_file.h"
#include "document/edit.h"
#include "document/history.h"
#include "encoding/codec.h"
#include "sort/sort_grid.h"

using namespace kiv;

namespace {

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes `make()`'s edit, takes it back and makes it again; prints the three times and the step's size.
void measure(Document& doc, EditHistory& history, const char* label, const std::function<Edit()>& make) {
    const EditHistory::Applier apply = [&](Edit&& e) { return ApplyEdit(doc, std::move(e)); };
    Edit inverse;
    const double did = seconds([&] { inverse = ApplyEdit(doc, make()); });
    const std::size_t bytes = EditBytes(inverse);
    history.record(label, std::move(inverse), {}, {});
    const double undone = seconds([&] { history.undo(apply); });
    const double redone = seconds([&] { history.redo(apply); });
    std::printf("%-36s do %8.3f s  undo %8.3f s  redo %8.3f s  step %9.1f MB\n", label, did, undone, redone,
                static_cast<double>(bytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: undo_bench FILE [ENCODING-INDEX]\n");
        return 2;
    }
    const TextEncoding encoding = TextEncodingFromIndex(argc > 2 ? std::atoi(argv[2]) : 0);
    Document doc;
    const double read = seconds([&] { ReadCsv(doc, argv[1], u',', CodecFor(encoding)); });
    std::printf("%s: %d rows, %d columns, read in %.2f s, %.0f MB in memory\n", argv[1], doc.RowCount() - 1,
                doc.ColCount() - 1, read, static_cast<double>(doc.MemoryBytes()) / 1e6);
    EditHistory history;
    history.setBudget(EditHistory::BudgetFor(doc.MemoryBytes()));
    const int middle = doc.RowCount() / 2;

    measure(doc, history, "type into one cell", [&] {
        SetCells e;
        e.add(1, middle, u"入力した文字");
        return e;
    });
    HugeVector<std::int32_t> order;
    const double sorted = seconds([&] { order = *SortCommandOrder(doc, true, true, false, SortKeyContext::User()); });
    std::printf("%-36s %8.3f s (the sort itself)\n", "sort column 1 ascending: order", sorted);
    measure(doc, history, "sort column 1 ascending: rows", [&] { return ReorderRows{std::move(order)}; });
    measure(doc, history, "delete column 2", [&] { return RemoveCols{{2}}; });
    measure(doc, history, "insert a row (middle)", [&] { return InsertRows{{middle}, {}, false}; });
    measure(doc, history, "delete a row (middle)", [&] { return RemoveRows{{middle}}; });
    measure(doc, history, "delete 100,000 rows (middle)", [&] {
        RemoveRows e;
        for (int r = middle; r < middle + 100'000 && r + 1 < doc.RowCount(); ++r) e.at.push_back(r);
        return e;
    });
    measure(doc, history, "clear a block of 10,000 cells", [&] { return Edit(ClearBlockEdit(doc, 1, 1, 10, 1000)); });
    std::printf("history: %zu steps, %.1f MB of a budget of %.0f MB\n", history.undoSteps(),
                static_cast<double>(history.bytes()) / 1e6, static_cast<double>(history.budget()) / 1e6);
    return 0;
}

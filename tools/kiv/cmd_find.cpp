// kiv find: one search step of the editor's find over a file, from a given current cell.
#include <charconv>
#include <string>

#include "common/text.h"
#include "find/find.h"
#include "kiv.h"
#include "messages.h"

namespace kiv::tool {
namespace {

// The whole string must be a decimal int: "3x", " 3" and "" all fail with kStartFormat. A leading
// minus parses here and is rejected later by the range check.
int parseIndex(const std::string& s) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) throw UsageError{Say(kStartFormat)};
    return v;
}

int runFind(std::vector<std::string> args) {
    std::vector<std::string> valued = kReadOptions;
    // --text and --start take values on top of the read options, and --backward is the only flag.
    valued.insert(valued.end(), {"--text", "--start"});
    Options options(std::move(args), valued, {"--backward"});
    if (options.positional().size() != 1) throw UsageError{SayExpected(kOneFile)};
    const auto text = options.value("--text");
    if (!text) throw UsageError{SayRequired("--text")};
    if (text->empty()) throw UsageError{Say(kTextEmpty)};
    ReadSettings settings = ParseReadSettings(options);
    Document doc;
    ReadDocument(doc, options.positional()[0], settings);
    // Without --start, the current cell stays wherever ReadDocument left it.
    if (auto start = options.value("--start")) {
        // Only the first comma splits the value: "2,5" gives column 2 and row 5, while "2,5,7"
        // fails because the row part "5,7" is not all digits.
        const std::size_t comma = start->find(',');
        if (comma == std::string::npos) throw UsageError{Say(kStartFormat)};
        const int col = parseIndex(start->substr(0, comma));
        // The error message names the highest data column and row, ColCount-1 and RowCount-1.
        const int row = parseIndex(start->substr(comma + 1));
        // The current cell is always a data cell; anything else is a mistaken command line.
        if (col < doc.FixedCols() || col >= doc.ColCount() || row < doc.FixedRows() || row >= doc.RowCount())
            throw UsageError{Say(kStartOutside, {*start, std::to_string(doc.ColCount() - 1),
                                                 std::to_string(doc.RowCount() - 1)})};
        doc.SetCol(col);
        doc.SetRow(row);
    }
    // The search text is converted from UTF-8 to UTF-16. True means forward unless --backward is
    // given. A hit holds the column first, then the row.
    if (auto hit = FindStep(doc, fromUtf8(*text), !options.flag("--backward")))
        WriteOut(std::to_string(hit->first) + "," + std::to_string(hit->second) + "\n");
    else
        WriteOut("none\n");
    return 0;
}

}  // namespace

Command FindTool() {
    return {"FILE --text T [--start COL,ROW] [--backward] [--encoding E|auto] [--separator S|auto]",
            "one find step from the current cell (default 1,1); prints COL,ROW of the hit or none", runFind};
}

}  // namespace kiv::tool

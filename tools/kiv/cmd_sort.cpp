// kiv sort: read a file as the editor does, sort its data rows by one column as the editor's
// sort command does, write it as the editor's Save does.
#include <charconv>
#include <iostream>

#include "encoding/codec.h"
#include "kiv.h"
#include "messages.h"
#include "sort/sort_grid.h"

namespace kiv::tool {
namespace {

int parseColumn(const std::string& text) {
    int column = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), column);
    if (error != std::errc() || end != text.data() + text.size()) throw UsageError{Say(kColumnNumber)};
    return column;
}

int runSort(std::vector<std::string> args) {
    Options options = ParseInOutOptions(std::move(args), {"--column"}, {"--descending", "--keep-first-row", "--numeric"});
    auto columnText = options.value("--column");
    if (!columnText) throw UsageError{SayRequired("--column N")};
    const int column = parseColumn(*columnText);
    ReadSettings settings = ParseReadSettings(options);

    Document doc;
    const ReadResult read = ReadDocument(doc, options.positional()[0], settings);
    if (column < 1 || column >= doc.ColCount()) {
        throw UsageError{Say(kColumnOutside, {std::to_string(column), std::to_string(doc.ColCount() - 1)})};
    }
    doc.SetCol(column);
    // Too few rows is not an error: the editor's command then does nothing, and so do we.
    SortCommand(doc, !options.flag("--descending"), options.flag("--keep-first-row"), options.flag("--numeric"));
    WriteDocument(doc, options.positional()[1], options, read);
    return 0;
}

}  // namespace

Command SortTool() {
    return {"IN OUT --column N [--descending] [--keep-first-row] [--numeric] "
            "[--encoding E|auto] [--separator S|auto] [--to-encoding E2] [--to-separator S2] "
            "[--to-line-end crlf|lf|cr] [--to-bom] [--quote] [--keep-form] [--strict] [--quiet]",
            "sorts the data rows by column N as the editor's sort does and writes them as convert does",
            runSort};
}

}  // namespace kiv::tool

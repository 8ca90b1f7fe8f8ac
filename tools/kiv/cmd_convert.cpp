// kiv convert: read a file as the editor does and write it as the editor's Save does.
#include <iostream>

#include "encoding/codec.h"
#include "kiv.h"

namespace kiv::tool {
namespace {

// The command's own option lists are empty, so it accepts only the shared read and write options.
// ParseInOutOptions checks that IN and OUT are present before anything is read, which is why
// indexing positional() with 0 and 1 is fine here.
int runConvert(std::vector<std::string> args) {
    Options options = ParseInOutOptions(std::move(args), {}, {});
    ReadSettings settings = ParseReadSettings(options);
    Document doc;
    // The ReadResult carries the input's form, its separator and its UTF-32 flag. WriteDocument
    // takes its defaults and the --keep-form output from these.
    const ReadResult read = ReadDocument(doc, options.positional()[0], settings);
    WriteDocument(doc, options.positional()[1], options, read);
    return 0;
}

}  // namespace

Command ConvertTool() {
    return {"IN OUT [--encoding E|auto] [--separator S|auto] [--to-encoding E2] [--to-separator S2] "
            "[--to-line-end crlf|lf|cr] [--to-bom] [--quote] [--keep-form] [--strict] [--quiet]",
            "reads IN as the editor opens it and writes OUT as the editor saves it "
            "(by default in the encoding and separator read with; --quote quotes every field; "
            "--keep-form writes the input's form: encoding, marks, line ends, last line end, separator, "
            "ragged rows). A character E2 cannot write becomes \"?\" or a look-alike with a warning; "
            "--strict makes it an error that leaves OUT untouched, --quiet drops the warning",
            runConvert};
}

}  // namespace kiv::tool

// kiv convert: read a file as the editor does and write it as the editor's Save does.
#include "kiv.h"

namespace kiv::tool {
namespace {

int runConvert(std::vector<std::string> args) {
    std::vector<std::string> valued = kReadOptions;
    valued.insert(valued.end(), kWriteOptions.begin(), kWriteOptions.end());
    Options options(std::move(args), valued, kWriteFlags);
    if (options.positional().size() != 2) throw UsageError{"expected IN and OUT"};
    ReadSettings settings = ParseReadSettings(options);
    if (auto e = options.value("--to-encoding")) ParseEncodingName(*e);  // usage errors before reading
    if (auto s = options.value("--to-separator")) ParseSeparatorName(*s);
    Document doc;
    TextEncoding used = ReadDocument(doc, options.positional()[0], settings);
    WriteDocument(doc, options.positional()[1], options, used, settings);
    return 0;
}

RegisterCommand reg("convert",
                    "convert IN OUT [--encoding E|auto] [--separator S] [--to-encoding E2] "
                    "[--to-separator S2] [--quote]",
                    runConvert);

}  // namespace
}  // namespace kiv::tool

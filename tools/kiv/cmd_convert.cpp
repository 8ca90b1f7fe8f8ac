// kiv convert: read a file as the editor does and write it as the editor's Save does.
#include "csv/codec.h"
#include "csv/csv_file.h"
#include "kiv.h"

namespace kiv::tool {
namespace {

int runConvert(std::vector<std::string> args) {
    std::vector<std::string> valued = kReadOptions;
    valued.insert(valued.end(), {"--to-encoding", "--to-separator"});
    Options options(std::move(args), valued, {"--quote"});
    if (options.positional().size() != 2) throw UsageError{"expected IN and OUT"};
    ReadSettings settings = ParseReadSettings(options);
    Document doc;
    TextEncoding used = ReadDocument(doc, options.positional()[0], settings);
    TextEncoding to = used;
    if (auto e = options.value("--to-encoding")) to = ParseEncodingName(*e);
    char16_t sep = settings.separator;
    if (auto s = options.value("--to-separator")) sep = ParseSeparatorName(*s);
    WriteCsv(doc, options.positional()[1], sep, options.flag("--quote") ? u'"' : 0, CodecFor(to));
    return 0;
}

RegisterCommand reg("convert",
                    "convert IN OUT [--encoding E|auto] [--separator S] [--to-encoding E2] "
                    "[--to-separator S2] [--quote]",
                    runConvert);

}  // namespace
}  // namespace kiv::tool

// kiv convert: read a file as the editor does and write it as the editor's Save does.
#include <cstdint>
#include <fstream>
#include <iostream>

#include "csv/codec.h"
#include "kiv.h"

namespace kiv::tool {
namespace {

bool startsWithUnicodeMark(const std::string& path) {
    std::uint8_t first[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(first), sizeof first);
    return MarkOfBytes({first, static_cast<std::size_t>(in.gcount())}).has_value();
}

int runConvert(std::vector<std::string> args) {
    Options options = ParseInOutOptions(std::move(args), {}, {});
    ReadSettings settings = ParseReadSettings(options);
    Document doc;
    TextEncoding used = ReadDocument(doc, options.positional()[0], settings);
    // A file read through its UTF-16 or UTF-32 mark was not in `used`; of the four, UTF8 is
    // the one that keeps every character.
    if (startsWithUnicodeMark(options.positional()[0])) used = TextEncoding::UTF8;
    const auto toName = options.value("--to-encoding");
    const TextEncoding to = toName ? ParseEncodingName(*toName) : used;
    const UnencodableCount lost = CountUnencodable(doc, to);
    if (lost.count != 0) std::cerr << "警告: " << DescribeUnencodable(lost, to) << "\n";
    WriteDocument(doc, options.positional()[1], options, used, settings);
    return 0;
}

RegisterCommand reg("convert",
                    "convert IN OUT [--encoding E|auto] [--separator S] [--to-encoding E2] "
                    "[--to-separator S2] [--quote]",
                    runConvert);

}  // namespace
}  // namespace kiv::tool

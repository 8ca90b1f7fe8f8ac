#include "csv/csv_file.h"

#include "common/file_io.h"
#include "csv/csv_format.h"

namespace kiv {

void ReadCsv(Document& doc, const std::string& path, char16_t separator, const TextCodec& codec) {
    PackedRows packed;
    {
        HugeVector<std::uint8_t> bytes = ReadWholeFile(path);
        codec.decode({bytes.data(), bytes.size()}, packed.text);
    }  // the file's bytes go before the grid is built
    SplitCsvInPlace(packed, separator);
    doc.ReplaceContent(std::move(packed));
    doc.NumberHeaders();
}

void EncodeCsv(const Document& doc, char16_t separator, char16_t quote, const TextCodec& codec,
               HugeVector<char>& out) {
    HugeVector<char16_t> text;
    JoinCsv(doc, separator, quote, text);
    codec.encodeWithSubstitution({text.data(), text.size()}, out);
}

void WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const TextCodec& codec) {
    HugeVector<char> bytes;
    EncodeCsv(doc, separator, quote, codec, bytes);
    WriteFileAtomically(path, {bytes.data(), bytes.size()});
}

}  // namespace kiv

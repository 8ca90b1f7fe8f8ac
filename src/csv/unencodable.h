// What a save would lose of a document: the characters its encoding cannot write, counted over
// the cells in written order, and the sentence that tells the user before anything is replaced.
#pragma once

#include <cstdint>
#include <string>

#include "common/error_text.h"
#include "document/document.h"
#include "encoding/cp932_codes.h"
#include "encoding/text_encoding.h"

namespace kiv {

// The characters of a document that an encoding cannot write: those written as a look-alike
// or as "?" (see Written). A character is a code point; an unpaired surrogate counts as one
// that no encoding can write.
struct UnencodableCount {
    std::uint64_t count = 0;
    // The first one in written order (row by row, columns left to right); 0 when none.
    int col = 0;
    int row = 0;
    char32_t character = 0;
    std::uint64_t lookAlike = 0;  // of `count`, those written as a look-alike; the rest became "?"
};
// Looks at the data cells (columns 1.., rows 1..) in the order they are written.
UnencodableCount CountUnencodable(const Document& doc, TextEncoding encoding);
// The same over the data rows firstRow .. lastRow - 1 only, `codes` the file's own choices
// (see kiv::CountUnencodable of a text).
UnencodableCount CountUnencodable(const Document& doc, TextEncoding encoding, int firstRow, int lastRow,
                                  const Cp932Codes* codes = nullptr);

// Two sentences (UTF-8) with the count, the encoding, and the first one's column, row and
// character; `u.count` must not be 0.
std::string DescribeUnencodable(const UnencodableCount& u, TextEncoding encoding,
                                Language language = Language::Japanese);

}  // namespace kiv

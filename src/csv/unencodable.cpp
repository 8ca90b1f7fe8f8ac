/*
 * Counts the characters a document's encoding cannot write, over the data cells in written order,
 * keeping where the first one lies, and turns that count into the message shown to the user. The
 * whole-document count is the ranged count over every data row.
 */
#include "csv/unencodable.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "encoding/codec.h"

namespace kiv {

UnencodableCount CountUnencodable(const Document& doc, TextEncoding encoding) {
    return CountUnencodable(doc, encoding, 1, doc.RowCount());
}

UnencodableCount CountUnencodable(const Document& doc, TextEncoding encoding, int firstRow, int lastRow,
                                  const Cp932Codes* codes) {
    UnencodableCount result;
    // Rows past the document are clamped away; starting at row 1 and column 1 skips the header row
    // and the row heads.
    const int cols = doc.ColCount(), rows = std::min(lastRow, doc.RowCount());
    std::u16string room;
    for (int row = std::max(1, firstRow); row < rows; ++row) {
        for (int col = 1; col < cols; ++col) {
            // A narrow cell is widened into `room`, which is reused from cell to cell.
            const std::u16string_view cell = doc.DataCell(col, row).in(room);
            std::uint64_t lookAlike = 0;
            const std::uint64_t n = CountUnencodable(cell, encoding, &lookAlike, codes);
            if (n == 0) continue;
            // Only the first cell holding any sets the position and character.
            if (result.count == 0) {
                result.col = col;
                result.row = row;
                result.character = *FirstUnencodable(cell, encoding, codes);
            }
            result.count += n;
            result.lookAlike += lookAlike;
        }
    }
    return result;
}

std::string DescribeUnencodable(const UnencodableCount& u, TextEncoding encoding, Language language) {
    // Only a visible character is shown as itself; every one is named by its code.
    const bool surrogate = u.character >= 0xD800 && u.character <= 0xDFFF;
    std::string shown;
    if (!surrogate && u_isgraph(static_cast<UChar32>(u.character))) {
        const char32_t c = u.character;
        std::u16string units;
        // A code point from U+10000 on becomes a surrogate pair: U+1F600 gives 0xD7C0 + 0x7D =
        // 0xD83D, then 0xDC00 | 0x200 = 0xDE00.
        if (c >= 0x10000)
            units = {static_cast<char16_t>(0xD7C0 + (c >> 10)), static_cast<char16_t>(0xDC00 | (c & 0x3FF))};
        else
            units = {static_cast<char16_t>(c)};
        shown = toUtf8(units);
    }
    char code[16];
    // At least four hex digits: U+00E9, U+1F600.
    std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(u.character));
    return UnencodableMessage(TextEncodingName(encoding), std::to_string(u.count), std::to_string(u.col),
                              std::to_string(u.row), shown, code, language);
}

}  // namespace kiv

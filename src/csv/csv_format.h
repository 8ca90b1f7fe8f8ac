// The delimited-text format, in memory, never touching a file.
//
// Reading. Lines end at CR LF, a lone CR or a lone LF; a line end at the very end adds no
// empty line, and an empty text has no lines. U+0000 is an ordinary character. Each line is
// one row, split into fields by one separator character:
//  - a field that starts with a double quote is quoted: "" inside stands for one quote, and
//    the field ends at the next lone quote. Unlike RFC 4180, a quoted field never continues
//    on the next line (an unterminated one takes the rest of its line), and text right after
//    the closing quote starts a field of its own;
//  - any other field runs to the next separator, quotes included;
//  - a separator at the end of a line adds one empty field; an empty line has no fields;
//  - blanks are never trimmed.
// It never fails: every text has a parse.
//
// Writing. One line per data row, each ending in CR LF, fields joined by the separator.
// With quoting every field is quoted. Without it a field goes out as it is unless reading it
// back would change it (it holds the separator, CR or LF, or starts with a quote); then it is
// quoted too. Inside quotes each double quote is doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/huge_buffer.h"
#include "document/document.h"

namespace kiv {

// Splits `rows.text` (already decoded) in place: the fields of each row are unescaped and
// packed at the start of their line, and one handle per line is added to `rows`.
void SplitCsvInPlace(PackedRows& rows, char16_t separator);
// The same for the lines in rows.text[from, limit), where `limit` is the end of the text or
// just past a line end whose extent is known. Returns `limit`.
std::size_t SplitCsvLines(PackedRows& rows, char16_t separator, std::size_t from, std::size_t limit);
// The end of the last whole line in text[from, size): past its line end, as far as what follows
// in the text can tell (a CR at the very end may still be the first half of CR LF).
std::size_t CompleteLinesEnd(const char16_t* text, std::size_t from, std::size_t size);

// Convenience for tests and tools: the rows and fields of a text.
std::vector<std::vector<std::u16string>> SplitCsvText(std::u16string_view text, char16_t separator);

// Appends the data cells of `doc` in the written format. `quote` is '"' or 0.
void JoinCsv(const Document& doc, char16_t separator, char16_t quote, HugeVector<char16_t>& out);
// The same for the data rows firstRow .. lastRow - 1.
void JoinCsvRows(const Document& doc, int firstRow, int lastRow, char16_t separator, char16_t quote,
                 HugeVector<char16_t>& out);

}  // namespace kiv

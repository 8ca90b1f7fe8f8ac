// The delimited-text format, in memory, never touching a file.
//
// Reading. Lines end at CR LF, a lone CR or a lone LF; a line end at the very end adds no
// empty line, and an empty text has no lines. U+0000 is an ordinary character. Each line is
// one row, split into fields by one separator character:
//  - a field that starts with a double quote is quoted: "" inside stands for one quote, and
//    the field ends at the next lone quote, on a later line if need be (the line ends inside
//    are kept as they stand, and the row goes on to the end of that line). When no lone quote
//    follows anywhere in the text, the field takes the rest of its own line only. Unlike
//    RFC 4180, text right after the closing quote starts a field of its own;
//  - any other field runs to the next separator, quotes included;
//  - a separator at the end of a line adds one empty field; an empty line has no fields;
//  - blanks are never trimmed.
// It never fails: every text has a parse.
//
// Writing. One line per data row, each ending in CR LF (or LF), fields joined by the
// separator; every row as wide as the widest, or each with its own number of fields (RowForm).
// With quoting every field is quoted. Without it a field goes out as it is unless reading it
// back would change it (it holds the separator, CR or LF, or starts with a quote); then it is
// quoted too. Inside quotes each double quote is doubled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/huge_buffer.h"
#include "document/document.h"

namespace kiv {

// Splits the decoded text in `rows.text.units()` where it lies: each row's fields are unescaped
// and packed into the text's bytes in use, and one handle per record is added to `rows`.
void SplitCsvInPlace(PackedRows& rows, char16_t separator);

// The same for a text that arrives in pieces, each appended to `rows.text.units()` and then
// handed over by a call of splitNewText. Every unit is looked at a bounded number of times,
// however long a line or a quoted field is. Throws KivError when a record is longer than a row
// can hold.
class CsvSplitter {
public:
    CsvSplitter(PackedRows& rows, char16_t separator);
    // Splits the records that lie wholly in the whole lines of the text so far or, when `last`
    // (no text follows), in all of it; a record whose quoted field goes on past the last whole
    // line waits for the next piece.
    void splitNewText(bool last);
    // Moves the text still to be split down to just past the rows packed so far, once the
    // text before it is at least as long, so that the room a read decodes into stays near the
    // rows and each unit moves a bounded number of times.
    void reclaimSplitText();
    // Forgets the rows split so far (their handles, offsets and text), and moves the text that
    // is still to be split to the start in the same way.
    void forgetSplitRows();
    // Units of text handed over so far, the ones moved away included: where the next piece
    // starts in the whole text.
    std::uint64_t unitsSeen() const { return moved_ + rows_.text.units().size(); }
    // Keeps, for the first `rows` records split from now on, where each starts in the whole
    // text (as unitsSeen counts).
    void recordStarts(std::size_t rows) {
        startsWanted_ = rows;
        starts_.clear();
    }
    const std::vector<std::uint64_t>& recordedStarts() const { return starts_; }
    // The line end that ended the first row: u"\r\n", u"\n" or u"\r"; empty while none has.
    std::u16string_view firstLineEnd() const { return firstLineEnd_; }
    // Whether the rows split so far have different numbers of fields.
    bool ragged() const { return ragged_; }
    // A record is begun and waits for more text: the text split so far does not end between
    // two records.
    bool inRecord() const { return inRecord_; }

private:
    enum class Close { Found, None, NeedMore };
    static constexpr std::size_t kNone = SIZE_MAX;
    static constexpr std::size_t kKeptEnds = 1u << 18;
    // Splits the records that lie wholly before `limit`, which is just past a line end or, when
    // `final`, the end of the text.
    void split(std::size_t limit, bool final);
    bool record(std::size_t limit, bool final);
    Close closingQuoteAfter(std::size_t lineEnd, std::size_t limit, bool final);
    std::size_t skipLineEnd(std::size_t pos, std::size_t limit);
    void endField(std::size_t w);
    void addRow(bool separated);
    // Moves the text from `done` on down to unit `to`, when that moves no more than it frees.
    void moveTextDown(std::size_t done, std::size_t to);

    PackedRows& rows_;
    char16_t sep_;
    // Field ends of the record being split, from its start. A row of millions of fields makes
    // it as long: it grows without copying.
    HugeVector<std::uint32_t> ends_;
    bool wide_ = false;  // the line split where it lies may hold a unit from U+0100 on
    std::size_t limit_ = 0;            // end of the whole lines handed over so far
    std::size_t seen_ = 0;             // the text's length at the last hand-over
    std::size_t pos_ = 0;              // next unit to read
    std::size_t start_ = 0;            // first unit of the record being split
    std::size_t w_ = 0;                // where its next unescaped unit goes
    bool inRecord_ = false;
    bool inQuote_ = false;
    std::size_t closeAt_ = kNone;      // a lone quote known to close the open quoted field
    std::size_t searchedTo_ = 0;       // where an unfinished search for it goes on
    std::size_t noCloseFrom_ = kNone;  // no lone quote follows this point (whole text seen)
    std::u16string_view firstLineEnd_;
    std::size_t firstFields_ = kNone;  // of the first row, once there is one
    bool ragged_ = false;
    std::uint64_t moved_ = 0;          // units moved away from the start of the text
    std::size_t startsWanted_ = 0;
    std::vector<std::uint64_t> starts_;
};

// The end of the last whole line in text[from, size): past its line end, as far as what follows
// in the text can tell (a CR at the very end may still be the first half of CR LF).
std::size_t CompleteLinesEnd(const char16_t* text, std::size_t from, std::size_t size);

// Splitting uses eight-unit (SSE2) steps where the machine has them; off, only the plain
// loops run. For tests, which hold both to the same results, and for benchmarks.
void UseSimdSplitting(bool on);

// Convenience for tests and tools: the rows and fields of a text.
std::vector<std::vector<std::u16string>> SplitCsvText(std::u16string_view text, char16_t separator);

// The separator a file was written with, comma or tab. A name ending in .tsv or .tab (in any
// case) means tab. Otherwise, for each of the two, the separators outside quotes (quoted as the
// reader quotes with that separator) are counted on every line of `text` that is not empty;
// one whose most common count is above zero and shared by more than half of those lines is
// consistent. The consistent one wins, the one with more such lines when both are; ties and
// doubt give comma. `text` is the start of the file, whole lines (the caller cuts it).
char16_t JudgeSeparator(std::u16string_view text, std::string_view fileName);
// How much of a file the judgment looks at: the whole lines of its first 64 KB.
inline constexpr std::size_t kSeparatorSampleBytes = 64u << 10;

// How written rows end and how many fields each has; the default is the padded CR LF form.
struct RowForm {
    std::u16string_view lineEnd = u"\r\n";
    // Empty: every row as wide as the widest. Otherwise Document::FieldReach(), and each row
    // ends at the last column that shows one of its stored fields.
    std::vector<int> reach;
};

// Appends the data cells of `doc` in the written format. `quote` is '"' or 0.
void JoinCsv(const Document& doc, char16_t separator, char16_t quote, HugeVector<char16_t>& out);
// Where a very long row is handed over in parts: `handOver` gets `out` once it holds `at`
// units or more (between fields, or inside a row kept as it was read, never between the two
// units of a surrogate pair) and must empty it.
struct Spill {
    std::size_t at = SIZE_MAX;
    std::function<void(HugeVector<char16_t>&)> handOver;
};
// The same for the data rows firstRow .. lastRow - 1, laid out as `form` says.
void JoinCsvRows(const Document& doc, int firstRow, int lastRow, char16_t separator, char16_t quote,
                 HugeVector<char16_t>& out, const Spill& spill = {}, const RowForm& form = {});

// The data cells of columns firstCol .. lastCol - 1 in rows firstRow .. lastRow - 1, in the
// written format: a block of the grid as text for another program.
void JoinCsvBlock(const Document& doc, int firstCol, int lastCol, int firstRow, int lastRow, char16_t separator,
                  char16_t quote, HugeVector<char16_t>& out);

}  // namespace kiv

// Reading a delimited text file into a document and writing a document to one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/progress.h"
#include "document/document.h"
#include "csv/unencodable.h"
#include "encoding/codec.h"

namespace kiv {

enum class LineEnd { CRLF, LF, CR };

// The units that end a line of `lineEnd`.
inline std::u16string_view LineEndText(LineEnd lineEnd) {
    return lineEnd == LineEnd::LF ? u"\n" : lineEnd == LineEnd::CR ? u"\r" : u"\r\n";
}

// The form of a file beyond its cells: what a read finds, and what a write gives, so that a
// file saved without edits comes back byte for byte wherever the writer can make its form
// (quoting is the writer's own). The defaults are the plain form of a new document.
struct FileForm {
    // SJIS, JIS, EUC or UTF8 as chosen, UTF16LE or UTF16BE as the mark said (a UTF-32 file,
    // which cannot be written, reads as UTF8 with the mark).
    TextEncoding encoding = TextEncoding::SJIS;
    // UTF8: the file starts with EF BB BF. UTF16LE and UTF16BE always have their mark.
    bool byteOrderMark = false;
    // Of the first line end that ends a row.
    LineEnd lineEnd = LineEnd::CRLF;
    // The last line has a line end (an empty file has no line, so none lacks one).
    bool lastLineEnded = true;
    // The file held no text, a mark at most: while its one cell stays empty it is written so.
    bool noText = false;
    // The rows have different numbers of fields. Written, each row then keeps its own number
    // (Document::StoredFields, as far as the columns that show them reach); otherwise every
    // row is padded to the widest.
    bool ragged = false;
    // The codes of code page 932 the file used where a character has several.
    Cp932Codes cp932Codes;

    bool operator==(const FileForm&) const = default;
};

// What a read found besides the cells.
struct ReadReport {
    FileForm form;
    // Undefined bytes read as U+FFFD; the first one's line is counted only when there is one.
    Substitutions substitutions;
    // The file as it was opened, to tell later whether someone else changed it; all zero for
    // bytes in memory.
    FileStamp stamp;
};

// Replaces every cell of `doc` with the file's rows and fields and numbers the headers; the
// current cell ends at (1, 1). The new grid is built aside, so a failure (the open error or
// the decode error) leaves `doc` exactly as it was. `progress` hears of the bytes read.
// The decode error names the file, line and byte where it failed. The first substitute's line
// stays 0 in a file that cannot be read twice (a FIFO).
ReadReport ReadCsv(Document& doc, const std::string& path, char16_t separator, const TextCodec& codec,
                   const Progress& progress = {});

// The same for a file's bytes already in memory (standard input, a pipe): decoded and split
// exactly as ReadCsv does the file's, with the decode error as the only failure; it names
// `name` when that is not empty.
ReadReport ReadCsvBytes(Document& doc, std::span<const std::uint8_t> bytes, char16_t separator,
                        const TextCodec& codec, const std::string& name = {});

// A read of a big input is shared among the threads of the pool (ThreadPool) in parts of its
// bytes. For tests and fuzzers, which hold small parts to the one-thread result: parts of
// `bytes` (at least 4) whatever the input's size or the threads there are; 0 goes back to
// the parts the machine suits.
void UseReadParts(std::size_t bytes);
// The same for a save, which is encoded in runs of rows: runs of `rows`; 0 for the default.
void UseWriteParts(int rows);

// Reads an input as ReadCsv does, but hands its rows over as they are split instead of keeping
// them: `take` gets each batch of whole rows (`rows.rows`, with their text and offsets, valid
// during the call only), so memory stays bounded by the longest row whatever the input's
// size. `next` hands out the input a piece at a time, an empty piece at its end. A decode
// error is thrown where it is met, after the rows before it were handed over, with its place
// as ReadCsv gives it (`name` the file's, empty for standard input).
void StreamCsv(char16_t separator, const TextCodec& codec, const std::function<std::span<const std::uint8_t>()>& next,
               const std::function<void(const PackedRows&)>& take, const std::string& name = {});

// The separator of a file (JudgeSeparator) from the whole lines of its first 64 KB, decoded
// in `encoding` (a UTF-16 mark wins, as in a read); comma when they cannot be decoded.
// Throws the open error.
char16_t JudgeFileSeparator(const std::string& path, TextEncoding encoding);
// The same for a file's bytes already in memory.
char16_t JudgeSeparator(std::span<const std::uint8_t> bytes, std::string_view fileName, TextEncoding encoding);

// Writes the data cells of `doc` (see csv_format.h) in `form`, replacing the file
// atomically. `quote` is '"' (quote every field) or 0. `doc` is only read.
void WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const FileForm& form);
// The same, counting on the way the characters the encoding cannot hold; `confirm` gets the
// count once the new content is complete, before the old file is touched, and a false answer
// writes nothing (the result is then false). `progress` hears of the data rows encoded.
// `written`, when given, gets the saved file's stamp (see WriteFileAtomically).
bool WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const FileForm& form, const std::function<bool(const UnencodableCount&)>& confirm,
              const Progress& progress = {}, FileStamp* written = nullptr);
// The plain form (FileForm's defaults) in `codec`'s encoding.
void WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const TextCodec& codec);
bool WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const TextCodec& codec, const std::function<bool(const UnencodableCount&)>& confirm,
              const Progress& progress = {}, FileStamp* written = nullptr);

// The bytes WriteCsv would write, handed to `sink` a slice at a time; with `unencodable`, the
// characters the encoding cannot hold are counted there too. A UTF8 text that starts with
// U+FEFF is preceded by the byte-order mark even when the form has none, since a reader takes
// a first EF BB BF for the mark and drops it.
void EncodeCsv(const Document& doc, char16_t separator, char16_t quote, const FileForm& form,
               const std::function<void(std::span<const char>)>& sink, UnencodableCount* unencodable = nullptr,
               const Progress& progress = {});
void EncodeCsv(const Document& doc, char16_t separator, char16_t quote, const TextCodec& codec,
               const std::function<void(std::span<const char>)>& sink, UnencodableCount* unencodable = nullptr,
               const Progress& progress = {});

}  // namespace kiv

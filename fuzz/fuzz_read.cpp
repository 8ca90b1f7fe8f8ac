// Any file bytes, read as the editor reads them in any of the four encodings with either
// separator:
//  - decoding in pieces gives the text (or the error) of one decode of the whole file;
//  - decoding and splitting in pieces, limited to whole lines as ReadCsv does, gives the rows
//    of splitting the whole text at once (also where each batch of rows is forgotten once
//    handed over, as StreamCsv does), and the file layer builds the same grid;
//  - what is read writes back and reads again to the same cells, line breaks inside cells
//    included, in the plain form and (UTF-8, which holds every character) in the form read;
//    a write in parts is the write in one;
//  - Shift_JIS through the fast tables is one call of ICU's windows-932 with the codec's
//    corrections (00-7F as themselves, 80, A0 and FD-FF as Windows' table has them, U+FFFD for
//    what is undefined or cut off);
//  - the file layer counts the U+FFFD of the text and tells the line of the first (CR LF, CR
//    and LF each end one);
//  - a read shared among threads in parts of the file (as many bytes as the pieces) gives the
//    read in one part: the same grid, form and substitutes, or the same error.
//
// Input: byte 0 = encoding (bits 0-1), tab separator (bit 2), quote every field (bit 3);
// byte 1 = size of the pieces the file arrives in, less one, and of the parts a row is
// written in; the rest = the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include "common/error.h"
#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "csv/csv_format.h"
#include "fuzz_check.h"

namespace {

using namespace kiv;
using fuzz::check;
using Rows = std::vector<std::vector<std::u16string>>;
using ByteSpan = std::span<const std::uint8_t>;

Rows rowsOf(const PackedRows& packed) {
    Rows out;
    for (const RowHandle& h : packed.rows) {
        std::vector<std::u16string> fields;
        for (std::uint32_t i = 0; i < RowFieldCount(h); ++i)
            fields.push_back(packed.field(h, i).str());
        out.push_back(std::move(fields));
    }
    return out;
}

bool decodeInPieces(ByteSpan bytes, TextEncoding encoding, std::size_t piece, HugeVector<char16_t>& out) {
    try {
        TextDecoder decoder(encoding);
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            decoder.decode(bytes.subspan(at, std::min(piece, bytes.size() - at)), out, false);
        decoder.decode({}, out, true);
        return true;
    } catch (const KivError&) {
        return false;
    }
}

// StreamCsv, which runs ReadCsv's piece loop, over a file that arrives `piece` bytes at a
// time: every row it hands over, though it forgets each batch once handed over.
bool streamInPieces(ByteSpan bytes, TextEncoding encoding, char16_t sep, std::size_t piece, Rows& rows) {
    try {
        std::size_t at = 0;
        StreamCsv(
            sep, CodecFor(encoding),
            [&] {
                const ByteSpan next = bytes.subspan(at, std::min(piece, bytes.size() - at));
                at += next.size();
                return next;
            },
            [&](const PackedRows& batch) {
                const Rows more = rowsOf(batch);
                rows.insert(rows.end(), more.begin(), more.end());
            });
        return true;
    } catch (const KivError&) {
        return false;
    }
}

// The single bytes Windows' table defines and ICU's does not, else U+FFFD.
void U_CALLCONV toReplacement(const void*, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                              UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    UChar u = 0xFFFD;
    if (length == 1) {
        switch (static_cast<std::uint8_t>(bytes[0])) {
            case 0x80: u = 0x0080; break;
            case 0xA0: u = 0xF8F0; break;
            case 0xFD: u = 0xF8F1; break;
            case 0xFE: u = 0xF8F2; break;
            case 0xFF: u = 0xF8F3; break;
            default: break;
        }
    }
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &u, 1, 0, err);
}

// One ICU call over all of `bytes`, then the corrections: ICU's table reads 1A as U+001C,
// 1C as U+007F and 7F as U+001A, and no other byte gives those three.
std::u16string windows932Reference(ByteSpan bytes) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("windows-932", &err);
    ucnv_setToUCallBack(icu, toReplacement, nullptr, nullptr, nullptr, &err);
    std::u16string out(bytes.size() + 8, u'\0');
    const int32_t n = ucnv_toUChars(icu, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &err);
    ucnv_close(icu);
    check(U_SUCCESS(err), "ICU windows-932 failed on the reference decode");
    out.resize(static_cast<std::size_t>(n));
    for (char16_t& u : out) u = u == 0x1C ? 0x1A : u == 0x7F ? 0x1C : u == 0x1A ? 0x7F : u;
    return out;
}

// A row longer than the spill size goes out in parts: together they are the joined text, and
// no part ends between the two units of a pair. (A size of one unit is left out: a row kept as
// read that starts with a pair never gets past it.)
void checkSpilledParts(const Document& doc, char16_t sep, char16_t quote, std::size_t at, std::u16string_view whole) {
    std::u16string parts;
    std::vector<std::size_t> ends;
    const Spill spill{at, [&](HugeVector<char16_t>& out) {
                          parts.append(out.data(), out.size());
                          ends.push_back(parts.size());
                          out.clear();
                      }};
    HugeVector<char16_t> out;
    JoinCsvRows(doc, 1, doc.RowCount(), sep, quote, out, spill);
    parts.append(out.data(), out.size());
    check(parts == whole, "a row written in parts differs from the row written whole");
    for (std::size_t e : ends)
        check(e == 0 || e == parts.size() || !(U16_IS_LEAD(parts[e - 1]) && U16_IS_TRAIL(parts[e])),
              "a part of a row ends inside a surrogate pair");
}

// What ReadCsvBytes makes of `file` in parts of `partBytes`: the cells, the form and the
// substitutes as one text, or the error.
std::string readInParts(ByteSpan file, TextEncoding encoding, char16_t sep, std::size_t partBytes) {
    UseReadParts(partBytes);
    std::string out;
    try {
        Document doc;
        const ReadReport report = ReadCsvBytes(doc, file, sep, CodecFor(encoding), "f.csv");
        const FileForm& f = report.form;
        out = std::to_string(doc.RowCount()) + " " + std::to_string(doc.ColCount()) + " " +
              std::to_string(static_cast<int>(f.encoding)) + std::to_string(f.byteOrderMark) +
              std::to_string(static_cast<int>(f.lineEnd)) + std::to_string(f.lastLineEnded) + std::to_string(f.ragged) +
              " " + std::to_string(report.substitutions.count) + " " + std::to_string(report.substitutions.firstOffset) +
              " " + std::to_string(report.substitutions.firstLine) + "\n";
        for (char16_t c : u"≒∵纊") out += std::to_string(f.cp932Codes.codeOf(c)) + " ";
        for (int r = 1; r < doc.RowCount(); ++r)
            for (int c = 1; c < doc.ColCount(); ++c) {
                const std::u16string cell = doc.DataCell(c, r).str();
                out.append(reinterpret_cast<const char*>(cell.data()), cell.size() * 2);
                out += '\0';
            }
    } catch (const KivError& e) {
        out = std::string("error: ") + e.what();
    }
    UseReadParts(0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto encoding = static_cast<TextEncoding>(data[0] & 3);
    const char16_t sep = (data[0] & 4) ? u'\t' : u',';
    const char16_t quote = (data[0] & 8) ? u'"' : 0;
    const std::size_t piece = 1 + std::size_t{data[1]};
    const ByteSpan file(data + 2, size - 2);

    check(readInParts(file, encoding, sep, piece) == readInParts(file, encoding, sep, SIZE_MAX),
          "a read in parts gives another grid, form or error than the read in one");

    PackedRows rows;
    bool decoded = true;
    try {
        CodecFor(encoding).decode(file, rows.text.units());
    } catch (const KivError&) {
        decoded = false;  // ill-formed UTF-8, or bytes that hold no character
    }
    HugeVector<char16_t> pieces;
    check(decodeInPieces(file, encoding, piece, pieces) == decoded, "a decode in pieces fails differently");
    if (!decoded) return 0;
    check(std::u16string_view(pieces.data(), pieces.size()) ==
              std::u16string_view(rows.text.units().data(), rows.text.units().size()),
          "a decode in pieces gives another text");
    const std::u16string text(rows.text.units().data(), rows.text.units().size());

    if (encoding == TextEncoding::SJIS && !MarkOfBytes(file.first(std::min<std::size_t>(file.size(), 4))))
        check(windows932Reference(file) == text, "Shift_JIS differs from ICU's windows-932 with the corrections");

    SplitCsvInPlace(rows, sep);
    Rows streamed;
    check(streamInPieces(file, encoding, sep, piece, streamed), "a read in pieces fails where the whole decodes");
    check(streamed == rowsOf(rows), "a read in pieces splits into other rows");

    Document doc;
    doc.ReplaceContent(std::move(rows));
    doc.NumberHeaders();
    Document viaFileLayer;
    const ReadReport report = ReadCsvBytes(viaFileLayer, file, sep, CodecFor(encoding));
    const Substitutions& subs = report.substitutions;
    if (encoding != TextEncoding::UTF8 && !MarkOfBytes(file.first(std::min<std::size_t>(file.size(), 4)))) {
        check(subs.count == static_cast<std::uint64_t>(std::count(text.begin(), text.end(), u'\uFFFD')),
              "ReadCsvBytes counts other substitutes than the text holds");
        std::uint64_t line = subs.count == 0 ? 0 : 1;
        for (std::size_t i = 0; subs.count != 0 && i < subs.firstOffset; ++i)
            line += file[i] == '\r' || (file[i] == '\n' && (i == 0 || file[i - 1] != '\r'));
        check(subs.firstLine == line, "ReadCsvBytes places the first substitute on another line");
    }
    check(viaFileLayer.RowCount() == doc.RowCount() && viaFileLayer.ColCount() == doc.ColCount(),
          "ReadCsvBytes makes a grid of another size");
    for (int r = 1; r < doc.RowCount(); ++r)
        for (int c = 1; c < doc.ColCount(); ++c)
            check(viaFileLayer.DataCell(c, r) == doc.DataCell(c, r), "ReadCsvBytes reads another cell");
    HugeVector<char16_t> joined;
    JoinCsv(doc, sep, quote, joined);
    const Rows back = SplitCsvText({joined.data(), joined.size()}, sep);
    check(static_cast<int>(back.size()) == doc.RowCount() - 1, "written rows read back as another number of rows");
    for (std::size_t r = 0; r < back.size(); ++r) {
        check(back[r].size() < static_cast<std::size_t>(doc.ColCount()), "a written row reads back wider than the grid");
        for (int c = 1; c < doc.ColCount(); ++c) {
            const CellText want = doc.DataCell(c, static_cast<int>(r) + 1);
            const std::u16string_view got = static_cast<std::size_t>(c) <= back[r].size() ? std::u16string_view(back[r][c - 1])
                                                                                          : std::u16string_view();
            check(want == got, "a written cell reads back changed");
        }
    }
    checkSpilledParts(doc, sep, quote, 2 + data[1] % 64, {joined.data(), joined.size()});
    if (encoding == TextEncoding::UTF8 && !MarkOfBytes(file.first(std::min<std::size_t>(file.size(), 4)))) {
        std::string kept;
        EncodeCsv(viaFileLayer, sep, quote, report.form, [&](std::span<const char> p) { kept.append(p.data(), p.size()); });
        Document again;
        ReadCsvBytes(again, {reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()}, sep, CodecFor(encoding));
        check(again.RowCount() == doc.RowCount() && again.ColCount() == doc.ColCount(),
              "written in the form read, the file reads back as a grid of another size");
        for (int r = 1; r < doc.RowCount(); ++r)
            for (int c = 1; c < doc.ColCount(); ++c)
                check(again.DataCell(c, r) == doc.DataCell(c, r), "written in the form read, a cell reads back changed");
    }
    (void)CodecFor(encoding).encodeWithSubstitution(text);
    return 0;
}

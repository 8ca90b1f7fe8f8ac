// A read shared among threads in parts of the input gives exactly the one-thread read: the
// same cells, form, substitutes and error, wherever the parts' edges fall (after a quote that
// opens a field across lines, inside CR LF, a multi-byte character or a JIS escape sequence).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "csv/csv_file.h"
#include "support/progress_log.h"
#include "support/temp_folder.h"

using kiv::CodecFor;
using kiv::Document;
using kiv::TextEncoding;

namespace {

// Everything a read tells, as comparable values.
struct Outcome {
    // One entry per row, each holding every column index from 0 below ColCount, so a row shorter
    // than the widest shows trailing empty strings; how long each row really was is left to the
    // form's ragged flag.
    std::vector<std::vector<std::u16string>> cells;
    kiv::FileForm form;
    // Copied from the report's substitutions; they stay zero on an error, so a failed read
    // compares by its message alone.
    std::uint64_t substitutes = 0, firstSubstitute = 0, firstLine = 0;
    // Empty whenever the read returned; otherwise the what() text of the KivError thrown.
    std::string error;
    // The defaulted comparison checks every member, so two reads match only if cells, form,
    // substitution figures and error are all alike.
    bool operator==(const Outcome&) const = default;
};

// Flattens a finished read into an Outcome that ASSERT_EQ can compare between a one-part read and
// a read in parts.
Outcome outcomeOf(const Document& d, const kiv::ReadReport& report) {
    Outcome o;
    for (int r = 0; r < d.RowCount(); ++r) {
        std::vector<std::u16string> row;
        for (int c = 0; c < d.ColCount(); ++c) row.push_back(d.Cells(c, r));
        o.cells.push_back(std::move(row));
    }
    o.form = report.form;
    o.substitutes = report.substitutions.count;
    o.firstSubstitute = report.substitutions.firstOffset;
    o.firstLine = report.substitutions.firstLine;
    return o;
}

// Reads the bytes from memory with the part size set through UseReadParts, turning a KivError into
// the outcome's message so a failing read can be compared like any other.
Outcome readInParts(const std::string& bytes, TextEncoding encoding, char16_t sep, std::size_t partBytes) {
    // UseReadParts holds one setting for every later read, so it is set right before the read and
    // reset after it.
    kiv::UseReadParts(partBytes);
    Outcome o;
    try {
        Document d;
        // ReadCsvBytes takes unsigned bytes; the string's storage is viewed as such without a
        // copy.
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        // Every call passes the same name, so an error message that includes it stays alike
        // between the one-part read and the read in parts.
        const kiv::ReadReport report = kiv::ReadCsvBytes(d, {p, bytes.size()}, sep, CodecFor(encoding), "in.csv");
        o = outcomeOf(d, report);
    } catch (const kiv::KivError& e) {
        o.error = e.what();
    }
    // Puts the setting back to 0 so a later test does not read in this test's part size.
    kiv::UseReadParts(0);
    return o;
}

// Every part size from the smallest up to the whole input against the read in one part.
void expectPartsReadAsOne(const std::string& bytes, TextEncoding encoding, char16_t sep = u',') {
    // Parts of SIZE_MAX bytes can hold any input whole, so this is the one-part read everything
    // else must equal.
    const Outcome one = readInParts(bytes, encoding, sep, SIZE_MAX);
    // Sizes from 4 up to the input's length are each tried: a 20-byte input is read 17 times, and
    // the first size that differs stops the test and is named.
    for (std::size_t part = 4; part <= bytes.size(); ++part)
        ASSERT_EQ(readInParts(bytes, encoding, sep, part), one) << "parts of " << part << " bytes";
}

// One input and the encoding it is read in, under a name used both for the test and for printing.
struct EdgeCase {
    const char* name;
    TextEncoding encoding;
    std::string bytes;
};

// Lets gtest print a case by its name rather than by its raw bytes, which can be long and
// unprintable.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class ReadParts : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ReadParts, GiveTheOneThreadRead) { expectPartsReadAsOne(GetParam().bytes, GetParam().encoding); }

// The explicit lengths keep the strings whole past their embedded NUL bytes, which would otherwise
// end a C string literal early.
const EdgeCase kEdgeCases[] = {
    // Quotes
    {"quoted_line_breaks_cross_the_edge", TextEncoding::UTF8, "a,\"b\nc\nd\"\ne,f\n\"g\nh\",i\nj\n"},
    {"many_quoted_lines_in_a_row", TextEncoding::UTF8, "\"1\n2\n3\n4\n5\n6\n7\n8\",x\ny,\"9\n10\"\nz\n"},
    {"doubled_quotes_at_line_starts", TextEncoding::UTF8, "\"\"\"\n\"\"\n\"\"\"\"\n\"a\n\"\"\nb\"\n"},
    {"unclosed_quote_and_no_lone_quote_after", TextEncoding::UTF8, "a\n\"b,c\nd,e\nf\n\"\"\ng\n"},
    {"unclosed_quote_closed_parts_later", TextEncoding::UTF8, "\"a\nb\nc\nd\ne\nf\"g,h\ni\n"},
    {"quote_inside_plain_fields", TextEncoding::UTF8, "a\"b\n\"c\nd\"e\"\nf\"\n\"\n"},
    {"tabs_and_commas", TextEncoding::UTF8, "a\t\"b,\n\tc\"\t\nd,e\tf\n"},
    // Line ends
    {"crlf_and_lone_cr", TextEncoding::UTF8, "a\r\nb\rc\r\n\r\n\rd\ne\r\n"},
    {"crlf_inside_quotes", TextEncoding::SJIS, "\"a\r\n\r\nb\"\r\n\"\r\nc\r\n"},
    {"no_line_end_at_the_end", TextEncoding::UTF8, "a,b\nc,d\ne"},
    {"long_last_line", TextEncoding::UTF8, "a\nbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb,c"},
    {"empty_lines_and_ragged_rows", TextEncoding::UTF8, "\n\na,b\n\nc\nd,e,f\n\n"},
    {"rows_alike_after_a_ragged_first_part", TextEncoding::UTF8, "a\nb,c\nd,e\nf,g\n"},
    // Multi-byte characters
    {"shift_jis_pairs_and_a_lead_before_lf", TextEncoding::SJIS, "\x82\xA0\x82\xA2\n\x82\n\x82\xA0,\x81\x40\n\xFF\xA0\n"},
    {"shift_jis_substitutes_in_later_parts", TextEncoding::SJIS, "a\nb\nc\n\x85\x40\nd\n\xFD\xFE\n\x82\n"},
    {"cp932_codes_first_met_wins", TextEncoding::SJIS, "\x81\xE0\n\x87\x90\n\xFA\x5C\n\xED\x40\n"},
    {"euc_three_bytes_and_cut_sequences", TextEncoding::EUC, "\xA4\xA2\n\x8F\n\x8F\xB0\xA1\n\x8E\n\xA4\n"},
    {"utf8_bom_and_four_byte_characters", TextEncoding::UTF8, "\xEF\xBB\xBF\xF0\xA0\xAE\xB7\n\xE3\x81\x82,x\n"},
    {"utf8_error_in_a_later_part", TextEncoding::UTF8, "ab\ncd\n\xE3\x81\x82\nef\n\xE3\x81\n\xFF\n"},
    // ISO-2022-JP
    {"jis_back_to_ascii_at_each_line_end", TextEncoding::JIS, "\x1B$B$\"\x1B(B\na\n\x1B$B$$\x1B(B,b\n"},
    {"jis_kanji_mode_across_line_ends", TextEncoding::JIS, "\x1B$B$\"\n$$\n$&\x1B(B\nc\n"},
    {"jis_escape_at_a_line_start", TextEncoding::JIS, "a\n\x1B(B\n\x1B$B\x1B(Bb\n\x1B\n\x1B$\n"},
    // Escapes cut or broken leave no telling whether a line starts in kanji mode (a fuzz find)
    {"jis_broken_escapes", TextEncoding::JIS, std::string("\x1B\x24\xFA\xDB\x42\x25\x22\x1B\x42\x25\x22\x1B\x28\x42\x42\x25\x22\x1B\x28\x42\x28\x42\x42\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\x6B\x65\x69\x73\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\x06\x02\xA6\xC4\x09\x34\x09\x34\x09\x39\x34\x39\x09\xB5\xAD\xB9\xE6\x09\xA5\xA2\xA5\xEB\xA5\xD5\xA5\xA1\xA5\xD9\xA5\xC3\xA5\xC8\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA6\xC4\x09\xA5\xC7\xA5\xEB\xA5\xBF\x09\xA5\xC7\xA5\xEB\xA5\xBF\x0A\xA3\xF5\x09\x34\x09\x34\x09\x35\x35\x33\x36\x09\xB5\xAD\xB9\xE6\x09\xA5\xA2\xA5\xEB\xA5\xD5\xA5\xA1\xA5\xD9\xA5\xC3\xA5\xC8\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA3\xF5\x09\xA5\xE6\xA1\xBC\x09\xA5\xE6\xA1\xBC\x0A\xA1\xD7\x09\x37\x09\x37\x09\x31\x31\x36\x31\x09\xB5\xAD\xB9\xE6\x09\xB3\xE7\xB8\xCC\xCA\xC4\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA1\xD7\x09\xA1\xD7\x09\xA1\xD7\x0A\xA1\xBD\x09\x35\x09\x35\x09\x33\x39\x37\x30\x09\xB5\xAD\xB9\xE6\x09\xB0\xEC\xC8\xCC\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA1\xBD\x09\xA1\xBD\x09\xA1\xBD\x0A\xA2\xAB\x09\x35\x09\x35\x09\x31\x38\x31\x39\x09\xB5\xAD\xB9\xE6\x09\xB0\xEC\xC8\xCC\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA2\xAB\x09\xA2\xAB\x09\xA2\xAB\x0A\xA1\xAC\x09\x35\x09\x35\x09\x34\x39\x37\x37\x09\xB5\xAD\xB9\xE6\x09\xB0\xEC\xC8\xCC\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA1\xAC\x09\xA1\xAC\x09\xA1\xAC\x0A\xA3\xD8\x09\x34\x09\x34\x09\x31\x36\x34\x37\x09\xB5\xAD\xB9\xE6\x09\xA5\xA2\xA5\xEB\xA5\xD5\xA5\xA1\xA5\xD9\xA5\xC3\xA5\xC8\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA3\xD8\x09\xA5\xA8\xA5\xC3\xA5\xAF\xA5\xB9\x09\xA5\xA8\xA5\xC3\xA5\xAF\xA5\xB9\x0A\xA3\xCE\x09\x34\x09\x34\x09\x36\x34\x38\x34\x09\xB5\xAD\xB9\xE6\x09\xA5\xA2\xA5\xEB\xA5\xD5\xA5\xA1\xA5\xD9\xA5\xC3\xA5\xC8\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA3\xCE\x09\xA5\xA8\xA5\xCC\x09\xA5\xA8\xA5\xCC\x0A\xA3\xEA\x09\x34\x09\x34\x09\x35\x35\x35\x34\x09\xB5\xAD\xB9\xE6\x09\xA5\xA2\xA5\xEB\xA5\xD5\x07\x04\x61\xA5\xA1\xA5\xD9\xA5\xC3\xA5\xC8\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA3\xEA\x09\xA5\xB8\xA5\xA7\xA5\xA4\x09\xA5\xB8\xA5\xA7\xA5\xA4\x0A\xA1\xB6\x09\x35\x09\x35\x09\x35\x30\x30\x32\x09\xB5\xAD\xB9\xE6\x09\xB0\xEC\xC8\xCC\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA1\xB6\x09\xA1\xB6\x09\xA1\xB6\x0A\xA6\xA6\x09\x34\x09\x34\x09\x39\x34\x39\x09\xB5\xAD\xB9\xE6\x09\xA5\xA2\xA5\xEB\xA5\xD5\xA5\xA1\xA5\xD9\xA5\xC3\xA5\xC8\x09\x2A\x09\x2A\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xE3\x81\x82\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xF0\xEE\xF0\xE0\xF0\x09\x2A\x09\x2A\x09\xA6\xA6\x09\xA5\xBC\xA1\xBC\xA5\xBF\x09\xA5\xBC\xA1\xBC\xF0\xA7\x66\x78\x01\x10\x61\x00\x00\xF0\xF0\xA5\xBF\x0A\xA3\xD2\x09\x34\x09\x34\x09\x37\x35\x38\x37\x09\x62\x09\x09\xB5\xAD\xB9\xE6\x09\xA5\xA2\xA5\xEB\xA5\xD5\xA5\xA1\xA5\xD9\xA5\xC3\xA5\xC8\x09\x2A\x09\x2A\x09\x2A\x09\x2A\x09\xA3\xD2\x09\xA5\xA2\xA1\xBC\xA5\xEB\x09\xA5\xA2\xA1\xBC\xA5\xF0\xEB\xF0\xF0\xF0\xF0\xF0\xF0\x25\x22\x0A\x1B\x28\x42", 807)},
    // Not shared: a UTF-16 mark
    {"utf16_mark", TextEncoding::SJIS, std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10)},
};

// Each test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(EdgeCases, ReadParts, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random texts of quotes, separators and line ends, where the split of a part started inside
// a record has to find its way back.
TEST(ReadPartsRandom, QuotesAndLineEndsAnywhere) {
    // A fixed seed gives the same 300 texts on every run, so the round named by a failure can be
    // found again.
    std::mt19937 random(27);
    // The pieces mix separators, quotes, doubled quotes and the three line ends with a two-byte
    // Shift_JIS character, so part edges can fall inside any of them.
    const char* pieces[] = {"a", ",", "\"", "\"\"", "\n", "\r\n", "\r", "\x82\xA0", "bc"};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        // Between 5 and 64 pieces a text.
        const int n = 5 + static_cast<int>(random() % 60);
        for (int i = 0; i < n; ++i) bytes += pieces[random() % std::size(pieces)];
        // Read as Shift_JIS, which the two-byte piece needs.
        const Outcome one = readInParts(bytes, TextEncoding::SJIS, u',', SIZE_MAX);
        // A few fixed part sizes rather than every size, to keep 300 rounds cheap.
        for (std::size_t part : {4u, 5u, 7u, 11u, 16u})
            ASSERT_EQ(readInParts(bytes, TextEncoding::SJIS, u',', part), one) << "round " << round << " part " << part;
    }
}

// The fixture lends write, read and path for files in a temporary folder.
class ReadPartsFile : public ::testing::Test, protected kiv::test::TempFolder {};

// Parts big enough that their text and offsets move into the document as whole pages, from a
// file, with progress reported along the way; the document then takes edits that grow it.
TEST_F(ReadPartsFile, BigPartsJoinWithoutCopiesAndKeepProgress) {
    // Rows are appended until the file passes 7,000,000 bytes, so parts of 3,000,000 bytes give at
    // least three of them.
    std::string bytes;
    for (int i = 0; bytes.size() < 7'000'000; ++i) {
        // Each row starts with its own number and holds two Shift_JIS characters.
        bytes += "A" + std::to_string(i) + ",\x82\xA0\x82\xA2,";
        // Every seventh row ends in a quoted field holding a CR LF and doubled quotes, so some
        // part edges fall inside a record that spans lines.
        bytes += i % 7 == 0 ? "\"x\r\ny,\"\"z\"\"\"\r\n" : "plain,text\r\n";
    }
    write("big.csv", bytes);
    Document one, parts;
    kiv::UseReadParts(SIZE_MAX);
    // The one-part read of the same file is the reference.
    const kiv::ReadReport oneReport = kiv::ReadCsv(one, path("big.csv"), u',', CodecFor(TextEncoding::SJIS));
    kiv::UseReadParts(3'000'000);
    kiv::test::ProgressLog progress;
    const kiv::ReadReport partsReport =
        kiv::ReadCsv(parts, path("big.csv"), u',', CodecFor(TextEncoding::SJIS), progress.hook());
    // Reset before the checks so a failing assertion cannot leave the part size set.
    kiv::UseReadParts(0);
    // Progress must reach the file's full size.
    EXPECT_TRUE(progress.risesTo(bytes.size(), 2));
    ASSERT_EQ(outcomeOf(parts, partsReport), outcomeOf(one, oneReport));

    // The same edits go to both documents: a 3000-character cell in every 997th row, growing text
    // held in pages the read moved in.
    for (int r = 1; r < parts.RowCount(); r += 997) parts.SetCells(3, r, std::u16string(3000, u'w'));
    for (int r = 1; r < parts.RowCount(); r += 997) one.SetCells(3, r, std::u16string(3000, u'w'));
    // After the growth, column 1 of every 331st row must still equal the one-part read, so the
    // edits left the neighbouring cells' text in place.
    for (int r = 1; r < parts.RowCount(); r += 331) ASSERT_EQ(parts.Cells(1, r), one.Cells(1, r));
    // The last row is checked too, as it sits in the final part.
    ASSERT_EQ(parts.Cells(3, parts.RowCount() - 1), one.Cells(3, one.RowCount() - 1));
}

}  // namespace

// Reading and writing files: error messages, failures that leave everything as it was,
// atomic replacement, and the round trip of any grid through every encoding.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/error.h"
#include "common/file_io.h"
#include "csv/csv_file.h"
#include "csv/csv_format.h"
#include "support/child_error.h"
#include "support/document_rows.h"
#include "support/file_bytes.h"
#include "support/progress_log.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using kiv::CodecFor;
using kiv::Document;
using kiv::TextEncoding;

namespace {

// Test fixture over a temporary folder; entries() counts the folder's direct entries and is used
// to show that no temporary file was left.
class CsvFile : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    CsvFile() { fs::permissions(dir(), fs::perms::all); }  // the unprivileged child writes here too
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()));
    }
};

// Shorthand that builds a Document from rows of cell text.
Document grid(const std::vector<std::vector<std::u16string>>& rows) { return kiv::test::DocumentOfRows(rows); }

// Row 0 and column 0 hold headers, so a file of three lines with at most two fields gives RowCount
// 4 and ColCount 3; cells are addressed as (column, row), with data starting at 1.
TEST_F(CsvFile, ReadFillsTheGridAndNumbersHeaders) {
    write("a.csv", "\x82\xA0,b\r\n,\r\nc");  // あ in Shift_JIS
    Document d;
    kiv::ReadCsv(d, path("a.csv"), u',', CodecFor(TextEncoding::SJIS));
    EXPECT_EQ(d.RowCount(), 4);
    EXPECT_EQ(d.ColCount(), 3);
    EXPECT_EQ(d.Cells(1, 1), u"あ");
    EXPECT_EQ(d.Cells(2, 1), u"b");
    EXPECT_EQ(d.Cells(1, 3), u"c");
    // Header numbers are right-aligned with spaces to ten units; for example, column 3 becomes
    // nine spaces and "3".
    EXPECT_EQ(d.Cells(0, 3), u"         3");
    EXPECT_EQ(d.Cells(2, 0), u"         2");
    // After the read, the cursor is on the first data cell, (1, 1).
    EXPECT_EQ(std::make_pair(d.Col(), d.Row()), std::make_pair(1, 1));
}

TEST_F(CsvFile, EmptyFileGivesOneEmptyNumberedCell) {
    write("e.csv", "");
    Document d = grid({{u"old", u"text"}, {u"x"}});
    d.SetCol(2);
    // Reading replaces everything: the old two-by-two data and the cursor in column 2.
    kiv::ReadCsv(d, path("e.csv"), u',', CodecFor(TextEncoding::UTF8));
    EXPECT_EQ(d.RowCount(), 2);
    EXPECT_EQ(d.ColCount(), 2);
    EXPECT_EQ(d.Cells(1, 1), u"");
    EXPECT_EQ(d.Cells(0, 1), u"         1");
    EXPECT_EQ(d.Col(), 1);
    // The column and row inserted after the read must come up empty, which shows none of the old
    // text was kept.
    d.InsertCol(2);
    d.InsertRow(2);
    EXPECT_EQ(d.Cells(2, 1), u"");  // nothing of the old document comes back
    EXPECT_EQ(d.Cells(1, 3), u"");
}

TEST_F(CsvFile, ZeroByteDoesNotCutTheFileAndIsWrittenBack) {
    // The length 10 is given so the zero byte stays in the string; a plain literal would end at
    // it.
    write("z.csv", std::string("a\0b,c\r\nd\r\n", 10));
    Document d;
    kiv::ReadCsv(d, path("z.csv"), u',', CodecFor(TextEncoding::SJIS));
    EXPECT_EQ(d.Cells(1, 1), std::u16string(u"a\0b", 3));
    EXPECT_EQ(d.Cells(1, 2), u"d");
    kiv::WriteCsv(d, path("z2.csv"), u',', 0, CodecFor(TextEncoding::SJIS));
    // The second row has fewer fields than the grid is wide, so it is written as "d," with an
    // empty field added.
    EXPECT_EQ(read("z2.csv"), std::string("a\0b,c\r\nd,\r\n", 11));
}

// Three reads that fail: bytes that do not decode as UTF-8, a missing file, and a folder;
// afterwards the cells, headers and cursor must be as before.
TEST_F(CsvFile, FailedReadsLeaveTheDocumentAsItWas) {
    write("bad.csv", "\xB1\xB2,x\r\n");  // half-width katakana in Shift_JIS: not UTF-8
    Document d = grid({{u"keep", u"me"}});
    d.NumberHeaders();
    d.SetCol(2);
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::ReadCsv(d, path("bad.csv"), u',', CodecFor(TextEncoding::UTF8)); }),
              std::string(kiv::kMsgNoMapping) + " (ファイル \"" + path("bad.csv") + "\", 行 1, 位置 0: 0xB1)");
    std::string missing = path("missing.csv");
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::ReadCsv(d, missing, u',', CodecFor(TextEncoding::SJIS)); }),
              "ファイル " + missing + " は開けません。 No such file or directory ");
    // Opening a folder fails with the system's "Is a directory" text.
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::ReadCsv(d, dir().string(), u',', CodecFor(TextEncoding::SJIS)); }),
              "ファイル " + dir().string() + " は開けません。 Is a directory ");
    EXPECT_EQ(d.Cells(2, 1), u"me");
    EXPECT_EQ(d.Cells(0, 1), u"         1");
    EXPECT_EQ(d.Col(), 2);
}

TEST_F(CsvFile, OpenErrorNamesTheAbsolutePath) {
    std::string cwd = fs::current_path().string();
    // The file is opened by a relative name from inside the folder, yet the message shows the full
    // path.
    fs::current_path(dir());
    std::string e = kiv::test::ErrorOf([&] {
        Document d;
        kiv::ReadCsv(d, "nope.csv", u',', CodecFor(TextEncoding::SJIS));
    });
    // The working folder is restored before any check, so a failing expectation cannot leave it
    // changed for later tests.
    fs::current_path(cwd);
    EXPECT_EQ(e, "ファイル " + path("nope.csv") + " は開けません。 No such file or directory ");
}

// The file is written through a symlink: afterwards the link is still a link, and the target has
// the new text, its old mode and no stray sibling.
TEST_F(CsvFile, WriteReplacesTheFileKeepingModeAndLink) {
    write("t.csv", "old contents that are longer\r\n");
    fs::permissions(path("t.csv"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("t.csv", path("link.csv"));
    kiv::WriteCsv(grid({{u"a", u"b"}}), path("link.csv"), u',', 0, CodecFor(TextEncoding::SJIS));
    EXPECT_TRUE(fs::is_symlink(path("link.csv")));
    EXPECT_EQ(read("t.csv"), "a,b\r\n");
    EXPECT_EQ(fs::status(path("t.csv")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), 2u);  // no temporary file left
}

TEST_F(CsvFile, ReadOnlyTargetGivesTheCreateErrorAndStaysUntouched) {
    write("ro.csv", "precious\r\n");
    fs::permissions(path("ro.csv"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The write runs in a child through RunInChild, and the child's error text is compared; the
    // read-only file keeps its old content.
    std::string e = kiv::test::RunInChild([&] { kiv::WriteCsv(grid({{u"x"}}), path("ro.csv"), u',', 0, CodecFor(TextEncoding::SJIS)); }, RLIM_INFINITY, true).error;
    EXPECT_EQ(e, "ファイル \"" + path("ro.csv") + "\" を作成できません。Permission denied");
    EXPECT_EQ(read("ro.csv"), "precious\r\n");
    // A folder as the target, and a target under a parent folder that does not exist, both give
    // the create error with the system's text.
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::WriteCsv(grid({{u"x"}}), dir().string(), u',', 0, CodecFor(TextEncoding::SJIS)); }),
              "ファイル \"" + dir().string() + "\" を作成できません。Is a directory");
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::WriteCsv(grid({{u"x"}}), path("no/such/dir.csv"), u',', 0, CodecFor(TextEncoding::SJIS)); }),
              "ファイル \"" + path("no/such/dir.csv") + "\" を作成できません。No such file or directory");
}

// The folder is made unwritable to anyone but its owner, and the unprivileged child writes into
// it: w.csv, which all may write, is rewritten where it lies, while a new file cannot be created.
TEST_F(CsvFile, LockedFolderFallsBackToWritingTheFileInPlace) {
    write("w.csv", "old\r\n");
    fs::permissions(path("w.csv"), fs::perms::all);
    fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::string e = kiv::test::RunInChild([&] { kiv::WriteCsv(grid({{u"new"}}), path("w.csv"), u',', 0, CodecFor(TextEncoding::SJIS)); }, RLIM_INFINITY, true).error;
    // The child's write succeeded: the reported text is "(no error)" and the file holds the new
    // row.
    EXPECT_EQ(e, "(no error)");
    EXPECT_EQ(read("w.csv"), "new\r\n");
    std::string e2 = kiv::test::RunInChild([&] { kiv::WriteCsv(grid({{u"new"}}), path("fresh.csv"), u',', 0, CodecFor(TextEncoding::SJIS)); }, RLIM_INFINITY, true).error;
    EXPECT_EQ(e2, "ファイル \"" + path("fresh.csv") + "\" を作成できません。Permission denied");
}

TEST_F(CsvFile, WriteFailureKeepsTheOldFileAndLeavesNoTemporary) {
    std::string old(5000, 'o');
    write("full.csv", old);
    fs::permissions(path("full.csv"), fs::perms::all);
    // The child runs with 10000 as RunInChild's second argument, where the other calls pass
    // RLIM_INFINITY; the 20000-unit cell then fails with "File too large".
    std::string e = kiv::test::RunInChild(
        [&] { kiv::WriteCsv(grid({{std::u16string(20000, u'x')}}), path("full.csv"), u',', 0, CodecFor(TextEncoding::SJIS)); },
        10000, true).error;
    EXPECT_EQ(e, std::string(kiv::kMsgStreamWrite) + ": ファイル \"" + path("full.csv") + "\": File too large");
    // The 5000 old bytes survive, and the single entry left shows the temporary file was removed.
    EXPECT_EQ(read("full.csv"), old);
    EXPECT_EQ(entries(), 1u);
}

// Any grid without line breaks in its cells comes back cell for cell, in every encoding that
// can hold its characters, with both separators and both quoting choices.
TEST_F(CsvFile, WriteThenReadGivesTheSameCells) {
    // Mixes ASCII, both separators, both quote kinds, a backslash, full- and half-width forms and
    // kanji; the fixed seed makes every run draw the same grids.
    const std::u16string alphabet = u"aZ0 ,\t\"'\\~あア漢字①ⅰ￥～－ｱﾞ髙\r\n";
    std::mt19937 rng(42);
    for (int round = 0; round < 40; ++round) {
        // Each round has 1 to 6 data rows and 1 to 5 columns, and each cell has 0 to 4 units.
        int rows = 1 + static_cast<int>(rng() % 6), cols = 1 + static_cast<int>(rng() % 5);
        for (TextEncoding enc : {TextEncoding::SJIS, TextEncoding::JIS, TextEncoding::EUC, TextEncoding::UTF8}) {
            std::vector<std::vector<std::u16string>> cells(static_cast<std::size_t>(rows));
            for (auto& row : cells)
                for (int c = 0; c < cols; ++c) {
                    std::u16string s;
                    std::size_t len = rng() % 5;
                    for (std::size_t i = 0; i < len; ++i) {
                        char16_t ch = alphabet[rng() % alphabet.size()];
                        if (enc == TextEncoding::JIS && ch >= 0xFF61 && ch <= 0xFF9F) ch = u'ア';  // JIS writes it full-width
                        s.push_back(ch);
                    }
                    row.push_back(s);
                }
            Document d;
            // The grid is one larger than the data in each direction because row 0 and column 0
            // are headers.
            d.SetColCount(cols + 1);
            d.SetRowCount(rows + 1);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) d.SetCells(c + 1, r + 1, cells[r][c]);
            // Each grid is written and read back with comma and tab, and with quote 0 and '"'.
            for (char16_t sep : {u',', u'\t'})
                for (char16_t quote : {char16_t(0), u'"'}) {
                    kiv::WriteCsv(d, path("rt.csv"), sep, quote, CodecFor(enc));
                    Document back;
                    kiv::ReadCsv(back, path("rt.csv"), sep, CodecFor(enc));
                    ASSERT_EQ(back.RowCount(), d.RowCount());
                    ASSERT_EQ(back.ColCount(), d.ColCount());
                    // Loops start at 1, so headers are not compared.
                    for (int r = 1; r < d.RowCount(); ++r)
                        for (int c = 1; c < d.ColCount(); ++c)
                            ASSERT_EQ(back.Cells(c, r), d.Cells(c, r))
                                << "encoding " << static_cast<int>(enc) << " sep " << int(sep) << " quote " << int(quote);
                }
        }
    }
}

// Files are read in pieces: line ends, quoted fields and multi-byte characters cut between
// two pieces must read as in one piece.
TEST_F(CsvFile, LargeFilesReadAsTheirTextSplitsWhole) {
    // The pieces include multi-byte characters, a surrogate pair, quotes and each kind of line
    // end; over 1.5 million units, piece cuts fall among all of them.
    const std::u16string pieces[] = {u"a", u"あ", u"漢字", u",", u",", u"\"", u"\"\"", u"\r", u"\n", u"\r\n", u"x😀"};
    std::mt19937 rng(3);
    std::u16string text;
    while (text.size() < 1'500'000) text += pieces[rng() % std::size(pieces)];
    for (TextEncoding enc : {TextEncoding::UTF8, TextEncoding::SJIS, TextEncoding::EUC}) {
        // Encoding with substitution and then decoding gives the text as the file will read, so
        // the expected rows come from SplitCsvText on exactly that text.
        std::string bytes = CodecFor(enc).encodeWithSubstitution(text);
        write("big.csv", bytes);
        std::u16string decoded = CodecFor(enc).decode(bytes);
        auto expected = kiv::SplitCsvText(decoded, u',');
        Document d;
        kiv::ReadCsv(d, path("big.csv"), u',', CodecFor(enc));
        // Plus one for the header row.
        ASSERT_EQ(d.RowCount(), static_cast<int>(expected.size()) + 1);
        for (std::size_t r = 0; r < expected.size(); ++r)
            for (int c = 1; c < d.ColCount(); ++c) {
                // Columns past a row's own fields read as empty; for example, a row of 2 fields
                // must give "" in column 3.
                std::u16string want = static_cast<std::size_t>(c) <= expected[r].size() ? expected[r][c - 1] : u"";
                ASSERT_EQ(d.Cells(c, static_cast<int>(r) + 1), want) << "row " << r + 1;
            }
    }
}

// StreamCsv hands over the rows ReadCsv reads, whatever the pieces, while it keeps no more
// text than a few pieces and the longest row: what it handed over is forgotten.
TEST_F(CsvFile, StreamedRowsAreTheRowsReadAndAreNotKept) {
    const std::u16string pieces[] = {u"a", u"あ", u"漢字", u",", u",", u"\"", u"\"\"", u"\r", u"\n", u"\r\n", u"x😀"};
    std::mt19937 rng(5);
    std::u16string text;
    while (text.size() < 2'000'000) text += pieces[rng() % std::size(pieces)];
    // A quoted field of 200,000 units that holds a CR LF makes one row far longer than either
    // piece size.
    text += u"\"" + std::u16string(200'000, u'q') + u"\r\n\",end\r\nlast";  // one long quoted field
    const std::string bytes = CodecFor(TextEncoding::UTF8).encodeWithSubstitution(text);
    const auto expected = kiv::SplitCsvText(text, u',');
    // Pieces of 65536 and of 4099 bytes.
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{4099}}) {
        std::vector<std::vector<std::u16string>> rows;
        std::size_t at = 0, mostText = 0;
        kiv::StreamCsv(
            u',', CodecFor(TextEncoding::UTF8),
            [&] {
                // Each call hands over the next slice of at most `piece` bytes; once all bytes are
                // handed over, bytes.size() - at is 0 and the span is empty.
                const std::span<const std::uint8_t> next(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
                                                         std::min(piece, bytes.size() - at));
                at += next.size();
                return next;
            },
            [&](const kiv::PackedRows& batch) {
                // mostText keeps the largest text any batch held.
                mostText = std::max(mostText, batch.text.size());
                for (const kiv::RowHandle& h : batch.rows) {
                    std::vector<std::u16string> fields;
                    for (std::uint32_t f = 0; f < kiv::RowFieldCount(h); ++f)
                        fields.push_back(batch.field(h, f).str());
                    rows.push_back(std::move(fields));
                }
            });
        EXPECT_TRUE(rows == expected) << "pieces of " << piece;
        // Held text must stay under four times the piece plus 200,100 units, so rows already
        // handed over cannot have been kept.
        EXPECT_LT(mostText, 4 * (piece + 200'100)) << "pieces of " << piece;
    }
}

// A row of millions of units goes out in parts; the bytes are those of the whole text, with
// surrogate pairs and multi-byte characters at every place a part could end.
TEST_F(CsvFile, VeryLongRowsWriteAsTheirWholeText) {
    std::u16string row;
    std::mt19937 rng(9);
    // The pieces include a surrogate pair, a half-width character and a quoted segment, so every
    // kind of character can fall at the end of a part.
    const std::u16string pieces[] = {u"a", u"漢", u"😀", u",", u"ｱ", u"\"q\"", u"bc"};
    while (row.size() < 3'000'000) row += pieces[rng() % std::size(pieces)];
    std::u16string plain = row;  // kept as read, without quotes: written from where it lies
    std::erase(plain, u'"');
    // Three lines: a short one, the long row with its quotes, and the same row with the quotes
    // removed.
    const std::u16string text = u"short,row\r\n" + row + u"\r\n" + plain + u"\r\n";
    for (TextEncoding enc : {TextEncoding::UTF8, TextEncoding::SJIS, TextEncoding::JIS}) {
        const std::string bytes = CodecFor(enc).encodeWithSubstitution(text);
        write("long.csv", bytes);
        Document d;
        kiv::ReadCsv(d, path("long.csv"), u',', CodecFor(enc));
        for (char16_t quote : {char16_t(0), u'"'}) {
            kiv::HugeVector<char16_t> whole;
            // JoinCsv builds the whole text in memory; its one-shot encoding gives the bytes
            // expected.
            kiv::JoinCsv(d, u',', quote, whole);
            std::string want = CodecFor(enc).encodeWithSubstitution({whole.data(), whole.size()});
            std::string got;
            kiv::UnencodableCount lost;
            // EncodeCsv hands its bytes to the callback in parts and counts what it could not
            // encode in lost; the appended parts must equal the one-shot bytes.
            kiv::EncodeCsv(d, u',', quote, CodecFor(enc), [&](std::span<const char> b) { got.append(b.data(), b.size()); },
                           &lost);
            ASSERT_EQ(got.size(), want.size()) << static_cast<int>(enc) << " quote " << int(quote);
            ASSERT_TRUE(got == want) << static_cast<int>(enc) << " quote " << int(quote);
            // Both counts must agree with CountUnencodable on the same document.
            EXPECT_EQ(lost.count, kiv::CountUnencodable(d, enc).count);
            EXPECT_EQ(lost.lookAlike, kiv::CountUnencodable(d, enc).lookAlike);
        }
    }
}

TEST_F(CsvFile, Utf8IsWrittenWithoutBomAndEveryLineEndsInCrLf) {
    // Two rows, the second empty: the file starts straight with the character's bytes, and each
    // row ends in CR LF.
    kiv::WriteCsv(grid({{u"あ"}, {u""}}), path("u.csv"), u',', 0, CodecFor(TextEncoding::UTF8));
    EXPECT_EQ(read("u.csv"), "\xE3\x81\x82\r\n\r\n");
}

// A file with two marks read as UTF8 has a first cell that starts with U+FEFF. Written without
// a mark, the reread would take that character for the mark and drop it.
TEST_F(CsvFile, Utf8TextStartingWithFeffGetsTheMarkSoItReadsBack) {
    const auto& utf8 = CodecFor(TextEncoding::UTF8);
    for (const char16_t quote : {u'\0', u'"'}) {
        // The file starts with two marks, and its second row also starts with one; the read drops
        // the first mark, so cell (1, 1) keeps one U+FEFF.
        write("two-marks.csv", "\xEF\xBB\xBF\xEF\xBB\xBF" "a,b\r\n\xEF\xBB\xBF" "c\r\n");
        Document d;
        kiv::ReadCsv(d, path("two-marks.csv"), u',', utf8);
        ASSERT_EQ(d.Cells(1, 1), u"\uFEFFa");
        kiv::WriteCsv(d, path("two-marks.csv"), u',', quote, utf8);
        // Unquoted, a mark is written in front, so the file again starts with two; quoted, the
        // file starts with the quote, so no mark is added. The short second row gets an empty
        // field either way.
        EXPECT_EQ(read("two-marks.csv"), quote == 0 ? "\xEF\xBB\xBF\xEF\xBB\xBF" "a,b\r\n\xEF\xBB\xBF" "c,\r\n"
                                                    : "\"\xEF\xBB\xBF" "a\",\"b\"\r\n\"\xEF\xBB\xBF" "c\",\"\"\r\n");
        Document back;
        kiv::ReadCsv(back, path("two-marks.csv"), u',', utf8);
        EXPECT_EQ(back.Cells(1, 1), u"\uFEFFa");
        EXPECT_EQ(back.Cells(1, 2), u"\uFEFFc");
    }
    // Elsewhere, and in the other encodings, no mark is written.
    kiv::WriteCsv(grid({{u"a\uFEFF"}}), path("inner.csv"), u',', 0, utf8);
    // U+FEFF after other text is written as its plain bytes, with no mark in front.
    EXPECT_EQ(read("inner.csv"), "a\xEF\xBB\xBF\r\n");
    kiv::WriteCsv(grid({{u"\uFEFFa"}}), path("sjis.csv"), u',', 0, CodecFor(TextEncoding::SJIS));
    // In Shift_JIS, the file is exactly the substituting encoding of the text, with no mark added.
    EXPECT_EQ(read("sjis.csv"), CodecFor(TextEncoding::SJIS).encodeWithSubstitution(u"\uFEFFa\r\n"));
}

// The first undefined byte is placed by line and offset, however far into the file and
// whichever pieces the read took; from memory as from the file.
TEST_F(CsvFile, ReadsTellTheSubstitutesAndWhereTheFirstWas) {
    std::string bytes;
    // Each record holds a quoted CR LF and ends in a bare CR; records repeat past 700,000 bytes,
    // so the bad bytes lie many pieces into the file.
    for (int i = 0; bytes.size() < 700'000; ++i) bytes += "\x82\xA0" + std::to_string(i) + ",\"x\r\ny\"\r";  // CR lines
    std::uint64_t linesBefore = 0;  // every CR and LF, but the LF of a CR LF
    // For example, "a\r\nb\r" counts 2: the CR LF once, and the final CR.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        linesBefore += bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'));
    // The first substitute lies two bytes into the appended tail, right after "ab", counted from
    // the start of the file.
    const std::uint64_t offset = bytes.size() + 2;
    bytes += "ab\x85\x40,\x80\n\xEB\x40\x86";
    write("bad.csv", bytes);
    const auto& sjis = CodecFor(TextEncoding::SJIS);
    Document d;
    const kiv::ReadReport file = kiv::ReadCsv(d, path("bad.csv"), u',', sjis);
    Document m;
    const kiv::ReadReport memory =
        kiv::ReadCsvBytes(m, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, u',', sjis);
    // The file read and the read from memory must report the same count of 3, the same offset, and
    // the line that follows all earlier line ends.
    for (const kiv::Substitutions& s : {file.substitutions, memory.substitutions}) {
        EXPECT_EQ(s.count, 3u);
        EXPECT_EQ(s.firstOffset, offset);
        EXPECT_EQ(s.firstLine, linesBefore + 1);
    }
    // The tail forms the last two rows; the first of them starts with "ab" and its substitute.
    EXPECT_EQ(d.Cells(1, d.RowCount() - 2), u"ab\uFFFD");

    write("good.csv", "\x82\xA0\r\n");
    // Reading into d again replaces its content; a clean read reports count 0 and firstLine 0.
    const kiv::Substitutions none = kiv::ReadCsv(d, path("good.csv"), u',', sjis).substitutions;
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.firstLine, 0u);
}

// The read and the save remember the file as it was, so that a later save can tell whether
// someone else wrote it meanwhile.
TEST_F(CsvFile, ReadAndSaveRememberTheFile) {
    kiv::FileStamp saved;
    // The callback given the unencodable count returns true; WriteCsv then returns true and
    // records the file's stamp in saved.
    ASSERT_TRUE(kiv::WriteCsv(grid({{u"a"}}), path("s.csv"), u',', 0, CodecFor(TextEncoding::UTF8),
                              [](const kiv::UnencodableCount&) { return true; }, {}, &saved));
    Document d;
    // The stamp taken by the read equals the one recorded by the save; the file checks as
    // Unchanged until another write, then as Changed.
    EXPECT_EQ(kiv::ReadCsv(d, path("s.csv"), u',', CodecFor(TextEncoding::UTF8)).stamp, saved);
    EXPECT_EQ(kiv::CheckFileOnDisk(path("s.csv"), saved), kiv::FileOnDisk::Unchanged);
    kiv::WriteCsv(grid({{u"b"}}), path("s.csv"), u',', 0, CodecFor(TextEncoding::UTF8));
    EXPECT_EQ(kiv::CheckFileOnDisk(path("s.csv"), saved), kiv::FileOnDisk::Changed);
}

// Reading and writing tell how far they got: the bytes read out of the file's size, the rows
// encoded out of all data rows, rising at each piece and ending at the whole.
TEST_F(CsvFile, ReadAndWriteReportProgressRisingToTheWhole) {
    std::string bytes;
    // Each record holds a Japanese field and a quoted CR LF; records repeat past 3,000,000 bytes.
    for (int i = 0; bytes.size() < 3'000'000; ++i) bytes += "A" + std::to_string(i) + ",りんご,\"x\r\ny\"\r\n";
    // Decoding and then encoding again makes the file exactly what the UTF-8 codec writes.
    bytes = CodecFor(TextEncoding::UTF8).encodeWithSubstitution(CodecFor(TextEncoding::UTF8).decode(bytes));
    write("big.csv", bytes);
    Document d;
    kiv::test::ProgressLog read;
    kiv::ReadCsv(d, path("big.csv"), u',', CodecFor(TextEncoding::UTF8), read.hook());
    // Read progress is counted in bytes and must rise to the file's size.
    EXPECT_TRUE(read.risesTo(bytes.size(), 10));

    kiv::test::ProgressLog written;
    EXPECT_TRUE(kiv::WriteCsv(d, path("out.csv"), u',', 0, CodecFor(TextEncoding::SJIS),
                              [](const kiv::UnencodableCount&) { return true; }, written.hook()));
    // Write progress is counted in data rows: RowCount minus the header row.
    EXPECT_TRUE(written.risesTo(static_cast<std::uint64_t>(d.RowCount() - 1), 2));

    // An empty hook changes nothing; a file with nothing in it reports nothing to rise to.
    write("empty.csv", "");
    kiv::test::ProgressLog none;
    // Reading an empty file produces no report at all.
    kiv::ReadCsv(d, path("empty.csv"), u',', CodecFor(TextEncoding::UTF8), none.hook());
    EXPECT_TRUE(none.reports.empty());
}

}  // namespace

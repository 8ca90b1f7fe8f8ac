// A file's form: what a read finds beyond the cells (marks, line ends, the last line end, ragged
// rows, code page 932 codes), the writer giving it back, and files of the real world coming back
// byte for byte. Also where a decoding error is, and the separator judged from a file.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/error.h"
#include "csv/csv_file.h"
#include "csv/csv_format.h"
#include "support/byte_span.h"
#include "support/child_error.h"
#include "support/encoding_names.h"
#include "support/hex_text.h"
#include "support/real_style_files.h"
#include "support/temp_folder.h"

using kiv::CodecFor;
using kiv::Document;
using kiv::FileForm;
using kiv::LineEnd;
using kiv::TextEncoding;
using kiv::test::BytesOf;
using kiv::test::FromHex;
using kiv::test::Hex;

namespace {

class FileForms : public ::testing::Test, protected kiv::test::TempFolder {};

std::string encoded(const Document& doc, char16_t sep, const FileForm& form) {
    std::string out;
    kiv::EncodeCsv(doc, sep, 0, form, [&](std::span<const char> b) { out.append(b.data(), b.size()); });
    return out;
}

struct ReadCase {
    const char* name;
    TextEncoding chosen;
    std::string bytes;
    TextEncoding encoding;
    bool mark;
    LineEnd lineEnd;
    bool lastLineEnded;
    bool ragged;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

class ReadForm : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadForm, FindsThisForm) {
    const ReadCase& c = GetParam();
    Document doc;
    const FileForm f = kiv::ReadCsvBytes(doc, BytesOf(c.bytes), u',', CodecFor(c.chosen)).form;
    EXPECT_EQ(kiv::TextEncodingName(f.encoding), std::string(kiv::TextEncodingName(c.encoding)));
    EXPECT_EQ(f.byteOrderMark, c.mark);
    EXPECT_EQ(kiv::LineEndText(f.lineEnd), kiv::LineEndText(c.lineEnd));
    EXPECT_EQ(f.lastLineEnded, c.lastLineEnded);
    EXPECT_EQ(f.ragged, c.ragged);
}

using namespace kiv::test::encodings;
constexpr auto CRLF = LineEnd::CRLF;
constexpr auto LF = LineEnd::LF;
constexpr auto CR = LineEnd::CR;

INSTANTIATE_TEST_SUITE_P(
    Files, ReadForm,
    ::testing::Values(
        ReadCase{"plain_file", S, "a,b\r\nc,d\r\n", S, false, CRLF, true, false},
        ReadCase{"utf8_mark", U, "\xEF\xBB\xBF" "a\n", U, true, LF, true, false},
        ReadCase{"utf8_mark_read_as_shift_jis_is_text", S, "\xEF\xBB\xBF" "a\n", S, false, LF, true, false},
        ReadCase{"utf16le_mark_whatever_was_chosen", S, FromHex("FF FE 61 00 0D 00 0A 00"), TextEncoding::UTF16LE,
                 true, CRLF, true, false},
        ReadCase{"utf16be_mark", U, FromHex("FE FF 00 61 00 0A"), TextEncoding::UTF16BE, true, LF, true, false},
        ReadCase{"utf32_mark_becomes_utf8_with_a_mark", S, FromHex("FF FE 00 00 61 00 00 00"), U, true, CRLF,
                 false, false},
        ReadCase{"utf16_chosen_without_a_mark", TextEncoding::UTF16LE, FromHex("61 00 0A 00"), TextEncoding::UTF16LE,
                 false, LF, true, false},
        ReadCase{"first_line_end_that_ends_a_row_decides", U, "\"a\nb\",c\r\nd,e\n", U, false, CRLF, true, false},
        ReadCase{"lf_first", U, "a\nb\r\n", U, false, LF, true, false},
        ReadCase{"lone_cr", U, "a\rb\r", U, false, CR, true, false},
        ReadCase{"lone_cr_before_crlf", U, "a\rb\r\n", U, false, CR, true, false},
        ReadCase{"crlf_before_lone_cr", U, "a\r\nb\r", U, false, CRLF, true, false},
        ReadCase{"no_line_end_after_the_last_line", U, "a,b\r\nc,d", U, false, CRLF, false, false},
        ReadCase{"empty_file_has_no_last_line_to_lack_an_end", U, "", U, false, CRLF, true, false},
        ReadCase{"trailing_empty_fields_count", U, "a,b,\r\nc,d,e\r\n", U, false, CRLF, true, false},
        ReadCase{"rows_of_different_lengths_are_ragged", U, "a,b\r\nc\r\n", U, false, CRLF, true, true},
        ReadCase{"an_empty_line_is_a_row_of_no_fields", U, "a\r\n\r\nb\r\n", U, false, CRLF, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteForm, WritesMarksLineEndsAndTheLastLineAsAsked) {
    Document doc;
    kiv::ReadCsvBytes(doc, BytesOf("a,\xF0\x9F\x98\x80\r\n\xE3\x81\x82,b\r\n"), u',', CodecFor(U));
    // The plain form is the writer's of old.
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = U})), Hex("a,\xF0\x9F\x98\x80\r\n\xE3\x81\x82,b\r\n"));
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = U, .byteOrderMark = true, .lineEnd = LF})),
              Hex("\xEF\xBB\xBF" "a,\xF0\x9F\x98\x80\n\xE3\x81\x82,b\n"));
    EXPECT_EQ(Hex(encoded(doc, u'\t', FileForm{.encoding = U, .lastLineEnded = false})),
              Hex("a\t\xF0\x9F\x98\x80\r\n\xE3\x81\x82\tb"));
    // UTF-16 always has its mark; a surrogate pair goes out whole.
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = TextEncoding::UTF16LE, .lineEnd = LF})),
              "FF FE 61 00 2C 00 3D D8 00 DE 0A 00 42 30 2C 00 62 00 0A 00");
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = TextEncoding::UTF16BE, .lastLineEnded = false})),
              "FE FF 00 61 00 2C D8 3D DE 00 00 0D 00 0A 30 42 00 2C 00 62");
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = U, .lineEnd = CR, .lastLineEnded = false})),
              Hex("a,\xF0\x9F\x98\x80\r\xE3\x81\x82,b"));
    // Shift_JIS has no mark to write.
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = S, .byteOrderMark = true})),
              Hex(std::string("a,?\r\n\x82\xA0,b\r\n")));
}

// A last row of one empty field without a line end after it stays a row: written as an
// empty quoted field, not as nothing.
TEST(WriteForm, AnEmptyLastRowWithoutALineEndStaysARow) {
    struct Case {
        std::string read, written;
        bool emptied;  // the last row's one cell emptied after the read
    };
    for (const Case& c : {Case{"id\n1\n2", "id\n1\n\"\"", true}, Case{"x\n\"\"", "x\n\"\"", false},
                          Case{"\"\"", "\"\"", false}, Case{"a,b\nc", "a,b\n\"\"", true}}) {
        Document doc;
        const FileForm form = kiv::ReadCsvBytes(doc, BytesOf(c.read), u',', CodecFor(U)).form;
        ASSERT_FALSE(form.lastLineEnded) << c.read;
        if (c.emptied) doc.SetCells(1, doc.RowCount() - 1, u"");
        EXPECT_EQ(Hex(encoded(doc, u',', form)), Hex(c.written)) << c.read;
        Document back;
        kiv::ReadCsvBytes(back, BytesOf(encoded(doc, u',', form)), u',', CodecFor(U));
        EXPECT_EQ(back.RowCount(), doc.RowCount()) << c.read;
    }
}

// A file without text is written back so while its one cell stays empty; text typed into it
// gets the line end every line has.
TEST(WriteForm, AnEmptyFileStaysEmptyUntilItsCellIsFilled) {
    for (const auto& [bytes, filled] : {std::pair<std::string, std::string>{"", "58 0D 0A"},
                                        {"\xEF\xBB\xBF", "EF BB BF 58 0D 0A"}}) {
        Document doc;
        const FileForm form = kiv::ReadCsvBytes(doc, BytesOf(bytes), u',', CodecFor(U)).form;
        EXPECT_TRUE(form.noText);
        EXPECT_EQ(Hex(encoded(doc, u',', form)), Hex(bytes));
        doc.SetCells(1, 1, u"X");
        EXPECT_EQ(Hex(encoded(doc, u',', form)), filled);
    }
    Document doc;
    EXPECT_FALSE(kiv::ReadCsvBytes(doc, BytesOf("\r\n"), u',', CodecFor(U)).form.noText);
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = U})), "0D 0A");
}

TEST(WriteForm, UnpairedSurrogatesBecomeTheReplacementCharacterInUtf16) {
    Document doc;
    doc.SetCells(1, 1, std::u16string(u"a\xD800" u"b\xDC00"));
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = TextEncoding::UTF16LE, .lastLineEnded = false})),
              "FF FE 61 00 FD FF 62 00 FD FF");
    const kiv::UnencodableCount lost = kiv::CountUnencodable(doc, TextEncoding::UTF16BE);
    EXPECT_EQ(lost.count, 2u);
}

// Each row keeps its own number of fields, however it was edited: up to its own count or its
// last non-empty cell, whichever is further, wherever its columns went.
TEST(WriteForm, RaggedRowsKeepTheirOwnLengthThroughEdits) {
    Document doc;
    const FileForm read = kiv::ReadCsvBytes(doc, BytesOf("a,b,c\r\n\r\n1\r\n2,,\r\n"), u',', CodecFor(U)).form;
    ASSERT_TRUE(read.ragged);
    EXPECT_EQ(encoded(doc, u',', read), "a,b,c\r\n\r\n1\r\n2,,\r\n");
    FileForm padded = read;
    padded.ragged = false;
    EXPECT_EQ(encoded(doc, u',', padded), "a,b,c\r\n,,\r\n1,,\r\n2,,\r\n");

    doc.SetCells(3, 3, u"x");  // beyond its end: up to the new cell
    doc.SetCells(1, 4, u"");   // inside: the row keeps its length
    doc.SetCells(3, 1, u"");
    doc.SetCells(1, 2, u"y");
    EXPECT_EQ(encoded(doc, u',', read), "a,b,\r\ny\r\n1,,x\r\n,,\r\n");
    doc.InsertCol(1);  // every row that has a field gets one more
    EXPECT_EQ(encoded(doc, u',', read), ",a,b,\r\n,y\r\n,1,,x\r\n,,,\r\n");
    doc.RemoveCol(1);
    doc.RemoveCol(2);
    EXPECT_EQ(encoded(doc, u',', read), "a,\r\ny\r\n1,x\r\n,\r\n");
    doc.MoveColumn(1, 2);  // the first field now shows last
    EXPECT_EQ(encoded(doc, u',', read), ",a\r\n,y\r\nx,1\r\n,\r\n");
    doc.InsertRow(1);
    EXPECT_EQ(encoded(doc, u',', read), "\r\n,a\r\n,y\r\nx,1\r\n,\r\n");
}

// The file of the issue: one line of 20,000 fields and 20,000 lines of one field stays its size.
TEST(WriteForm, OneWideLineDoesNotWidenTheOthers) {
    std::string bytes(19999, ',');
    bytes += "\r\n";
    for (int i = 0; i < 20000; ++i) bytes += "x\r\n";
    Document doc;
    const FileForm read = kiv::ReadCsvBytes(doc, BytesOf(bytes), u',', CodecFor(U)).form;
    EXPECT_EQ(encoded(doc, u',', read), bytes);
}

struct PlaceCase {
    const char* name;
    std::string bytes;
    const char* place;  // after the mapping message
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }

class DecodeErrorPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DecodeErrorPlace, NamesLineOffsetAndByte) {
    const PlaceCase& c = GetParam();
    Document doc;
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::ReadCsvBytes(doc, BytesOf(c.bytes), u',', CodecFor(U)); }),
              std::string(kiv::kMsgNoMapping) + " " + c.place);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeErrorPlace,
    ::testing::Values(PlaceCase{"stray_continuation_on_the_first_line", "\x82\xA0", "(行 1, 位置 0: 0x82)"},
                      PlaceCase{"crlf_counts_once", "a\r\nb\r\nc\x82", "(行 3, 位置 7: 0x82)"},
                      PlaceCase{"lf_and_lone_cr_lines", "a\nb\rc\n\r\nd\xFF", "(行 5, 位置 9: 0xFF)"},
                      PlaceCase{"line_breaks_inside_quotes_count", "\"a\nb\",\xC0\x80", "(行 2, 位置 6: 0xC0)"},
                      PlaceCase{"mark_counts_as_bytes", "\xEF\xBB\xBF" "a\r\n\xE3\x81", "(行 2, 位置 6: 0xE3)"},
                      PlaceCase{"sequence_cut_by_a_byte_names_its_lead", "ab\xE3\x81" "c", "(行 1, 位置 2: 0xE3)"},
                      PlaceCase{"overlong_form", "\xE0\x80\x80", "(行 1, 位置 0: 0xE0)"},
                      PlaceCase{"surrogate", "x\xED\xA0\x80", "(行 1, 位置 1: 0xED)"},
                      PlaceCase{"big_numbers_are_grouped", std::string(1233, '\n') + std::string(2222, 'a') + "\xF5",
                                "(行 1,234, 位置 3,455: 0xF5)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileForms, DecodeErrorOfAFileNamesItAndItsPlaceBeyondThePieces) {
    // Past the reader's first piece of 256 KiB, which cuts a character in two.
    std::string bytes;
    for (int i = 0; i < 52428; ++i) bytes += "ab,c\n";
    bytes += "aaa\xE3\x81\x82\xE3\x41";
    ASSERT_EQ(bytes.find('\xE3'), (256u << 10) - 1);
    write("bad.csv", bytes);
    Document doc;
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::ReadCsv(doc, path("bad.csv"), u',', CodecFor(U)); }),
              std::string(kiv::kMsgNoMapping) + " (ファイル \"" + path("bad.csv") + "\", 行 52,429, 位置 262,146: 0xE3)");
}

TEST_F(FileForms, SeparatorIsJudgedFromTheFirstWholeLinesOfTheFile) {
    // 64 KB of tab lines, then comma lines: only the first count. The line cut by the end of the
    // sample does not either.
    std::string tabs;
    while (tabs.size() < kiv::kSeparatorSampleBytes - 10) tabs += "a\tb\tc\r\n";
    write("tabs.csv", tabs + "x,y,z,w,v,u,t,s\r\n" + std::string(100000, ',') + "\r\n");
    EXPECT_EQ(kiv::JudgeFileSeparator(path("tabs.csv"), U), u'\t');
    write("a.tsv", "a,b\r\n");
    EXPECT_EQ(kiv::JudgeFileSeparator(path("a.tsv"), U), u'\t');
    // Decoded as a read decodes: UTF-16 by its mark whatever was chosen.
    write("u16.txt", "\xFF\xFE" + kiv::test::Utf16Bytes(u"a\tb\r\nc\td\r\n", false));
    EXPECT_EQ(kiv::JudgeFileSeparator(path("u16.txt"), S), u'\t');
    // Bytes that are not UTF-8 leave it to the read to fail.
    write("bad.txt", "a\tb\n\x82\n");
    EXPECT_EQ(kiv::JudgeFileSeparator(path("bad.txt"), U), u',');
    EXPECT_THROW(kiv::JudgeFileSeparator(path("missing.txt"), U), kiv::KivError);
}

// What the file used of code page 932's twin codes comes back, and a character typed later
// takes the same code; a new document writes Windows' codes.
TEST(WriteForm, TypedCharactersTakeTheFilesCodePage932Codes) {
    Document doc;
    FileForm form = kiv::ReadCsvBytes(doc, BytesOf(FromHex("ED 40 2C 87 90 0D 0A")), u',', CodecFor(S)).form;
    doc.SetRowCount(3);
    doc.SetCells(1, 2, u"纊≒");
    doc.SetCells(2, 2, u"∵");
    EXPECT_EQ(Hex(encoded(doc, u',', form)), "ED 40 2C 87 90 0D 0A ED 40 87 90 2C 81 E6 0D 0A");
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{})), "FA 5C 2C 81 E0 0D 0A FA 5C 81 E0 2C 81 E6 0D 0A");
    // In EUC only the choice inside the JIS rows is one: ≒ of row 13 is kept, 纊 has one code there.
    form.encoding = TextEncoding::EUC;
    EXPECT_EQ(Hex(encoded(doc, u',', form)), "F9 A1 2C AD F0 0D 0A F9 A1 AD F0 2C A2 E8 0D 0A");
}

// Every JIS X 0212 code of an EUC-JP file is written back as read, though some 300 of its
// characters have a code in the JIS rows too (and one no code the writer would choose); a
// typed one takes the file's code, and a new document the JIS rows' code.
TEST(WriteForm, EucJisX0212CodesAreWrittenAsTheFileHadThem) {
    std::string bytes;
    for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1)
        for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
            const std::string code{'\x8F', static_cast<char>(b1), static_cast<char>(b2)};
            if (CodecFor(TextEncoding::EUC).decode(code) != u"\uFFFD") bytes += code + "\r\n";
        }
    Document doc;
    const FileForm form = kiv::ReadCsvBytes(doc, BytesOf(bytes), u',', CodecFor(TextEncoding::EUC)).form;
    ASSERT_GT(doc.RowCount(), 5000);
    EXPECT_EQ(Hex(encoded(doc, u',', form)), Hex(bytes));
    // Nor does the save warn of any: ¦ (8F A2 C3), which the plain form cannot write, included.
    for (const auto& [with, lost] : {std::pair{form, 0u}, std::pair{FileForm{.encoding = TextEncoding::EUC}, 1u}}) {
        kiv::UnencodableCount count;
        kiv::EncodeCsv(doc, u',', 0, with, [](std::span<const char>) {}, &count);
        EXPECT_EQ(count.count, lost);
    }
    doc.SetCells(1, 1, u"丨～");
    EXPECT_EQ(Hex(encoded(doc, u',', form).substr(0, 8)), "8F B0 A9 8F A2 B7 0D 0A");
    EXPECT_EQ(Hex(encoded(doc, u',', FileForm{.encoding = TextEncoding::EUC}).substr(0, 6)), "F9 AD A1 C1 0D 0A");
}

class RoundTrip : public ::testing::TestWithParam<kiv::test::RealStyleFile>, protected kiv::test::TempFolder {};

// Opened with the separator judged from the file and saved in the form read, without edits.
TEST_P(RoundTrip, SavedInTheFormReadTheFileComesBackByteForByte) {
    const kiv::test::RealStyleFile& f = GetParam();
    write(f.fileName, f.bytes);
    const char16_t sep = kiv::JudgeFileSeparator(path(f.fileName), f.encoding);
    Document doc;
    const FileForm form = kiv::ReadCsv(doc, path(f.fileName), sep, CodecFor(f.encoding)).form;
    kiv::WriteCsv(doc, path("saved"), sep, 0, form);
    EXPECT_EQ(Hex(read("saved")), Hex(f.bytes));
}

INSTANTIATE_TEST_SUITE_P(RealStyle, RoundTrip, ::testing::ValuesIn(kiv::test::RealStyleFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

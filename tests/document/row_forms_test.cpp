// Rows kept one byte a character, two, or a mix of both: rows of every form a read makes read
// back as the text they came from, keep their other fields when one changes to text of either
// kind, are written out as they were read, and show each cell inside one run of their text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "csv/csv_file.h"
#include "csv/csv_format.h"
#include "document/edit.h"
#include "encoding/codec.h"
#include "support/document_rows.h"

namespace kiv {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

Rows cellsOf(const Document& doc) { return test::CellsOf(doc); }

// The text as a read of a UTF-8 file gives it, and the plain split of it, padded as the grid is.
struct Read {
    Document doc;
    Rows want;
};
Read readText(const std::u16string& text) {
    Read read;
    const std::string bytes = toUtf8(text);
    ReadCsvBytes(read.doc, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, u',',
                 CodecFor(TextEncoding::UTF8));
    read.want = SplitCsvText(text, u',');
    for (auto& row : read.want) row.resize(static_cast<std::size_t>(read.doc.ColCount() - 1));
    return read;
}

struct FormCase {
    const char* name;
    std::u16string text;
    bool mixed = false;  // its first row keeps some cells one byte a character and some two
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

const std::u16string kLongLatin(300, u'x');       // ends past one byte
const std::u16string kLongerLatin(70000, u'y');   // ends past two bytes

const FormCase kForms[] = {
    {"latin1_separated", u"2024-01-05,S0001,123,\u00e9t\u00e9\r\n"},
    {"utf16_separated", u"\u540d\u8a5e,\u56fa\u6709\u540d\u8a5e,\u4eba\u540d\r\n"},
    {"mostly_utf16_stays_utf16", u"\u540d\u8a5e,12,\u56fa\u6709,*\r\n"},
    {"mixed_odd_runs_before_utf16", u"abcd,fgh,\u540d,ijklmnopq,\u5b57,,xyz\r\n", true},
    {"mixed_ledger_line", u"2024-07-21,S00100001,C06329,166,19782,3283812,\u4f0a\u85e4\u5efa\u8a2d\r\n", true},
    {"mixed_utf16_first", u"\u540d,1,22,333,4444,55555,666666\r\n", true},
    {"quoted_latin1", u"\"a,b\",\"c\"\"d\",e\r\n"},
    {"quoted_mixed", u"\"x\ny\",\u540d\u8a5e,\"1,2\",abc,def,ghi,jkl\r\n", true},
    {"empty_fields_only", u",,,\r\n"},
    {"one_field_each", u"a\r\n\u540d\r\n\r\nz\r\n"},
    {"mixed_with_two_byte_ends", kLongLatin + u"," + kLongLatin + u",\u540d\r\n", true},
    {"mixed_with_four_byte_ends", kLongerLatin + u",\u540d\u8a5e," + kLongerLatin + u"\r\n", true},
    {"surrogates_stay_utf16", u"a,\U0001F600,b\r\n"},
};

class RowForms : public testing::TestWithParam<FormCase> {};

TEST_P(RowForms, ReadBackAsTheirText) {
    const Read read = readText(GetParam().text);
    EXPECT_EQ(cellsOf(read.doc), read.want);
    bool narrow = false, wide = false;
    for (int c = 1; c < read.doc.ColCount(); ++c) {
        const CellText cell = read.doc.DataCell(c, 1);
        if (cell.empty()) continue;
        (cell.narrow() ? narrow : wide) = true;
    }
    EXPECT_EQ(narrow && wide, GetParam().mixed);
}

// Every field set in turn to Latin-1 text of odd and even length, to UTF-16 text and to
// nothing: the row's other fields stay, and taking the change back gives the row again.
TEST_P(RowForms, KeepTheirOtherFieldsWhenOneChanges) {
    const std::u16string texts[] = {u"q", u"qq", u"\u3042", u"\u3042\u3044\u3046", u"", u"\u00ff,\"z"};
    Read read = readText(GetParam().text);
    for (int r = 1; r < read.doc.RowCount(); ++r) {
        for (int c = 1; c < read.doc.ColCount(); ++c) {
            for (const std::u16string& t : texts) {
                SetCells e;
                e.add(c, r, t);
                Edit back = ApplyEdit(read.doc, Edit(std::move(e)));
                Rows want = read.want;
                want[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = t;
                ASSERT_EQ(cellsOf(read.doc), want) << "cell " << c << "," << r;
                ApplyEdit(read.doc, std::move(back));
                ASSERT_EQ(cellsOf(read.doc), read.want);
            }
        }
    }
}

TEST_P(RowForms, WriteOutAsRead) {
    const Read read = readText(GetParam().text);
    for (const char16_t quote : {char16_t{0}, u'"'}) {
        HugeVector<char16_t> out;
        JoinCsv(read.doc, u',', quote, out);
        Rows back = SplitCsvText({out.data(), out.size()}, u',');
        for (auto& row : back) row.resize(static_cast<std::size_t>(read.doc.ColCount() - 1));
        EXPECT_EQ(back, read.want) << "quote " << static_cast<int>(quote);
    }
}

TEST_P(RowForms, ShowEachCellInsideOneRunOfTheirText) {
    const Read read = readText(GetParam().text);
    for (int r = 1; r < read.doc.RowCount(); ++r) {
        for (int c = 1; c < read.doc.ColCount(); ++c) {
            const CellText cell = read.doc.DataCell(c, r);
            if (cell.empty()) continue;
            const void* at = cell.narrow() ? static_cast<const void*>(cell.bytes())
                                           : static_cast<const void*>(cell.units().data());
            const bool inside = read.doc.AnyStoredRun(r, [&](CellText run) {
                if (run.narrow() != cell.narrow()) return false;
                const auto* begin = run.narrow() ? reinterpret_cast<const char*>(run.bytes())
                                                 : reinterpret_cast<const char*>(run.units().data());
                const auto* end = begin + run.size() * (run.narrow() ? 1 : 2);
                const auto* p = static_cast<const char*>(at);
                return p >= begin && p + cell.size() * (cell.narrow() ? 1 : 2) <= end;
            });
            EXPECT_TRUE(inside) << "cell " << c << "," << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RowForms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// Latin-1 cells are kept one byte a character, the rest two: what memory the ledger saves.
TEST(RowForms, LatinTextTakesOneByteACharacter) {
    std::u16string text;
    for (int r = 0; r < 1000; ++r) text += u"2024-07-21,S00100001,C06329,166,19782,3283812,\u4f0a\u85e4\r\n";
    const Read read = readText(text);
    EXPECT_TRUE(read.doc.DataCell(1, 1).narrow());
    EXPECT_FALSE(read.doc.DataCell(7, 1).narrow());
    const std::size_t units = 1000 * (text.size() / 1000 - 2);  // without the line ends
    EXPECT_LT(read.doc.LiveTextBytes(), units + units / 8);
}

}  // namespace
}  // namespace kiv

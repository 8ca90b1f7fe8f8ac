// A save encoded in runs of rows on several threads writes the one-thread bytes, counts the
// same characters the encoding cannot hold, and reports progress up to every row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv/csv_file.h"
#include "support/document_rows.h"
#include "support/progress_log.h"

using kiv::Document;
using kiv::FileForm;
using kiv::TextEncoding;

namespace {

// Holds one encode's result: the bytes passed to the sink, joined in call order, and the
// unencodable tally the encoder fills in.
struct Written {
    std::string bytes;
    kiv::UnencodableCount unencodable;
    // Equal only when the bytes and every tally field match, so a split save must report the same
    // count, column, row, character and look-alike as the whole one.
    bool operator==(const Written& o) const {
        const kiv::UnencodableCount &a = unencodable, &b = o.unencodable;
        return bytes == o.bytes && a.count == b.count && a.col == b.col && a.row == b.row &&
               a.character == b.character && a.lookAlike == b.lookAlike;
    }
};

Written encodeInRuns(const Document& doc, const FileForm& form, char16_t quote, int rowsPerRun) {
    kiv::UseWriteParts(rowsPerRun);
    Written w;
    kiv::EncodeCsv(doc, u',', quote, form, [&](std::span<const char> b) { w.bytes.append(b.data(), b.size()); },
                   &w.unencodable);
    // Set back to 0 so the run size chosen here does not carry into the next encode or test.
    kiv::UseWriteParts(0);
    return w;
}


TEST(WriteParts, RunsOfRowsWriteTheOneThreadBytes) {
    const Document doc = kiv::test::DocumentOfRows({
        {u"\uFEFFmark", u"a,b", u"\"q\""},
        {u"漢字", u"ｶﾅ", u"line\r\nend"},
        {u"𠮷", u"\xD800", u"①"},
        {u"x"},
        {u"", u"", u""},
        {u"¥", u"～", u"end"},
    });
    for (int e = 0; e < 6; ++e) {
        for (const bool lf : {false, true}) {
            for (const bool lastEnded : {true, false}) {
                FileForm form;
                form.encoding = static_cast<TextEncoding>(e);
                // A byte order mark is asked for only with encoding value 3 and an ended last
                // line, so that value is tried both with and without one.
                form.byteOrderMark = e == 3 && lastEnded;
                form.lineEnd = lf ? kiv::LineEnd::LF : kiv::LineEnd::CRLF;
                form.lastLineEnded = lastEnded;
                form.ragged = lf;
                for (const char16_t quote : {u'\0', u'"'}) {
                    // A run of a million rows covers all six rows, so this single-run save is the
                    // reference.
                    const Written one = encodeInRuns(doc, form, quote, 1'000'000);
                    // Runs of 1 to 4 rows cut the six rows at different places: 4 gives runs of 4
                    // and 2, and 1 gives six runs.
                    for (int run = 1; run <= 4; ++run)
                        ASSERT_EQ(encodeInRuns(doc, form, quote, run), one)
                            << "encoding " << e << " lf " << lf << " last ended " << lastEnded << " run " << run;
                }
            }
        }
    }
}

TEST(WriteParts, ProgressRisesToEveryRow) {
    std::vector<std::vector<std::u16string>> rows;
    for (int i = 0; i < 50; ++i) rows.push_back({u"r" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))});
    const Document doc = kiv::test::DocumentOfRows(rows);
    // Runs of 7 rows cut the 50 rows into eight runs, the last holding one row.
    kiv::UseWriteParts(7);
    kiv::test::ProgressLog log;
    std::string bytes;
    kiv::EncodeCsv(doc, u',', 0, FileForm{}, [&](std::span<const char> b) { bytes.append(b.data(), b.size()); },
                   nullptr, log.hook());
    kiv::UseWriteParts(0);
    EXPECT_TRUE(log.risesTo(50, 5));
}

}  // namespace

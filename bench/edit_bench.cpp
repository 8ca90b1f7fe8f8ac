// Memory over a long editing session: every keystroke rewrites its cell, and the document
// must keep its storage near the text the cells hold.
//   edit_bench [FILE SJIS|UTF8]   a 1,000-field row typed into 2,000 times; with FILE, the same
//                                 typing into row 1 of that file once loaded
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "document/document.h"

namespace {

long currentRssKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * 4;
}

void typeInto(kiv::Document& doc, int col, int row, const char* what) {
    const std::size_t before = doc.StoredTextBytes();
    const long rssBefore = currentRssKb();
    auto start = std::chrono::steady_clock::now();
    std::u16string typed;
    for (int i = 0; i < 2000; ++i) {
        typed.push_back(static_cast<char16_t>(u'あ' + i % 80));
        doc.SetCells(col, row, typed);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s stored text %8.2f MB before, %8.2f MB after 2,000 keys (live %8.2f MB); "
                "RSS %+7.1f MB; %.1f us/key\n",
                what, before / 1e6, doc.StoredTextBytes() / 1e6, doc.LiveTextBytes() / 1e6,
                (currentRssKb() - rssBefore) / 1024.0, s * 1e6 / 2000);
}

}  // namespace

int main(int argc, char** argv) {
    {
        kiv::Document doc;
        doc.SetColCount(1001);
        doc.SetRowCount(2);
        for (int c = 1; c <= 1000; ++c) doc.SetCells(c, 1, u"セル" + std::u16string(13, u'x'));
        typeInto(doc, 500, 1, "1,000-field row (30 KB)");
    }
    if (argc == 3) {
        kiv::Document doc;
        const kiv::TextEncoding e = std::string(argv[2]) == "UTF8" ? kiv::TextEncoding::UTF8 : kiv::TextEncoding::SJIS;
        kiv::ReadCsv(doc, argv[1], u',', kiv::CodecFor(e));
        typeInto(doc, 3, 1, "row 1 of the loaded file");
    }
    return 0;
}

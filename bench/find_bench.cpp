// Find over a large file: search steps that miss, so each walks and maps every data cell,
// timed against a plain substring scan of the same cells (as they are kept) in the same order without
// the find key. Usage: find_bench FILE [SJIS|JIS|EUC|UTF8]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "document/document.h"
#include "document/edit.h"
#include "find/find.h"
#include "find/replace.h"

namespace {

using Clock = std::chrono::steady_clock;
double lastMiss = 0;  // the best find that missed, for the replace figures

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The same walk as a search step, testing each cell's raw text as it is kept (a cell kept one
// byte a character, against the text's bytes when it has them).
long plainScan(const kiv::Document& doc, std::u16string_view text) {
    long hits = 0;
    std::string narrow;
    bool fits = true;
    for (char16_t u : text) {
        fits = fits && u < 0x100;
        narrow.push_back(static_cast<char>(u));
    }
    const int startCol = doc.Col(), startRow = doc.Row();
    int col = startCol, row = startRow;
    for (doc.NextCell(col, row); col != startCol || row != startRow; doc.NextCell(col, row)) {
        const kiv::CellText cell = doc.DataCell(col, row);
        if (cell.narrow()) {
            const std::string_view bytes(reinterpret_cast<const char*>(cell.bytes()), cell.size());
            if (fits && bytes.find(narrow) != std::string_view::npos) ++hits;
        } else if (cell.units().find(text) != std::u16string_view::npos) {
            ++hits;
        }
    }
    return hits;
}

// Best of three rounds of each; false when a text was found after all.
bool timeMiss(kiv::Document& doc, const std::u16string& text, long long cells) {
    std::printf("find: text \"%s\", key \"%s\"\n", kiv::toUtf8(text).c_str(),
                kiv::toUtf8(kiv::NormalizeForFind(text)).c_str());
    double plain = 1e9, forward = 1e9, backward = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto a = Clock::now();
        long hits = plainScan(doc, text);
        auto b = Clock::now();
        auto hitDown = kiv::FindStep(doc, text, true);
        auto c = Clock::now();
        auto hitUp = kiv::FindStep(doc, text, false);
        auto d = Clock::now();
        if (hits || hitDown || hitUp) {
            std::fprintf(stderr, "find: the benchmark text was found; pick another\n");
            return false;
        }
        plain = std::min(plain, seconds(a, b));
        forward = std::min(forward, seconds(b, c));
        backward = std::min(backward, seconds(c, d));
    }
    std::printf("find:   plain scan, no key           %.3f s\n", plain);
    std::printf("find:   search step, miss, forward   %.3f s  %.2fx plain  %.1f ns/cell\n", forward,
                forward / plain, forward * 1e9 / static_cast<double>(cells));
    std::printf("find:   search step, miss, backward  %.3f s  %.2fx plain\n", backward, backward / plain);
    const bool met = forward <= 1.0 && forward <= 3 * plain && backward <= 1.0 && backward <= 3 * plain;
    std::printf("find:   goal <= 1 s and <= 3x plain: %s\n", met ? "met" : "MISSED");
    lastMiss = std::min(forward, backward);
    return true;
}

// Replace-all of `text` by `with` over every cell: the scan that builds the edit, then the edit
// applied (the document written once), each against a find that misses. Best of three; the
// document is put back between rounds.
void timeReplaceAll(kiv::Document& doc, const std::u16string& text, const std::u16string& with, double miss) {
    const kiv::Replacer replacer(kiv::ReplaceOptions{text, with});
    double scan = 1e9, apply = 1e9, undo = 1e9;
    std::uint64_t changed = 0;
    for (int round = 0; round < 3; ++round) {
        auto a = Clock::now();
        kiv::SetCells edit = kiv::ReplaceAllEdit(doc, replacer, std::nullopt, &changed);
        auto b = Clock::now();
        kiv::Edit inverse = kiv::ApplyEdit(doc, std::move(edit));
        auto c = Clock::now();
        kiv::ApplyEdit(doc, std::move(inverse));
        auto d = Clock::now();
        scan = std::min(scan, seconds(a, b));
        apply = std::min(apply, seconds(b, c));
        undo = std::min(undo, seconds(c, d));
    }
    const double all = scan + apply;
    std::printf("replace all \"%s\" -> \"%s\": %llu cells changed\n", kiv::toUtf8(text).c_str(), kiv::toUtf8(with).c_str(),
                static_cast<unsigned long long>(changed));
    std::printf("replace:   scan %.3f s + apply %.3f s = %.3f s  %.2fx a find that misses (goal <= 2x: %s); undo %.3f s\n",
                scan, apply, all, all / miss, all <= 2 * miss ? "met" : "MISSED", undo);
}

kiv::TextEncoding encodingNamed(const char* name) {
    if (!std::strcmp(name, "SJIS")) return kiv::TextEncoding::SJIS;
    if (!std::strcmp(name, "JIS")) return kiv::TextEncoding::JIS;
    if (!std::strcmp(name, "EUC")) return kiv::TextEncoding::EUC;
    return kiv::TextEncoding::UTF8;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: find_bench FILE [SJIS|JIS|EUC|UTF8]\n");
        return 2;
    }
    kiv::Document doc;
    auto t0 = Clock::now();
    kiv::ReadCsv(doc, argv[1], u',', kiv::CodecFor(encodingNamed(argc > 2 ? argv[2] : "UTF8")));
    auto t1 = Clock::now();

    long long units = 0;
    for (int c = 1; c < doc.ColCount(); ++c)
        for (int r = 1; r < doc.RowCount(); ++r) units += static_cast<long long>(doc.DataCell(c, r).size());
    const long long cells = static_cast<long long>(doc.ColCount() - 1) * (doc.RowCount() - 1);
    std::printf("find: %s: read in %.2f s, %lld cells, %.1f M characters\n", argv[1],
                seconds(t0, t1), cells, static_cast<double>(units) / 1e6);

    // Spelled in ASCII so the key differs from the raw text; no cell holds either. The
    // two-letter text is no longer than nearly every cell, so nearly every cell is mapped.
    for (const char16_t* text : {u"kiv該当なし", u"qz"})
        if (!timeMiss(doc, text, cells)) return 1;
    // A text no cell holds, a word in a few cells in a hundred, and one in most rows.
    timeReplaceAll(doc, u"qz", u"x", lastMiss);
    timeReplaceAll(doc, u"東京", u"とうきょう", lastMiss);
    timeReplaceAll(doc, u"名詞", u"めいし", lastMiss);
    return 0;
}

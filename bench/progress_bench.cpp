// What reporting progress costs: load, save, sort and a find that misses on the same generated
// file, each timed without a progress hook and with one that does what the window does on
// every report (reads the clock, keeps the share done), best of 3 each.
// Usage: progress_bench [ROWS]   (default 2,000,000 rows, about 90 MB of UTF-8)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "common/progress.h"
#include "csv/csv_file.h"
#include "document/document.h"
#include "encoding/codec.h"
#include "find/find.h"
#include "sort/sort_grid.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The window's hook without the window: one clock read per report and the share done.
struct WindowLikeHook {
    long reports = 0;
    int share = 0;
    Clock::time_point last = Clock::now();
    kiv::Progress hook() {
        return [this](std::uint64_t done, std::uint64_t total) {
            const Clock::time_point now = Clock::now();
            ++reports;
            if (now - last >= std::chrono::milliseconds(50)) {
                last = now;
                share = total == 0 ? 0 : static_cast<int>(done * 1000 / total);
            }
        };
    }
};

// Best of three runs of each, taken in turns so that the machine's state (the page cache,
// pending writeback) weighs on both alike; `prepare` runs before each, untimed.
std::pair<double, double> best(const std::function<void()>& prepare, const std::function<void()>& without,
                               const std::function<void()>& with) {
    double a = 1e9, b = 1e9;
    auto time = [&](const std::function<void()>& run) {
        prepare();
        const auto t0 = Clock::now();
        run();
        return seconds(t0, Clock::now());
    };
    for (int i = 0; i < 3; ++i) {
        if (i % 2 == 0) {
            a = std::min(a, time(without));
            b = std::min(b, time(with));
        } else {
            b = std::min(b, time(with));
            a = std::min(a, time(without));
        }
    }
    return {a, b};
}

void row(const char* what, double without, double with, long reports) {
    std::printf("  %-6s %8.3f s without, %8.3f s with a hook (%ld reports)   %+6.2f %%\n", what, without, with,
                reports, 100 * (with - without) / without);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 2'000'000;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kiv-progress-bench-" + std::to_string(::getpid()) + ".csv")).string();
    const std::string out = path + ".out";
    {
        std::ofstream f(path, std::ios::binary);
        for (long i = 0; i < rows; ++i)
            f << "A" << i << ",りんご" << (i * 7919) % 100'003 << "," << (i * 31) % 1000 << ",東京都渋谷区\r\n";
    }
    const kiv::TextCodec& utf8 = kiv::CodecFor(kiv::TextEncoding::UTF8);
    std::printf("progress: %ld rows, %.1f MB; times are the best of 3\n", rows,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);

    kiv::Document doc;
    WindowLikeHook h;
    const auto nothing = [] {};
    const auto [loadWithout, loadWith] =
        best(nothing, [&] { kiv::ReadCsv(doc, path, u',', utf8); }, [&] { kiv::ReadCsv(doc, path, u',', utf8, h.hook()); });
    row("load", loadWithout, loadWith, h.reports / 3);

    const auto yes = [](const kiv::UnencodableCount&) { return true; };
    h.reports = 0;
    // Each save makes a new file: replacing the one the other variant just wrote costs the later
    // run the freeing of that file's pages, which showed as +12 % between two identical saves.
    const auto removeOut = [&] { std::filesystem::remove(out); };
    const auto [saveWithout, saveWith] = best(removeOut, [&] { kiv::WriteCsv(doc, out, u',', 0, utf8, yes); },
                                              [&] { kiv::WriteCsv(doc, out, u',', 0, utf8, yes, h.hook()); });
    row("save", saveWithout, saveWith, h.reports / 3);

    // The save's own work without the disk, whose flush varies by more than the hook could cost.
    h.reports = 0;
    std::size_t bytes = 0;
    const auto discard = [&](std::span<const char> piece) { bytes += piece.size(); };
    const auto [encodeWithout, encodeWith] =
        best(nothing, [&] { kiv::EncodeCsv(doc, u',', 0, utf8, discard); },
             [&] { kiv::EncodeCsv(doc, u',', 0, utf8, discard, nullptr, h.hook()); });
    row("encode", encodeWithout, encodeWith, h.reports / 3);

    // Each sort starts from the file's order again.
    h.reports = 0;
    const auto reload = [&] {
        kiv::ReadCsv(doc, path, u',', utf8);
        doc.SetCol(2);
    };
    const kiv::SortKeyContext& context = kiv::SortKeyContext::User();
    const auto [sortWithout, sortWith] = best(reload, [&] { kiv::SortCommand(doc, true, false, false, context); },
                                              [&] { kiv::SortCommand(doc, true, false, false, context, h.hook()); });
    row("sort", sortWithout, sortWith, h.reports / 3);

    h.reports = 0;
    const auto [findWithout, findWith] = best(nothing, [&] { kiv::FindStep(doc, u"見つからない", true); },
                                              [&] { kiv::FindStep(doc, u"見つからない", true, h.hook()); });
    row("find", findWithout, findWith, h.reports / 3);

    std::filesystem::remove(path);
    std::filesystem::remove(out);
    return 0;
}

// Load and save benchmark on a large real-text file.
//   load_bench make OUTDIR [MEGABYTES]   builds kiv-<N>mb-{cp932,utf8}.csv from the EUC-JP
//                                        dictionary CSVs of mecab-ipadic, repeated to size
//   load_bench run FILE SJIS|UTF8        prints read+decode-only, load, their ratio, peak RSS
//                                        during and after the load, and save against encode+write
// Each measurement runs in a child process of its own, so memory peaks do not mix.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include <unicode/ucnv.h>

#include "common/file_io.h"
#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "csv/file_encoding.h"
#include "csv/csv_format.h"
#include "encoding/encode_detect.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long currentRssKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long g_afterKb = 0;  // set by a body that measures its own memory before cleaning up

struct Figures {
    double time = 0;
    long peakKb = 0;
    long afterKb = 0;
};

// Runs `body` in a fresh child; the child reports its time and memory through a pipe.
Figures inChildOnce(const std::function<double()>& body) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures f;
        f.time = body();
        f.afterKb = g_afterKb ? g_afterKb : currentRssKb();
        f.peakKb = peakRssKb();
        if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f, sizeof f) != sizeof f) {
        std::cerr << "benchmark child failed\n";
        std::exit(1);
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return f;
}

// The best of three runs: the machine's other work only ever adds time.
Figures inChild(const std::function<double()>& body) {
    Figures best = inChildOnce(body);
    for (int i = 0; i < 2; ++i) {
        Figures f = inChildOnce(body);
        if (f.time < best.time) best.time = f.time;
        best.peakKb = std::max(best.peakKb, f.peakKb);
        best.afterKb = std::max(best.afterKb, f.afterKb);
    }
    return best;
}

int make(const std::string& outDir, double megabytes) {
    const fs::path dic = "/usr/share/mecab/dic/ipadic";
    if (!fs::exists(dic)) {
        std::cerr << "mecab-ipadic is not installed (apt-get install mecab-ipadic)\n";
        return 1;
    }
    fs::create_directories(outDir);
    std::string tag = std::to_string(static_cast<int>(megabytes)) + "mb";
    fs::path sjisPath = fs::path(outDir) / ("kiv-" + tag + "-cp932.csv");
    fs::path utf8Path = fs::path(outDir) / ("kiv-" + tag + "-utf8.csv");
    if (fs::exists(sjisPath) && fs::exists(utf8Path)) {
        std::cout << sjisPath.string() << "\n" << utf8Path.string() << "\n";
        return 0;
    }
    std::string euc;
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dic))
        if (e.path().extension() == ".csv") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& p : files) {
        std::ifstream in(p, std::ios::binary);
        euc.append(std::istreambuf_iterator<char>(in), {});
        if (!euc.empty() && euc.back() != '\n') euc.push_back('\n');
    }
    std::u16string text = kiv::CodecFor(kiv::TextEncoding::EUC).decode(euc);
    // Lines end in CR LF, as the editor writes them.
    std::u16string crlf;
    crlf.reserve(text.size() * 21 / 20);
    for (char16_t c : text) {
        if (c == u'\n') crlf.push_back(u'\r');
        crlf.push_back(c);
    }
    std::string sjisOnce = kiv::CodecFor(kiv::TextEncoding::SJIS).encodeWithSubstitution(crlf);
    std::string utf8Once = kiv::CodecFor(kiv::TextEncoding::UTF8).encodeWithSubstitution(crlf);
    // Whole copies of the dictionary, then its first lines up to the size asked for; the
    // UTF-8 file holds the same lines as the Shift_JIS one.
    auto target = static_cast<std::size_t>(megabytes * 1e6);
    std::size_t reps = target / sjisOnce.size();
    std::size_t cut = sjisOnce.find("\r\n", target - reps * sjisOnce.size());
    cut = cut == std::string::npos ? 0 : cut + 2;
    std::size_t lines = static_cast<std::size_t>(std::count(sjisOnce.begin(), sjisOnce.begin() + static_cast<long>(cut), '\n'));
    std::size_t utf8Cut = 0;
    for (std::size_t i = 0; i < lines; ++i) utf8Cut = utf8Once.find('\n', utf8Cut) + 1;
    auto writeRepeated = [&](const fs::path& path, const std::string& once, std::size_t tail) {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < reps; ++i) out << once;
        out.write(once.data(), static_cast<std::streamsize>(tail));
    };
    writeRepeated(sjisPath, sjisOnce, cut);
    writeRepeated(utf8Path, utf8Once, utf8Cut);
    std::cout << sjisPath.string() << "\n" << utf8Path.string() << "\n";
    return 0;
}

int run(const std::string& path, const std::string& encName) {
    auto enc = kiv::TextEncodingFromName(encName);
    if (!enc) return 2;
    const kiv::TextCodec& codec = kiv::CodecFor(*enc);
    double fileMb = static_cast<double>(fs::file_size(path)) / 1e6;
    {  // warm the page cache
        auto bytes = kiv::ReadWholeFile(path);
    }
    // The reference: the whole file read, then converted by one ICU call with the converter
    // the editor's tables come from.
    const char* icuName = *enc == kiv::TextEncoding::UTF8 ? "UTF-8" : "windows-932";
    Figures decodeOnly = inChild([&] {
        auto t0 = Clock::now();
        auto bytes = kiv::ReadWholeFile(path);
        kiv::HugeVector<char16_t> text;
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(icuName, &err);
        text.resize(bytes.size() + 16);
        char16_t* target = text.data();
        const char* src = reinterpret_cast<const char*>(bytes.data());
        ucnv_toUnicode(cnv, &target, text.data() + text.size(), &src, src + bytes.size(), nullptr, true, &err);
        ucnv_close(cnv);
        return seconds(t0, Clock::now());
    });
    // The editor's own decoding alone, for comparison.
    Figures codecOnly = inChild([&] {
        auto t0 = Clock::now();
        auto bytes = kiv::ReadWholeFile(path);
        kiv::HugeVector<char16_t> text;
        codec.decode({bytes.data(), bytes.size()}, text);
        return seconds(t0, Clock::now());
    });
    std::size_t lines = 0;
    Figures load = inChild([&] {
        auto t0 = Clock::now();
        kiv::Document doc;
        kiv::ReadCsv(doc, path, u',', codec);
        double t = seconds(t0, Clock::now());
        g_afterKb = currentRssKb();
        return t;
    });
    // What opening the file costs before the load: the encoding judgment of the open path.
    Figures judge = inChild([&] {
        auto t0 = Clock::now();
        kiv::JudgeFileEncoding(path);
        return seconds(t0, Clock::now());
    });
    std::string out = (fs::temp_directory_path() / "kiv-bench-save.csv").string();
    Figures encodeOnly{}, save{};
    {
        kiv::Document doc;
        kiv::ReadCsv(doc, path, u',', codec);
        lines = static_cast<std::size_t>(doc.RowCount() - 1);
        kiv::HugeVector<char16_t> joined;
        kiv::JoinCsv(doc, u',', 0, joined);
        encodeOnly = inChild([&] {
            auto t0 = Clock::now();
            UErrorCode err = U_ZERO_ERROR;
            UConverter* cnv = ucnv_open(icuName, &err);
            ucnv_setFallback(cnv, true);
            ucnv_setSubstChars(cnv, "?", 1, &err);
            kiv::HugeVector<char> bytes;
            bytes.resize(joined.size() * 3 + 16);
            char* target = bytes.data();
            const char16_t* src = joined.data();
            ucnv_fromUnicode(cnv, &target, bytes.data() + bytes.size(), &src, src + joined.size(), nullptr, true, &err);
            ucnv_close(cnv);
            kiv::WriteFileAtomically(out, {bytes.data(), static_cast<std::size_t>(target - bytes.data())});
            return seconds(t0, Clock::now());
        });
        save = inChild([&] {
            auto t0 = Clock::now();
            kiv::WriteCsv(doc, out, u',', 0, codec);
            return seconds(t0, Clock::now());
        });
    }
    fs::remove(out);
    std::printf("%s (%s, %.1f MB, %zu lines; times are the best of 3)\n", path.c_str(), encName.c_str(), fileMb, lines);
    std::printf("  read+decode only   %7.3f s   (one ICU call; the editor's own decoding alone: %.3f s)\n",
                decodeOnly.time, codecOnly.time);
    std::printf("  load into document %7.3f s   ratio %.2f (goal <= 1.5)\n", load.time, load.time / decodeOnly.time);
    std::printf("  encoding judgment  %7.3f s   %.1f %% of the load (goal <= 10 %%)\n", judge.time,
                100 * judge.time / load.time);
    std::printf("  peak RSS in load   %7.1f MB   %.2f x file (goal <= 2.2)\n", load.peakKb / 1024.0,
                load.peakKb / 1024.0 / (fileMb / 1.048576));
    std::printf("  RSS once loaded    %7.1f MB   %.2f x file (goal <= 2.0)\n", load.afterKb / 1024.0,
                load.afterKb / 1024.0 / (fileMb / 1.048576));
    std::printf("  encode+write only  %7.3f s   (one ICU call, the same atomic write)\n", encodeOnly.time);
    std::printf("  save               %7.3f s   ratio %.2f (goal <= 1.5)\n", save.time, save.time / encodeOnly.time);
    return 0;
}

}  // namespace

// Loads the file `times` times in this process, for profilers.
int loadOnly(const std::string& path, const std::string& encName, int times) {
    auto enc = kiv::TextEncodingFromName(encName);
    if (!enc) return 2;
    for (int i = 0; i < times; ++i) {
        auto t0 = Clock::now();
        kiv::Document doc;
        kiv::ReadCsv(doc, path, u',', kiv::CodecFor(*enc));
        std::printf("load %.3f s\n", seconds(t0, Clock::now()));
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "load") == 0) return loadOnly(argv[2], argv[3], std::atoi(argv[4]));
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0) return make(argv[2], argc >= 4 ? std::atof(argv[3]) : 100);
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv[3]);
    std::cerr << "usage: load_bench make OUTDIR [MEGABYTES] | load_bench run FILE SJIS|UTF8 | load_bench load FILE ENCODING TIMES\n";
    return 2;
}

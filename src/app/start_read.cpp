#include "start_read.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <system_error>
#include <vector>

#include "start_rules.h"

StartRead::Result StartRead::readWhole(const std::string& path) {
    Result r;
    try {
        r.judged = kiv::JudgeFileEncoding(path);
    } catch (...) {
        r.judgeError = std::current_exception();
        return r;
    }
    try {
        ReadInFormat(path, DetectedFormat(r.judged), r.document, [this](std::uint64_t done, std::uint64_t total) {
            total_.store(total, std::memory_order_relaxed);
            done_.store(done, std::memory_order_relaxed);
        });
    } catch (...) {
        r.readError = std::current_exception();
    }
    return r;
}

namespace {
// Below this the guess is not worth its reads: the grid's rows cost little to lay out.
constexpr qint64 kGuessFrom = 4 << 20;
constexpr std::size_t kSample = 64 << 10;
constexpr int kMaxGuess = 1 << 25;  // 256 MiB of the grid's row records at most

// Lines in 64 KiB at the head, the middle and the tail, scaled to the size and a fifth added:
// one dense part of a file cannot make the guess wild.
int GuessRows(const QString& path) {
    QFile file(path);
    const qint64 size = file.size();
    if (size < kGuessFrom) return 0;
    if (!file.open(QIODevice::ReadOnly)) return 0;
    std::vector<char> sample(kSample);
    qint64 sampled = 0, lines = 0;
    for (const qint64 at : {qint64(0), size / 2, size - qint64(kSample)}) {
        if (!file.seek(at)) return 0;
        const qint64 n = file.read(sample.data(), qint64(kSample));
        if (n <= 0) return 0;
        sampled += n;
        lines += std::count(sample.begin(), sample.begin() + n, '\n');
    }
    const double rows = static_cast<double>(size) * static_cast<double>(lines) / static_cast<double>(sampled) * 1.2;
    return static_cast<int>(std::min(rows, static_cast<double>(kMaxGuess)));
}
}  // namespace

StartRead::StartRead(int argc, char** argv) {
    if (argc != 2) return;
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!IsCsvFileToOpen(path)) return;
    try {
        result_ = std::async(std::launch::async, [this, path = std::string(argv[1])] { return readWhole(path); });
    } catch (const std::system_error&) {
        return;  // no thread to be had: the window reads the file itself
    }
    path_ = argv[1];
    expectedRows_ = GuessRows(path);
}

bool StartRead::waitFor(std::chrono::milliseconds time) const {
    return !result_.valid() || result_.wait_for(time) == std::future_status::ready;
}

StartRead::~StartRead() {
    if (result_.valid()) result_.wait();
}

std::optional<StartRead::Result> StartRead::take(const std::string& localPath) {
    if (!result_.valid() || localPath != path_) return std::nullopt;
    return result_.get();
}

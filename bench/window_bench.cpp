// The window's start with a file named on the command line against the core's load of the
// same file, in one process: time to the first paint of the filled grid, and the memory once
// the window shows it. Usage: window_bench FILE
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "csv/csv_file.h"
#include "diamond_style.h"
#include "encoding/encode_detect.h"
#include "error_guard.h"
#include "grid_view.h"
#include "udidurodir.h"

namespace {
double StatusMb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(std::strlen(key)).trimmed().split(' ')[0].toDouble() / 1024.0;
    return 0;
}

struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_bench FILE\n");
        return 2;
    }
    const double size = QFileInfo(QString::fromLocal8Bit(argv[1])).size() / 1e6;
    double core = 0;
    {
        // The core's load as the window does it: detection, then the reader.
        QElapsedTimer t;
        t.start();
        kiv::Document doc;
        const auto e = kiv::EncodingFromDetection(kiv::DetectFileEncoding(argv[1]));
        kiv::ReadCsv(doc, argv[1], u',', kiv::CodecFor(e));
        core = t.nsecsElapsed() / 1e9;
    }

    QElapsedTimer clock;
    clock.start();
    KivApplication app(argc, argv);
    ApplyDiamond();
    auto form = StartUp(QApplication::arguments());
    const double loaded = clock.nsecsElapsed() / 1e9;
    PaintWatch watch;
    form->sg->viewport()->installEventFilter(&watch);
    form->show();
    while (!watch.painted) app.processEvents(QEventLoop::AllEvents, 10);
    const double painted = clock.nsecsElapsed() / 1e9;

    std::printf("%s (%.1f MB, %d rows)\n", argv[1], size, form->document().RowCount() - 1);
    std::printf("  core: detect + read        %.3f s\n", core);
    std::printf("  window made, file read     %.3f s\n", loaded);
    std::printf("  filled grid painted        %.3f s   ratio %.2f (goal <= 1.5)\n", painted, painted / core);
    const double rss = StatusMb("VmRSS:");
    std::printf("  RSS after load             %.1f MB   %.2f x file (goal <= 3)\n", rss, rss / size);
    return 0;
}

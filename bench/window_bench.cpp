// The window's start with a file named on the command line against the core's load of the
// same file, in one process: time to the first paint of the filled grid, and the memory once
// the window shows it, then the commands. Usage: window_bench [--start] FILE (--start: only the
// start-up figures)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <vector>

#include "csv/csv_file.h"
#include "csv/file_encoding.h"
#include "diamond_style.h"
#include "encoding/encode_detect.h"
#include "error_guard.h"
#include "find/find.h"
#include "find_dialog.h"
#include "grid_view.h"
#include "main_window.h"
#include "prompts.h"
#include "sort/sort_grid.h"
#include "start_read.h"

namespace {
// The window's parts, found by object name as automation finds them.
template <typename T = QAction>
T& Part(const QObject& window, const char* name) {
    T* part = window.findChild<T*>(QString::fromLatin1(name));
    if (!part) qFatal("no %s", name);
    return *part;
}

double StatusMb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(std::strlen(key)).trimmed().split(' ')[0].toDouble() / 1024.0;
    return 0;
}

// Answers Yes to the delete questions.
struct YesPrompts : Prompts {
    bool question(QWidget*, const QString&, Default) override { return true; }
};

void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Times `action` from the call until the event queue is empty again; median and slowest.
void Measure(const char* what, int runs, const std::function<void()>& action, double coreSeconds = -1) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        action();
        Settle();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-30s median %8.2f ms  slowest %8.2f ms", what, ms[ms.size() / 2], ms.back());
    if (coreSeconds >= 0) std::printf("  core %8.2f ms  beyond core %+.0f ms", coreSeconds * 1e3, ms[ms.size() / 2] - coreSeconds * 1e3);
    std::printf("\n");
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
    const bool startOnly = argc == 3 && std::strcmp(argv[1], "--start") == 0;
    if (startOnly) {
        argv[1] = argv[2];
        argv[2] = nullptr;
        argc = 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_bench [--start] FILE\n");
        return 2;
    }
    const double size = QFileInfo(QString::fromLocal8Bit(argv[1])).size() / 1e6;
    double core = 1e9;
    for (int i = 0; i < 3; ++i) {
        // The core's load as the window does it: detection, then the reader (best of three).
        QElapsedTimer t;
        t.start();
        kiv::Document doc;
        const auto e = kiv::JudgeFileEncoding(argv[1]).encoding;
        kiv::ReadCsv(doc, argv[1], u',', kiv::CodecFor(e));
        core = std::min(core, t.nsecsElapsed() / 1e9);
    }

    QElapsedTimer clock;
    clock.start();
    StartRead early(argc, argv);
    KivApplication app(argc, argv);
    ApplyDiamond();
    auto window = StartUp(QApplication::arguments(), &early);
    const double loaded = clock.nsecsElapsed() / 1e9;
    PaintWatch watch;
    Part<GridView>(*window, "sg").viewport()->installEventFilter(&watch);
    window->show();
    while (!watch.painted) app.processEvents(QEventLoop::AllEvents, 10);
    const double painted = clock.nsecsElapsed() / 1e9;

    std::printf("%s (%.1f MB, %d rows)\n", argv[1], size, window->document().RowCount() - 1);
    std::printf("  core: detect + read        %.3f s\n", core);
    std::printf("  window made, file read     %.3f s\n", loaded);
    std::printf("  filled grid painted        %.3f s   ratio %.2f (goal <= 1.15)\n", painted, painted / core);
    if (startOnly) return 0;
    const double rss = StatusMb("VmRSS:");
    std::printf("  RSS after load             %.1f MB   %.2f x file (goal <= 3)\n", rss, rss / size);

    // Commands on the open document, through the window's actions and real keys.
    YesPrompts yes;
    setPrompts(&yes);
    const MainWindow& f = *window;
    GridView& grid = Part<GridView>(f, "sg");
    grid.setCurrentCell(3, f.document().RowCount() / 2);
    Measure("insert row", 5, [&] { Part(f, "A_RowIns").trigger(); });
    Measure("delete row", 5, [&] { Part(f, "A_RowDel").trigger(); });
    Measure("insert column", 5, [&] { Part(f, "A_ColIns").trigger(); });
    Measure("delete column", 5, [&] { Part(f, "A_ColDel").trigger(); });
    Measure("type a character", 9, [&] { QTest::keyClick(grid.editor(), Qt::Key_A); });
    Measure("Enter", 9, [&] { QTest::keyClick(grid.editor(), Qt::Key_Return); });

    // Sort and a find that misses, against the core doing the same on its own document.
    kiv::Document coreDoc;
    kiv::ReadCsv(coreDoc, argv[1], u',', kiv::CodecFor(kiv::JudgeFileEncoding(argv[1]).encoding));
    auto coreTime = [](const std::function<void()>& fn) {
        QElapsedTimer t;
        t.start();
        fn();
        return t.nsecsElapsed() / 1e9;
    };
    coreDoc.SetCol(2);
    const double coreAsc = coreTime([&] { kiv::SortCommand(coreDoc, true, true, false); });
    grid.setCurrentCell(2, 1);
    Measure("sort ascending (column 2)", 1, [&] { Part(f, "A_SortAsc").trigger(); }, coreAsc);
    coreDoc.SetCol(2);
    const double coreDesc = coreTime([&] { kiv::SortCommand(coreDoc, false, true, false); });
    grid.setCurrentCell(2, 1);
    Measure("sort descending (column 2)", 1, [&] { Part(f, "A_SortDesc").trigger(); }, coreDesc);
    const std::u16string missing = u"見つからない文字列";
    const double coreFind = coreTime([&] { kiv::FindStep(coreDoc, missing, true); });
    auto& find = Part<FindDialog>(f, "FindDlg");
    find.setFindText(QString::fromStdU16String(missing));
    Measure("find that misses", 1, [&] { find.findNextButton()->click(); }, coreFind);
    setPrompts(nullptr);
    return 0;
}

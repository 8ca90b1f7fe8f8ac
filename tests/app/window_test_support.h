// What the window tests share beyond the scripted user: the cells as a user reads them, and a
// shown window holding a file.
#pragma once

#include <memory>
#include <utility>

#include "app_test_support.h"

// The document's cells as a user reads them, by column and row from 1.
inline QString Cell(const MainWindow& f, int c, int r) { return QString::fromStdU16String(f.document().Cells(c, r)); }
inline std::pair<int, int> Current(const MainWindow& f) { return {f.document().Col(), f.document().Row()}; }
inline QStringList Column(const MainWindow& f, int c) {
    QStringList out;
    for (int r = 1; r < f.document().RowCount(); ++r) out << Cell(f, c, r);
    return out;
}
inline QStringList Row(const MainWindow& f, int r) {
    QStringList out;
    for (int c = 1; c < f.document().ColCount(); ++c) out << Cell(f, c, r);
    return out;
}
inline QStringList Cells(const MainWindow& f) {
    QStringList out;
    for (int r = 1; r < f.document().RowCount(); ++r) out << Row(f, r);
    return out;
}

// A shown, active window holding `csv` (UTF-8 with its mark, read from the command line) from
// a new file in `folder`.
inline std::unique_ptr<MainWindow> ActiveWindowWith(const QTemporaryDir& folder, const QString& csv) {
    static int files = 0;
    const QString p = folder.filePath(QStringLiteral("in%1.csv").arg(++files));
    WriteBytes(p, "\xEF\xBB\xBF" + csv.toUtf8());
    auto f = StartUp({QStringLiteral("/usr/bin/KivDIDUrodir"), p});
    f->show();
    f->activateWindow();
    if (!QTest::qWaitForWindowActive(f.get())) qFatal("the window did not show");
    return f;
}

// How fast the grid answers with a million rows open: each user action is timed from the
// call or the key/mouse event until the event queue is empty again (layout and painting
// included), several times, and the median and the slowest run are printed.
//   grid_bench [FILE]   a UTF-8 CSV; without one, 1,000,000 generated rows of Japanese text
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "document/document.h"
#include "grid_view.h"

namespace {

// Two passes of processEvents around sendPostedEvents, so that events posted while the first pass
// or the posted events run are also handled before a timing stops.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Each run is timed from the action through settle(), so layout and painting count. After sorting,
// ms[size / 2] is the median: with 7 runs it is index 3, the fourth fastest; with 15 it is index
// 7. ms.back() is the slowest.
void measure(const char* what, int runs, const std::function<void(int)>& action) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        action(i);
        settle();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.2f ms   slowest %7.2f ms   (%d runs)\n", what, ms[ms.size() / 2],
                ms.back(), runs);
}

// Fills eight columns per row from the ten words, then numbers the headers once all rows are in.
void generate(kiv::Document& doc, int rows) {
    static const char16_t* words[] = {u"東京都", u"大阪府", u"ｶﾀｶﾅ", u"日本語の文章", u"12345",
                                      u"2024/01/02", u"メカブ", u"辞書", u"名詞", u"一般"};
    std::vector<std::u16string_view> fields(8);
    for (int r = 0; r < rows; ++r) {
        // Word index is (r * 7 + c * 3) % 10; for example row 1, column 2 gives (7 + 6) % 10 = 3,
        // "日本語の文章". Neighbouring cells therefore differ.
        for (std::size_t c = 0; c < fields.size(); ++c) fields[c] = words[(r * 7 + c * 3) % 10];
        doc.AppendRow(fields);
    }
    doc.NumberHeaders();
}

}  // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform only when none is set, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    kiv::Document content;
    QElapsedTimer load;
    load.start();
    if (argc > 1) {
        kiv::ReadCsv(content, argv[1], u',', kiv::CodecFor(kiv::TextEncoding::UTF8));
    } else {
        // Starts from one row, which the printed row count leaves out (RowCount() - 1). The
        // generated rows follow it.
        content.SetRowCount(1);
        generate(content, 1000000);
    }
    std::printf("document: %d rows, %d columns (built in %.0f ms)\n", content.RowCount() - 1,
                content.ColCount() - 1, static_cast<double>(load.elapsed()));

    kiv::Document shownDocument;
    GridView view(shownDocument);
    // A reference to the view's own document, so it reflects the content swapped in below; the
    // timed lambdas read its cursor through Row() and Col().
    const kiv::Document& doc = view.document();
    view.resize(839, 445);
    QElapsedTimer shown;
    shown.start();
    view.show();
    // The document is handed over after show(), so this timing covers loading into a visible view.
    view.replaceDocument(std::move(content));
    settle();
    std::printf("%-44s %7.2f ms\n", "show and load the view", static_cast<double>(shown.nsecsElapsed()) / 1e6);

    const int last = doc.RowCount() - 1;
    const int middle = last / 2;
    measure("jump to the last row and back", 5, [&](int) {
        view.setCurrentCell(1, last);
        settle();
        view.setCurrentCell(1, 1);
    });
    // The cursor is set in the middle before the row and column edits, so they run away from both
    // ends. Each run reads the current row or column again.
    view.setCurrentCell(2, middle);
    settle();
    measure("insert a row (middle)", 7, [&](int) { view.insertRowAt(doc.Row()); });
    measure("delete a row (middle)", 7, [&](int) { view.removeRowAt(doc.Row()); });
    measure("insert a column", 7, [&](int) { view.insertColumnAt(doc.Col()); });
    measure("delete a column", 7, [&](int) { view.removeColumnAt(doc.Col()); });
    measure("type a character", 15, [&](int) { QTest::keyClick(view.editor(), Qt::Key_A); });
    measure("enter walk one cell", 15, [&](int) { QTest::keyClick(view.editor(), Qt::Key_Return); });

    QHeaderView* rows = view.verticalHeader();
    measure("drag a row two places up by its header", 7, [&](int) {
        // The row shown at the top of the viewport. The drag goes from 12 pixels into the section
        // three below it to the section one below it, which is two places up.
        const int top = rows->logicalIndexAt(0);
        const QPoint from(10, rows->sectionViewportPosition(top + 3) + 12);
        const QPoint to(10, rows->sectionViewportPosition(top + 1) + 12);
        QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(rows->viewport(), to);
        QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, to);
    });
    QHeaderView* cols = view.horizontalHeader();
    measure("drag a column one place right by its header", 7, [&](int) {
        // Presses 30 pixels into column 1's header section and releases over column 2's.
        const QPoint from(cols->sectionViewportPosition(1) + 30, 12);
        const QPoint to(cols->sectionViewportPosition(2) + 30, 12);
        QTest::mousePress(cols->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(cols->viewport(), to);
        QTest::mouseRelease(cols->viewport(), Qt::LeftButton, {}, to);
    });
    measure("scroll a page down", 15, [&](int) {
        // One page step on the vertical scroll bar, as a click in its track would do.
        view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    });
    measure("undo and redo a row's deletion (middle)", 7, [&](int) {
        // Redo leaves the row deleted, so each of the seven runs removes one more row at the
        // middle index.
        view.removeRowAt(middle);
        view.undo();
        view.redo();
    });
    return 0;
}

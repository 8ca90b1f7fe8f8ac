// Shared by the grid tests: documents filled from a picture of their cells, a record of the
// editor's loads, and the history's steps.
#pragma once

#include <QLineEdit>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document_writer.h"
#include "support/document_rows.h"
#include "grid_view.h"

// rows[r - 1][c - 1] is data cell (c, r); the counts fit the widest row.
inline void fillDocument(kiv::Document& doc, const std::vector<std::vector<QString>>& rows) {
    kiv::test::FillGrid(doc, rows, [](const QString& s) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
    });
}

inline QString cell(const kiv::Document& doc, int col, int row) {
    std::u16string s = doc.Cells(col, row);
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

inline std::pair<int, int> current(const kiv::Document& doc) { return {doc.Col(), doc.Row()}; }

// Every load of the editor, in order: the cells it was loaded on and the texts it showed.
struct LoadRecorder {
    std::vector<std::pair<int, int>> loads;
    std::vector<QString> texts;
    QObject context;  // ends the connection with the recorder

    explicit LoadRecorder(GridView& view) {
        QObject::connect(&view, &GridView::currentCellLoaded, &context, [this, &view](int c, int r) {
            loads.emplace_back(c, r);
            texts.push_back(view.editor()->text());
        });
    }
};

// The steps the history holds, and the name of the one undo would take back.
inline std::size_t undoSteps(const GridView& view) { return view.writer().history().undoSteps(); }
inline QString undoLabel(const GridView& view) { return view.writer().undoLabel(); }

// Where the mouse hits cell (col, row), in document positions, on the view's viewport.
inline QPoint cellCentre(const GridView& view, int col, int row) {
    return view.visualRect(view.model()->index(row - 1, col - 1)).center();
}

inline void showView(GridView& view, QSize size = QSize(400, 300)) {
    view.resize(size);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.editor()->setFocus();
}

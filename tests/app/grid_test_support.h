// Shared by the grid tests: documents filled from a picture of their cells, and a stand-in
// for the main window's handlers of the grid's edit events.
#pragma once

#include <QLineEdit>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "grid_view.h"

// rows[r - 1][c - 1] is data cell (c, r); the counts fit the widest row.
inline void fillDocument(kiv::Document& doc, const std::vector<std::vector<QString>>& rows) {
    int cols = 1;
    for (const auto& r : rows) cols = std::max(cols, static_cast<int>(r.size()));
    doc.SetColCount(cols + 1);
    doc.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            doc.SetCells(static_cast<int>(c) + 1, static_cast<int>(r) + 1,
                         std::u16string_view(reinterpret_cast<const char16_t*>(rows[r][c].utf16()),
                                             static_cast<std::size_t>(rows[r][c].size())));
}

inline QString cell(const kiv::Document& doc, int col, int row) {
    std::u16string s = doc.Cells(col, row);
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

inline std::pair<int, int> current(const kiv::Document& doc) { return {doc.Col(), doc.Row()}; }

// What the main window does with the edit events: remember the loaded text, and count the
// document modified when a handed-back text differs from it. Also records every event.
struct EditRecorder {
    QString textAtLoad;
    bool modified = false;
    std::vector<std::pair<int, int>> loads;    // cells of editorLoaded, in order
    std::vector<QString> handedBack;           // texts of editorTextReported, in order
    QObject context;                           // ends the connections with the recorder

    // Connected after the view's first load, so it starts from the text that load showed.
    explicit EditRecorder(GridView& view) : textAtLoad(view.editor()->text()) {
        QObject::connect(&view, &GridView::editorLoaded, &context, [this](int c, int r, const QString& v) {
            textAtLoad = v;
            loads.emplace_back(c, r);
        });
        QObject::connect(&view, &GridView::editorTextReported, &context, [this](int, int, const QString& v) {
            handedBack.push_back(v);
            if (v != textAtLoad) modified = true;
        });
    }
};

// The Enter and Shift+Enter walk, column first then row, as the main window does it.
inline void connectEnterWalk(GridView& view) {
    QObject::connect(&view, &GridView::characterTyped,
                     [&view](QChar key, Qt::KeyboardModifiers mods, bool&) {
                         if (key != QChar(13)) return;
                         kiv::Document& d = view.document();
                         int col = d.Col(), row = d.Row();
                         if (mods & Qt::ShiftModifier)
                             d.PrevCell(col, row);
                         else
                             d.NextCell(col, row);
                         view.setCol(col);
                         view.setRow(row);
                     });
}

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

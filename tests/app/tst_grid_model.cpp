// The model adapter: what it answers from the document, and the precise signals each
// command sends, checked by QAbstractItemModelTester and by spies.
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "document_writer.h"
#include "grid_model.h"
#include "grid_test_support.h"

class TestGridModel : public QObject {
    Q_OBJECT
private slots:
    void answersFromTheDocument();
    void headerCellsAreGreyInTheirOwnFont();
    void sizesOfAFreshGrid();
    void commandsKeepTheTesterContent();
    void insertAndRemoveSignalOnlyTheirPlace();
    void removingTheOnlyDataRowOrColumnIsRefused();
    void sortSignalsDataNotReset();
    void readResets();
    void aMillionRowsScrollToTheEnd();
};

// The model counts only data cells, leaving out the header row and column: 2 rows and 2 columns.
// Model index (1, 0) is document cell (1, 2).
void TestGridModel::answersFromTheDocument() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {QString::fromUtf8("日本"), ""}});
    doc.NumberHeaders();
    GridModel model(doc);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.data(model.index(1, 0)).toString(), QString::fromUtf8("日本"));
    QCOMPARE(model.data(model.index(0, 1), Qt::EditRole).toString(), QString("b"));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString());
    QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignLeft | Qt::AlignVCenter));
    // Header text is the number written by NumberHeaders, padded to ten characters. Vertical
    // section 2 lies past the two data rows, so it returns nothing.
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("         2"));
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString("         1"));
    QVERIFY(!model.headerData(2, Qt::Vertical).isValid());
    // The model writes nothing of its own accord: every change is an edit (applyEdit).
    QVERIFY(!model.setData(model.index(1, 1), QString("x")));
    QCOMPARE(cell(doc, 2, 2), QString());
}

void TestGridModel::headerCellsAreGreyInTheirOwnFont() {
    kiv::Document doc;
    GridModel model(doc);
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        // Both orientations answer with the same grey background and the same 9-point font.
        QCOMPARE(model.headerData(0, o, Qt::BackgroundRole).value<QColor>(), QColor(128, 128, 128));
        const QFont font = model.headerData(0, o, Qt::FontRole).value<QFont>();
        QCOMPARE(font.pointSizeF(), 9.0);  // points: the headers grow with the desktop's resolution
    }
    // Header cells may hold Japanese text.
    const QFontInfo info(model.headerFont());
    const QFontMetrics metrics(model.headerFont());
    // If the check fails, its message names the font family actually used.
    QVERIFY2(metrics.inFontUcs4(U'日'), qPrintable(info.family()));
}

void TestGridModel::sizesOfAFreshGrid() {
    kiv::Document doc;
    GridView view(doc);
    // A fresh document gives one data cell. It uses the default sizes of 64 pixels wide and 24
    // high; row heights are fixed and column widths can be changed by the user.
    showView(view);
    QCOMPARE(view.objectName(), QString("sg"));
    QCOMPARE(view.columnWidth(0), 64);
    QCOMPARE(view.rowHeight(0), 24);
    QCOMPARE(view.verticalHeader()->width(), 64);
    QCOMPARE(view.horizontalHeader()->height(), 24);
    QCOMPARE(view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(view.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    view.insertRowAt(1);
    view.insertColumnAt(2);
    // Rows and columns inserted later get the same default sizes.
    QCOMPARE(view.rowHeight(1), 24);
    QCOMPARE(view.columnWidth(1), 64);
    // The editor lies exactly over the current cell (1, 1), which is model index(0, 0).
    QCOMPARE(view.editor()->geometry(), view.visualRect(view.model()->index(0, 0)));
}

// A run of every command under the tester, which checks each signal against the counts.
void TestGridModel::commandsKeepTheTesterContent() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    GridView view(doc);
    // The tester is attached before any command, so every signal the commands send is checked.
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    showView(view);
    view.setCurrentCell(3, 3);
    view.insertRowAt(3);
    view.insertColumnAt(3);
    view.insertRowAt(1);
    view.removeRowAt(5);
    view.removeColumnAt(4);
    view.setCurrentCell(2, 2);
    QTest::keyClicks(view.editor(), "xy");
    // The pasted text is five tab-separated fields on its first line and five lines in all.
    QGuiApplication::clipboard()->setText(QStringLiteral("1\t2\t3\t4\t5\n6\n7\n8\n9\n"));
    QTest::keyClick(view.editor(), Qt::Key_V, Qt::ControlModifier);
    kiv::HugeVector<std::int32_t> order;
    // Row 0 stays first and the data rows are reversed. For RowCount 5 the order is 0, 4, 3, 2, 1.
    for (int r = 0; r < doc.RowCount(); ++r) order.push_back(r == 0 ? 0 : doc.RowCount() - r);
    view.reorderRows(std::move(order), QStringLiteral("降順並び替え"), false);
    view.setCurrentCell(2, 1);
    QTest::keyClick(view.editor(), Qt::Key_Delete);
    while (view.writer().canUndo()) view.undo();
    while (view.writer().canRedo()) view.redo();
    view.replaceDocument(kiv::Document());
    // Replacing with an empty document leaves one data row and one data column.
    QCOMPARE(view.model()->rowCount(), 1);
    QCOMPARE(view.model()->columnCount(), 1);
}

void TestGridModel::insertAndRemoveSignalOnlyTheirPlace() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
    GridView view(doc);
    QAbstractItemModel* model = view.model();
    QSignalSpy rowsIn(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy rowsOut(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy colsIn(model, &QAbstractItemModel::columnsInserted);
    QSignalSpy colsOut(model, &QAbstractItemModel::columnsRemoved);
    QSignalSpy headers(model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    // Document row 2 is model row 1. Signal arguments 1 and 2 are the first and last rows, so
    // exactly one row is inserted, at 1.
    view.insertRowAt(2);
    QCOMPARE(rowsIn.size(), 1);
    QCOMPARE(rowsIn[0][1].toInt(), 1);
    QCOMPARE(rowsIn[0][2].toInt(), 1);
    // The header column is renumbered, so the last row, 4, now reads "         4".
    QCOMPARE(cell(doc, 0, 4), QString("         4"));  // renumbered
    QVERIFY(headers.size() >= 1);
    // Document row 3 is model row 2, and document column 1 is model column 0.
    view.removeRowAt(3);
    QCOMPARE(rowsOut.size(), 1);
    QCOMPARE(rowsOut[0][1].toInt(), 2);
    view.insertColumnAt(1);
    QCOMPARE(colsIn.size(), 1);
    QCOMPARE(colsIn[0][1].toInt(), 0);
    view.removeColumnAt(2);
    QCOMPARE(colsOut.size(), 1);
    QCOMPARE(colsOut[0][1].toInt(), 1);
    // None of the inserts or removals resets the model.
    QCOMPARE(reset.size(), 0);
}

void TestGridModel::removingTheOnlyDataRowOrColumnIsRefused() {
    kiv::Document doc;
    fillDocument(doc, {{"only"}});
    GridView view(doc);
    QSignalSpy rowsOut(view.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy colsOut(view.model(), &QAbstractItemModel::columnsRemoved);
    // With only one data row and one data column, both removals are refused. The document stays 2
    // by 2, headers included, and no removal signal is sent.
    view.removeRowAt(1);
    view.removeColumnAt(1);
    QCOMPARE(doc.RowCount(), 2);
    QCOMPARE(doc.ColCount(), 2);
    QCOMPARE(cell(doc, 1, 1), QString("only"));
    QCOMPARE(rowsOut.size() + colsOut.size(), 0);
}

// Sorting sends a single dataChanged from (0, 0) to (1, 1), the whole data range, instead of a
// reset.
void TestGridModel::sortSignalsDataNotReset() {
    kiv::Document doc;
    fillDocument(doc, {{"b", "1"}, {"a", "2"}});
    GridView view(doc);
    QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);
    kiv::HugeVector<std::int32_t> order;
    for (std::int32_t r : {0, 2, 1}) order.push_back(r);
    view.reorderRows(std::move(order), QStringLiteral("昇順並び替え"), false);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), view.model()->index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), view.model()->index(1, 1));
}

void TestGridModel::readResets() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "d"}});
    GridView view(doc);
    showView(view);
    view.setCurrentCell(2, 2);
    // Replacing the document resets the model once. The current cell returns to (1, 1), the editor
    // shows the new "x", and the view scrolls back to the top.
    QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);
    kiv::Document read;
    read.SetCells(1, 1, u"x");
    view.replaceDocument(std::move(read));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(current(doc), std::make_pair(1, 1));
    QCOMPARE(view.currentIndex(), view.model()->index(0, 0));
    QCOMPARE(view.editor()->text(), QString("x"));
    QCOMPARE(view.verticalScrollBar()->value(), 0);
}

// The view asks only for what it shows: a million rows go from top to bottom at once.
void TestGridModel::aMillionRowsScrollToTheEnd() {
    kiv::Document doc;
    // A row count of 1,000,001 includes the header row, which leaves 1,000,000 data rows, with
    // "last" in the final one.
    doc.SetRowCount(1000001);
    doc.SetCells(1, 1000000, u"last");
    doc.NumberHeaders();
    GridView view(doc);
    showView(view);
    view.setCurrentCell(1, 1000000);
    // Jumping to the last row scrolls the view to the maximum, and the editor lies within the
    // viewport.
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QCOMPARE(view.editor()->text(), QString("last"));
    QVERIFY(view.viewport()->rect().contains(view.editor()->geometry()));
    view.insertRowAt(500000);
    QCOMPARE(doc.RowCount(), 1000002);
    // After the insert, model section 1,000,000 is document row 1,000,001, and its header is
    // padded to ten characters.
    QCOMPARE(view.model()->headerData(1000000, Qt::Vertical).toString(), QString("   1000001"));
}

QTEST_MAIN(TestGridModel)
#include "tst_grid_model.moc"

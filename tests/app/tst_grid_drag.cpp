// Rows and columns dragged by their header cells, column widths, with real mouse events on
// the headers.
#include <QHeaderView>
#include <QItemSelection>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <array>

#include "grid_test_support.h"

// Each private slot runs as one test against its own document and view; document rows and columns
// are one past the model's, because row 0 and column 0 hold the header cells.
class TestGridDrag : public QObject {
    Q_OBJECT
private slots:
    void rowDraggedOntoFirstRow();
    void rowDraggedDownwards();
    void releaseOnTheStartChangesNothing();
    void columnDragCarriesItsWidth();
    void borderPressResizesInsteadOfDragging();
    void widthsStayWithPositionsOnInsertAndDelete();
    void dragBeyondTheEdgeScrollsTowardsTheMouse();
    void dropAboveTheDataLandsOnTheFirstShownRow();
    void moveMarksWhatMovedAndUndoMarksWhatWas();
    void dragWhileTypingIsAStepOfItsOwn();

private:
    // Gives the middle of a row's header section in header viewport coordinates; document row 3 is
    // model section 2, so the point is that section's viewport top plus half its height.
    static QPoint rowHeaderPoint(GridView& view, int row) {  // document row
        QHeaderView* h = view.verticalHeader();
        return QPoint(h->width() / 2, h->sectionViewportPosition(row - 1) + h->sectionSize(row - 1) / 2);
    }
    static QPoint colHeaderPoint(GridView& view, int col) {
        QHeaderView* h = view.horizontalHeader();
        return QPoint(h->sectionViewportPosition(col - 1) + h->sectionSize(col - 1) / 2, h->height() / 2);
    }
    // Sends a press, one move halfway, a move onto the target and a release, so the header sees
    // moves between press and release as it would from a real drag.
    static void drag(QWidget* header, QPoint from, QPoint to) {
        QTest::mousePress(header, Qt::LeftButton, {}, from);
        QTest::mouseMove(header, (from + to) / 2);
        QTest::mouseMove(header, to);
        QTest::mouseRelease(header, Qt::LeftButton, {}, to);
    }
    // Reads one document column from row 1 down, leaving out the header cell in row 0.
    static QStringList column(const kiv::Document& doc, int col) {
        QStringList out;
        for (int r = 1; r < doc.RowCount(); ++r) out << cell(doc, col, r);
        return out;
    }
};

// The moves the model announced, in document positions (from, to).
struct MoveHandler {
    // Ends up holding one pair per move signal, whether from rows or columns, in the order the
    // model sent them.
    std::vector<std::pair<int, int>> moves;
    // Both connections use this object as their context, so they are dropped when the handler is
    // destroyed; it is declared after the vector and so destroyed before it, and no signal can
    // reach a destroyed vector.
    QObject context;
    explicit MoveHandler(GridView& view) {
        // Qt names the destination as the place before which the item lands, counted before the move.
        auto record = [this](const QModelIndex&, int start, int, const QModelIndex&, int dest) {
            // A move down lands before model row dest, at model row dest - 1, which is document
            // position dest; a move up lands at model row dest, document dest + 1. Row 3 dragged
            // onto row 1 arrives as start 2, dest 0 and is recorded as (3, 1); row 1 dragged to
            // row 3 arrives as start 0, dest 3 and is recorded as (1, 3). Only the first moved
            // item is recorded.
            moves.emplace_back(start + 1, dest > start ? dest : dest + 1);
        };
        QObject::connect(view.model(), &QAbstractItemModel::rowsMoved, &context, record);
        QObject::connect(view.model(), &QAbstractItemModel::columnsMoved, &context, record);
    }
};

void TestGridDrag::rowDraggedOntoFirstRow() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}, {"b"}, {"c"}});
    doc.NumberHeaders();
    GridView view(doc);
    MoveHandler handler(view);
    showView(view);
    view.setCurrentCell(1, 3);
    QSignalSpy moved(view.model(), &QAbstractItemModel::rowsMoved);

    // Document row 3 is model section 2; it is dropped on section 0.
    drag(view.verticalHeader()->viewport(), rowHeaderPoint(view, 3), rowHeaderPoint(view, 1));

    QCOMPARE(column(doc, 1), (QStringList{"c", "a", "b"}));
    QCOMPARE(handler.moves, (std::vector<std::pair<int, int>>{{3, 1}}));
    QVERIFY(view.isModified());
    QCOMPARE(moved.size(), 1);
    QCOMPARE(current(doc), std::make_pair(1, 1));  // the current row followed its data
    QCOMPARE(view.currentIndex(), view.model()->index(0, 0));
    QCOMPARE(view.editor()->text(), QString("c"));
    // The row numbers in column 0 stay with their positions rather than travelling with the moved
    // row.
    QCOMPARE(cell(doc, 0, 1), QString("         1"));
    QCOMPARE(view.model()->headerData(2, Qt::Vertical).toString(), QString("         3"));
    QCOMPARE(undoLabel(view), QString("行の移動"));  // the editor stayed with its cell: nothing was typed
    QCOMPARE(undoSteps(view), std::size_t(1));
}

void TestGridDrag::rowDraggedDownwards() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}, {"b"}, {"c"}, {"d"}});
    GridView view(doc);
    MoveHandler handler(view);
    showView(view);
    view.setCurrentCell(1, 3);
    // Row 1, holding "a", goes to row 3, so the rows that held "b" and "c" each move up by one.
    drag(view.verticalHeader()->viewport(), rowHeaderPoint(view, 1), rowHeaderPoint(view, 3));
    QCOMPARE(column(doc, 1), (QStringList{"b", "c", "a", "d"}));
    QCOMPARE(handler.moves, (std::vector<std::pair<int, int>>{{1, 3}}));
    QCOMPARE(current(doc), std::make_pair(1, 2));  // "c" moved up by one
    QCOMPARE(view.editor()->text(), QString("c"));
}

void TestGridDrag::releaseOnTheStartChangesNothing() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "d"}});
    GridView view(doc);
    MoveHandler handler(view);
    showView(view);
    QWidget* rows = view.verticalHeader()->viewport();
    // The press is released where it began, after a move away and back, so no move may be made;
    // the column header click after it selects a column and must move nothing either.
    QTest::mousePress(rows, Qt::LeftButton, {}, rowHeaderPoint(view, 2));
    QTest::mouseMove(rows, rowHeaderPoint(view, 1));
    QTest::mouseMove(rows, rowHeaderPoint(view, 2));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, rowHeaderPoint(view, 2));
    QTest::mouseClick(view.horizontalHeader()->viewport(), Qt::LeftButton, {}, colHeaderPoint(view, 2));
    QVERIFY(handler.moves.empty());
    QVERIFY(!view.isModified());
    QCOMPARE(column(doc, 1), (QStringList{"a", "c"}));
    QCOMPARE(column(doc, 2), (QStringList{"b", "d"}));
}

void TestGridDrag::columnDragCarriesItsWidth() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}});
    GridView view(doc);
    MoveHandler handler(view);
    showView(view, QSize(600, 200));
    // Section 1 is document column 2, which is why the document's width for column 2 is checked.
    view.horizontalHeader()->resizeSection(1, 120);  // as a user's drag of the border does
    QCOMPARE(doc.ColWidth(2), 120);
    view.setCurrentCell(2, 1);

    drag(view.horizontalHeader()->viewport(), colHeaderPoint(view, 2), colHeaderPoint(view, 3));

    QCOMPARE(handler.moves, (std::vector<std::pair<int, int>>{{2, 3}}));
    QCOMPARE(cell(doc, 3, 1), QString("b"));
    QCOMPARE(cell(doc, 2, 1), QString("c"));
    QCOMPARE(doc.ColWidth(3), 120);
    // The width stays with the column that moved, and the column that took its place keeps the 64
    // the test expects.
    QCOMPARE(doc.ColWidth(2), 64);
    QCOMPARE(view.columnWidth(2), 120);
    QCOMPARE(view.columnWidth(1), 64);
    QCOMPARE(current(doc), std::make_pair(3, 1));
    QCOMPARE(view.editor()->text(), QString("b"));
    QCOMPARE(view.editor()->geometry().width(), 119);  // over the wide cell, inside its grid line
}

void TestGridDrag::borderPressResizesInsteadOfDragging() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}});
    GridView view(doc);
    MoveHandler handler(view);
    showView(view, QSize(600, 200));
    QHeaderView* h = view.horizontalHeader();
    // Takes the last pixel of the first section, on its right border, where a press resizes the
    // section.
    const int border = h->sectionViewportPosition(0) + h->sectionSize(0) - 1;
    const QPoint from(border, h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(h->viewport(), from + QPoint(20, 0));
    QTest::mouseMove(h->viewport(), from + QPoint(40, 0));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, from + QPoint(40, 0));
    QVERIFY(handler.moves.empty());
    QCOMPARE(cell(doc, 1, 1), QString("a"));
    // 64 before the press plus the 40 pixels the mouse moved gives 104.
    QCOMPARE(doc.ColWidth(1), 104);
    QCOMPARE(view.columnWidth(0), 104);
}

void TestGridDrag::widthsStayWithPositionsOnInsertAndDelete() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}});
    GridView view(doc);
    showView(view, QSize(600, 200));
    view.horizontalHeader()->resizeSection(1, 100);
    view.setCurrentCell(1, 1);
    // Shifts the former document column 1 to column 2; the checks after it show that widths stay
    // with positions, not with the data.
    view.insertColumnAt(1);
    QCOMPARE(cell(doc, 2, 1), QString("a"));
    QCOMPARE(view.columnWidth(1), 100);  // the wide position now holds the former column 1
    QCOMPARE(view.columnWidth(0), 64);
    QCOMPARE(view.columnWidth(3), 64);
    view.removeColumnAt(1);
    QCOMPARE(cell(doc, 2, 1), QString("b"));
    QCOMPARE(view.columnWidth(1), 100);
    QCOMPARE(doc.ColWidth(2), 100);
}

void TestGridDrag::dragBeyondTheEdgeScrollsTowardsTheMouse() {
    kiv::Document doc;
    std::vector<std::vector<QString>> rows;
    for (int r = 1; r <= 200; ++r) rows.push_back({QString::number(r)});
    fillDocument(doc, rows);
    GridView view(doc);
    MoveHandler handler(view);
    showView(view, QSize(300, 240));
    QWidget* header = view.verticalHeader()->viewport();
    QCOMPARE(view.verticalScrollBar()->value(), 0);

    QTest::mousePress(header, Qt::LeftButton, {}, rowHeaderPoint(view, 2));
    // 30 pixels below the header viewport, past its bottom edge, so the drag scrolls downwards
    // while the button is held.
    const QPoint below(10, header->height() + 30);
    QTest::mouseMove(header, below);
    QTest::qWait(400);  // about six steps of 60 ms
    const int scrolled = view.verticalScrollBar()->value();
    // The range around six steps leaves room for how late the timer fires.
    QVERIFY2(scrolled >= 3 && scrolled <= 9, qPrintable(QString::number(scrolled)));
    QTest::mouseRelease(header, Qt::LeftButton, {}, below);

    // The drop position was the last row shown when the button came up.
    QCOMPARE(handler.moves.size(), std::size_t(1));
    const int to = handler.moves[0].second;
    // Row 2 was pressed, and the drop row is read from the signal because it depends on how far
    // the view scrolled.
    QCOMPARE(handler.moves[0].first, 2);
    QVERIFY(to > header->height() / 24);  // beyond what the view first showed
    QCOMPARE(cell(doc, 1, to), QString("2"));
    // Scrolling stopped with the release.
    const int after = view.verticalScrollBar()->value();
    // Waiting longer than a step after the release shows that no timer still scrolls the view.
    QTest::qWait(150);
    QCOMPARE(view.verticalScrollBar()->value(), after);
}

void TestGridDrag::dropAboveTheDataLandsOnTheFirstShownRow() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}, {"b"}, {"c"}});
    GridView view(doc);
    MoveHandler handler(view);
    showView(view);
    QWidget* header = view.verticalHeader()->viewport();
    QTest::mousePress(header, Qt::LeftButton, {}, rowHeaderPoint(view, 3));
    // A negative y lies above the header viewport, over the column header, yet the drop still
    // lands on document row 1.
    QTest::mouseMove(header, QPoint(10, -10));  // over the corner and the header row
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(10, -10));
    QCOMPARE(handler.moves, (std::vector<std::pair<int, int>>{{3, 1}}));
    QCOMPARE(column(doc, 1), (QStringList{"c", "a", "b"}));
}

// A marked column is let go before a row moves, and comes back with the undo.
void TestGridDrag::moveMarksWhatMovedAndUndoMarksWhatWas() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    GridView view(doc);
    showView(view);
    // Lists the selection ranges in model coordinates, so document column 2 appears as column 1.
    auto marked = [&view] {
        std::vector<std::array<int, 4>> out;  // left, top, right, bottom in Qt's places
        for (const QItemSelectionRange& r : view.selectionModel()->selection())
            out.push_back({r.left(), r.top(), r.right(), r.bottom()});
        return out;
    };
    QTest::mouseClick(view.horizontalHeader()->viewport(), Qt::LeftButton, {}, colHeaderPoint(view, 2));
    // One range covering model column 1 from model row 0 to row 3: the whole second column.
    const std::vector<std::array<int, 4>> secondColumn{{1, 0, 1, 3}};
    QCOMPARE(marked(), secondColumn);

    drag(view.verticalHeader()->viewport(), rowHeaderPoint(view, 3), rowHeaderPoint(view, 1));
    QCOMPARE(column(doc, 2), (QStringList{"3", "1", "2", "4"}));
    // After the move the selection is the moved row, now model row 0, across both columns, and the
    // column marked before it is gone.
    QCOMPARE(marked(), (std::vector<std::array<int, 4>>{{0, 0, 1, 0}}));

    view.undo();
    QCOMPARE(column(doc, 2), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(marked(), secondColumn);
    view.redo();
    QCOMPARE(column(doc, 1), (QStringList{"c", "a", "b", "d"}));
}

// A drag in the middle of typing: the typing before it is a step, the drag another, and the
// editor takes back nothing from before the drag.
void TestGridDrag::dragWhileTypingIsAStepOfItsOwn() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    GridView view(doc);
    showView(view);
    QLineEdit* ed = view.editor();
    view.setCurrentCell(2, 2);
    // The two keys replace the cell's "2", as the column read after the drag shows.
    QTest::keyClicks(ed, "77");
    drag(view.verticalHeader()->viewport(), rowHeaderPoint(view, 4), rowHeaderPoint(view, 1));
    // The typed "77" is in the document before the rows move and travels with its row, from
    // document row 2 to row 3.
    QCOMPARE(column(doc, 2), (QStringList{"4", "1", "77", "3"}));
    QCOMPARE(current(doc), std::make_pair(2, 3));  // the cell followed its data

    // Each Ctrl+Z takes back one step, the latest first: the drag, then the typing; the two Ctrl+Y
    // presses redo them in the same order.
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);  // the drag
    QCOMPARE(column(doc, 2), (QStringList{"1", "77", "3", "4"}));
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);  // the typing
    QCOMPARE(column(doc, 2), (QStringList{"1", "2", "3", "4"}));
    QTest::keyClick(ed, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(column(doc, 2), (QStringList{"4", "1", "77", "3"}));
}

// Creates the application and runs the private slots in the order they are declared.
QTEST_MAIN(TestGridDrag)
#include "tst_grid_drag.moc"

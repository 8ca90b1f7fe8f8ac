// Marked blocks of cells and the clipboard, the current cell drawn without the focus, and the
// row header's width, through real key, mouse and focus events.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "app_test_support.h"
#include "grid_model.h"
#include "grid_test_support.h"

using Cell = std::pair<int, int>;

class TestGridBlocks : public QObject {
    Q_OBJECT
private slots:
    void init() { QGuiApplication::clipboard()->clear(); }
    void copiedBlockPastesBackWhole();
    void pasteGrowsTheGridAndKeepsTheNumbering();
    void shiftArrowsMarkABlockThatDeleteEmpties();
    void editorKeepsItsClipboardKeysWhileEditingText();
    void pasteAndDeleteMarkTheWindowModified();
    void currentCellIsDrawnWithoutTheFocus_data();
    void currentCellIsDrawnWithoutTheFocus();
    void rowHeaderIsAsWideAsTheLargestRowNumber();

private:
    static QStringList block(const kiv::Document& doc, QRect b) {
        QStringList out;
        for (int r = b.top(); r <= b.bottom(); ++r)
            for (int c = b.left(); c <= b.right(); ++c) out << cell(doc, c, r);
        return out;
    }
};

// Cells with a tab, a line break or a leading quote go out quoted as the file writer quotes
// them (a quote further in needs none: it is read back as it stands), and a paste of that text
// gives the same cells back.
void TestGridBlocks::copiedBlockPastesBackWhole() {
    kiv::Document doc;
    fillDocument(doc, {{"a\tb", "plain", "x"}, {"say \"hi\"", "two\r\nlines", "y"}, {"", "\"q", "z"}, {}, {}, {}});
    GridView view(doc);
    showView(view, QSize(500, 300));

    // Marked with the mouse from (1, 1) to (2, 3).
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, cellCentre(view, 1, 1));
    QTest::mouseMove(view.viewport(), cellCentre(view, 2, 2));
    QTest::mouseMove(view.viewport(), cellCentre(view, 2, 3));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, cellCentre(view, 2, 3));
    QCOMPARE(view.markedBlock(), QRect(1, 1, 2, 3));
    QTest::keyClick(view.editor(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("\"a\tb\"\tplain\r\nsay \"hi\"\t\"two\r\nlines\"\r\n\t\"\"\"q\"\r\n"));
    QCOMPARE(undoSteps(view), std::size_t(0));

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cellCentre(view, 2, 4));
    QTest::keyClick(view.editor(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(block(doc, QRect(2, 4, 2, 3)), block(doc, QRect(1, 1, 2, 3)));
    QCOMPARE(cell(doc, 3, 5), QString("two\r\nlines"));
    QCOMPARE(doc.ColCount(), 4);  // the block fitted: nothing grew
    QCOMPARE(doc.RowCount(), 7);
    QCOMPARE(undoSteps(view), std::size_t(1));  // one paste, one step, however many cells
    QCOMPARE(undoLabel(view), QString("貼り付け"));  // the editor was reloaded, never typed into
    QCOMPARE(current(doc), Cell(2, 4));
    QCOMPARE(view.editor()->text(), QString("a\tb"));
    QCOMPARE(view.markedBlock(), QRect(2, 4, 2, 3));  // the pasted cells are marked
    QVERIFY(view.isModified());
}

void TestGridBlocks::pasteGrowsTheGridAndKeepsTheNumbering() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "d"}});
    doc.NumberHeaders();
    GridView view(doc);
    QSignalSpy rowsAdded(view.model(), &QAbstractItemModel::rowsInserted);
    showView(view);
    view.setCurrentCell(2, 2);
    // As a spreadsheet puts it: a quoted cell with a line break and doubled quotes, a short row,
    // and a line end at the very end.
    QGuiApplication::clipboard()->setText(QString("1\t2\t3\r\n\"x\r\ny\"\t\"q\"\"\"\r\n4\r\n"));
    QTest::keyClick(view.editor(), Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(doc.ColCount(), 5);
    QCOMPARE(doc.RowCount(), 5);
    QCOMPARE(view.model()->columnCount(), 4);
    QCOMPARE(view.model()->rowCount(), 4);
    QCOMPARE(block(doc, QRect(1, 1, 4, 4)), (QStringList{"a", "b", "", "",             //
                                                          "c", "1", "2", "3",           //
                                                          "", "x\r\ny", "q\"", "",      //
                                                          "", "4", "", ""}));
    QCOMPARE(rowsAdded.size(), 1);  // the grown rows came in one step
    QCOMPARE(undoSteps(view), std::size_t(1));
    for (int r = 1; r < doc.RowCount(); ++r) QCOMPARE(cell(doc, 0, r), QString("%1").arg(r, 10));
    for (int c = 1; c < doc.ColCount(); ++c) QCOMPARE(cell(doc, c, 0), QString("%1").arg(c, 10));
    QCOMPARE(doc.ColWidth(4), kiv::kDefaultColWidth);
    QCOMPARE(view.columnWidth(3), kiv::kDefaultColWidth);
    QCOMPARE(view.editor()->text(), QString("1"));
}

// Shift with the arrows stretches the block from the current cell, which stays put; the block
// never reaches the header cells. Delete empties the block, and reports only a change.
void TestGridBlocks::shiftArrowsMarkABlockThatDeleteEmpties() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    GridView view(doc);
    showView(view);
    view.setCurrentCell(2, 2);
    QTest::keyClick(view.editor(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(view.editor(), Qt::Key_Up, Qt::ShiftModifier);  // row 0 is a header: no further
    QTest::keyClick(view.editor(), Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(view.markedBlock(), QRect(1, 1, 2, 2));
    QCOMPARE(current(doc), Cell(2, 2));
    QTest::keyClick(view.editor(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.editor(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view.markedBlock(), QRect(2, 1, 2, 2));

    QTest::keyClick(view.editor(), Qt::Key_Delete);
    QCOMPARE(block(doc, QRect(1, 1, 3, 3)), (QStringList{"a", "", "", "d", "", "", "g", "h", "i"}));
    QCOMPARE(undoSteps(view), std::size_t(1));
    QCOMPARE(undoLabel(view), QString("削除"));
    QCOMPARE(view.editor()->text(), QString());
    QTest::keyClick(view.editor(), Qt::Key_Delete);  // nothing left to empty: no step
    QCOMPARE(undoSteps(view), std::size_t(1));

    // A plain arrow leaves the block behind.
    QTest::keyClick(view.editor(), Qt::Key_Down);
    QCOMPARE(view.markedBlock(), QRect(2, 3, 1, 1));

    // Shift with Home and End stretches it to the first and last column, with Ctrl to the
    // first and last row as well, the current cell staying put.
    QTest::keyClick(view.editor(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(view.editor(), Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(view.markedBlock(), QRect(1, 2, 2, 2));
    QTest::keyClick(view.editor(), Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(view.markedBlock(), QRect(2, 2, 2, 2));
    QTest::keyClick(view.editor(), Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(view.markedBlock(), QRect(1, 1, 2, 3));
    QTest::keyClick(view.editor(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(view.markedBlock(), QRect(2, 3, 2, 1));
    QCOMPARE(current(doc), Cell(2, 3));
    // A move that stays put leaves the block behind too.
    view.setCurrentCell(1, 1);
    QTest::keyClick(view.editor(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(view.editor(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view.markedBlock(), QRect(1, 1, 1, 1));
}

// While the user works inside the cell's text the editor's own clipboard keys and Delete act on
// the text; the grid takes them back once the cell shows whole again.
void TestGridBlocks::editorKeepsItsClipboardKeysWhileEditingText() {
    kiv::Document doc;
    fillDocument(doc, {{"abc", "x"}});
    GridView view(doc);
    showView(view);
    QLineEdit* ed = view.editor();
    ed->setCursorPosition(3);  // caret at the end, nothing selected
    QTest::keyClick(ed, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(ed->selectedText(), QString("c"));
    QTest::keyClick(ed, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("c"));
    QGuiApplication::clipboard()->setText(QString("1\t2"));
    QTest::keyClick(ed, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(cell(doc, 1, 1), QString("ab1\t2"));
    QCOMPARE(cell(doc, 2, 1), QString("x"));
    QTest::keyClick(ed, Qt::Key_Home);
    QTest::keyClick(ed, Qt::Key_Delete);
    QCOMPARE(cell(doc, 1, 1), QString("b1\t2"));
    QCOMPARE(undoSteps(view), std::size_t(1));  // typing in the cell: one step
    QCOMPARE(undoLabel(view), QString("入力"));

    ed->selectAll();  // the whole text selected: the grid's keys again
    QTest::keyClick(ed, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(cell(doc, 1, 1), QString("1"));
    QCOMPARE(cell(doc, 2, 1), QString("2"));
    QCOMPARE(undoSteps(view), std::size_t(2));
    QCOMPARE(undoLabel(view), QString("貼り付け"));
}

void TestGridBlocks::pasteAndDeleteMarkTheWindowModified() {
    QTemporaryDir dir;
    const QString path = WriteBytes(dir.filePath("a.csv"), "a,b\r\nc,d\r\n");
    ScriptedPrompts user;
    {
        MainWindow window({"KivDIDUrodir", path});
        window.show();
        QLineEdit* ed = Grid(window).editor();
        ed->setFocus();
        QVERIFY(!window.isModified());
        QTest::keyClick(ed, Qt::Key_Delete);
        QVERIFY(window.isModified());
        QCOMPARE(cell(window.document(), 1, 1), QString());
    }
    MainWindow window({"KivDIDUrodir", path});
    window.show();
    QLineEdit* ed = Grid(window).editor();
    ed->setFocus();
    QGuiApplication::clipboard()->setText(QString("1\t2\t3\r\n"));
    QTest::keyClick(ed, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(window.isModified());
    QCOMPARE(cell(window.document(), 3, 1), QString("3"));
    QCOMPARE(cell(window.document(), 3, 0), QString("%1").arg(3, 10));
    QVERIFY(user.questions.isEmpty());
}

void TestGridBlocks::currentCellIsDrawnWithoutTheFocus_data() {
    QTest::addColumn<bool>("otherWindow");
    QTest::newRow("a check box in the same window took the focus") << false;
    QTest::newRow("another window is active, as the find dialog is") << true;
}

// The current cell stays marked in the highlight colour when the grid has lost the focus.
void TestGridBlocks::currentCellIsDrawnWithoutTheFocus() {
    QFETCH(bool, otherWindow);
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "found"}});
    QWidget window;
    auto* view = new GridView(doc, &window);
    view->resize(400, 300);
    auto* box = new QCheckBox(QStringLiteral("1行目はソート対象外"), &window);
    box->move(0, 310);
    window.resize(400, 340);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setCurrentCell(2, 2);
    view->setFocus();
    QVERIFY(view->editor()->hasFocus());

    QLineEdit other;
    if (otherWindow) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else {
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->hasFocus());
    }
    QVERIFY(!view->editor()->hasFocus());

    const QRect cellRect = view->visualRect(view->model()->index(1, 1));
    const QImage shot = view->viewport()->grab().toImage();
    const QColor highlight = view->palette().color(QPalette::Inactive, QPalette::Highlight);
    int marked = 0;
    for (int y = cellRect.top(); y < cellRect.bottom(); ++y)
        for (int x = cellRect.left(); x < cellRect.right(); ++x) marked += shot.pixelColor(x, y) == highlight;
    QVERIFY2(marked > cellRect.width() * cellRect.height() / 2, qPrintable(QString::number(marked)));
    const QRect otherCell = view->visualRect(view->model()->index(0, 0));
    QVERIFY(shot.pixelColor(otherCell.center()) != highlight);
}

// Ten digits fit the header column's default width only in some fonts: the header widens to
// the largest row number, measured from the row count without a look at the rows.
void TestGridBlocks::rowHeaderIsAsWideAsTheLargestRowNumber() {
    kiv::Document doc;
    doc.SetRowCount(12'400'001);
    doc.NumberHeaders();
    GridView view(doc);
    showView(view);
    const QFontMetrics metrics(view.gridModel()->headerFont());
    const int needed = metrics.horizontalAdvance(QString("%1").arg(12'400'000, 10));
    QVERIFY2(view.verticalHeader()->width() >= needed + 4,
             qPrintable(QString("%1 < %2").arg(view.verticalHeader()->width()).arg(needed + 4)));
    QVERIFY(view.verticalHeader()->width() >= kiv::kDefaultColWidth);

    // A small grid keeps the header column's own width.
    kiv::Document small;
    fillDocument(small, {{"a"}});
    small.NumberHeaders();
    GridView smallView(small);
    showView(smallView);
    QCOMPARE(smallView.verticalHeader()->width(), kiv::kDefaultColWidth);
}

QTEST_MAIN(TestGridBlocks)
#include "tst_grid_blocks.moc"

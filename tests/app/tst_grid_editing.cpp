// The always-open cell editor and the keyboard walk, driven by real key events.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "grid_test_support.h"

using Cell = std::pair<int, int>;
Q_DECLARE_METATYPE(Cell)

class TestGridEditing : public QObject {
    Q_OBJECT
private slots:
    void typingStoresEveryChangeAtOnce();
    void typingTheSameLetterOverItsSelectionIsNoEdit();
    void typingThenDeletingStaysAnEdit();
    void japaneseInputIsStored();
    void enterWalk_data();
    void enterWalk();
    void enterMovesColumnThenRow();
    void enterThroughAColumnIsNoEdit();
    void enterSwapsTheSelection();
    void lineBreaksInACellSurviveTheEditor();
    void oneCellGridEnterOnlySwaps();
    void tabWalk_data();
    void tabWalk();
    void otherKeys_data();
    void otherKeys();
    void escapeRestoresNothing();
    void handledKeyPressIsSwallowed();
    void commandsReloadWithoutHandingBack();
    void writingTheCurrentCellShowsInTheEditor();
    void clickMovesAndMarkingKeepsTheCurrentCell();
    void regainingTheFocusLoadsTheEditor();
};

void TestGridEditing::typingStoresEveryChangeAtOnce() {
    kiv::Document doc;
    fillDocument(doc, {{"x", "y"}, {"z", "w"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    view.setCurrentCell(2, 2);
    QCOMPARE(rec.textAtLoad, QString("w"));
    QVERIFY(view.editor()->hasSelectedText());

    QTest::keyClicks(view.editor(), "ab");
    QCOMPARE(cell(doc, 2, 2), QString("ab"));  // nothing waits in the editor
    // Two moves hand back (1, 1) and (2, 1); then every keystroke is handed back.
    QCOMPARE(rec.handedBack, (std::vector<QString>{"x", "y", "a", "ab"}));
    QVERIFY(rec.modified);
    QCOMPARE(current(doc), Cell(2, 2));
}

void TestGridEditing::typingTheSameLetterOverItsSelectionIsNoEdit() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    view.setCurrentCell(1, 1);

    QTest::keyClick(view.editor(), Qt::Key_A);
    QCOMPARE(rec.handedBack.size(), std::size_t(1));
    QCOMPARE(rec.handedBack.back(), QString("a"));
    QVERIFY(!rec.modified);
    QCOMPARE(cell(doc, 1, 1), QString("a"));
}

void TestGridEditing::typingThenDeletingStaysAnEdit() {
    kiv::Document doc;
    fillDocument(doc, {{"ab"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    view.editor()->setCursorPosition(2);
    QTest::keyClick(view.editor(), Qt::Key_C);
    QTest::keyClick(view.editor(), Qt::Key_Backspace);
    QCOMPARE(cell(doc, 1, 1), QString("ab"));
    QVERIFY(rec.modified);
}

void TestGridEditing::japaneseInputIsStored() {
    kiv::Document doc;
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    QInputMethodEvent preedit(QString::fromUtf8("にほん"), {});
    QCoreApplication::sendEvent(view.editor(), &preedit);
    QCOMPARE(cell(doc, 1, 1), QString());  // text still being composed is not the cell's yet
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("日本語"));
    QCoreApplication::sendEvent(view.editor(), &commit);
    QCOMPARE(cell(doc, 1, 1), QString::fromUtf8("日本語"));
    QVERIFY(rec.modified);
}

void TestGridEditing::enterWalk_data() {
    QTest::addColumn<Cell>("from");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<Cell>("to");
    QTest::newRow("enter steps down the column") << Cell(1, 1) << false << Cell(1, 2);
    QTest::newRow("enter at the column's end goes to the next column's top") << Cell(1, 3) << false << Cell(2, 1);
    QTest::newRow("enter at the last cell wraps to the first") << Cell(2, 3) << false << Cell(1, 1);
    QTest::newRow("shift+enter at the first cell wraps to the last") << Cell(1, 1) << true << Cell(2, 3);
    QTest::newRow("shift+enter at a column's top goes to the previous column's end") << Cell(2, 1) << true << Cell(1, 3);
    QTest::newRow("shift+enter steps up") << Cell(2, 3) << true << Cell(2, 2);
}

void TestGridEditing::enterWalk() {
    QFETCH(Cell, from);
    QFETCH(bool, shift);
    QFETCH(Cell, to);
    kiv::Document doc;
    fillDocument(doc, {{"a", "d"}, {"b", "e"}, {"c", "f"}});
    GridView view(doc);
    connectEnterWalk(view);
    EditRecorder rec(view);
    showView(view);
    view.setCurrentCell(from.first, from.second);
    QTest::keyClick(view.editor(), Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(current(doc), to);
    QCOMPARE(rec.loads.back(), to);
    QCOMPARE(view.currentIndex(), view.model()->index(to.second - 1, to.first - 1));
    QVERIFY(!rec.modified);
}

void TestGridEditing::enterMovesColumnThenRow() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "d"}, {"b", "e"}, {"c", "f"}});
    GridView view(doc);
    connectEnterWalk(view);
    showView(view);
    view.setCurrentCell(1, 3);
    EditRecorder rec(view);
    QTest::keyClick(view.editor(), Qt::Key_Return);
    // (2, 3) is current for a moment between the two moves.
    QCOMPARE(rec.loads, (std::vector<Cell>{{2, 3}, {2, 1}}));
    QCOMPARE(rec.handedBack, (std::vector<QString>{"c", "f"}));
}

void TestGridEditing::enterThroughAColumnIsNoEdit() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}, {"b"}, {"c"}, {"d"}});
    GridView view(doc);
    connectEnterWalk(view);
    EditRecorder rec(view);
    showView(view);
    for (int i = 0; i < 4; ++i) QTest::keyClick(view.editor(), Qt::Key_Return);
    QCOMPARE(current(doc), Cell(1, 1));
    QVERIFY(!rec.modified);
    QCOMPARE(cell(doc, 1, 4), QString("d"));
}

// A cell read from a multi-line field shows a mark per line break, and walking over it with
// the editor neither changes its line ends nor counts as an edit.
void TestGridEditing::lineBreaksInACellSurviveTheEditor() {
    kiv::Document doc;
    const QString multi = QStringLiteral("一行目\r\n二行目\r三\n");
    fillDocument(doc, {{"a"}, {multi}, {"c"}});
    GridView view(doc);
    connectEnterWalk(view);
    EditRecorder rec(view);
    showView(view);
    QCOMPARE(view.model()->index(1, 0).data(Qt::DisplayRole).toString(), QStringLiteral("一行目↵二行目↵三↵"));
    QCOMPARE(view.model()->index(1, 0).data(Qt::EditRole).toString(), multi);
    for (int i = 0; i < 6; ++i) QTest::keyClick(view.editor(), Qt::Key_Return);
    QVERIFY(!rec.modified);
    QCOMPARE(cell(doc, 1, 2), multi);
}

void TestGridEditing::enterSwapsTheSelection() {
    kiv::Document doc;
    fillDocument(doc, {{"abc"}, {"defg"}});
    GridView view(doc);
    connectEnterWalk(view);
    showView(view);
    QLineEdit* ed = view.editor();
    QTest::keyClick(ed, Qt::Key_Return);
    QCOMPARE(current(doc), Cell(1, 2));
    // The load selected everything; Enter then dropped the selection, caret at the end.
    QVERIFY(!ed->hasSelectedText());
    QCOMPARE(ed->cursorPosition(), 4);
    QCOMPARE(ed->text(), QString("defg"));
}

void TestGridEditing::oneCellGridEnterOnlySwaps() {
    kiv::Document doc;
    fillDocument(doc, {{"xyz"}});
    GridView view(doc);
    connectEnterWalk(view);
    EditRecorder rec(view);
    showView(view);
    QLineEdit* ed = view.editor();
    QVERIFY(ed->hasSelectedText());
    QTest::keyClick(ed, Qt::Key_Return);
    QCOMPARE(current(doc), Cell(1, 1));
    QVERIFY(!ed->hasSelectedText());
    QCOMPARE(ed->cursorPosition(), 3);
    QTest::keyClick(ed, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(current(doc), Cell(1, 1));
    QCOMPARE(ed->selectedText(), QString("xyz"));
    QCOMPARE(ed->text(), QString("xyz"));  // Enter is never typed into the cell
    QVERIFY(!rec.modified);
}

void TestGridEditing::tabWalk_data() {
    QTest::addColumn<Cell>("from");
    QTest::addColumn<bool>("back");
    QTest::addColumn<Cell>("to");
    QTest::newRow("tab steps right") << Cell(1, 1) << false << Cell(2, 1);
    QTest::newRow("tab at a row's end goes to the next row's start") << Cell(2, 1) << false << Cell(1, 2);
    QTest::newRow("tab at the last cell wraps to the first") << Cell(2, 3) << false << Cell(1, 1);
    QTest::newRow("shift+tab at the first cell wraps to the last") << Cell(1, 1) << true << Cell(2, 3);
    QTest::newRow("shift+tab at a row's start goes to the previous row's end") << Cell(1, 2) << true << Cell(2, 1);
    QTest::newRow("shift+tab steps left") << Cell(2, 2) << true << Cell(1, 2);
}

void TestGridEditing::tabWalk() {
    QFETCH(Cell, from);
    QFETCH(bool, back);
    QFETCH(Cell, to);
    kiv::Document doc;
    fillDocument(doc, {{"a", "d"}, {"b", "e"}, {"c", "f"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    view.setCurrentCell(from.first, from.second);
    if (back)
        QTest::keyClick(view.editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(view.editor(), Qt::Key_Tab);
    QCOMPARE(current(doc), to);
    QVERIFY(view.editor()->hasFocus() || !view.isActiveWindow());
    QCOMPARE(rec.textAtLoad, cell(doc, to.first, to.second));
    // Shift+Tab as some platforms send it, Tab with Shift held, walks the same way.
    if (back) {
        view.setCurrentCell(from.first, from.second);
        QTest::keyClick(view.editor(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(current(doc), to);
    }
}

// The caret placement before the key: -1 leaves the whole text selected as the load left it.
void TestGridEditing::otherKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("caret");
    QTest::addColumn<Cell>("to");
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("up with the caret inside the text") << int(Qt::Key_Up) << none << 1 << Cell(2, 1);
    QTest::newRow("down with the caret inside the text") << int(Qt::Key_Down) << none << 1 << Cell(2, 3);
    QTest::newRow("page up stops at the first row") << int(Qt::Key_PageUp) << none << 1 << Cell(2, 1);
    QTest::newRow("page down stops at the last row") << int(Qt::Key_PageDown) << none << 1 << Cell(2, 3);
    QTest::newRow("left inside the text moves the caret") << int(Qt::Key_Left) << none << 1 << Cell(2, 2);
    QTest::newRow("left at the text's start walks") << int(Qt::Key_Left) << none << 0 << Cell(1, 2);
    QTest::newRow("left over the whole text walks") << int(Qt::Key_Left) << none << -1 << Cell(1, 2);
    QTest::newRow("ctrl+left inside the text walks") << int(Qt::Key_Left) << ctrl << 1 << Cell(1, 2);
    QTest::newRow("right inside the text moves the caret") << int(Qt::Key_Right) << none << 1 << Cell(2, 2);
    QTest::newRow("right at the text's end walks") << int(Qt::Key_Right) << none << 2 << Cell(3, 2);
    QTest::newRow("right over the whole text walks") << int(Qt::Key_Right) << none << -1 << Cell(3, 2);
    QTest::newRow("home inside the text moves the caret") << int(Qt::Key_Home) << none << 1 << Cell(2, 2);
    QTest::newRow("home at the text's start goes to the first column") << int(Qt::Key_Home) << none << 0 << Cell(1, 2);
    QTest::newRow("ctrl+home goes to the first cell") << int(Qt::Key_Home) << ctrl << 1 << Cell(1, 1);
    QTest::newRow("end at the text's end goes to the last column") << int(Qt::Key_End) << none << 2 << Cell(3, 2);
    QTest::newRow("ctrl+end goes to the last cell") << int(Qt::Key_End) << ctrl << 1 << Cell(3, 3);
}

void TestGridEditing::otherKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, caret);
    QFETCH(Cell, to);
    kiv::Document doc;
    fillDocument(doc, {{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    view.setCurrentCell(2, 2);
    if (caret >= 0) view.editor()->setCursorPosition(caret);
    QTest::keyClick(view.editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(current(doc), to);
    QCOMPARE(view.editor()->text(), cell(doc, to.first, to.second));
    QVERIFY(!rec.modified);
}

void TestGridEditing::escapeRestoresNothing() {
    kiv::Document doc;
    fillDocument(doc, {{"old"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    QTest::keyClicks(view.editor(), "new");
    QTest::keyClick(view.editor(), Qt::Key_Escape);
    QCOMPARE(view.editor()->text(), QString("new"));
    QCOMPARE(cell(doc, 1, 1), QString("new"));
    QVERIFY(rec.modified);
}

void TestGridEditing::handledKeyPressIsSwallowed() {
    kiv::Document doc;
    GridView view(doc);
    QObject::connect(&view, &GridView::characterTyped, [](QChar key, Qt::KeyboardModifiers, bool& handled) {
        if (key == QChar('q')) handled = true;
    });
    showView(view);
    QTest::keyClicks(view.editor(), "aqb");
    QCOMPARE(cell(doc, 1, 1), QString("ab"));
}

// Loads after a command show the new text and report it with editorLoaded, never as an edit.
void TestGridEditing::commandsReloadWithoutHandingBack() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "d"}});
    GridView view(doc);
    showView(view);
    view.setCurrentCell(1, 2);
    EditRecorder rec(view);

    view.insertColumnAt(1);
    QCOMPARE(view.editor()->text(), QString());
    QCOMPARE(rec.textAtLoad, QString());
    view.removeColumnAt(1);
    QCOMPARE(view.editor()->text(), QString("c"));
    view.insertRowAt(2);
    QCOMPARE(view.editor()->text(), QString());
    view.removeRowAt(2);
    QCOMPARE(view.editor()->text(), QString("c"));
    doc.SwapDataRows(1, 2);  // as a sort does
    view.dataRowsChanged();
    QCOMPARE(view.editor()->text(), QString("a"));
    QCOMPARE(rec.textAtLoad, QString("a"));
    kiv::PackedRows none;
    doc.ReplaceContent(std::move(none));
    view.reloadAll();
    QCOMPARE(current(doc), Cell(1, 1));
    QCOMPARE(view.editor()->text(), QString());
    QVERIFY(rec.handedBack.empty());
    QVERIFY(!rec.modified);

    // Typing after a reload counts against the reloaded text.
    fillDocument(doc, {{"a", "b"}, {"c", "d"}});
    doc.SetCol(1);
    doc.SetRow(1);
    view.dataRowsChanged();
    QTest::keyClick(view.editor(), Qt::Key_A);
    QVERIFY(!rec.modified);
    QTest::keyClick(view.editor(), Qt::Key_B);
    QVERIFY(rec.modified);
}

void TestGridEditing::writingTheCurrentCellShowsInTheEditor() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    view.model()->setData(view.model()->index(0, 0), QString("written"));
    QCOMPARE(view.editor()->text(), QString("written"));
    QCOMPARE(rec.textAtLoad, QString("written"));
    QVERIFY(!rec.modified);
}

void TestGridEditing::clickMovesAndMarkingKeepsTheCurrentCell() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    GridView view(doc);
    EditRecorder rec(view);
    showView(view);
    auto centre = [&](int col, int row) { return cellCentre(view, col, row); };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre(2, 2));
    QCOMPARE(current(doc), Cell(2, 2));
    QCOMPARE(rec.loads.back(), Cell(2, 2));
    QCOMPARE(view.editor()->text(), QString("e"));
    QCOMPARE(rec.handedBack, (std::vector<QString>{"a"}));  // the press handed (1, 1) back

    // A block marked from (1, 2) to (3, 3): the current cell stays where the press was.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, centre(1, 2));
    QTest::mouseMove(view.viewport(), centre(2, 3));
    QTest::mouseMove(view.viewport(), centre(3, 3));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, centre(3, 3));
    QCOMPARE(current(doc), Cell(1, 2));
    QCOMPARE(view.editor()->text(), QString("d"));
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 6);
    QVERIFY(!rec.modified);
}

void TestGridEditing::regainingTheFocusLoadsTheEditor() {
    kiv::Document doc;  // outlives the window, whose view reads it until it is gone
    QWidget window;
    fillDocument(doc, {{"abc"}});
    auto* view = new GridView(doc, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 320);
    window.resize(400, 360);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    QVERIFY(view->editor()->hasFocus());
    view->editor()->setCursorPosition(1);
    EditRecorder rec(*view);

    other->setFocus();
    QVERIFY(rec.loads.empty());
    view->setFocus();
    QCOMPARE(rec.loads, (std::vector<Cell>{{1, 1}}));
    QCOMPARE(view->editor()->selectedText(), QString("abc"));
    QVERIFY(rec.handedBack.empty());
    QVERIFY(!rec.modified);
}

QTEST_MAIN(TestGridEditing)
#include "tst_grid_editing.moc"

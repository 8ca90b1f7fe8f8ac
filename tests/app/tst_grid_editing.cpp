// The always-open cell editor and the keyboard walk, driven by real key events.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "grid_model.h"
#include "enter_walk.h"
#include "grid_test_support.h"

using Cell = std::pair<int, int>;
// Registers the pair so it can be a QTest data column and be compared by QCOMPARE. Every Cell here
// is 1-based, column first, while model indexes are 0-based, row first.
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
    void aHugeCellShowsItsStartAndStaysWhole();
    void oneCellGridEnterOnlySwaps();
    void tabWalk_data();
    void tabWalk();
    void otherKeys_data();
    void otherKeys();
    void escapeRestoresNothing();
    void commandsReloadTheEditor();
    void writingTheCurrentCellShowsInTheEditor();
    void undoAndRedoThroughKeys();
    void commandsAreUndoneWhole();
    void clickMovesAndMarkingKeepsTheCurrentCell();
    void regainingTheFocusLoadsTheEditor();
};

// The grid's inner lists are rows, so (2, 2) is column 2 of row 2, "w". Each key reaches the
// document as it is typed, not when the cell is left. Two letters typed in one stay make a single
// undo step.
void TestGridEditing::typingStoresEveryChangeAtOnce() {
    kiv::Document doc;
    fillDocument(doc, {{"x", "y"}, {"z", "w"}});
    GridView view(doc);
    LoadRecorder rec(view);
    showView(view);
    view.setCurrentCell(2, 2);
    QCOMPARE(rec.texts.back(), QString("w"));
    // The load selects the whole text, so the first key replaces "w" instead of appending to it.
    // That is why the cell reads "a" and not "wa".
    QVERIFY(view.editor()->hasSelectedText());
    QVERIFY(!view.isModified());  // walking is no edit

    QTest::keyClick(view.editor(), Qt::Key_A);
    QCOMPARE(cell(doc, 2, 2), QString("a"));  // nothing waits in the editor
    QVERIFY(view.isModified());
    QTest::keyClick(view.editor(), Qt::Key_B);
    QCOMPARE(cell(doc, 2, 2), QString("ab"));
    QCOMPARE(undoSteps(view), std::size_t(1));  // typing in one stay in a cell is one step
    QCOMPARE(current(doc), Cell(2, 2));
}

// Typing "a" over the selected "a" leaves the text equal to what was loaded. No step is recorded
// and the modified flag stays clear.
void TestGridEditing::typingTheSameLetterOverItsSelectionIsNoEdit() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}});
    GridView view(doc);
    showView(view);
    view.setCurrentCell(1, 1);

    QTest::keyClick(view.editor(), Qt::Key_A);
    QVERIFY(!view.isModified());
    QCOMPARE(undoSteps(view), std::size_t(0));
    QCOMPARE(cell(doc, 1, 1), QString("a"));
}

void TestGridEditing::typingThenDeletingStaysAnEdit() {
    kiv::Document doc;
    fillDocument(doc, {{"ab"}});
    GridView view(doc);
    showView(view);
    // Placing the caret at 2, the end of "ab", drops the load's selection. The "c" that follows is
    // appended instead of replacing the text.
    view.editor()->setCursorPosition(2);
    QTest::keyClick(view.editor(), Qt::Key_C);
    QTest::keyClick(view.editor(), Qt::Key_Backspace);
    QCOMPARE(cell(doc, 1, 1), QString("ab"));
    QVERIFY(view.isModified());  // the old text typed back is a change of its own
}

// A fresh document's current cell (1, 1) is empty. A preedit event carries text still being
// composed, and only the later commit string is written to the cell.
void TestGridEditing::japaneseInputIsStored() {
    kiv::Document doc;
    GridView view(doc);
    showView(view);
    QInputMethodEvent preedit(QString::fromUtf8("にほん"), {});
    QCoreApplication::sendEvent(view.editor(), &preedit);
    QCOMPARE(cell(doc, 1, 1), QString());  // text still being composed is not the cell's yet
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("日本語"));
    QCoreApplication::sendEvent(view.editor(), &commit);
    QCOMPARE(cell(doc, 1, 1), QString::fromUtf8("日本語"));
    QVERIFY(view.isModified());
}

// AddEnterWalkRows supplies the columns col, row, shift, toCol and toRow that enterWalk fetches.
void TestGridEditing::enterWalk_data() { AddEnterWalkRows(); }

// Every data row uses the same grid of 2 columns and 3 rows. After Return, or Shift+Return, three
// records of the position must agree: the document's current cell, the editor's last load and the
// view's current index.
void TestGridEditing::enterWalk() {
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(bool, shift);
    QFETCH(int, toCol);
    QFETCH(int, toRow);
    const Cell from(col, row), to(toCol, toRow);
    kiv::Document doc;
    fillDocument(doc, {{"a", "d"}, {"b", "e"}, {"c", "f"}});
    GridView view(doc);
    LoadRecorder rec(view);
    showView(view);
    view.setCurrentCell(from.first, from.second);
    QTest::keyClick(view.editor(), Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(current(doc), to);
    QCOMPARE(rec.loads.back(), to);
    // The view index is the target shifted to 0-based row first. For example, to = (2, 3) must
    // equal model index(2, 1).
    QCOMPARE(view.currentIndex(), view.model()->index(to.second - 1, to.first - 1));
    QVERIFY(!view.isModified());
}

// (1, 3) is the last cell of column 1, so Enter first steps to column 2 and then wraps to row 1.
// The recorder is attached after setCurrentCell, so only the loads caused by Return are counted.
void TestGridEditing::enterMovesColumnThenRow() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "d"}, {"b", "e"}, {"c", "f"}});
    GridView view(doc);
    showView(view);
    view.setCurrentCell(1, 3);
    LoadRecorder rec(view);
    QTest::keyClick(view.editor(), Qt::Key_Return);
    // (2, 3) is current for a moment between the two moves.
    QCOMPARE(rec.loads, (std::vector<Cell>{{2, 3}, {2, 1}}));
    // Each load carries the text of the cell it loaded: "f" at (2, 3), then "d" at (2, 1).
    QCOMPARE(rec.texts, (std::vector<QString>{"f", "d"}));
}

// In a grid of one column and four rows, four Returns pass (1, 2), (1, 3) and (1, 4), then wrap to
// (1, 1). Each load selects its text, but no key is typed over it, so nothing is modified and "d"
// stays whole.
void TestGridEditing::enterThroughAColumnIsNoEdit() {
    kiv::Document doc;
    fillDocument(doc, {{"a"}, {"b"}, {"c"}, {"d"}});
    GridView view(doc);
    showView(view);
    for (int i = 0; i < 4; ++i) QTest::keyClick(view.editor(), Qt::Key_Return);
    QCOMPARE(current(doc), Cell(1, 1));
    QVERIFY(!view.isModified());
    QCOMPARE(cell(doc, 1, 4), QString("d"));
}

// A cell read from a multi-line field shows a mark per line break, and walking over it with
// the editor neither changes its line ends nor counts as an edit.
void TestGridEditing::lineBreaksInACellSurviveTheEditor() {
    kiv::Document doc;
    // CRLF, a lone CR and a lone LF are mixed so each kind of line end must come back unchanged.
    const QString multi = QStringLiteral("一行目\r\n二行目\r三\n");
    fillDocument(doc, {{"a"}, {multi}, {"c"}});
    GridView view(doc);
    showView(view);
    // The display text replaces each of the three breaks with one ↵ mark, while the edit role
    // keeps the raw text. Model row 1 is document row 2.
    QCOMPARE(view.model()->index(1, 0).data(Qt::DisplayRole).toString(), QStringLiteral("一行目↵二行目↵三↵"));
    QCOMPARE(view.model()->index(1, 0).data(Qt::EditRole).toString(), multi);
    // In this one-column grid of 3 rows, six Returns cross the multi-line cell twice and load it
    // into the editor each time.
    for (int i = 0; i < 6; ++i) QTest::keyClick(view.editor(), Qt::Key_Return);
    QVERIFY(!view.isModified());
    QCOMPARE(cell(doc, 1, 2), multi);
}

void TestGridEditing::aHugeCellShowsItsStartAndStaysWhole() {
    kiv::Document doc;
    // The cell holds 600,000 characters, then a line break and one more character.
    const QString huge = QString(600'000, QChar(u'あ')) + QStringLiteral("\n末");
    fillDocument(doc, {{"a", huge}});
    GridView view(doc);
    showView(view);
    // index(0, 1) is row 1, column 2: the huge cell at (2, 1). Its display text is cut to
    // kShownUnits and followed by one ellipsis.
    const QString shown = view.model()->index(0, 1).data(Qt::DisplayRole).toString();
    QCOMPARE(shown.size(), qsizetype(GridModel::kShownUnits + 1));
    QVERIFY(shown.endsWith(QChar(u'…')));

    view.setCurrentCell(2, 1);
    QLineEdit* ed = view.editor();
    // The editor shows only a part of the cell and is read-only. X and Backspace therefore change
    // nothing, and the view stays unmodified.
    QVERIFY(view.editorShowsPart());
    QVERIFY(ed->isReadOnly());
    QVERIFY(ed->text().size() <= qsizetype(GridView::kEditorUnits + 1));
    QTest::keyClick(ed, Qt::Key_X);
    QTest::keyClick(ed, Qt::Key_Backspace);
    QCOMPARE(cell(doc, 2, 1), huge);  // the cut in the editor never reaches the cell
    QVERIFY(!view.isModified());
    // setCursorPosition drops any selection. The copied text therefore cannot be a range selected
    // in the editor.
    ed->setCursorPosition(3);
    QTest::keyClick(ed, Qt::Key_C, Qt::ControlModifier);
    // Copying takes the whole cell, quoted for its line break.
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QChar(u'"') + huge + QChar(u'"')));

    view.setCurrentCell(1, 1);  // an ordinary cell is editable again
    QVERIFY(!view.editorShowsPart());
    QVERIFY(!ed->isReadOnly());
    // The load selected "a" in the ordinary cell (1, 1), so typing B replaces it and stores "b" at
    // once.
    QTest::keyClick(ed, Qt::Key_B);
    QCOMPARE(cell(doc, 1, 1), QString("b"));
}

// The grid is one column holding "abc" over "defg". Return moves to (1, 2). The caret ends at 4,
// the length of "defg", with nothing selected, so a next key would append.
void TestGridEditing::enterSwapsTheSelection() {
    kiv::Document doc;
    fillDocument(doc, {{"abc"}, {"defg"}});
    GridView view(doc);
    showView(view);
    QLineEdit* ed = view.editor();
    QTest::keyClick(ed, Qt::Key_Return);
    QCOMPARE(current(doc), Cell(1, 2));
    // The load selected everything; Enter then dropped the selection, caret at the end.
    QVERIFY(!ed->hasSelectedText());
    QCOMPARE(ed->cursorPosition(), 4);
    QCOMPARE(ed->text(), QString("defg"));
}

// A single cell gives Enter nowhere to move. It only toggles between the whole text selected and
// the caret at the end: selected, then caret at 3, then "xyz" selected again by Shift+Return.
void TestGridEditing::oneCellGridEnterOnlySwaps() {
    kiv::Document doc;
    fillDocument(doc, {{"xyz"}});
    GridView view(doc);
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
    QVERIFY(!view.isModified());
}

// The grid is 2 columns by 3 rows. Tab walks along each row, and it wraps between (2, 3) and (1,
// 1) in both directions.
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
    showView(view);
    view.setCurrentCell(from.first, from.second);
    // The first pass sends Key_Backtab with Shift. The second pass below sends Key_Tab with Shift,
    // and both must reach the same cell.
    if (back)
        QTest::keyClick(view.editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(view.editor(), Qt::Key_Tab);
    QCOMPARE(current(doc), to);
    // After Tab the focus stays in the editor rather than passing to another widget. The check is
    // waived when the window is not active, since no widget then has focus.
    QVERIFY(view.editor()->hasFocus() || !view.isActiveWindow());
    // The new cell's text arrives wholly selected, just as after any other load.
    QCOMPARE(view.editor()->selectedText(), cell(doc, to.first, to.second));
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
    // Modifiers are stored as plain ints to fit an int column. The start cell (2, 2) holds "b2",
    // two characters long, so caret 0 is its start, 1 is inside and 2 is its end.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    // Up, Down, PageUp and PageDown move whatever the caret is. In a grid of 3 rows, the page keys
    // stop at row 1 and row 3.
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
    showView(view);
    view.setCurrentCell(2, 2);
    if (caret >= 0) view.editor()->setCursorPosition(caret);
    // The int values are cast back to the key and modifier types that keyClick takes.
    QTest::keyClick(view.editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(current(doc), to);
    // Whether the caret moved or the cell changed, the editor shows the text of the cell now
    // current, and no key here writes anything.
    QCOMPARE(view.editor()->text(), cell(doc, to.first, to.second));
    QVERIFY(!view.isModified());
}

// Escape rolls nothing back. "new" was stored key by key, so both the editor and the cell keep it
// and the view stays modified.
void TestGridEditing::escapeRestoresNothing() {
    kiv::Document doc;
    fillDocument(doc, {{"old"}});
    GridView view(doc);
    showView(view);
    // keyClicks types over the selected "old", so the cell becomes exactly "new".
    QTest::keyClicks(view.editor(), "new");
    QTest::keyClick(view.editor(), Qt::Key_Escape);
    QCOMPARE(view.editor()->text(), QString("new"));
    QCOMPARE(cell(doc, 1, 1), QString("new"));
    QVERIFY(view.isModified());
}

// Loads after a command show the new text and are never an edit of their own.
void TestGridEditing::commandsReloadTheEditor() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "d"}});
    GridView view(doc);
    showView(view);
    view.setCurrentCell(1, 2);
    LoadRecorder rec(view);

    // Inserting column 1 shifts "c" to column 2, so the current cell (1, 2) shows the new, empty
    // column. Removing that column brings "c" back.
    view.insertColumnAt(1);
    QCOMPARE(view.editor()->text(), QString());
    QCOMPARE(rec.texts.back(), QString());
    view.removeColumnAt(1);
    QCOMPARE(view.editor()->text(), QString("c"));
    // Inserting row 2 pushes "c" down to row 3, so (1, 2) is blank until the row is removed again.
    view.insertRowAt(2);
    QCOMPARE(view.editor()->text(), QString());
    view.removeRowAt(2);
    QCOMPARE(view.editor()->text(), QString("c"));
    kiv::HugeVector<std::int32_t> swapped;
    // The order {0, 2, 1} swaps the two data rows, so (1, 2) now shows "a".
    for (std::int32_t r : {0, 2, 1}) swapped.push_back(r);
    view.reorderRows(std::move(swapped), QStringLiteral("昇順並び替え"), false);
    QCOMPARE(view.editor()->text(), QString("a"));
    // Two inserts, two removals and the sort make five steps. The label of the latest step is the
    // sort's.
    QCOMPARE(undoSteps(view), std::size_t(5));
    QCOMPARE(undoLabel(view), QString("昇順並び替え"));
    // The document the view reads takes the new, empty content, and its current cell goes back to
    // (1, 1).
    view.replaceDocument(kiv::Document());
    QCOMPARE(current(doc), Cell(1, 1));
    QCOMPARE(view.editor()->text(), QString());
    QVERIFY(!view.isModified());  // a read forgets the history and is what the file holds
    QVERIFY(!view.writer().canUndo());
}

// A command that writes the current cell (here: Delete on it) shows the new text in the editor.
void TestGridEditing::writingTheCurrentCellShowsInTheEditor() {
    // clearBlock empties the marked block, here the grid's only cell. Undo writes "a" back, and
    // the editor reloads it with the text selected, as on every load.
    kiv::Document doc;
    fillDocument(doc, {{"a"}});
    GridView view(doc);
    showView(view);
    view.clearBlock();
    QCOMPARE(view.editor()->text(), QString());
    view.undo();
    QCOMPARE(view.editor()->text(), QString("a"));
    QVERIFY(view.editor()->hasSelectedText());
}

// Ctrl+Z first takes back what was typed since the editor was loaded, then the document's steps
// one by one, each putting back the current cell and the marked block; Ctrl+Y and Ctrl+Shift+Z
// make them again. Undoing back to the state read clears "modified".
void TestGridEditing::undoAndRedoThroughKeys() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
    GridView view(doc);
    showView(view);
    QLineEdit* ed = view.editor();
    view.setCurrentCell(2, 1);
    // "xy" replaces the selected "b" at (2, 1).
    QTest::keyClicks(ed, "xy");
    QTest::keyClick(ed, Qt::Key_Return);  // (2, 2), caret at the end of "d"
    // Return left the caret at the end of "d", so Z is appended and gives "dz".
    QTest::keyClick(ed, Qt::Key_Z);
    QCOMPARE(cell(doc, 2, 2), QString("dz"));
    // Block (1, 3)-(2, 3) emptied from (1, 3).
    view.setCurrentCell(1, 3);
    // Shift+Right marks the block to (2, 3) instead of moving the caret. Delete then empties both
    // cells of that block.
    QTest::keyClick(ed, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(ed, Qt::Key_Delete);
    QCOMPARE(cell(doc, 2, 3), QString());
    // The three steps are "xy" at (2, 1), "dz" at (2, 2) and the emptied block.
    QCOMPARE(undoSteps(view), std::size_t(3));

    view.setCurrentCell(1, 1);  // somewhere else: undo brings the user back
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(cell(doc, 1, 3), QString("e"));
    QCOMPARE(cell(doc, 2, 3), QString("f"));
    QCOMPARE(current(doc), Cell(1, 3));
    // QRect(1, 3, 2, 1) is x = column 1, y = row 3, two columns wide and one row high: the block
    // as it was when emptied.
    QCOMPARE(view.markedBlock(), QRect(1, 3, 2, 1));

    // Typing, then Ctrl+Z: the editor's own undo first, and the typing step goes with it, to
    // be made again by a redo; no step is left that changes nothing.
    view.setCurrentCell(1, 1);
    // The caret at 1 sits after "a" with no selection, so Q appends and gives "aq".
    ed->setCursorPosition(1);
    QTest::keyClick(ed, Qt::Key_Q);
    QCOMPARE(cell(doc, 1, 1), QString("aq"));
    // The undo above left 2 steps, and the new typing makes 3 again.
    QCOMPARE(undoSteps(view), std::size_t(3));
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ed->text(), QString("a"));
    QCOMPARE(cell(doc, 1, 1), QString("a"));
    // The editor's undo takes back "q" together with its step. That step is left to be redone,
    // under the typing label.
    QCOMPARE(undoSteps(view), std::size_t(2));
    QCOMPARE(view.writer().redoLabel(), QStringLiteral("入力"));
    QTest::keyClick(ed, Qt::Key_Y, Qt::ControlModifier);  // the editor's redo, stored again
    QCOMPARE(cell(doc, 1, 1), QString("aq"));
    QCOMPARE(undoSteps(view), std::size_t(3));
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(cell(doc, 1, 1), QString("a"));
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);  // "dz" back to "d"
    QCOMPARE(cell(doc, 2, 2), QString("d"));
    QCOMPARE(current(doc), Cell(2, 2));
    // The "xy" step is still on the stack, so the view stays modified.
    QVERIFY(view.isModified());
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);  // "xy" back to "b"
    QCOMPARE(cell(doc, 2, 1), QString("b"));
    QCOMPARE(current(doc), Cell(2, 1));
    // Undoing that first step returns the document to what was read, so modified clears and
    // nothing is left to undo.
    QVERIFY(!view.isModified());
    QVERIFY(!view.writer().canUndo());

    QTest::keyClick(ed, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(cell(doc, 2, 1), QString("xy"));
    QVERIFY(view.isModified());
    // Ctrl+Shift+Z redoes like Ctrl+Y. It remakes "dz" and brings the current cell back to (2, 2).
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(cell(doc, 2, 2), QString("dz"));
    QCOMPARE(current(doc), Cell(2, 2));
}

// Every row and column command, the drag and the sort are steps: undone they leave the cells,
// the counts, the widths and the numbering as they were.
void TestGridEditing::commandsAreUndoneWhole() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    // NumberHeaders writes numbers into the header row and column 0. SetColWidth sets a width, so
    // undo must also restore the numbering and the widths.
    doc.NumberHeaders();
    doc.SetColWidth(2, 150);
    GridView view(doc);
    showView(view);
    // The dump lists every cell, header row and column 0 included, then the view width of each
    // data column. Document column c is view column c - 1.
    auto dump = [&] {
        QStringList out;
        for (int r = 0; r < doc.RowCount(); ++r)
            for (int c = 0; c < doc.ColCount(); ++c) out << cell(doc, c, r);
        for (int c = 1; c < doc.ColCount(); ++c) out << QString::number(view.columnWidth(c - 1));
        return out;
    };
    const QStringList start = dump();
    view.setCurrentCell(2, 2);
    view.removeColumnAt(2);
    view.insertRowAt(1);
    view.removeRowAt(3);
    view.insertColumnAt(3);
    kiv::HugeVector<std::int32_t> reversed;
    // This order reverses the three data rows.
    for (std::int32_t r : {0, 3, 2, 1}) reversed.push_back(r);
    view.reorderRows(std::move(reversed), QStringLiteral("降順並び替え"), true);
    QCOMPARE(current(doc), Cell(1, 1));
    const QStringList end = dump();
    QCOMPARE(undoSteps(view), std::size_t(5));
    while (view.writer().canUndo()) view.undo();
    QCOMPARE(dump(), start);
    QCOMPARE(current(doc), Cell(2, 2));
    QVERIFY(!view.isModified());
    while (view.writer().canRedo()) view.redo();
    QCOMPARE(dump(), end);
    QCOMPARE(current(doc), Cell(1, 1));
}

void TestGridEditing::clickMovesAndMarkingKeepsTheCurrentCell() {
    kiv::Document doc;
    fillDocument(doc, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    GridView view(doc);
    LoadRecorder rec(view);
    showView(view);
    // cellCentre gives the pixel centre of a cell in viewport coordinates, where the mouse events
    // below are sent.
    auto centre = [&](int col, int row) { return cellCentre(view, col, row); };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre(2, 2));
    QCOMPARE(current(doc), Cell(2, 2));
    QCOMPARE(rec.loads.back(), Cell(2, 2));
    QCOMPARE(view.editor()->text(), QString("e"));

    // A block marked from (1, 2) to (3, 3): the current cell stays where the press was.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, centre(1, 2));
    QTest::mouseMove(view.viewport(), centre(2, 3));
    QTest::mouseMove(view.viewport(), centre(3, 3));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, centre(3, 3));
    // The press cell (1, 2) stays current, so the editor holds "d" and not the text of the cell
    // where the drag ended.
    QCOMPARE(current(doc), Cell(1, 2));
    QCOMPARE(view.editor()->text(), QString("d"));
    // The block covers 3 columns by 2 rows, which is 6 selected indexes.
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 6);
    QVERIFY(!view.isModified());
}

void TestGridEditing::regainingTheFocusLoadsTheEditor() {
    kiv::Document doc;  // outlives the window, whose view reads it until it is gone
    QWidget window;
    fillDocument(doc, {{"abc"}});
    auto* view = new GridView(doc, &window);
    auto* other = new QLineEdit(&window);
    // The second editor is placed below the grid so that both fit in the 400 by 360 window.
    other->move(0, 320);
    window.resize(400, 360);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    QVERIFY(view->editor()->hasFocus());
    view->editor()->setCursorPosition(1);
    // Moving the caret to 1 dropped the selection. The recorder is attached only afterwards, so
    // the earlier loads are not counted.
    LoadRecorder rec(*view);

    other->setFocus();
    // Losing the focus loads nothing.
    QVERIFY(rec.loads.empty());
    view->setFocus();
    // Regaining the focus loads (1, 1) once more and selects "abc" again, even though the cell did
    // not change.
    QCOMPARE(rec.loads, (std::vector<Cell>{{1, 1}}));
    QCOMPARE(view->editor()->selectedText(), QString("abc"));
    QVERIFY(!view->isModified());
}

QTEST_MAIN(TestGridEditing)
#include "tst_grid_editing.moc"

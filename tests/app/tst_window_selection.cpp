// Commands on what is marked, and seeing where you are, through real key and mouse events:
// header clicks, the row and column commands on several rows or columns, Ctrl+A, cut, F2,
// Alt+Enter, F3, the right-click menu, the current cell's frame and headers, and the find dialog.
#include <QtTest>

#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <functional>

#include "window_test_support.h"
#include "find_dialog.h"
#include "grid_model.h"
#include "grid_view.h"
#include "main_window.h"


class WindowSelectionTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

    std::unique_ptr<MainWindow> windowWith(const QString& csv) { return ActiveWindowWith(tmp_, csv); }
    static void clickHeader(MainWindow& f, Qt::Orientation o, int position, Qt::KeyboardModifiers mods = {}) {
        QHeaderView* h = o == Qt::Vertical ? Grid(f).verticalHeader() : Grid(f).horizontalHeader();
        const int along = h->sectionViewportPosition(position - 1) + h->sectionSize(position - 1) / 2;
        const QPoint at = o == Qt::Vertical ? QPoint(h->width() / 2, along) : QPoint(along, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, at);
    }
    // A right press on data cell (col, row), and the menu request a window system sends with it;
    // `inMenu` runs while the menu is open, and the menu is then closed.
    void rightClick(MainWindow& f, int col, int row, std::function<void(QMenu&)> inMenu = {}) {
        GridView& grid = Grid(f);
        QTimer::singleShot(0, this, [inMenu] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            if (inMenu) inMenu(*menu);
            menu->close();
        });
        const QPoint at = grid.visualRect(grid.model()->index(row - 1, col - 1)).center();
        QTest::mousePress(grid.viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &event);
    }
    static void triggerItem(QMenu& menu, const QString& text) {
        for (QAction* a : menu.actions())
            if (a->text() == text) a->trigger();
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // A click on a row header marks the row and takes the current cell there; Shift+click marks
    // the rows between, Ctrl+click one more. 行削除 then deletes them all after one question, as
    // one step; 行挿入 puts in as many.
    void headerClicksMarkRowsForTheRowCommands() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a,1\r\nb,2\r\nc,3\r\nd,4\r\ne,5\r\n"));
        Grid(*f).setCurrentCell(2, 1);
        clickHeader(*f, Qt::Vertical, 2);
        QCOMPARE(Current(*f), std::make_pair(2, 2));
        QCOMPARE(Grid(*f).markedBlock(), QRect(1, 2, 2, 1));
        clickHeader(*f, Qt::Vertical, 3, Qt::ShiftModifier);
        QCOMPARE(Grid(*f).markedBlock(), QRect(1, 2, 2, 2));
        clickHeader(*f, Qt::Vertical, 5, Qt::ControlModifier);
        QCOMPARE(Grid(*f).selectedRows(), (std::vector<int>{2, 3, 5}));
        Trigger(*f, "A_RowDel");
        QCOMPARE(user.questions, QStringList{QStringLiteral("選択行を削除します。よろしいですか。")});
        QCOMPARE(Column(*f, 1), (QStringList{"a", "d"}));
        QCOMPARE(Part(*f, "A_Undo")->text(), QStringLiteral("元に戻す: 行削除"));
        Trigger(*f, "A_Undo");
        QCOMPARE(Column(*f, 1), (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(Grid(*f).selectedRows(), (std::vector<int>{2, 3, 5}));  // the marking is back too

        clickHeader(*f, Qt::Vertical, 2);
        clickHeader(*f, Qt::Vertical, 4, Qt::ShiftModifier);
        Trigger(*f, "A_RowIns");
        QCOMPARE(Column(*f, 1), (QStringList{"a", "", "", "", "b", "c", "d", "e"}));
        QCOMPARE(Cell(*f, 0, 8), QStringLiteral("%1").arg(8, 10));
        // Every row marked: the last data row stays, so deleting cannot act and asks nothing.
        QTest::keyClick(Grid(*f).editor(), Qt::Key_A, Qt::ControlModifier);
        Trigger(*f, "A_RowDel");
        QCOMPARE(user.questions.size(), qsizetype(1));
        QCOMPARE(f->document().RowCount(), 9);
    }

    void columnHeaderClicksMarkColumns() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a,b,c,d\r\n1,2,3,4\r\n"));
        clickHeader(*f, Qt::Horizontal, 2);
        clickHeader(*f, Qt::Horizontal, 3, Qt::ShiftModifier);
        QCOMPARE(Grid(*f).markedBlock(), QRect(2, 1, 2, 2));
        Trigger(*f, "A_ColDel");
        QCOMPARE(Row(*f, 1), (QStringList{"a", "d"}));
        Trigger(*f, "A_ColIns");  // one column marked now: the current one
        QCOMPARE(Row(*f, 1), (QStringList{"a", "", "d"}));
    }

    // Ctrl+A marks every cell, Ctrl+X cuts them as one step, F2 edits at the end, Alt+Enter
    // puts a line break into the cell.
    void editingKeys() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("ab,cd\r\nef,gh\r\n"));
        QLineEdit* ed = Grid(*f).editor();
        Grid(*f).setCurrentCell(2, 1);
        QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Grid(*f).markedBlock(), QRect(1, 1, 2, 2));
        QCOMPARE(Current(*f), std::make_pair(2, 1));
        QTest::keyClick(ed, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ab\tcd\r\nef\tgh\r\n"));
        QCOMPARE(Column(*f, 1), (QStringList{"", ""}));
        QCOMPARE(Part(*f, "A_Undo")->text(), QStringLiteral("元に戻す: 切り取り"));
        QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Column(*f, 2), (QStringList{"cd", "gh"}));

        Grid(*f).setCurrentCell(1, 2);
        QTest::keyClick(ed, Qt::Key_F2);
        QVERIFY(!ed->hasSelectedText());
        QCOMPARE(ed->cursorPosition(), 2);
        QTest::keyClick(ed, Qt::Key_Return, Qt::AltModifier);
        QTest::keyClick(ed, Qt::Key_I);
        QCOMPARE(Cell(*f, 1, 2), QStringLiteral("ef\ni"));
        QCOMPARE(Current(*f), std::make_pair(1, 2));  // Alt+Enter does not walk
        QCOMPARE(Grid(*f).model()->index(1, 0).data().toString(), QStringLiteral("ef↵i"));
    }

    // F3 and Shift+F3 find the find dialog's text again without the dialog; with nothing looked
    // for yet, F3 opens it.
    void f3FindsTheLastTextAgain() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("x\r\nabc\r\ny\r\nABC\r\n"));
        QLineEdit* ed = Grid(*f).editor();
        QTest::keyClick(ed, Qt::Key_F3);
        QTRY_VERIFY(Part<FindDialog>(*f, "FindDlg")->isVisible());
        Part<FindDialog>(*f, "FindDlg")->setFindText(QStringLiteral("abc"));
        Part<FindDialog>(*f, "FindDlg")->hide();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        QTest::keyClick(ed, Qt::Key_F3);
        QCOMPARE(Current(*f), std::make_pair(1, 2));
        QTest::keyClick(ed, Qt::Key_F3);
        QCOMPARE(Current(*f), std::make_pair(1, 4));
        QTest::keyClick(ed, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(Current(*f), std::make_pair(1, 2));
        QVERIFY(!f->isModified());  // a hit is no step
        QVERIFY(!Part(*f, "A_Undo")->isEnabled());
    }

    // The right-click menu holds the clipboard, row, column and undo commands with their keys;
    // on a marked block it keeps the marking, and its 削除 empties the block.
    void rightClickMenu() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a,b\r\nc,d\r\n"));
        QLineEdit* ed = Grid(*f).editor();
        QTest::keyClick(ed, Qt::Key_Right, Qt::ShiftModifier);
        QStringList items;
        rightClick(*f, 2, 1, [&](QMenu& menu) {
            QCOMPARE(menu.objectName(), QStringLiteral("GridMenu"));
            for (QAction* a : menu.actions()) {
                if (a->isSeparator()) {
                    items << QStringLiteral("-");
                    continue;
                }
                const bool shown = a->isShortcutVisibleInContextMenu() && !a->shortcut().isEmpty();
                items << (shown ? a->text() + QStringLiteral("  ") + a->shortcut().toString() : a->text());
            }
            triggerItem(menu, QStringLiteral("削除"));
        });
        QCOMPARE(items, (QStringList{"切り取り  Ctrl+X", "コピー  Ctrl+C", "貼り付け  Ctrl+V", "削除  Del", "-", "行挿入",
                                     "行削除", "列挿入", "列削除", "-", "元に戻す  Ctrl+Z", "やり直し  Ctrl+Y"}));
        QCOMPARE(Row(*f, 1), (QStringList{"", ""}));
        QCOMPARE(Row(*f, 2), (QStringList{"c", "d"}));
    }

    // A right click on another cell makes it the current one before its menu opens (the menu
    // takes the button's release): typing after the menu goes into that cell's own text.
    void rightClickElsewhereLoadsThatCell() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a,b\r\nc,d\r\n"));
        GridView& grid = Grid(*f);
        QLineEdit* ed = grid.editor();
        QCOMPARE(Current(*f), std::make_pair(1, 1));
        rightClick(*f, 2, 2);
        QCOMPARE(Current(*f), std::make_pair(2, 2));
        QCOMPARE(ed->text(), QStringLiteral("d"));
        QTest::keyClick(ed, Qt::Key_F2);  // the caret to the end of the text
        QTest::keyClicks(ed, QStringLiteral("Z"));
        QTest::keyClick(ed, Qt::Key_Return);
        QCOMPARE(Row(*f, 1), (QStringList{"a", "b"}));
        QCOMPARE(Row(*f, 2), (QStringList{"c", "dZ"}));
    }

    // On marked cells the menu's 削除 empties them all, even while the current one is being
    // typed into (where the Delete key takes a character).
    void menuOnMarkedCellsTakesThemWhileTyping() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a,b\r\nc,d\r\ne,f\r\n"));
        GridView& grid = Grid(*f);
        auto centre = [&grid](int col, int row) { return grid.visualRect(grid.model()->index(row - 1, col - 1)).center(); };
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, centre(1, 1));
        QTest::mouseMove(grid.viewport(), centre(2, 2));
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, centre(2, 2));
        QTest::keyClicks(grid.editor(), QStringLiteral("xy"));
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("xy"));
        rightClick(*f, 2, 2, [](QMenu& menu) { triggerItem(menu, QStringLiteral("削除")); });
        QCOMPARE(Cells(*f), (QStringList{"", "", "", "", "e", "f"}));
        QCOMPARE(grid.editor()->text(), QString());
    }

    // The current cell is framed with or without the focus, and its row and column headers
    // stand out from the others.
    void theCurrentCellIsAlwaysVisible() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a,b,c\r\nd,e,f\r\n"));
        GridView& grid = Grid(*f);
        grid.setCurrentCell(2, 2);
        QCoreApplication::processEvents();
        const QImage editor = grid.editor()->grab().toImage();
        const QColor frame = grid.palette().color(QPalette::Active, QPalette::Highlight).darker(130);
        QCOMPARE(editor.pixelColor(1, editor.height() / 2).rgb(), frame.rgb());
        QCOMPARE(editor.pixelColor(editor.width() / 2, 1).rgb(), frame.rgb());
        Part<QWidget>(*f, "cb_sort")->setFocus();
        QTRY_VERIFY(!grid.editor()->hasFocus());
        const QImage unfocused = grid.editor()->grab().toImage();
        QCOMPARE(unfocused.pixelColor(1, unfocused.height() / 2).rgb(), frame.rgb());

        const QImage columns = grid.horizontalHeader()->viewport()->grab().toImage();
        const QImage rows = grid.verticalHeader()->viewport()->grab().toImage();
        auto centreOf = [](const QHeaderView* h, int section, const QImage& shot) {
            const int along = h->sectionViewportPosition(section) + 4;
            return h->orientation() == Qt::Horizontal ? shot.pixelColor(along, shot.height() - 4)
                                                      : shot.pixelColor(4, along);
        };
        QVERIFY(centreOf(grid.horizontalHeader(), 1, columns) != centreOf(grid.horizontalHeader(), 0, columns));
        QVERIFY(centreOf(grid.verticalHeader(), 1, rows) != centreOf(grid.verticalHeader(), 0, rows));
    }

    // The find dialog moves off the cell it found and keeps the focus: Enter finds the next.
    void findDialogStaysOffItsHitAndKeepsTheFocus() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("x\r\nhit\r\ny\r\nhit\r\n"));
        Trigger(*f, "A_Find");
        auto* d = Part<FindDialog>(*f, "FindDlg");
        QTRY_VERIFY(d->isVisible());
        d->setFindText(QStringLiteral("hit"));
        const QRect cell = Grid(*f).visualRect(Grid(*f).model()->index(1, 0));
        const QPoint onScreen = Grid(*f).viewport()->mapToGlobal(cell.topLeft());
        d->move(onScreen);
        QTest::keyClick(d->textEdit(), Qt::Key_Return);
        QCOMPARE(Current(*f), std::make_pair(1, 2));
        QVERIFY(!d->frameGeometry().intersects(QRect(onScreen, cell.size())));
        QCOMPARE(d->focusWidget(), d->textEdit());
        QTest::keyClick(d->textEdit(), Qt::Key_Return);
        QCOMPARE(Current(*f), std::make_pair(1, 4));
    }
};

QTEST_MAIN(WindowSelectionTest)
#include "tst_window_selection.moc"

// The replace dialog through real key and mouse events: find-next, replace, replace-all as one
// step with its count in the status bar, the options, the marked block, a bad pattern, and the
// dialog that keeps the focus and stays off the cell it found.
#include <QtTest>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "window_test_support.h"
#include "document_writer.h"
#include "grid_view.h"
#include "main_window.h"
#include "replace_dialog.h"


class WindowReplaceTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

    std::unique_ptr<MainWindow> windowWith(const QString& csv) { return ActiveWindowWith(tmp_, csv); }
    static ReplaceDialog& openReplace(MainWindow& f) {
        QTest::keyClick(Grid(f).editor(), Qt::Key_H, Qt::ControlModifier);
        auto* d = Part<ReplaceDialog>(f, "ReplaceDlg");
        if (!QTest::qWaitForWindowActive(d)) qFatal("no replace dialog");
        return *d;
    }
    // Typed, as far as the test's keyboard has the characters; the rest comes as an input method
    // would commit it.
    static void type(QLineEdit* edit, const QString& text) {
        edit->clear();
        for (QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(edit, c.toLatin1());
            else
                edit->insert(QString(c));
        }
    }
    static void fill(ReplaceDialog& d, const QString& text, const QString& with) {
        type(d.findEdit(), text);
        type(d.replaceEdit(), with);
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // Each option through the dialog, all cells replaced at once.
    void replaceAllOptions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("with");
        QTest::addColumn<QStringList>("options");  // names of the boxes to flip
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("case and width ignored by default")
            << "APPLE" << "梨" << QStringList{} << QStringList{"梨", "ｶﾞｽ", "梨 pie", "ガス", "2024/05/17", "two\nlines"} << 2;
        QTest::newRow("half-width kana replaced whole")
            << "ガ" << "カ" << QStringList{} << QStringList{"Apple", "カｽ", "apple pie", "カス", "2024/05/17", "two\nlines"} << 2;
        QTest::newRow("exact case") << "apple" << "x" << QStringList{"ReplaceIgnoreCase"}
                                   << QStringList{"Apple", "ｶﾞｽ", "x pie", "ガス", "2024/05/17", "two\nlines"} << 1;
        QTest::newRow("whole cell") << "apple" << "x" << QStringList{"ReplaceWholeCell"}
                                   << QStringList{"x", "ｶﾞｽ", "apple pie", "ガス", "2024/05/17", "two\nlines"} << 1;
        QTest::newRow("regular expression with groups")
            << "(\\d+)/(\\d+)/(\\d+)" << "$3.$2.$1" << QStringList{"ReplaceRegex"}
            << QStringList{"Apple", "ｶﾞｽ", "apple pie", "ガス", "17.05.2024", "two\nlines"} << 1;
        QTest::newRow("a line break in a cell, and a separator put in")
            << "\\n" << "," << QStringList{"ReplaceRegex"}
            << QStringList{"Apple", "ｶﾞｽ", "apple pie", "ガス", "2024/05/17", "two,lines"} << 1;
        QTest::newRow("an empty match steps on and changes nothing")
            << "z*" << "" << QStringList{"ReplaceRegex"}
            << QStringList{"Apple", "ｶﾞｽ", "apple pie", "ガス", "2024/05/17", "two\nlines"} << 0;
    }

    void replaceAllOptions() {
        QFETCH(QString, text);
        QFETCH(QString, with);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        QFETCH(int, count);
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("Apple,ｶﾞｽ\r\napple pie,ガス\r\n2024/05/17,\"two\nlines\"\r\n"));
        const QStringList before = Cells(*f);
        ReplaceDialog& d = openReplace(*f);
        QVERIFY(d.ignoreCaseBox()->isChecked());
        fill(d, text, with);
        for (const QString& name : options) Part<QCheckBox>(*f, qPrintable(name))->click();
        QTest::mouseClick(d.replaceAllButton(), Qt::LeftButton);
        QCOMPARE(Cells(*f), expected);
        QVERIFY(user.errors.empty());
        if (count == 0) {
            QVERIFY(!f->isModified());
            QVERIFY(f->statusBar()->currentMessage().contains(QStringLiteral("見つかりません")));
            return;
        }
        QCOMPARE(f->statusBar()->currentMessage(), QStringLiteral("%1 個のセルで置換しました").arg(count));
        QCOMPARE(Part(*f, "A_Undo")->text(), QStringLiteral("元に戻す: すべて置換"));
        QTest::keyClick(Grid(*f).editor(), Qt::Key_Z, Qt::ControlModifier);  // one step
        QCOMPARE(Cells(*f), before);
        QVERIFY(!f->isModified());
    }

    // Find-next walks to each cell with a match and Enter does it again, the focus staying in the
    // dialog; replace changes the current cell's matches and goes on to the next.
    void findNextAndReplaceOne() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a1,x\r\nb,a2\r\na3,c\r\n"));
        ReplaceDialog& d = openReplace(*f);
        fill(d, "a", "A");
        QTest::keyClick(d.findEdit(), Qt::Key_Return);
        QCOMPARE(Current(*f), std::make_pair(1, 3));  // down the first column, the start cell last
        QCOMPARE(d.focusWidget(), d.findEdit());  // the focus stays in the dialog
        QTest::keyClick(d.replaceEdit(), Qt::Key_Return);
        QCOMPARE(Current(*f), std::make_pair(2, 2));
        QTest::mouseClick(d.replaceButton(), Qt::LeftButton);  // a2 -> A2, then on past the end to a1
        QCOMPARE(Cell(*f, 2, 2), QStringLiteral("A2"));
        QCOMPARE(Current(*f), std::make_pair(1, 1));
        QTest::mouseClick(d.replaceButton(), Qt::LeftButton);
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("A1"));
        QCOMPARE(Current(*f), std::make_pair(1, 3));
        QCOMPARE(Part(*f, "A_Undo")->text(), QStringLiteral("元に戻す: 置換"));
        Trigger(*f, "A_Undo");
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("a1"));
        QCOMPARE(Current(*f), std::make_pair(1, 1));
    }

    // A step that pushes older ones out of the history's room says so, beside what its command
    // says; the next command has its own say.
    void aStepThatMakesTheHistoryForgetSaysSo() {
        ScriptedPrompts user;
        QString csv;
        for (int i = 0; i < 200; ++i) csv += QStringLiteral("some text %1\r\n").arg(i);
        auto f = windowWith(csv);
        Grid(*f).writer().setHistoryBudget(1024);
        Trigger(*f, "A_RowIns");
        QCOMPARE(f->statusBar()->currentMessage(), QString());
        ReplaceDialog& d = openReplace(*f);
        fill(d, "text", "TEXT");
        QTest::mouseClick(d.replaceAllButton(), Qt::LeftButton);
        QCOMPARE(f->statusBar()->currentMessage(),
                 QStringLiteral("200 個のセルで置換しました  記録が大きすぎるため、古い操作は元に戻せなくなりました"));
        QCOMPARE(Part(*f, "A_Undo")->text(), QStringLiteral("元に戻す: すべて置換"));
        Trigger(*f, "A_Undo");
        QVERIFY(!Part(*f, "A_Undo")->isEnabled());
        QCOMPARE(f->statusBar()->currentMessage(), QString());
    }

    // 選択範囲のみ is chosen for a block marked when the dialog opens, and keeps to it.
    void onlyTheMarkedBlock() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a,a,a\r\na,a,a\r\na,a,a\r\n"));
        QLineEdit* ed = Grid(*f).editor();
        Grid(*f).setCurrentCell(2, 2);
        QTest::keyClick(ed, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(ed, Qt::Key_Down, Qt::ShiftModifier);
        ReplaceDialog& d = openReplace(*f);
        QVERIFY(d.selectionOnly());
        fill(d, "a", "b");
        QTest::mouseClick(d.replaceAllButton(), Qt::LeftButton);
        QCOMPARE(Cells(*f), (QStringList{"a", "a", "a", "a", "b", "b", "a", "b", "b"}));
        QCOMPARE(f->statusBar()->currentMessage(), QStringLiteral("4 個のセルで置換しました"));
        // The count speaks of the step done: undone, it goes.
        QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Cells(*f), (QStringList{"a", "a", "a", "a", "a", "a", "a", "a", "a"}));
        QCOMPARE(f->statusBar()->currentMessage(), QString());
        // Another block marked with the dialog open is the one replaced in.
        Grid(*f).setCurrentCell(1, 1);
        QTest::keyClick(ed, Qt::Key_Down, Qt::ShiftModifier);
        QTest::mouseClick(d.replaceAllButton(), Qt::LeftButton);
        QCOMPARE(Cells(*f), (QStringList{"b", "a", "a", "b", "a", "a", "a", "a", "a"}));
    }

    void aBadPatternIsAClearError() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a\r\n"));
        ReplaceDialog& d = openReplace(*f);
        fill(d, "(a", "b");
        d.regexBox()->click();
        QTest::mouseClick(d.replaceAllButton(), Qt::LeftButton);
        QCOMPARE(user.errors.size(), size_t(1));
        QVERIFY(user.errors[0].text.startsWith(QStringLiteral("正規表現が正しくありません")));
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("a"));
        QVERIFY(!f->isModified());
    }

    // F3 goes on with the last search, made in the find dialog or in this one.
    void f3GoesOnWithTheLastSearchOfEitherDialog() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("apple\r\nbanana\r\napple\r\nbanana\r\n"));
        QLineEdit* ed = Grid(*f).editor();
        ReplaceDialog& d = openReplace(*f);
        fill(d, "banana", "");
        QTest::mouseClick(d.findNextButton(), Qt::LeftButton);
        QCOMPARE(Current(*f), std::make_pair(1, 2));
        d.close();
        QTest::keyClick(ed, Qt::Key_F3);
        QCOMPARE(Current(*f), std::make_pair(1, 4));
        QTest::keyClick(ed, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(Current(*f), std::make_pair(1, 2));
    }

    // "Not found" speaks of the cells as they were: a change to them takes it away.
    void notFoundGoesWithTheNextChange() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("a\r\n"));
        ReplaceDialog& d = openReplace(*f);
        fill(d, "zz", "y");
        QTest::mouseClick(d.findNextButton(), Qt::LeftButton);
        QVERIFY(f->statusBar()->currentMessage().contains(QStringLiteral("見つかりません")));
        d.close();
        QTest::keyClicks(Grid(*f).editor(), QStringLiteral("zz"));
        QCOMPARE(f->statusBar()->currentMessage(), QString());
    }

    // Either dialog opens off the current cell, wherever it stood before.
    void theDialogsOpenOffTheCurrentCell() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("x\r\nx\r\nx\r\ncurrent\r\n"));
        Grid(*f).setCurrentCell(1, 4);
        const QRect cell = Grid(*f).visualRect(Grid(*f).model()->index(3, 0));
        const QRect onScreen(Grid(*f).viewport()->mapToGlobal(cell.topLeft()), cell.size());
        for (const char* command : {"A_Replace", "A_Find"}) {
            QWidget* d = Part<QWidget>(*f, command == std::string("A_Replace") ? "ReplaceDlg" : "FindDlg");
            d->move(onScreen.topLeft() - QPoint(10, 10));
            Trigger(*f, command);
            QTRY_VERIFY(d->isVisible());
            QTRY_VERIFY2(!d->frameGeometry().intersects(onScreen), command);
            d->close();
        }
    }

    // A dialog over the cell it found moves off it.
    void theDialogNeverCoversItsHit() {
        ScriptedPrompts user;
        auto f = windowWith(QStringLiteral("x\r\nx\r\nx\r\nhit\r\n"));
        ReplaceDialog& d = openReplace(*f);
        const QRect cell = Grid(*f).visualRect(Grid(*f).model()->index(3, 0));
        const QPoint cellOnScreen = Grid(*f).viewport()->mapToGlobal(cell.topLeft());
        d.move(cellOnScreen - QPoint(10, 10));
        QTRY_VERIFY(d.frameGeometry().intersects(QRect(cellOnScreen, cell.size())));
        fill(d, "hit", "");
        QTest::mouseClick(d.findNextButton(), Qt::LeftButton);
        QCOMPARE(Current(*f), std::make_pair(1, 4));
        QTRY_VERIFY(!d.frameGeometry().intersects(QRect(cellOnScreen, cell.size())));
    }
};

QTEST_MAIN(WindowReplaceTest)
#include "tst_window_replace.moc"

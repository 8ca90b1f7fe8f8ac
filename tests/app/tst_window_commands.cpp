// The window's side of the grid: row and column commands, the edit flag from typing, the
// Enter walk, moves, sort and find commands, dropped files and closing. Real key, mouse, drop
// and close events where the user would make them.
#include <QtTest>

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>

#include "enter_walk.h"
#include "window_test_support.h"
#include "find_dialog.h"
#include "grid_view.h"
#include "main_window.h"

using kiv::TextEncoding;


// Each slot builds its own windows and makes a ScriptedPrompts object first, which the assertions
// read back for questions, errors and started instances; tmp_ holds every file the slots write.
class WindowCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    // Counter behind windowWith's file names: each call writes a fresh in1.csv, in2.csv and so on,
    // so no slot reads a file another slot left.
    int files_ = 0;
    // Passed first in every StartUp argument list, in the place the program's own path takes on a
    // command line.
    const QString kExe = QStringLiteral("/usr/bin/KivDIDUrodir");

    // Waits until the window is exposed before any key or mouse event goes to it; qFatal ends the
    // whole run, since no later step means anything without a shown window.
    static void showAndSettle(MainWindow& f) {
        f.show();
        if (!QTest::qWaitForWindowExposed(&f)) qFatal("the window did not show");
    }

    // A shown window holding `csv` (UTF-8, read from the command line).
    std::unique_ptr<MainWindow> windowWith(const QString& csv) {
        const QString p = tmp_.filePath(QStringLiteral("in%1.csv").arg(++files_));
        // Prepends the three-byte UTF-8 byte order mark;
        // typingSetsEditFlagAtOnceAndSaveWritesTheTypedText expects it back in front of the saved
        // bytes.
        WriteBytes(p, "\xEF\xBB\xBF" + csv.toUtf8());
        auto f = StartUp({kExe, p});
        showAndSettle(*f);
        return f;
    }
    std::unique_ptr<MainWindow> emptyWindow() {
        // Program path alone: the window starts with no file and, as
        // deleteRefusedWithOneDataColumnOrRow checks, a ColCount and RowCount of 2.
        auto f = StartUp({kExe});
        showAndSettle(*f);
        return f;
    }
    // Sends a drag-enter and then a drop straight to `target`, carrying one file URL per path in
    // the given order.
    static void drop(QWidget* target, const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A refused enter would make the drop meaningless; dropTestsOnlyTheFirstFile shows that
        // even drops the window later ignores are accepted at this step.
        QVERIFY(enter.isAccepted());
        QDropEvent dropEv(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEv);
    }

private slots:
    // Every slot writes into tmp_, so a directory that could not be made fails the run before any
    // test.
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // ---- Row and column commands ----

    void deleteRefusedWithOneDataColumnOrRow() {
        ScriptedPrompts user;
        auto f = emptyWindow();
        Trigger(*f, "A_ColDel");
        Trigger(*f, "A_RowDel");
        // With no answers scripted, the empty questions list shows both deletions were refused
        // before any question.
        QVERIFY(user.questions.isEmpty());
        // The counts include the fixed number column and header row: 2 means one data column and
        // one data row, which must stay.
        QCOMPARE(f->document().ColCount(), 2);
        QCOMPARE(f->document().RowCount(), 2);
    }

    void deleteAsksAndNoKeepsEverything() {
        ScriptedPrompts user;
        auto f = windowWith("a,b\r\nc,d\r\n");
        // Two No answers, taken in order by the column question and then the row question.
        user.answers = {false, false};
        Trigger(*f, "A_ColDel");
        Trigger(*f, "A_RowDel");
        QCOMPARE(user.questions, (QStringList{QStringLiteral("選択列を削除します。よろしいですか。"),
                                              QStringLiteral("選択行を削除します。よろしいですか。")}));
        QCOMPARE(f->document().ColCount(), 3);
        QCOMPARE(f->document().RowCount(), 3);
    }

    void deleteLastColumnMovesCurrentCellAndRenumbers() {
        ScriptedPrompts user;
        auto f = windowWith("a,b,c\r\nd,e,f\r\n");
        // Column 3 is the last of three data columns; row 2 holds "d", "e", "f".
        Grid(*f).setCurrentCell(3, 2);
        Trigger(*f, "A_ColDel");
        QCOMPARE(f->document().ColCount(), 3);
        // The current cell's column is gone, so it moves left to column 2 on the same row.
        QCOMPARE(Current(*f), std::make_pair(2, 2));
        // Row 0 holds the column numbers as ten-character, right-aligned text: nine spaces and the
        // digit.
        QCOMPARE(Cell(*f, 2, 0), QStringLiteral("         2"));
        QCOMPARE(Grid(*f).editor()->text(), QStringLiteral("e"));
        QVERIFY(f->isModified());  // a deletion is a change like any other
    }

    void insertsSetTheEditFlagAndRenumber() {
        ScriptedPrompts user;
        auto f = windowWith("a,b\r\nc,d\r\n");
        // On "d", the last cell: the inserts go in at column 2 and row 2, pushing "b" right and
        // "d" down.
        Grid(*f).setCurrentCell(2, 2);
        Trigger(*f, "A_ColIns");
        Trigger(*f, "A_RowIns");
        // Column 3 now holds the old column 2; its middle entry is the inserted row.
        QCOMPARE(Column(*f, 3), (QStringList{"b", "", "d"}));
        QVERIFY(Cell(*f, 2, 2).isEmpty());
        QCOMPARE(Grid(*f).editor()->text(), QString());
        // Both number labels reach 3: column 3 in the header row, row 3 in the number column.
        QCOMPARE(Cell(*f, 0, 3), QStringLiteral("         3"));
        QCOMPARE(Cell(*f, 3, 0), QStringLiteral("         3"));
        QVERIFY(f->isModified());
        // Closing after inserts alone asks, as after any change; undoing both, it does not.
        user.answers = {false};
        QVERIFY(!f->close());
        QCOMPARE(user.questions.size(), qsizetype(1));
        // Two undos take back the row insert and then the column insert; back at the state read,
        // the flag clears.
        Trigger(*f, "A_Undo");
        Trigger(*f, "A_Undo");
        QVERIFY(!f->isModified());
        QCOMPARE(Column(*f, 2), (QStringList{"b", "d"}));
        QVERIFY(f->close());
        QCOMPARE(user.questions.size(), qsizetype(1));
    }

    // ---- Typing and walking ----

    void typingSetsEditFlagAtOnceAndSaveWritesTheTypedText() {
        ScriptedPrompts user;
        auto f = windowWith("a,b\r\n");
        QLineEdit* ed = Grid(*f).editor();
        // The editor opened on cell (1, 1); its text "a" is the text at load that typing is
        // compared with.
        QCOMPARE(f->editorTextAtLoad(), QStringLiteral("a"));
        QTest::keyClick(ed, Qt::Key_A);  // the same letter over the selected "a"
        QVERIFY(!f->isModified());
        // The first keystroke that makes the text differ sets the flag at once, before the cell is
        // left.
        QTest::keyClick(ed, Qt::Key_X);
        QVERIFY(f->isModified());
        QTest::keyClick(ed, Qt::Key_Backspace);  // back to "a": stays modified
        QVERIFY(f->isModified());
        QTest::keyClicks(ed, QStringLiteral("yz"));
        // The save's format dialog takes encoding 3 and separator 0 and is accepted; the editor
        // now holds "ayz".
        user.dialogActions.push_back(Choose(3, 0));
        Trigger(*f, "A_Save");
        QCOMPARE(ReadBytes(f->fileName()), QByteArray("\xEF\xBB\xBF" "ayz,b\r\n"));  // its mark kept
        // The typed text was saved without leaving the cell, and saving clears the flag.
        QVERIFY(!f->isModified());
    }

    void enterWalksColumnFirstThenRow_data() { AddEnterWalkRows(); }
    void enterWalksColumnFirstThenRow() {
        QFETCH(int, col);
        QFETCH(int, row);
        QFETCH(bool, shift);
        QFETCH(int, toCol);
        QFETCH(int, toRow);
        ScriptedPrompts user;
        auto f = windowWith("a,b\r\nc,d\r\ne,f\r\n");
        Grid(*f).setCurrentCell(col, row);
        QTest::keyClick(Grid(*f).editor(), Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(Current(*f), std::make_pair(toCol, toRow));
        QCOMPARE(f->editorTextAtLoad(), Cell(*f, toCol, toRow));
        QVERIFY(!f->isModified());
    }

    void enterOnTheOnlyCellStaysPut() {
        ScriptedPrompts user;
        auto f = windowWith("only\r\n");
        QTest::keyClick(Grid(*f).editor(), Qt::Key_Return);
        QCOMPARE(Current(*f), std::make_pair(1, 1));
        QCOMPARE(Grid(*f).editor()->selectedText(), QString());  // selection swapped
        QVERIFY(!f->isModified());
    }

    void draggingARowRenumbersAndSetsEditFlag() {
        ScriptedPrompts user;
        auto f = windowWith("a\r\nb\r\nc\r\n");
        QHeaderView* h = Grid(*f).verticalHeader();
        // Centre of the header section for grid row `row`; the code puts grid row r in section r -
        // 1.
        auto at = [&](int row) {
            return QPoint(h->width() / 2, h->sectionViewportPosition(row - 1) + h->sectionSize(row - 1) / 2);
        };
        // Press on row 3 ("c"), pass over row 2, release on row 1: "c" dragged to the top.
        QTest::mousePress(h->viewport(), Qt::LeftButton, {}, at(3));
        QTest::mouseMove(h->viewport(), at(2));
        QTest::mouseMove(h->viewport(), at(1));
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, at(1));
        QCOMPARE(Column(*f, 1), (QStringList{"c", "a", "b"}));
        // The number column shows positions, not the rows' old numbers: row 1 reads 1, row 3 reads
        // 3.
        QCOMPARE(Cell(*f, 0, 1), QStringLiteral("         1"));
        QCOMPARE(Cell(*f, 0, 3), QStringLiteral("         3"));
        QVERIFY(f->isModified());
    }

    // ---- Sort ----

    void sortReadsOptionsEachTimeAndSetsEditFlag() {
        ScriptedPrompts user;
        // A header-like first row and values whose text order ("10" < "100" < "9") differs from
        // their numeric order.
        auto f = windowWith("head,h\r\nb,10\r\na,9\r\nc,100\r\n");
        Grid(*f).setCurrentCell(1, 3);
        // cb_sort is untouched so far; from its starting state row 1 stays out, and clearing it
        // below sorts every row.
        Trigger(*f, "A_SortAsc");  // first row kept
        QCOMPARE(Column(*f, 1), (QStringList{"head", "a", "b", "c"}));
        QVERIFY(f->isModified());
        QCOMPARE(Current(*f), std::make_pair(1, 1));  // fixed rows 2 and back
        QCOMPARE(f->editorTextAtLoad(), QStringLiteral("head"));

        // The option is read when the sort command runs, not fixed when the window was made.
        Part<QCheckBox>(*f, "cb_num")->setChecked(true);
        Grid(*f).setCurrentCell(2, 2);
        Trigger(*f, "A_SortDesc");
        // Numeric and descending: 100, 10, 9; as text it would be "9", "100", "10".
        QCOMPARE(Column(*f, 2), (QStringList{"h", "100", "10", "9"}));

        Part<QCheckBox>(*f, "cb_num")->setChecked(false);
        Part<QCheckBox>(*f, "cb_sort")->setChecked(false);
        Grid(*f).setCurrentCell(1, 4);
        Trigger(*f, "A_SortAsc");  // all rows; the current cell stays, its editor reloaded
        // Text order over every row: "c" < "head" because 'c' < 'h'.
        QCOMPARE(Column(*f, 1), (QStringList{"a", "b", "c", "head"}));
        QCOMPARE(Current(*f), std::make_pair(1, 4));
        QCOMPARE(Grid(*f).editor()->text(), QStringLiteral("head"));
        QCOMPARE(f->editorTextAtLoad(), QStringLiteral("head"));
    }

    // A click on a sort option sets it and leaves the keyboard in the grid: typing afterwards
    // goes into the current cell.
    void sortOptionClicksKeepTheKeyboardInTheGrid() {
        ScriptedPrompts user;
        auto f = windowWith("b,2\r\na,10\r\n");
        QLineEdit* ed = Grid(*f).editor();
        QTRY_VERIFY(ed->hasFocus());
        auto* numeric = Part<QCheckBox>(*f, "cb_num");
        // Clicks 8 pixels in from the box's left edge, level with its middle.
        QTest::mouseClick(numeric, Qt::LeftButton, {}, QPoint(8, numeric->height() / 2));
        QVERIFY(numeric->isChecked());
        QVERIFY(ed->hasFocus());
        // The editor's text was selected at load, so "z" replaces "b" in cell (1, 1).
        QTest::keyClicks(ed, QStringLiteral("z"));
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("z"));
    }

    void sortRefusalChangesNothing() {
        ScriptedPrompts user;
        auto f = windowWith("b\r\na\r\n");  // with the first row kept, too few rows
        // Keeping row 1 leaves one row to sort, so the command refuses: order and flag unchanged.
        Trigger(*f, "A_SortAsc");
        QCOMPARE(Column(*f, 1), (QStringList{"b", "a"}));
        QVERIFY(!f->isModified());
    }

    // ---- Find ----

    void findMovesToHitsAndKeepsDialogOpen() {
        ScriptedPrompts user;
        auto f = windowWith("x,abc\r\nＡＢＣ,y\r\nz,ｗ\r\n");
        Trigger(*f, "A_Find");
        QVERIFY(Part<FindDialog>(*f, "FindDlg")->isVisible());
        QVERIFY(Part<FindDialog>(*f, "FindDlg")->down());
        QTest::keyClicks(Part<FindDialog>(*f, "FindDlg")->textEdit(), QStringLiteral("abc"));
        // From (1, 1) the search meets (1, 2) before (2, 1), so it walks down a column before
        // moving to the next.
        QTest::mouseClick(Part<FindDialog>(*f, "FindDlg")->findNextButton(), Qt::LeftButton);
        QCOMPARE(Current(*f), std::make_pair(1, 2));  // full-width capitals match
        QCOMPARE(f->findStart(), QPoint(1, 1));
        QCOMPARE(Grid(*f).editor()->text(), QStringLiteral("ＡＢＣ"));
        QTest::mouseClick(Part<FindDialog>(*f, "FindDlg")->findNextButton(), Qt::LeftButton);
        // The next hit down: column 1 is finished, the walk goes on to column 2.
        QCOMPARE(Current(*f), std::make_pair(2, 1));
        // Upward from (2, 1) the search goes back into column 1 and meets (1, 2) again.
        Part<FindDialog>(*f, "FindDlg")->upButton()->click();
        QTest::mouseClick(Part<FindDialog>(*f, "FindDlg")->findNextButton(), Qt::LeftButton);
        QCOMPARE(Current(*f), std::make_pair(1, 2));
        QVERIFY(Part<FindDialog>(*f, "FindDlg")->isVisible());
        QCOMPARE(Part<FindDialog>(*f, "FindDlg")->findText(), QStringLiteral("abc"));
        // A miss moves nothing.
        Part<FindDialog>(*f, "FindDlg")->setFindText(QStringLiteral("nothing"));
        QTest::mouseClick(Part<FindDialog>(*f, "FindDlg")->findNextButton(), Qt::LeftButton);
        QCOMPARE(Current(*f), std::make_pair(1, 2));
        QVERIFY(!f->isModified());
    }

    // ---- Drops ----

    void dropOnNewWindowReadsFirstFileWithCommaAndLeavesDialogs() {
        ScriptedPrompts user;
        auto f = emptyWindow();
        // Separator 1 in the load dialog; the drop reads with a comma anyway and leaves the value
        // in place.
        LoadFormat(*f).setSeparatorIndex(1);
        const QString a = tmp_.filePath("drop a.CSV");
        WriteBytes(a, Encode(TextEncoding::UTF8, JapaneseCsv()));
        const QString b = tmp_.filePath("drop b.csv");
        WriteBytes(b, "other\r\n");
        // Two files at once on the new window: only the first is read.
        drop(f.get(), {a, b});
        QCOMPARE(f->fileName(), a);
        QCOMPARE(Cell(*f, 1, 2), QStringLiteral("東京都"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + a);
        QCOMPARE(LoadFormat(*f).encodingIndex(), 0);
        QCOMPARE(LoadFormat(*f).separatorIndex(), 1);
        QCOMPARE(SaveFormat(*f).encodingIndex(), 0);
        QVERIFY(user.starts.empty());
        // Now the window holds a file: the next drop goes to a further instance.
        drop(Grid(*f).viewport(), {b});
        // This time the program starts again with the dropped path as its only argument, and the
        // window keeps its file.
        QCOMPARE(user.starts.size(), size_t(1));
        QCOMPARE(user.starts[0].program, QCoreApplication::applicationFilePath());
        QCOMPARE(user.starts[0].arguments, QStringList{b});
        QCOMPARE(f->fileName(), a);
    }

    void dropTestsOnlyTheFirstFile() {
        ScriptedPrompts user;
        auto f = emptyWindow();
        const QString txt = tmp_.filePath("notes.txt");
        WriteBytes(txt, "x\r\n");
        const QString csv = tmp_.filePath("good.csv");
        WriteBytes(csv, "x\r\n");
        QDir(tmp_.path()).mkdir("dir.csv");
        // The first path is not a .csv file, so the whole drop is ignored, the good second file
        // included.
        drop(f.get(), {txt, csv});
        drop(f.get(), {tmp_.filePath("dir.csv")});
        QVERIFY(f->isUntouched());
        QVERIFY(user.starts.empty());
        QVERIFY(user.errors.empty());
    }

    void dropOnEditedNewWindowStartsAnotherInstance() {
        ScriptedPrompts user;
        auto f = emptyWindow();
        QTest::keyClick(Grid(*f).editor(), Qt::Key_Q);
        QVERIFY(f->isModified());
        const QString csv = tmp_.filePath("with blank.csv");
        WriteBytes(csv, "x\r\n");
        drop(f.get(), {csv});
        QCOMPARE(user.starts.size(), size_t(1));
        QCOMPARE(user.starts[0].arguments, QStringList{csv});
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("q"));
        // The typed cell stays, and isUntouched still holds: it does not follow the edit flag.
        QVERIFY(f->isUntouched());
    }

    // Inserted rows are work of the user's like typed text: a drop does not replace them.
    void dropAfterInsertsStartsAnotherInstance() {
        ScriptedPrompts user;
        auto f = emptyWindow();
        Trigger(*f, "A_RowIns");
        Trigger(*f, "A_ColIns");
        const QString csv = tmp_.filePath("after-inserts.csv");
        WriteBytes(csv, "x\r\n");
        drop(f.get(), {csv});
        QCOMPARE(user.starts.size(), size_t(1));
        QVERIFY(f->fileName().isEmpty());
        QCOMPARE(f->document().RowCount(), 3);
    }

    void dropReadErrorLeavesWindowNew() {
        ScriptedPrompts user;
        auto f = emptyWindow();
        const QString csv = tmp_.filePath("bad.csv");
        // Valid UTF-8 text with a 0xFF byte after it, a byte UTF-8 never uses, so decoding fails
        // partway.
        WriteBytes(csv, Encode(TextEncoding::UTF8, JapaneseCsv().repeated(20)) + "\xFF");
        drop(f.get(), {csv});
        QCOMPARE(user.errors.size(), size_t(1));
        QVERIFY(f->isUntouched());
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
    }

    // ---- Closing ----

    void closeAsksOnlyWithEdits_data() {
        // edited: type into the cell first; sessionEnds: the session ends before close; answer:
        // the scripted reply; asked and closed: what the row expects.
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("sessionEnds");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        QTest::newRow("no edits") << false << false << false << false << true;
        QTest::newRow("edits, No") << true << false << false << true << false;
        QTest::newRow("edits, Yes") << true << false << true << true << true;
        QTest::newRow("edits, session ends") << true << true << false << false << true;
    }
    void closeAsksOnlyWithEdits() {
        QFETCH(bool, edited);
        QFETCH(bool, sessionEnds);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        ScriptedPrompts user;
        // Taken only if a question comes; the rows expecting none leave it unused.
        user.answers = {answer};
        auto f = windowWith("a\r\n");
        // B over the selected "a" gives "b", the text checked when the window stays open.
        if (edited) QTest::keyClick(Grid(*f).editor(), Qt::Key_B);
        QCOMPARE(f->isModified(), edited);
        if (sessionEnds) QVERIFY(f->mayEndSession());
        QCOMPARE(f->close(), closed);
        QCOMPARE(f->isVisible(), !closed);
        QCOMPARE(user.questions, asked ? QStringList{QStringLiteral("編集を破棄して終了します。")} : QStringList{});
        if (asked) QCOMPARE(user.defaults.back(), Prompts::Default::No);  // Enter keeps the edits
        if (!closed) QCOMPARE(Cell(*f, 1, 1), QStringLiteral("b"));
    }

    void closeRightAfterSaveAsksNothing() {
        ScriptedPrompts user;
        auto f = windowWith("a\r\n");
        QTest::keyClick(Grid(*f).editor(), Qt::Key_B);
        // With the typing saved nothing is unsaved, so the close asks no question.
        Trigger(*f, "A_Save");
        QVERIFY(f->close());
        QVERIFY(user.questions.isEmpty());
    }

    // The typing was saved: leaving the cell afterwards is no new change.
    void leavingATypedCellAfterSaveLeavesTheDocumentUnmodified() {
        ScriptedPrompts user;
        auto f = windowWith("a\r\nx\r\n");
        QTest::keyClick(Grid(*f).editor(), Qt::Key_B);
        QVERIFY(f->isModified());
        Trigger(*f, "A_Save");
        QVERIFY(!f->isModified());
        // Enter commits the typed text and moves to row 2; that text was already saved, so the
        // flag stays clear.
        QTest::keyClick(Grid(*f).editor(), Qt::Key_Return);
        QCOMPARE(f->document().Row(), 2);
        QVERIFY(!f->isModified());
        QTest::keyClick(Grid(*f).editor(), Qt::Key_Y);  // a real change after the save still counts
        QVERIFY(f->isModified());
    }

    // ---- Undo and redo ----

    // The edit menu names the step; Ctrl+Z and Ctrl+Y work wherever the focus is in the window,
    // and undoing back to the state read clears the edit flag.
    void undoAndRedoThroughTheWindowsKeys() {
        ScriptedPrompts user;
        auto f = windowWith("a,b\r\nc,d\r\ne,f\r\n");
        QAction* undo = Part(*f, "A_Undo");
        QAction* redo = Part(*f, "A_Redo");
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("元に戻す"));
        Grid(*f).setCurrentCell(1, 2);
        Trigger(*f, "A_RowDel");
        QCOMPARE(Column(*f, 1), (QStringList{"a", "e"}));
        QVERIFY(f->isModified());
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("元に戻す: 行削除"));

        // The key in the cell editor.
        QTest::keyClick(Grid(*f).editor(), Qt::Key_Z, Qt::ControlModifier);
        // Ctrl+Z in the cell editor undoes the deletion, puts the current cell back on row 2 and,
        // at the state read, clears the flag.
        QCOMPARE(Column(*f, 1), (QStringList{"a", "c", "e"}));
        QCOMPARE(Current(*f), std::make_pair(1, 2));
        QVERIFY(!f->isModified());
        QVERIFY(!undo->isEnabled());
        QCOMPARE(redo->text(), QStringLiteral("やり直し: 行削除"));

        // The key with the focus on the sort options: the window's own shortcut.
        auto* box = Part<QCheckBox>(*f, "cb_sort");
        // Focus on a checkbox, away from the grid, so the keys below reach only the window's own
        // shortcuts.
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(Column(*f, 1), (QStringList{"a", "e"}));
        QVERIFY(f->isModified());
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Column(*f, 1), (QStringList{"a", "c", "e"}));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Column(*f, 1), (QStringList{"a", "e"}));
    }

    // A sort is one step, whatever the rows; undone, the rows and the current cell come back.
    void sortIsOneStep() {
        ScriptedPrompts user;
        auto f = windowWith("h\r\nc\r\nb\r\na\r\n");
        Part<QCheckBox>(*f, "cb_sort")->setChecked(true);
        Grid(*f).setCurrentCell(1, 3);
        Trigger(*f, "A_SortAsc");
        QCOMPARE(Column(*f, 1), (QStringList{"h", "a", "b", "c"}));
        QCOMPARE(Current(*f), std::make_pair(1, 1));
        QCOMPARE(Part(*f, "A_Undo")->text(), QStringLiteral("元に戻す: 昇順並び替え"));
        // One undo brings back every row's order and the current cell (1, 3).
        Trigger(*f, "A_Undo");
        QCOMPARE(Column(*f, 1), (QStringList{"h", "c", "b", "a"}));
        QCOMPARE(Current(*f), std::make_pair(1, 3));
        QVERIFY(!f->isModified());
    }

    // Saving keeps the history (undo past the save sets the flag again); opening forgets it.
    void saveKeepsTheHistoryOpenForgetsIt() {
        ScriptedPrompts user;
        auto f = windowWith("a\r\n");
        QTest::keyClick(Grid(*f).editor(), Qt::Key_B);
        user.dialogActions.push_back(Choose(3, 0));
        Trigger(*f, "A_Save");
        QVERIFY(!f->isModified());
        QVERIFY(Part(*f, "A_Undo")->isEnabled());
        Trigger(*f, "A_Undo");
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("a"));
        QVERIFY(f->isModified());
        Trigger(*f, "A_Redo");
        QVERIFY(!f->isModified());  // back at the state saved

        const QString other = tmp_.filePath("other.csv");
        WriteBytes(other, "x\r\n");
        // The Open command's file dialog returns other.csv.
        user.files = {other};
        user.dialogActions.push_back(Choose(3, 0));
        Trigger(*f, "A_Open");
        QCOMPARE(Cell(*f, 1, 1), QStringLiteral("x"));
        // Opening a file clears both directions of the history.
        QVERIFY(!Part(*f, "A_Undo")->isEnabled());
        QVERIFY(!Part(*f, "A_Redo")->isEnabled());
    }
};

QTEST_MAIN(WindowCommandsTest)
#include "tst_window_commands.moc"

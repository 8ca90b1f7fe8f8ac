// The format dialogs as the user meets them (keys, results, layout), the error box's text and
// caption rules, and the main window's fixed parts.
#include <QtTest>

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <cerrno>
#include <QToolButton>

#include "app_test_support.h"
#include "error_guard.h"
#include "grid_view.h"
#include "main_window.h"

// The window tests install ScriptedPrompts, so questions, file dialogs and errors are recorded
// instead of shown. The dialog tests show their dialogs for real and drive them with queued keys.
class DialogsTest : public QObject {
    Q_OBJECT

    // Shows `d` for real and plays `keys` once it is up; returns the dialog's result.
    static int runWithKeys(FormatDialog& d, QWidget* owner, std::function<void()> keys) {
        // The zero-delay timer fires inside the modal loop that showModalOver starts, so the keys
        // reach a shown dialog; QTRY_VERIFY first waits for it to become visible. With `&d` as
        // context, the call is dropped if the dialog is gone.
        QTimer::singleShot(0, &d, [&] {
            QTRY_VERIFY(d.isVisible());
            keys();
        });
        // Every caller's keys end the dialog with a button, Return, Escape, close or reject, and
        // that is what lets this call return its result.
        return d.showModalOver(owner);
    }

private slots:
    // Every control lies inside the dialog and overlaps no other; the choices sit in the frame,
    // the buttons beside it with OK above Cancel; Tab goes from the buttons to the choices.
    static void checkLayout(const FormatDialog& d, const QStringList& inFrame) {
        const auto* frame = Part<QWidget>(d, "Bevel1");
        // The list's order is also the expected Tab order: the two buttons, then the framed
        // choices as given.
        QStringList controls = QStringList{"OKBtn", "CancelBtn"} + inFrame;
        for (const QString& name : controls) {
            const QRect r = Part<QWidget>(d, qPrintable(name))->geometry();
            // A failed check here returns from this helper only; the test is still marked as
            // failed.
            QVERIFY2(d.rect().contains(r), qPrintable(name));
            // Every pair is compared in both directions.
            for (const QString& other : controls)
                if (other != name)
                    QVERIFY2(!r.intersects(Part<QWidget>(d, qPrintable(other))->geometry()),
                             qPrintable(name + " overlaps " + other));
            const bool framed = inFrame.contains(name);
            // Framed controls must lie inside the frame; the others must lie outside it and wholly
            // to its right.
            QCOMPARE(frame->geometry().contains(r), framed);
            if (!framed) QVERIFY(r.left() > frame->geometry().right());
        }
        QVERIFY(Part<QWidget>(d, "OKBtn")->geometry().bottom() < Part<QWidget>(d, "CancelBtn")->geometry().top());

        // The focus chain from OK, each radio button standing for its group.
        QStringList order;
        // Walks the focus chain once round, from OK back to OK. A radio button is counted under
        // its group's name, and only its first appearance counts, so the collected order must
        // equal `controls` exactly.
        QWidget* w = Part<QWidget>(d, "OKBtn");
        do {
            QString name = w->objectName();
            if (auto* group = qobject_cast<RadioGroup*>(w->parentWidget())) name = group->objectName();
            if (controls.contains(name) && !order.contains(name)) order << name;
            w = w->nextInFocusChain();
        } while (w != Part<QWidget>(d, "OKBtn"));
        QCOMPARE(order, controls);
    }

    void loadDialogLayout() {
        LoadFormatDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("ファイル形式確認"));
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(d.minimumSize(), d.maximumSize());
        checkLayout(d, {"rg_enc", "rg_sep"});
        QCOMPARE(Part<QPushButton>(d, "OKBtn")->text(), QStringLiteral("OK"));
        QCOMPARE(Part<QPushButton>(d, "CancelBtn")->text(), QStringLiteral("キャンセル"));
        QCOMPARE(Part<RadioGroup>(d, "rg_enc")->title(), QStringLiteral("文字エンコーディング"));
        QCOMPARE(Part<RadioGroup>(d, "rg_sep")->title(), QStringLiteral("区切り文字"));
        QStringList encs, seps;
        for (auto* b : Part<RadioGroup>(d, "rg_enc")->items()) encs << b->text();
        for (auto* b : Part<RadioGroup>(d, "rg_sep")->items()) seps << b->text();
        // The button order fixes the indices used in later tests: 3 is UTF8, and on the save
        // dialog 4 is UTF-16LE.
        QCOMPARE(encs, (QStringList{"SJIS", "JIS", "EUC", "UTF8"}));
        QCOMPARE(seps, (QStringList{QStringLiteral("カンマ"), QStringLiteral("タブ")}));
        QCOMPARE(d.encodingIndex(), 0);
        QCOMPARE(d.separatorIndex(), 0);
        QVERIFY(Part<QPushButton>(d, "OKBtn")->isDefault());
    }

    void saveDialogLayout() {
        SaveFormatDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("保存形式"));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        // The six framed controls, in their expected Tab order.
        checkLayout(d, {"rg_enc", "cb_bom", "rg_sep", "rg_eol", "cb_quote", "cb_pad"});
        QStringList encs, eols;
        for (auto* b : Part<RadioGroup>(d, "rg_enc")->items()) encs << b->text();
        for (auto* b : Part<RadioGroup>(d, "rg_eol")->items()) eols << b->text();
        QCOMPARE(encs, (QStringList{"SJIS", "JIS", "EUC", "UTF8", "UTF-16LE", "UTF-16BE"}));
        QCOMPARE(eols, (QStringList{"CRLF", "LF", "CR"}));
        QCOMPARE(Part<RadioGroup>(d, "rg_eol")->title(), QStringLiteral("改行"));
        QCOMPARE(Part<QCheckBox>(d, "cb_bom")->text(), QStringLiteral("BOM を付ける"));
        QCOMPARE(Part<QCheckBox>(d, "cb_quote")->text(), QStringLiteral("ダブルクォートでくくる"));
        QCOMPARE(Part<QCheckBox>(d, "cb_pad")->text(), QStringLiteral("列数をそろえる"));
        QVERIFY(!d.quoteAll());
        // A new file's form: no mark, CRLF, rows padded.
        const kiv::FileForm fresh = d.chosenForm({});
        QCOMPARE(fresh, kiv::FileForm{});
        QCOMPARE(d.font(), QApplication::font());  // the window's font, in points
    }

    // The mark is a UTF-8 choice: UTF-16 always has one, the code pages never; a file's form
    // shows as it was read, and what is chosen comes back in the form.
    void saveDialogShowsAndGivesTheForm() {
        SaveFormatDialog d;
        auto* bom = Part<QCheckBox>(d, "cb_bom");
        // A UTF-8 file read with a mark, LF line ends, no final line end and `ragged` set.
        kiv::FileForm read{.encoding = kiv::TextEncoding::UTF8, .byteOrderMark = true, .lineEnd = kiv::LineEnd::LF,
                           .lastLineEnded = false, .ragged = true};
        d.setForm(read);
        QCOMPARE(d.encodingIndex(), 3);
        QVERIFY(bom->isEnabled() && bom->isChecked());
        // The pad box shows the opposite of `ragged`.
        QVERIFY(!Part<QCheckBox>(d, "cb_pad")->isChecked());
        // With nothing changed, the chosen form is the form that was read.
        QCOMPARE(d.chosenForm(read), read);
        d.setEncodingIndex(4);  // UTF-16LE: marked, not a choice
        QVERIFY(!bom->isEnabled() && bom->isChecked());
        d.setEncodingIndex(0);  // SJIS: never
        QVERIFY(!bom->isEnabled() && !bom->isChecked());
        QVERIFY(!d.chosenForm(read).byteOrderMark);
        d.setEncodingIndex(3);  // back to UTF-8: the choice made there
        QVERIFY(bom->isChecked());
        bom->setChecked(false);
        Part<RadioGroup>(d, "rg_eol")->setItemIndex(0);
        Part<QCheckBox>(d, "cb_pad")->setChecked(true);
        // The cleared mark, CRLF at index 0 and the checked pad box now come back in the form;
        // padding clears `ragged`.
        const kiv::FileForm chosen = d.chosenForm(read);
        QVERIFY(!chosen.byteOrderMark && !chosen.ragged);
        QCOMPARE(chosen.lineEnd, kiv::LineEnd::CRLF);
        QVERIFY(!chosen.lastLineEnded);  // not a choice: kept from the file
    }

    void keysGiveResults_data() {
        QTest::addColumn<int>("focus");  // 0 OK, 1 Cancel, 2 an encoding button
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter on OK") << 0 << int(Qt::Key_Return) << int(QDialog::Accepted);
        // Enter on a focused radio button accepts, while Enter on a focused Cancel rejects.
        QTest::newRow("Enter on an encoding choice") << 2 << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Enter on Cancel") << 1 << int(Qt::Key_Return) << int(QDialog::Rejected);
        QTest::newRow("Escape") << 2 << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void keysGiveResults() {
        QFETCH(int, focus);
        QFETCH(int, key);
        QFETCH(int, result);
        // The owner is shown first, so the dialog has a shown window to be placed over.
        QWidget owner;
        owner.resize(839, 525);
        owner.show();
        SaveFormatDialog d(&owner);
        const int r = runWithKeys(d, &owner, [&] {
            // Focus 2 is the third encoding button.
            QWidget* target = focus == 0   ? Part<QWidget>(d, "OKBtn")
                              : focus == 1 ? Part<QWidget>(d, "CancelBtn")
                                           : Part<RadioGroup>(d, "rg_enc")->items()[2];
            target->setFocus();
            // The key comes back from the data column as an int and is cast to Qt::Key.
            QTest::keyClick(target, Qt::Key(key));
        });
        QCOMPARE(r, result);
    }

    void closeBoxAndButtonsGiveResults() {
        QWidget owner;
        owner.show();
        LoadFormatDialog d(&owner);
        // One dialog is shown three times, so it must open again after each close; the close box
        // counts as Cancel.
        QCOMPARE(runWithKeys(d, &owner, [&] { d.close(); }), QDialog::Rejected);
        QCOMPARE(runWithKeys(d, &owner, [&] { QTest::mouseClick(Part<QPushButton>(d, "CancelBtn"), Qt::LeftButton); }),
                 QDialog::Rejected);
        QCOMPARE(runWithKeys(d, &owner, [&] { QTest::mouseClick(Part<QPushButton>(d, "OKBtn"), Qt::LeftButton); }),
                 QDialog::Accepted);
    }

    // A choice preset by the program (Open presets the file's encoding) is where the keyboard
    // meets the group, so the arrows move the choice from there, not only a focus frame left on
    // the item the user chose last time.
    void radioGroupsTakeTheKeyboardAtTheirChoice() {
        QWidget owner;
        owner.show();
        LoadFormatDialog d;
        // The button list is taken before showing and used in both runs, so the same button
        // objects are checked throughout.
        const QList<QAbstractButton*> items = Part<RadioGroup>(d, "rg_enc")->items();
        // Space picks the third encoding and Return accepts, leaving index 2 as the user's last
        // choice.
        runWithKeys(d, &owner, [&] {
            items[2]->setFocus();
            QTest::keyClick(items[2], Qt::Key_Space);
            QTest::keyClick(items[2], Qt::Key_Return);
        });
        QCOMPARE(d.encodingIndex(), 2);
        // The program then presets index 0, and Tab focus must move with it to item 0 and leave
        // item 2.
        d.setEncodingIndex(0);
        QVERIFY(items[0]->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(items[2]->focusPolicy() & Qt::TabFocus));
        QWidget* reached = nullptr;
        runWithKeys(d, &owner, [&] {
            // From OK, past Cancel, into the encodings.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = QApplication::focusWidget();
            // Down moves the choice, not only the focus: from index 0 to 1, which Return then
            // keeps.
            QTest::keyClick(reached, Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(reached, static_cast<QWidget*>(items[0]));
        QCOMPARE(d.encodingIndex(), 1);
    }

    void valuesAreKeptBetweenUses() {
        QWidget owner;
        owner.show();
        SaveFormatDialog d(&owner);
        // Choices made before Cancel stay in the dialog; Cancel does not restore the earlier ones.
        runWithKeys(d, &owner, [&] {
            Part<RadioGroup>(d, "rg_enc")->items()[3]->click();
            Part<QCheckBox>(d, "cb_quote")->click();
            QTest::mouseClick(Part<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
        });
        QCOMPARE(d.encodingIndex(), 3);
        QVERIFY(d.quoteAll());
    }

    void dialogIsCentredOverOwner() {
        QWidget owner;
        owner.setGeometry(300, 200, 839, 525);
        owner.show();
        LoadFormatDialog d(&owner);
        QPoint centre;
        runWithKeys(d, &owner, [&] {
            centre = d.frameGeometry().center();
            d.reject();
        });
        // Centres within 4 pixels of Manhattan distance count as centred, leaving room for
        // rounding.
        QVERIFY((centre - owner.frameGeometry().center()).manhattanLength() <= 4);
    }

    void errorBoxText_data() {
        // The rows expect a full stop only after a last character whose code is above '.'
        // (U+002E). Letters, '/' (U+002F) and the Japanese full stop gain one. '-' (U+002D), a
        // space and '.' itself do not, and empty text stays empty.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter gets a full stop") << "abc" << "abc.";
        QTest::newRow("full stop stays single") << "abc." << "abc.";
        QTest::newRow("hyphen is below the full stop") << "abc-" << "abc-";
        QTest::newRow("blank is below the full stop") << "abc " << "abc ";
        QTest::newRow("slash is above the full stop") << "abc/" << "abc/.";
        QTest::newRow("Japanese full stop is above") << QStringLiteral("開けません。") << QStringLiteral("開けません。.");
        QTest::newRow("empty message") << "" << "";
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    void errorBoxCaption_data() {
        // The rows expect the file name cut at its first '.', with folders ignored, the first
        // letter capital and the rest small. So "KivDIDUrodir" gives "Kivdidurodir" and
        // "KIV.Prog.exe" gives "Kiv"; a one-letter name stays as it is.
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("caption");
        QTest::newRow("program name") << "/usr/bin/KivDIDUrodir" << "Kivdidurodir";
        QTest::newRow("cut at the first full stop") << "/opt/x.y/KIV.Prog.exe" << "Kiv";
        QTest::newRow("one letter") << "/bin/k" << "k";
    }
    void errorBoxCaption() {
        QFETCH(QString, exe);
        QFETCH(QString, caption);
        QCOMPARE(ErrorBoxCaption(exe), caption);
    }

    void guardShowsAnyErrorAndReturnsFalse() {
        // The prompts object installs itself for this test's scope and records each error box
        // instead of showing it.
        ScriptedPrompts user;
        // Guarded returns false after any exception, whether a KivError or a standard one, and
        // true when the call returns normally.
        QVERIFY(!Guarded(nullptr, [] { throw kiv::KivError("ファイルは開けません"); }));
        QVERIFY(!Guarded(nullptr, [] { throw std::runtime_error("x"); }));
        QVERIFY(Guarded(nullptr, [] {}));
        QCOMPARE(user.errors.size(), size_t(2));
        // The message arrives through ErrorBoxText, which adds the full stop.
        QCOMPARE(user.errors[0].text, QStringLiteral("ファイルは開けません."));
    }

    // A file's failure is said in Japanese, the system's reason included.
    void fileFailuresSpeakJapanese() {
        ScriptedPrompts user;
        // A failure kind, the path and an errno value make up the message. For the second error
        // only the ending, the system's reason, is checked.
        Guarded(nullptr, [] { throw kiv::KivError(kiv::FileFailure::Create, "/tmp/a.csv", EACCES); });
        Guarded(nullptr, [] { throw kiv::KivError(kiv::FileFailure::Write, "/tmp/a.csv", ENOSPC); });
        QCOMPARE(user.errors.size(), size_t(2));
        QCOMPARE(user.errors[0].text, QStringLiteral("ファイル \"/tmp/a.csv\" を作成できません。アクセスが拒否されました."));
        QVERIFY2(user.errors[1].text.endsWith(QStringLiteral("ディスクに十分な空き領域がありません.")), qPrintable(user.errors[1].text));
    }

    void mainWindowParts() {
        ScriptedPrompts user;
        // The executable path alone, as NewWindow() passes it.
        auto f = StartUp({QStringLiteral("/usr/bin/KivDIDUrodir")});
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        // The two file dialogs appear a little after the window, so the check retries until both
        // exist.
        QTRY_VERIFY(f->findChild<QFileDialog*>("ODlg") && f->findChild<QFileDialog*>("SDlg"));  // made shortly after
        for (const char* name : {"A_Open", "A_Save", "A_SaveAs", "A_Undo", "A_Redo", "A_ColIns", "A_ColDel", "A_RowIns", "A_RowDel",
                                 "A_Find", "A_SortAsc", "A_SortDesc", "A_NewDoc", "ActionMainMenuBar1",
                                 "ActionToolBar1", "Panel1", "cb_sort", "cb_num", "sg", "ODlg", "SDlg",
                                 "FindDlg", "F_LoadType", "F_SaveType"})
            QVERIFY2(f->findChild<QObject*>(QString::fromLatin1(name)), name);
        // The first-row option starts checked and the numeric option unchecked.
        QVERIFY(Part<QCheckBox>(*f, "cb_sort")->isChecked());
        QVERIFY(!Part<QCheckBox>(*f, "cb_num")->isChecked());
        QCOMPARE(Part<QCheckBox>(*f, "cb_sort")->text(), QStringLiteral("1行目はソート対象外"));
        QCOMPARE(Part<QCheckBox>(*f, "cb_num")->text(), QStringLiteral("数値としてソート"));
        // The sort options side by side in their panel, above the grid.
        const auto* panel = Part<QWidget>(*f, "Panel1");
        const QRect sortFirst = Part<QCheckBox>(*f, "cb_sort")->geometry();
        const QRect numeric = Part<QCheckBox>(*f, "cb_num")->geometry();
        QVERIFY(panel->rect().contains(sortFirst) && panel->rect().contains(numeric));
        QVERIFY(sortFirst.left() < numeric.left());
        QCOMPARE(sortFirst.top(), numeric.top());
        // Both points are mapped into the window, so the panel's bottom edge must not come below
        // the grid's top.
        QVERIFY(panel->mapTo(f.get(), QPoint(0, panel->height())).y() <=
                Grid(*f).mapTo(f.get(), QPoint(0, 0)).y());

        // Menus: captions in order; Save As without a picture. The keys every editor has are
        // shown beside the items.
        const QList<QAction*> menus = Part<QMenuBar>(*f, "ActionMainMenuBar1")->actions();
        // Exactly two menus: file, then edit.
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("ファイル(&F)"));
        QCOMPARE(menus[1]->text(), QStringLiteral("編集(&E)"));
        QStringList fileItems, editItems;
        QStringList fileKeys, editKeys;
        for (QAction* a : menus[0]->menu()->actions()) {
            // The file menu holds no separators; the edit menu's separators are skipped.
            QVERIFY(!a->isSeparator());
            fileItems << a->text();
            fileKeys << a->shortcut().toString();
        }
        for (QAction* a : menus[1]->menu()->actions()) {
            if (a->isSeparator()) continue;
            editItems << a->text();
            editKeys << a->shortcut().toString();
        }
        // Each list follows menu order, with an empty string for an item that has no key.
        QCOMPARE(fileKeys, (QStringList{"Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+N"}));
        QCOMPARE(editKeys, (QStringList{"Ctrl+Z", "Ctrl+Y", "", "", "", "", "Ctrl+F", "", "", "Ctrl+H", "F3", "Shift+F3"}));
        QCOMPARE(fileItems, (QStringList{QStringLiteral("開く(&O)"), QStringLiteral("保存(&S)"),
                                         QStringLiteral("名前を付けて保存(&A)"), QStringLiteral("新規(&N)")}));
        QCOMPARE(editItems, (QStringList{QStringLiteral("元に戻す"), QStringLiteral("やり直し"),
                                         QStringLiteral("列挿入(&Z)"), QStringLiteral("列削除(&Y)"),
                                         QStringLiteral("行挿入(&X)"), QStringLiteral("行削除(&W)"),
                                         QStringLiteral("検索(&V)"), QStringLiteral("昇順並び替え(&U)"),
                                         QStringLiteral("降順並び替え(&T)"), QStringLiteral("置換(&R)"),
                                         QStringLiteral("次を検索"), QStringLiteral("前を検索")}));
        // Part's type defaults to QAction.
        QVERIFY(Part(*f, "A_SaveAs")->icon().isNull());

        // Tool bar: pictures with captions beside, whose access letters agree with the menus'
        // and click their buttons.
        QStringList tools;
        for (QAction* a : Part<QToolBar>(*f, "ActionToolBar1")->actions()) {
            if (a->isSeparator()) {
                tools << "-";
                continue;
            }
            // Each action's widget on the bar must be a QToolButton, whose object name is "Tool_"
            // followed by the action's name.
            auto* b = qobject_cast<QToolButton*>(Part<QToolBar>(*f, "ActionToolBar1")->widgetForAction(a));
            QVERIFY(b);
            // Undo and redo show their pictures only, their step named in the tip.
            if (b->objectName() == "Tool_A_Undo" || b->objectName() == "Tool_A_Redo") {
                QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
                // A new window's history is empty, so undo and redo start disabled.
                QVERIFY(!b->isEnabled());  // nothing to take back yet
                tools << b->objectName();
                continue;
            }
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            QVERIFY(!b->icon().isNull());
            // The button's key must equal the access letter in its text, so "(&O)" gives Alt+O.
            QCOMPARE(b->shortcut(), QKeySequence::mnemonic(b->text()));
            tools << b->text();
        }
        QCOMPARE(tools, (QStringList{QStringLiteral("開く(&O)"), QStringLiteral("保存(&S)"), "-", "Tool_A_Undo",
                                     "Tool_A_Redo", "-", QStringLiteral("列挿入(&Z)"), QStringLiteral("列削除(&Y)"),
                                     QStringLiteral("行挿入(&X)"), QStringLiteral("行削除(&W)"),
                                     QStringLiteral("昇順並び替え(&U)"), QStringLiteral("降順並び替え(&T)"),
                                     QStringLiteral("検索(&V)"), QStringLiteral("置換(&R)")}));
        // The Parts' row, column and sort commands keep no key of their own.
        for (const char* name : {"A_ColIns", "A_ColDel", "A_RowIns", "A_RowDel", "A_SortAsc", "A_SortDesc"})
            QVERIFY2(Part(*f, name)->shortcut().isEmpty(), name);
        // Order matters here: shortcut() returns the first sequence, which is why the edit menu
        // above shows Ctrl+Y.
        QCOMPARE(Part(*f, "A_Redo")->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
    }

    void toolButtonRunsItsAction() {
        ScriptedPrompts user;
        auto f = StartUp({QStringLiteral("/usr/bin/KivDIDUrodir")});
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        auto* b = f->findChild<QToolButton*>(QStringLiteral("Tool_A_Open"));
        QVERIFY(b);
        // The `files` queue is empty, so the dialog counts as cancelled and only the call is
        // recorded.
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(user.fileDialogs.size(), size_t(1));
    }

    // The keys people reach for, pressed in the cell editor as a user does: each runs its command,
    // and none types a letter into the cell.
    void keysAndAccessLettersRunTheirCommands() {
        ScriptedPrompts user;
        auto f = StartUp({QStringLiteral("/usr/bin/KivDIDUrodir")});
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        // The window is made active and awaited, so the shortcut keys sent to the editor reach the
        // window's actions.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        QLineEdit* ed = Grid(*f).editor();
        QTest::keyClick(ed, Qt::Key_O, Qt::ControlModifier);  // 開く: the file dialog, cancelled
        QCOMPARE(user.fileDialogs.size(), size_t(1));
        QCOMPARE(user.fileDialogs.back().dialog, QStringLiteral("ODlg"));
        // The new document has no name yet, so Save asks for one through the save dialog; with no
        // file queued, it is cancelled.
        QTest::keyClick(ed, Qt::Key_S, Qt::ControlModifier);  // 保存 of a new document asks for a name
        QCOMPARE(user.fileDialogs.back().dialog, QStringLiteral("SDlg"));
        QTest::keyClick(ed, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(user.fileDialogs.size(), size_t(3));
        QTest::keyClick(ed, Qt::Key_N, Qt::ControlModifier);
        // New starts another program through startDetached, which the prompts record instead of
        // running.
        QCOMPARE(user.starts.size(), size_t(1));
        QTest::keyClick(ed, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(Part<QWidget>(*f, "FindDlg")->isVisible());
        // Each dialog is hidden and the window made active again, so the next keys go to the
        // editor.
        Part<QWidget>(*f, "FindDlg")->hide();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        QTest::keyClick(ed, Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(Part<QWidget>(*f, "ReplaceDlg")->isVisible());
        Part<QWidget>(*f, "ReplaceDlg")->hide();
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        // The tool bar's letters: Z inserts a column, V opens find.
        QTRY_VERIFY(ed->hasFocus());
        // Alt+Z on the editor reaches the tool button. The column count goes from 2 to 3, and the
        // deletion at the end brings it back to 2.
        QTest::keyClick(ed, Qt::Key_Z, Qt::AltModifier);
        QTRY_COMPARE(f->document().ColCount(), 3);  // a button's letter clicks it a moment later
        QTest::keyClick(ed, Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(Part<QWidget>(*f, "FindDlg")->isVisible());
        // The Alt letters must not have typed anything into cell (1, 1), which is still empty.
        QCOMPARE(f->document().Cells(1, 1), std::u16string());  // nothing was typed
        // The edit menu open: Y deletes the column again (after its question).
        QMenu* edit = Part<QMenuBar>(*f, "ActionMainMenuBar1")->actions()[1]->menu();
        // Making the menu's action active on the bar opens its popup, and QTRY waits until it
        // shows.
        Part<QMenuBar>(*f, "ActionMainMenuBar1")->setActiveAction(Part<QMenuBar>(*f, "ActionMainMenuBar1")->actions()[1]);
        QTRY_VERIFY(edit->isVisible());
        // Y in the open menu runs the item whose access letter is Y. Its question is answered Yes,
        // since no answer is queued.
        QTest::keyClick(edit, Qt::Key_Y);
        QTRY_COMPARE(f->document().ColCount(), 2);
    }
};

// QTEST_MAIN supplies main, creates the application and runs each private slot as a test; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"

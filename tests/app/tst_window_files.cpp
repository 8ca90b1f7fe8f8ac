// Open, Save, Save As and New through every branch, with a scripted user.
#include <QtTest>

#include <sys/stat.h>

#include "app_test_support.h"
#include "local_path.h"
#include "main_window.h"

using kiv::TextEncoding;

// Each slot builds a window with NewWindow and scripts the user with a ScriptedPrompts object; the
// fixtures from initTestCase are shared, the rest write their own files into tmp_.
class FileCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString path(const QString& name) const { return tmp_.filePath(name); }
    // The question Open asks while the document holds unsaved edits.
    const QString kOpenQuestion = QStringLiteral("保存されていませんが、変更を破棄してファイルを読み込みますか？");

    // Reads a cell from the document itself, not the view, converting its UTF-16 string.
    static QString cell(MainWindow& f, int c, int r) {
        return QString::fromStdU16String(f.document().Cells(c, r));
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // The same Japanese CSV as Shift_JIS and as UTF-8, so the encoding the load dialog
        // proposes shows which was detected.
        WriteBytes(path("a.csv"), Encode(TextEncoding::SJIS, JapaneseCsv()));
        WriteBytes(path("b.csv"), Encode(TextEncoding::UTF8, JapaneseCsv()));
        // Tab-separated, for the separator choice.
        WriteBytes(path("tab.csv"), Encode(TextEncoding::UTF8, QStringLiteral("いち\tに\r\nさん\tし\r\n")));
    }

    void openReadsWithDetectedEncodingAndCopiesChoiceToSaveDialog() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // The file dialog returns b.csv; no format dialog action is scripted, and the file is read
        // as the dialog proposes it.
        user.files = {path("b.csv")};
        Trigger(*f, "A_Open");
        QVERIFY(user.questions.isEmpty());  // unmodified: nothing asked
        QCOMPARE(user.fileDialogs.size(), size_t(1));
        QCOMPARE(user.fileDialogs[0].dialog, QStringLiteral("ODlg"));
        QCOMPARE(user.dialogs.size(), size_t(1));
        QCOMPARE(user.dialogs[0].dialog, QStringLiteral("F_LoadType"));
        QCOMPARE(user.dialogs[0].enc, 3);  // detected UTF8 preset
        QCOMPARE(cell(*f, 1, 2), QStringLiteral("東京都"));
        QCOMPARE(f->fileName(), path("b.csv"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + path("b.csv"));
        // Read from a file: neither modified nor untouched.
        QVERIFY(!f->isModified() && !f->isUntouched());
        user.dialogActions.push_back([](FormatDialog&) { return QDialog::Rejected; });
        Trigger(*f, "A_Save");
        // Save's format dialog starts with the choice confirmed on open: encoding 3, separator 0.
        QCOMPARE(user.dialogs.back().enc, 3);
        QCOMPARE(user.dialogs.back().sep, 0);
    }

    void openOnModifiedDocumentAsksAndNoChangesNothing() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // Edits and takes the edit back; the flag stays set, as after typing back the old text.
        EditAndTakeBack(*f);
        user.answers = {false};
        // No keeps the edits and shows no file dialog at all.
        Trigger(*f, "A_Open");
        QCOMPARE(user.questions, QStringList{kOpenQuestion});
        QVERIFY(user.fileDialogs.empty());
        QVERIFY(f->isModified() && f->isUntouched());

        // Yes discards the edits, and the file dialog returns a.csv.
        user.answers = {true};
        user.files = {path("a.csv")};
        Trigger(*f, "A_Open");
        QCOMPARE(user.questions.size(), 2);
        QVERIFY(!f->isModified());
        QCOMPARE(f->fileName(), path("a.csv"));
    }

    void openDialogRemembersPathAndAfterCancelOnlyTheName() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // Answers for three file dialogs: a.csv, then two cancels.
        user.files = {path("a.csv"), QString(), QString()};
        Trigger(*f, "A_Open");  // chosen
        Trigger(*f, "A_Open");  // cancelled: starts in a's folder with its name
        Trigger(*f, "A_Open");  // the platform's folder, a's name
        QCOMPARE(user.fileDialogs.size(), size_t(3));
        // The first dialog starts with no folder and no name.
        QCOMPARE(user.fileDialogs[0].folder, QString());
        QCOMPARE(user.fileDialogs[0].name, QString());
        // After a chosen file, the next dialog starts in its folder, with a trailing slash, on its
        // name.
        QCOMPARE(user.fileDialogs[1].folder, tmp_.path() + u'/');
        QCOMPARE(user.fileDialogs[1].name, QStringLiteral("a.csv"));
        // After a cancel only the name stays; the folder is left to the platform.
        QCOMPARE(user.fileDialogs[2].folder, QString());
        QCOMPARE(user.fileDialogs[2].name, QStringLiteral("a.csv"));
        QCOMPARE(user.dialogs.size(), size_t(1));  // cancelled uses show no format dialog
    }

    void openDialogKeepsItsPathWhenAnotherFileWasSavedInBetween() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // Open takes a.csv, Save As takes elsewhere.csv, the last Open is cancelled.
        user.files = {path("a.csv"), path("elsewhere.csv"), QString()};
        Trigger(*f, "A_Open");
        Trigger(*f, "A_SaveAs");
        Trigger(*f, "A_Open");
        QCOMPARE(user.fileDialogs[2].dialog, QStringLiteral("ODlg"));
        // Saving under another name does not move where Open starts: still a.csv.
        QCOMPARE(user.fileDialogs[2].name, QStringLiteral("a.csv"));
    }

    void cancelInLoadDialogReadsNothingButKeepsTheUsersChoice() {
        ScriptedPrompts user;
        auto f = NewWindow();
        user.files = {path("b.csv")};
        user.dialogActions.push_back(Choose(0, 1, QDialog::Rejected));  // UTF8 preset -> SJIS, Tab, cancel
        Trigger(*f, "A_Open");
        // Nothing was read: the window stays new with an empty first cell.
        QVERIFY(f->isUntouched());
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
        QVERIFY(f->document().Cells(1, 1).empty());
        // The load dialog keeps the values set before the cancel: encoding 0, separator 1.
        QCOMPARE(LoadFormat(*f).encodingIndex(), 0);
        QCOMPARE(LoadFormat(*f).separatorIndex(), 1);
        QCOMPARE(SaveFormat(*f).separatorIndex(), 0);  // not confirmed: not copied
        // The open dialog remembers b.csv though its reading was cancelled.
        QCOMPARE(f->openDialogFileName(), path("b.csv"));
        // The following saves show the load dialog's values: Save with no file name is Save As.
        user.files = {path("x.csv")};
        // No file name yet, so Save shows the save file dialog first.
        Trigger(*f, "A_Save");
        QCOMPARE(user.fileDialogs.back().dialog, QStringLiteral("SDlg"));
        QCOMPARE(user.dialogs.back().dialog, QStringLiteral("F_SaveType"));
        // The save format dialog is filled from the load dialog's current values, 0 and 1.
        QCOMPARE(user.dialogs.back().enc, 0);
        QCOMPARE(user.dialogs.back().sep, 1);
        QCOMPARE(f->fileName(), path("x.csv"));
        // Counted so the second save can be shown to open no file dialog.
        const size_t fileDialogsBefore = user.fileDialogs.size();
        user.dialogActions.push_back([](FormatDialog&) { return QDialog::Rejected; });
        Trigger(*f, "A_Save");
        QCOMPARE(user.fileDialogs.size(), fileDialogsBefore);
        QCOMPARE(user.dialogs.back().dialog, QStringLiteral("F_SaveType"));
        QCOMPARE(user.dialogs.back().enc, 0);
        QCOMPARE(user.dialogs.back().sep, 1);
    }

    void tabChosenOnOpenIsOfferedBySave() {
        ScriptedPrompts user;
        auto f = NewWindow();
        user.files = {path("tab.csv")};
        // Encoding 3, separator 1 (tab), accepted.
        user.dialogActions.push_back(Choose(3, 1));
        Trigger(*f, "A_Open");
        // The tab split the row, putting "に" in column 2.
        QCOMPARE(cell(*f, 2, 1), QStringLiteral("に"));
        user.dialogActions.push_back([](FormatDialog&) { return QDialog::Rejected; });
        Trigger(*f, "A_Save");
        QCOMPARE(user.dialogs.back().enc, 3);
        QCOMPARE(user.dialogs.back().sep, 1);
    }

    void readFailureLeavesDocumentAndStateButDialogsKeepTheirValues() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // a.csv twice: opened, then opened again after an edit.
        user.files = {path("a.csv"), path("a.csv")};
        // No format action scripted: the form accepted here is what the save below offers, 0 and
        // 0.
        Trigger(*f, "A_Open");
        TypeInCurrentCell(*f, QStringLiteral("edited"));
        user.dialogActions.push_back(Choose(3, 1));  // Shift_JIS bytes as UTF-8: decode error
        Trigger(*f, "A_Open");
        QCOMPARE(user.errors.size(), size_t(1));
        // The message says where the decoding failed.
        QVERIFY(user.errors[0].text.contains(QStringLiteral("(ファイル \"%1\", 行 1, 位置 ").arg(path("a.csv"))));
        // The failed read leaves the typed text, the flag and the file name as they were.
        QCOMPARE(cell(*f, 1, 1), QStringLiteral("edited"));
        QVERIFY(f->isModified());
        QCOMPARE(f->fileName(), path("a.csv"));
        // The load dialog keeps the choice that failed, 3 and 1.
        QCOMPARE(LoadFormat(*f).encodingIndex(), 3);
        QCOMPARE(LoadFormat(*f).separatorIndex(), 1);
        // A save still offers the form the document was read in, not the choice that failed.
        user.dialogActions.push_back([](FormatDialog&) { return QDialog::Rejected; });
        Trigger(*f, "A_Save");
        QCOMPARE(user.dialogs.back().enc, 0);
        QCOMPARE(user.dialogs.back().sep, 0);
    }

    void openOfAnUnreadableFileShowsTheErrorAndNoFormatDialog() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // A path never written, so the read fails before any format dialog.
        user.files = {path("gone.csv")};
        Trigger(*f, "A_Open");
        QCOMPARE(user.errors.size(), size_t(1));
        QVERIFY(user.dialogs.empty());
        QVERIFY(f->isUntouched());
    }

    void saveWritesWithSaveDialogChoicesAndKeepsTitle() {
        ScriptedPrompts user;
        auto f = NewWindow();
        const QString p = path("save.csv");
        // UTF-8 text, which the load dialog proposes as encoding 3.
        WriteBytes(p, Encode(TextEncoding::UTF8, QStringLiteral("あ,い\r\n")));
        user.files = {p};
        Trigger(*f, "A_Open");
        // Replaces "あ" in cell (1, 1).
        TypeInCurrentCell(*f, QStringLiteral("う"));
        const QString title = f->windowTitle();
        // Encoding index 2 and quoting of every field, accepted.
        user.dialogActions.push_back([](FormatDialog& d) {
            d.setEncodingIndex(2);  // EUC
            static_cast<SaveFormatDialog&>(d).setQuoteAll(true);
            return QDialog::Accepted;
        });
        Trigger(*f, "A_Save");
        // Both fields quoted, in EUC bytes.
        QCOMPARE(ReadBytes(p), Encode(TextEncoding::EUC, QStringLiteral("\"う\",\"い\"\r\n")));
        QVERIFY(!f->isModified() && !f->isUntouched());
        QCOMPARE(f->windowTitle(), title);
        // Next time: the load dialog's encoding again, the quoting remembered.
        user.dialogActions.push_back([](FormatDialog&) { return QDialog::Rejected; });
        Trigger(*f, "A_Save");
        // The encoding goes back to the load dialog's while quote-all stays set.
        QCOMPARE(user.dialogs.back().enc, 3);
        QVERIFY(user.dialogs.back().quote);
    }

    void saveCancelledWritesNothing() {
        ScriptedPrompts user;
        auto f = NewWindow();
        const QString p = path("keep.csv");
        WriteBytes(p, "old\r\n");
        user.files = {p};
        Trigger(*f, "A_Open");
        EditAndTakeBack(*f);
        user.dialogActions.push_back([](FormatDialog&) { return QDialog::Rejected; });
        Trigger(*f, "A_Save");
        // The file keeps its bytes and the flag stays set.
        QCOMPARE(ReadBytes(p), QByteArray("old\r\n"));
        QVERIFY(f->isModified());
    }

    void saveOnNewDocumentIsSaveAs() {
        ScriptedPrompts user;
        auto f = NewWindow();
        TypeInCurrentCell(*f, QStringLiteral("新しい"));
        const QString p = path("new.csv");
        user.files = {p};
        // No file name, so Save runs as Save As; its file dialog returns new.csv.
        Trigger(*f, "A_Save");
        QCOMPARE(user.fileDialogs.size(), size_t(1));
        QCOMPARE(user.fileDialogs[0].dialog, QStringLiteral("SDlg"));
        // A new document proposes no folder and no name.
        QCOMPARE(user.fileDialogs[0].folder, QString());
        QCOMPARE(user.fileDialogs[0].name, QString());
        // With no format action scripted the bytes come out as Shift_JIS.
        QCOMPARE(ReadBytes(p), Encode(TextEncoding::SJIS, QStringLiteral("新しい\r\n")));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + p);
        QCOMPARE(f->fileName(), p);
        QVERIFY(!f->isModified() && !f->isUntouched());
    }

    void saveAsProposesCurrentFolderAndName() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // Open a.csv, then cancel the Save As file dialog.
        user.files = {path("a.csv"), QString()};
        Trigger(*f, "A_Open");
        Trigger(*f, "A_SaveAs");
        QCOMPARE(user.fileDialogs.back().folder, tmp_.path() + u'/');
        QCOMPARE(user.fileDialogs.back().name, QStringLiteral("a.csv"));
        // The cancelled Save As leaves the title on a.csv.
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + path("a.csv"));
    }

    // A colon and a backslash are ordinary characters of a file name.
    void saveAsKeepsColonsAndBackslashesInTheName() {
        ScriptedPrompts user;
        auto f = NewWindow();
        const QString odd = path(QStringLiteral("x:y\\z.csv"));
        // A copy of a.csv under the odd name, so Open has something to read.
        QFile::copy(path("a.csv"), odd);
        user.files = {odd, QString()};
        Trigger(*f, "A_Open");
        QCOMPARE(f->fileName(), odd);
        Trigger(*f, "A_SaveAs");
        QCOMPARE(user.fileDialogs.back().folder, tmp_.path() + u'/');
        // The name comes back whole, split neither at the colon nor at the backslash.
        QCOMPARE(user.fileDialogs.back().name, QStringLiteral("x:y\\z.csv"));
        // Removed so no later slot meets this file in tmp_.
        QFile::remove(odd);
    }

    void saveAsCancelledInFormatDialogLeavesFileAndTitle() {
        ScriptedPrompts user;
        auto f = NewWindow();
        const QString p = path("existing.csv");
        WriteBytes(p, "keep\r\n");
        user.files = {p};
        // The file dialog returns existing.csv, but the format dialog is cancelled.
        user.dialogActions.push_back([](FormatDialog&) { return QDialog::Rejected; });
        Trigger(*f, "A_SaveAs");
        QCOMPARE(ReadBytes(p), QByteArray("keep\r\n"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
        // Neither the file name nor the untouched state changed.
        QVERIFY(f->fileName().isEmpty() && f->isUntouched());
    }

    void writeFailureLeavesStateAndTitle() {
        ScriptedPrompts user;
        auto f = NewWindow();
        EditAndTakeBack(*f);
        // A folder that does not exist, so the write fails.
        user.files = {path("no such folder/x.csv")};
        Trigger(*f, "A_SaveAs");
        QCOMPARE(user.errors.size(), size_t(1));
        // The failure leaves the edit flag set and the window new.
        QVERIFY(f->isModified() && f->isUntouched());
        QVERIFY(f->fileName().isEmpty());
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
    }

    // A FIFO nobody reads is refused at once: the window never waits for a reader.
    void saveToAFifoNobodyReadsFailsAtOnce() {
        ScriptedPrompts user;
        auto f = NewWindow();
        EditAndTakeBack(*f);
        const QString fifo = path("nobody-reads.csv");
        // A FIFO with no reader at that path; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(LocalPath(fifo).c_str(), 0600), 0);
        user.files = {fifo};
        // Encoding 3 and comma accepted, so the write is really tried.
        user.dialogActions.push_back(Choose(3, 0));
        Trigger(*f, "A_SaveAs");
        QCOMPARE(user.errors.size(), size_t(1));
        // QVERIFY2 prints the whole error text if its ending differs.
        QVERIFY2(user.errors[0].text.endsWith(QStringLiteral("(読み出す相手のいない FIFO です)")), qPrintable(user.errors[0].text));
        QVERIFY(f->isModified());
    }

    void fileDialogsAreSetUpForCsv() {
        ScriptedPrompts user;
        auto f = NewWindow();
        // Made shortly after start, and then the ones the commands use.
        QTRY_VERIFY(f->findChild<QFileDialog*>("ODlg") && f->findChild<QFileDialog*>("SDlg"));
        // Part fetches each dialog by object name once both exist.
        auto* open = Part<QFileDialog>(*f, "ODlg");
        auto* save = Part<QFileDialog>(*f, "SDlg");
        QCOMPARE(open->defaultSuffix(), QStringLiteral("csv"));
        QCOMPARE(save->defaultSuffix(), QStringLiteral("csv"));
        // Open offers CSV first, then text files and everything; Save As only CSV.
        QCOMPARE(open->nameFilters(), (QStringList{QStringLiteral("CSV ファイル (*.csv)"),
                                                   QStringLiteral("テキスト (*.csv *.tsv *.txt)"),
                                                   QStringLiteral("すべてのファイル (*)")}));
        // CSV is the filter selected at first.
        QCOMPARE(open->selectedNameFilter(), QStringLiteral("CSV ファイル (*.csv)"));
        QCOMPARE(save->nameFilters(), QStringList{QStringLiteral("CSV (*.csv)")});
        QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
        // Overwriting an existing file asks for confirmation.
        QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
        Trigger(*f, "A_Open");
        Trigger(*f, "A_SaveAs");
        // Running both commands added no third dialog: they reuse the two found above.
        QCOMPARE(f->findChildren<QFileDialog*>().size(), 2);
    }

    void newStartsOwnExecutableWithoutArgumentsAndChangesNothing() {
        ScriptedPrompts user;
        auto f = NewWindow();
        EditAndTakeBack(*f);
        // New starts the program again with no arguments.
        Trigger(*f, "A_NewDoc");
        QCOMPARE(user.starts.size(), size_t(1));
        QCOMPARE(user.starts[0].program, QCoreApplication::applicationFilePath());
        QVERIFY(user.starts[0].arguments.isEmpty());
        // The window's document, flags and questions stay as they were, edits included.
        QVERIFY(f->isModified() && f->isUntouched());
        QVERIFY(user.questions.isEmpty());
    }
};

QTEST_MAIN(FileCommandsTest)
#include "tst_window_files.moc"

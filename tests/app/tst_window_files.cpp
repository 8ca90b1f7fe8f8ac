// Open, Save, Save As and New through every branch, with a scripted user.
#include <QtTest>

#include "app_test_support.h"
#include "udidurodir.h"

using kiv::TextEncoding;

class FileCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString path(const QString& name) const { return tmp_.filePath(name); }
    const QString kOpenQuestion = QStringLiteral("保存されていませんが、変更を破棄してファイルを読み込みますか？");

    std::unique_ptr<TFormKivCSV> window() {
        auto form = StartUp({QStringLiteral("/usr/bin/KivDIDUrodir")});
        QTest::qWaitFor([&] { return !form->Timer_OnCreate->isActive(); });
        return form;
    }
    static QString cell(TFormKivCSV& f, int c, int r) {
        return QString::fromStdU16String(f.document().Cells(c, r));
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        WriteBytes(path("a.csv"), Encode(TextEncoding::SJIS, JapaneseCsv()));
        WriteBytes(path("b.csv"), Encode(TextEncoding::UTF8, JapaneseCsv()));
        WriteBytes(path("tab.csv"), Encode(TextEncoding::UTF8, QStringLiteral("いち\tに\r\nさん\tし\r\n")));
    }

    void openReadsWithDetectedEncodingAndCopiesChoiceToSaveDialog() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("b.csv")};
        f->A_Open->trigger();
        QVERIFY(user.questions.isEmpty());  // unmodified: nothing asked
        QCOMPARE(user.fileDialogs.size(), size_t(1));
        QCOMPARE(user.fileDialogs[0].dialog, QStringLiteral("ODlg"));
        QCOMPARE(user.dialogs.size(), size_t(1));
        QCOMPARE(user.dialogs[0].dialog, QStringLiteral("F_LoadType"));
        QCOMPARE(user.dialogs[0].enc, 3);  // detected UTF8 preset
        QCOMPARE(cell(*f, 1, 2), QStringLiteral("東京都"));
        QCOMPARE(f->filename, path("b.csv"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + path("b.csv"));
        QVERIFY(!f->isEdit && !f->isNew);
        QCOMPARE(f->F_SaveType->rg_enc->itemIndex(), 3);
        QCOMPARE(f->F_SaveType->rg_sep->itemIndex(), 0);
    }

    void openOnModifiedDocumentAsksAndNoChangesNothing() {
        ScriptedPrompts user;
        auto f = window();
        f->isEdit = true;
        user.answers = {false};
        f->A_Open->trigger();
        QCOMPARE(user.questions, QStringList{kOpenQuestion});
        QVERIFY(user.fileDialogs.empty());
        QVERIFY(f->isEdit && f->isNew);

        user.answers = {true};
        user.files = {path("a.csv")};
        f->A_Open->trigger();
        QCOMPARE(user.questions.size(), 2);
        QVERIFY(!f->isEdit);
        QCOMPARE(f->filename, path("a.csv"));
    }

    void openDialogRemembersPathAndAfterCancelOnlyTheName() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("a.csv"), QString(), QString()};
        f->A_Open->trigger();  // chosen
        f->A_Open->trigger();  // cancelled: starts in a's folder with its name
        f->A_Open->trigger();  // the platform's folder, a's name
        QCOMPARE(user.fileDialogs.size(), size_t(3));
        QCOMPARE(user.fileDialogs[0].folder, QString());
        QCOMPARE(user.fileDialogs[0].name, QString());
        QCOMPARE(user.fileDialogs[1].folder, tmp_.path() + u'/');
        QCOMPARE(user.fileDialogs[1].name, QStringLiteral("a.csv"));
        QCOMPARE(user.fileDialogs[2].folder, QString());
        QCOMPARE(user.fileDialogs[2].name, QStringLiteral("a.csv"));
        QCOMPARE(user.dialogs.size(), size_t(1));  // cancelled uses show no format dialog
    }

    void openDialogKeepsItsPathWhenAnotherFileWasSavedInBetween() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("a.csv"), path("elsewhere.csv"), QString()};
        f->A_Open->trigger();
        f->A_SaveAs->trigger();
        f->A_Open->trigger();
        QCOMPARE(user.fileDialogs[2].dialog, QStringLiteral("ODlg"));
        QCOMPARE(user.fileDialogs[2].name, QStringLiteral("a.csv"));
    }

    void cancelInLoadDialogReadsNothingButKeepsTheUsersChoice() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("b.csv")};
        user.dialogActions.push_back(Choose(0, 1, kResultCancel));  // UTF8 preset -> SJIS, Tab, cancel
        f->A_Open->trigger();
        QVERIFY(f->isNew);
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
        QVERIFY(f->document().Cells(1, 1).empty());
        QCOMPARE(f->F_LoadType->rg_enc->itemIndex(), 0);
        QCOMPARE(f->F_LoadType->rg_sep->itemIndex(), 1);
        QCOMPARE(f->F_SaveType->rg_sep->itemIndex(), 0);  // not confirmed: not copied
        QCOMPARE(f->openDialogFileName(), path("b.csv"));
        // A following Save shows the load dialog's values.
        user.files = {QString()};
        f->A_Save->trigger();  // no file name: Save As, cancelled in SDlg
        QCOMPARE(user.fileDialogs.back().dialog, QStringLiteral("SDlg"));
        f->filename = path("x.csv");
        user.dialogActions.push_back([](FormatDialog&) { return kResultCancel; });
        f->A_Save->trigger();
        QCOMPARE(user.dialogs.back().dialog, QStringLiteral("F_SaveType"));
        QCOMPARE(user.dialogs.back().enc, 0);
        QCOMPARE(user.dialogs.back().sep, 1);
    }

    void tabChosenOnOpenIsOfferedBySave() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("tab.csv")};
        user.dialogActions.push_back(Choose(3, 1));
        f->A_Open->trigger();
        QCOMPARE(cell(*f, 2, 1), QStringLiteral("に"));
        user.dialogActions.push_back([](FormatDialog&) { return kResultCancel; });
        f->A_Save->trigger();
        QCOMPARE(user.dialogs.back().enc, 3);
        QCOMPARE(user.dialogs.back().sep, 1);
    }

    void readFailureLeavesDocumentAndStateButDialogsKeepTheirValues() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("a.csv"), path("a.csv")};
        f->A_Open->trigger();
        f->document().SetCells(1, 1, u"edited");
        f->isEdit = true;
        user.dialogActions.push_back(Choose(3, 1));  // Shift_JIS bytes as UTF-8: decode error
        f->A_Open->trigger();
        QCOMPARE(user.errors.size(), size_t(1));
        QVERIFY(user.errors[0].text.endsWith(u'.'));
        QCOMPARE(cell(*f, 1, 1), QStringLiteral("edited"));
        QVERIFY(f->isEdit);
        QCOMPARE(f->filename, path("a.csv"));
        QCOMPARE(f->F_SaveType->rg_enc->itemIndex(), 3);
        QCOMPARE(f->F_SaveType->rg_sep->itemIndex(), 1);
    }

    void openOfAnUnreadableFileShowsTheErrorAndNoFormatDialog() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("gone.csv")};
        f->A_Open->trigger();
        QCOMPARE(user.errors.size(), size_t(1));
        QVERIFY(user.dialogs.empty());
        QVERIFY(f->isNew);
    }

    void saveWritesWithSaveDialogChoicesAndKeepsTitle() {
        ScriptedPrompts user;
        auto f = window();
        const QString p = path("save.csv");
        WriteBytes(p, Encode(TextEncoding::UTF8, QStringLiteral("あ,い\r\n")));
        user.files = {p};
        f->A_Open->trigger();
        f->document().SetCells(1, 1, u"う");
        f->isEdit = true;
        const QString title = f->windowTitle();
        user.dialogActions.push_back([](FormatDialog& d) {
            d.rg_enc->setItemIndex(2);  // EUC
            static_cast<TF_SaveType&>(d).cb_quote->setChecked(true);
            return kResultOk;
        });
        f->A_Save->trigger();
        QCOMPARE(ReadBytes(p), Encode(TextEncoding::EUC, QStringLiteral("\"う\",\"い\"\r\n")));
        QVERIFY(!f->isEdit && !f->isNew);
        QCOMPARE(f->windowTitle(), title);
        // Next time: the load dialog's encoding again, the quoting remembered.
        user.dialogActions.push_back([](FormatDialog&) { return kResultCancel; });
        f->A_Save->trigger();
        QCOMPARE(user.dialogs.back().enc, 3);
        QVERIFY(user.dialogs.back().quote);
    }

    void saveCancelledWritesNothing() {
        ScriptedPrompts user;
        auto f = window();
        const QString p = path("keep.csv");
        WriteBytes(p, "old\r\n");
        user.files = {p};
        f->A_Open->trigger();
        f->isEdit = true;
        user.dialogActions.push_back([](FormatDialog&) { return kResultCancel; });
        f->A_Save->trigger();
        QCOMPARE(ReadBytes(p), QByteArray("old\r\n"));
        QVERIFY(f->isEdit);
    }

    void saveOnNewDocumentIsSaveAs() {
        ScriptedPrompts user;
        auto f = window();
        f->document().SetCells(1, 1, u"新しい");
        f->isEdit = true;
        const QString p = path("new.csv");
        user.files = {p};
        f->A_Save->trigger();
        QCOMPARE(user.fileDialogs.size(), size_t(1));
        QCOMPARE(user.fileDialogs[0].dialog, QStringLiteral("SDlg"));
        QCOMPARE(user.fileDialogs[0].folder, QString());
        QCOMPARE(user.fileDialogs[0].name, QString());
        QCOMPARE(ReadBytes(p), Encode(TextEncoding::SJIS, QStringLiteral("新しい\r\n")));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + p);
        QCOMPARE(f->filename, p);
        QVERIFY(!f->isEdit && !f->isNew);
    }

    void saveAsProposesCurrentFolderAndName() {
        ScriptedPrompts user;
        auto f = window();
        user.files = {path("a.csv"), QString()};
        f->A_Open->trigger();
        f->A_SaveAs->trigger();
        QCOMPARE(user.fileDialogs.back().folder, tmp_.path() + u'/');
        QCOMPARE(user.fileDialogs.back().name, QStringLiteral("a.csv"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + path("a.csv"));
    }

    // A colon and a backslash are ordinary characters of a file name.
    void saveAsKeepsColonsAndBackslashesInTheName() {
        ScriptedPrompts user;
        auto f = window();
        const QString odd = path(QStringLiteral("x:y\\z.csv"));
        QFile::copy(path("a.csv"), odd);
        user.files = {odd, QString()};
        f->A_Open->trigger();
        QCOMPARE(f->filename, odd);
        f->A_SaveAs->trigger();
        QCOMPARE(user.fileDialogs.back().folder, tmp_.path() + u'/');
        QCOMPARE(user.fileDialogs.back().name, QStringLiteral("x:y\\z.csv"));
        QFile::remove(odd);
    }

    void saveAsCancelledInFormatDialogLeavesFileAndTitle() {
        ScriptedPrompts user;
        auto f = window();
        const QString p = path("existing.csv");
        WriteBytes(p, "keep\r\n");
        user.files = {p};
        user.dialogActions.push_back([](FormatDialog&) { return kResultCancel; });
        f->A_SaveAs->trigger();
        QCOMPARE(ReadBytes(p), QByteArray("keep\r\n"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
        QVERIFY(f->filename.isEmpty() && f->isNew);
    }

    void writeFailureLeavesStateAndTitle() {
        ScriptedPrompts user;
        auto f = window();
        f->isEdit = true;
        user.files = {path("no such folder/x.csv")};
        f->A_SaveAs->trigger();
        QCOMPARE(user.errors.size(), size_t(1));
        QVERIFY(f->isEdit && f->isNew);
        QVERIFY(f->filename.isEmpty());
        QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
    }

    void fileDialogsAreSetUpForCsv() {
        ScriptedPrompts user;
        auto f = window();
        QCOMPARE(f->openDialog()->defaultSuffix(), QStringLiteral("csv"));
        QCOMPARE(f->saveDialog()->defaultSuffix(), QStringLiteral("csv"));
        QCOMPARE(f->openDialog()->nameFilters(), QStringList{QStringLiteral("CSV (*.csv)")});
        QCOMPARE(f->saveDialog()->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!f->saveDialog()->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(f->openDialog(), f->ODlg);
        QCOMPARE(f->saveDialog(), f->SDlg);
    }

    void newStartsOwnExecutableWithoutArgumentsAndChangesNothing() {
        ScriptedPrompts user;
        auto f = window();
        f->isEdit = true;
        f->A_NewDoc->trigger();
        QCOMPARE(user.starts.size(), size_t(1));
        QCOMPARE(user.starts[0].program, QCoreApplication::applicationFilePath());
        QVERIFY(user.starts[0].arguments.isEmpty());
        QVERIFY(f->isEdit && f->isNew);
        QVERIFY(user.questions.isEmpty());
    }
};

QTEST_MAIN(FileCommandsTest)
#include "tst_window_files.moc"

// Save and Save As ask before writing characters the chosen encoding cannot hold: Yes saves
// as before, No leaves the file, the name, the title and the edit flag as they were.
#include <QtTest>

#include "app_test_support.h"
#include "main_window.h"

using kiv::TextEncoding;

// Opens a UTF-8 file whose cells hold two characters SJIS cannot encode, then saves it as SJIS.
// The save must stop on one question, and the user's answer decides what is written, what the
// window's name and title become, and whether the edit flag stays set.
class SaveUnencodableTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString path(const QString& name) const { return tmp_.filePath(name); }
    // The whole question must match exactly. It counts both unencodable characters and names the
    // first one, found at column 2, row 1.
    const QString kQuestion = QStringLiteral(
        "SJIS で書けない文字が 2 文字あります。最初は 列 2, 行 1 の「𠮷」(U+20BB7) です。\n"
        "書けない文字は「?」か近い文字に置き換わります。保存しますか？");

    // Opens `name` (UTF-8 "a,𠮷\r\n😀,b\r\n") and marks it edited.
    std::unique_ptr<MainWindow> editedWindow(ScriptedPrompts& user, const QString& name) {
        auto f = NewWindow();
        const QString p = WriteBytes(path(name), Encode(TextEncoding::UTF8, QStringLiteral("a,𠮷\r\n😀,b\r\n")));
        user.files = {p};
        // Index 3 is the UTF-8 choice, the same one the tab-separated save below uses.
        user.dialogActions.push_back(Choose(3, 0));
        Trigger(*f, "A_Open");
        EditAndTakeBack(*f);
        // Drops any questions asked while opening, so only the save's question is compared.
        user.questions.clear();
        return f;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // Points the home and XDG paths at the temporary directory, so per-user files resolved
        // through them stay inside it.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(v, tmp_.path().toLocal8Bit());
    }

    void saveAsks_data() {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<bool>("yes");
        QTest::newRow("save, yes writes the file") << false << true;
        QTest::newRow("save, no keeps the file and the edit flag") << false << false;
        QTest::newRow("save as, yes writes and takes the name") << true << true;
        QTest::newRow("save as, no writes nothing and keeps the name") << true << false;
    }
    void saveAsks() {
        QFETCH(bool, saveAs);
        QFETCH(bool, yes);
        ScriptedPrompts user;
        // Each data row gets its own source file. For example, save as with no gives
        // "source-1-0.csv".
        const QString source = QStringLiteral("source-%1-%2.csv").arg(saveAs).arg(yes);
        auto f = editedWindow(user, source);
        const QByteArray before = ReadBytes(path(source));
        const QString title = f->windowTitle();
        // For Save, the target is the source file itself. For Save As, it is "target-1.csv" or
        // "target-0.csv", depending on the answer.
        const QString target = saveAs ? path(QStringLiteral("target-%1.csv").arg(yes)) : path(source);
        if (saveAs) user.files = {target};
        user.dialogActions.push_back(Choose(0, 0));  // SJIS
        user.answers = {yes};
        (saveAs ? Part(*f, "A_SaveAs") : Part(*f, "A_Save"))->trigger();

        QCOMPARE(user.questions, QStringList{kQuestion});
        if (yes) {
            // In SJIS, both 𠮷 and 😀 are written as "?".
            QCOMPARE(ReadBytes(target), QByteArray("a,?\r\n?,b\r\n"));
            QVERIFY(!f->isModified());
            QCOMPARE(f->fileName(), target);
            QCOMPARE(f->windowTitle(), QStringLiteral("Kiv DIDUrodir ") + target);
        } else {
            QCOMPARE(ReadBytes(path(source)), before);
            // This is the Save As target of the "no" row. Declining must not create it.
            QVERIFY(!QFile::exists(path(QStringLiteral("target-0.csv"))));
            QVERIFY(f->isModified());
            QCOMPARE(f->fileName(), path(source));
            QCOMPARE(f->windowTitle(), title);
        }
        QVERIFY(user.errors.empty());
    }

    void nothingAskedWhenEveryCharacterFits() {
        ScriptedPrompts user;
        auto f = editedWindow(user, QStringLiteral("fits.csv"));
        user.dialogActions.push_back(Choose(3, 1));  // UTF8, tab
        Trigger(*f, "A_Save");
        QVERIFY(user.questions.isEmpty());
        // A tab separator with UTF-8 keeps every character, so no question is asked.
        QCOMPARE(ReadBytes(path(QStringLiteral("fits.csv"))), Encode(TextEncoding::UTF8, QStringLiteral("a\t𠮷\r\n😀\tb\r\n")));
        QVERIFY(!f->isModified());
    }
};

QTEST_MAIN(SaveUnencodableTest)
#include "tst_window_save_unencodable.moc"

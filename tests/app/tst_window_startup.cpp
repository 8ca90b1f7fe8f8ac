// Start-up: which command lines open a file, the encoding chosen for it, and the format
// dialogs' preset after the first tick.
#include <QtTest>

#include "app_test_support.h"
#include "document/document.h"
#include "main_window.h"

using kiv::TextEncoding;

class StartupTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString exe_ = QStringLiteral("/usr/bin/KivDIDUrodir");

    QString path(const QString& name) const { return tmp_.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        const QString text = JapaneseCsv();
        WriteBytes(path("my data.CSV"), Encode(TextEncoding::SJIS, text));
        WriteBytes(path("sjis.csv"), Encode(TextEncoding::SJIS, text));
        WriteBytes(path("utf8.csv"), Encode(TextEncoding::UTF8, text));
        WriteBytes(path("utf8bom.Csv"), "\xEF\xBB\xBF" + Encode(TextEncoding::UTF8, text));
        WriteBytes(path("jis.csv"), Encode(TextEncoding::JIS, text));
        WriteBytes(path("euc.csv"), Encode(TextEncoding::EUC, text));
        WriteBytes(path("empty.csv"), {});
        WriteBytes(path("tab.csv"), Encode(TextEncoding::UTF8, QString(text).replace(u',', u'\t')));
        WriteBytes(path("data.txt"), Encode(TextEncoding::SJIS, text));
        WriteBytes(path("data.csv.txt"), Encode(TextEncoding::SJIS, text));
        // An English head longer than the detector's sample, Japanese after it.
        QByteArray head;
        for (int i = 0; head.size() < 1500; ++i) head += "A" + QByteArray::number(1000 + i) + ",2024-01-02,item\r\n";
        WriteBytes(path("utf8head.csv"), head + Encode(TextEncoding::UTF8, text));
        WriteBytes(path("euchead.csv"), head + Encode(TextEncoding::EUC, text));
        QDir(tmp_.path()).mkdir("folder.csv");
        // UTF-8 in the sample, an ill-formed byte after it: detected as UTF8, the read fails.
        WriteBytes(path("broken.csv"), Encode(TextEncoding::UTF8, text.repeated(20)) + "\xFF\r\n");
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("cell11");
        QTest::addColumn<int>("errors");
        QTest::newRow("no argument") << QStringList{} << false << 0 << QString() << 0;
        QTest::newRow("quoted path with a blank and capital .CSV")
            << QStringList{path("my data.CSV")} << true << 0 << QStringLiteral("名前") << 0;
        QTest::newRow("the same path unquoted is two arguments")
            << QStringList{path("my"), QStringLiteral("data.CSV")} << false << 0 << QString() << 0;
        QTest::newRow("two valid files open nothing")
            << QStringList{path("sjis.csv"), path("utf8.csv")} << false << 0 << QString() << 0;
        QTest::newRow("a folder named x.csv") << QStringList{path("folder.csv")} << false << 0 << QString() << 0;
        QTest::newRow("another extension") << QStringList{path("data.txt")} << false << 0 << QString() << 0;
        QTest::newRow(".csv inside the name") << QStringList{path("data.csv.txt")} << false << 0 << QString() << 0;
        QTest::newRow("missing file") << QStringList{path("nothere.csv")} << false << 0 << QString() << 0;
        QTest::newRow("Shift_JIS") << QStringList{path("sjis.csv")} << true << 0 << QStringLiteral("名前") << 0;
        QTest::newRow("UTF-8") << QStringList{path("utf8.csv")} << true << 3 << QStringLiteral("名前") << 0;
        QTest::newRow("UTF-8 with mark, .Csv") << QStringList{path("utf8bom.Csv")} << true << 3 << QStringLiteral("名前") << 0;
        QTest::newRow("ISO-2022-JP") << QStringList{path("jis.csv")} << true << 1 << QStringLiteral("名前") << 0;
        QTest::newRow("EUC-JP") << QStringList{path("euc.csv")} << true << 2 << QStringLiteral("名前") << 0;
        QTest::newRow("empty file") << QStringList{path("empty.csv")} << true << 0 << QString() << 0;
        QTest::newRow("UTF-8 after an English head")
            << QStringList{path("utf8head.csv")} << true << 3 << QStringLiteral("A1000") << 0;
        QTest::newRow("EUC-JP after an English head")
            << QStringList{path("euchead.csv")} << true << 2 << QStringLiteral("A1000") << 0;
        QTest::newRow("tab-separated read with the comma")
            << QStringList{path("tab.csv")} << true << 3 << QStringLiteral("名前\t読み\t品詞") << 0;
        QTest::newRow("read fails after detection: error, tag kept")
            << QStringList{path("broken.csv")} << false << 3 << QString() << 1;
    }

    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(bool, opened);
        QFETCH(int, tag);
        QFETCH(QString, cell11);
        QFETCH(int, errors);
        ScriptedPrompts user;
        auto form = StartUp(QStringList{exe_} + args);
        QCOMPARE(form->isUntouched(), !opened);
        QCOMPARE(form->isModified(), false);
        QCOMPARE(form->fileName(), opened ? args.first() : QString());
        QCOMPARE(form->windowTitle(), opened ? QStringLiteral("Kiv DIDUrodir ") + args.first()
                                             : QStringLiteral("Kiv DIDUrodir"));
        QCOMPARE(QString::fromStdU16String(form->document().Cells(1, 1)), cell11);
        QCOMPARE(int(user.errors.size()), errors);
        if (!opened) {
            // The initial document: one empty data cell, headers not numbered.
            QCOMPARE(form->document().ColCount(), 2);
            QCOMPARE(form->document().RowCount(), 2);
            QVERIFY(form->document().Cells(0, 1).empty());
        }
        QVERIFY(form->acceptDrops());
        // The dialogs learn the encoding on the first tick, not before.
        QCOMPARE(LoadFormat(*form).encodingIndex(), 0);
        QTRY_VERIFY(!Part<QTimer>(*form, "Timer_OnCreate")->isActive());
        QCOMPARE(LoadFormat(*form).encodingIndex(), tag);
        QCOMPARE(SaveFormat(*form).encodingIndex(), tag);
        QCOMPARE(LoadFormat(*form).separatorIndex(), 0);
        QCOMPARE(SaveFormat(*form).separatorIndex(), 0);
    }

    void readErrorIsShownWithFullStopAndProgramCaption() {
        ScriptedPrompts user;
        auto form = StartUp({exe_, path("broken.csv")});
        QCOMPARE(int(user.errors.size()), 1);
        QVERIFY(user.errors[0].text.endsWith(u'.'));
        QCOMPARE(user.errors[0].caption, ErrorBoxCaption(QCoreApplication::applicationFilePath()));
        QCOMPARE(form->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
    }

    void relativePathStaysRelative() {
        ScriptedPrompts user;
        const QString old = QDir::currentPath();
        QDir::setCurrent(tmp_.path());
        auto form = StartUp({exe_, QStringLiteral("sjis.csv")});
        QDir::setCurrent(old);
        QCOMPARE(form->fileName(), QStringLiteral("sjis.csv"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Kiv DIDUrodir sjis.csv"));
    }

    void extensionRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("csv");
        QTest::newRow("DATA.CSV") << "DATA.CSV" << true;
        QTest::newRow("data.Csv") << "data.Csv" << true;
        QTest::newRow("data.csv.txt") << "data.csv.txt" << false;
        QTest::newRow("no full stop") << "datacsv" << false;
        QTest::newRow("full stop in a folder only") << "dir.csv/data" << false;
        QTest::newRow("backslash after the dot") << "a.csv\\b" << false;
        QTest::newRow("non-ASCII capital is not lowered") << QStringLiteral("a.ＣＳＶ") << false;
        QTest::newRow("dotted folder, csv file") << "x.y/z.csv" << true;
    }
    void extensionRule() {
        QFETCH(QString, name);
        QFETCH(bool, csv);
        QCOMPARE(HasCsvExtension(name), csv);
    }
};

QTEST_MAIN(StartupTest)
#include "tst_window_startup.moc"

// Start-up: which command lines open a file, the encoding chosen for it, and the format
// dialogs' preset after the first tick; the same whether the window reads the file itself or
// takes it from the read begun before the toolkit started.
#include <QtTest>

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "app_test_support.h"
#include "document/document.h"
#include "grid_view.h"
#include "main_window.h"
#include "start_rules.h"
#include "start_read.h"

using kiv::TextEncoding;

class StartupTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    // Put in front of every command line as argument zero, so the arguments under test start at
    // index one. The expected titles in commandLine and the other tests are built from this
    // program name.
    QString exe_ = QStringLiteral("/usr/bin/KivDIDUrodir");

    // Only builds a name inside the test's temporary folder; the file need not exist, as with
    // "nothere.csv" or the two halves of "my data.CSV".
    QString path(const QString& name) const { return tmp_.filePath(name); }

    // A command line as main() gets it.
    struct Argv {
        // Owns the encoded bytes of each argument; `pointers` points into these arrays.
        std::vector<QByteArray> bytes;
        std::vector<char*> pointers;
        // The two loops are kept apart on purpose: every push_back into `bytes` ends before any
        // data() pointer is taken. If they ran in one loop, a reallocation of `bytes` could leave
        // the earlier pointers dangling.
        explicit Argv(const QStringList& arguments) {
            for (const QString& a : arguments) bytes.push_back(QByteArray::fromStdString(LocalPath(a)));
            for (QByteArray& b : bytes) pointers.push_back(b.data());
            // Ends the list with a null entry, as main()'s argv is ended, without counting it in
            // argc().
            pointers.push_back(nullptr);
        }
        int argc() const { return static_cast<int>(bytes.size()); }
        // The returned array stays valid only while this Argv lives and `bytes` is left unchanged.
        char** argv() { return pointers.data(); }
    };

    // As main() starts: `early` begins the read of the command line's file before the window.
    static std::unique_ptr<MainWindow> Start(const QStringList& arguments, bool early) {
        // `read` is declared after `command`, so it is destroyed first, while the argument bytes
        // it was built from still exist.
        Argv command(arguments);
        std::optional<StartRead> read;
        // With `early` set, the read starts from the same argc and argv before any window exists.
        // Otherwise StartUp gets a null pointer and the window reads the file itself.
        if (early) read.emplace(command.argc(), command.argv());
        return StartUp(arguments, read ? &*read : nullptr);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        const QString text = JapaneseCsv();
        // The blank and the capital extension only work as one argument; the unquoted case in the
        // data table splits this same path in two.
        WriteBytes(path("my data.CSV"), Encode(TextEncoding::SJIS, text));
        WriteBytes(path("sjis.csv"), Encode(TextEncoding::SJIS, text));
        WriteBytes(path("utf8.csv"), Encode(TextEncoding::UTF8, text));
        // A UTF-8 byte order mark in front of the same UTF-8 text, under an extension in mixed
        // case.
        WriteBytes(path("utf8bom.Csv"), "\xEF\xBB\xBF" + Encode(TextEncoding::UTF8, text));
        WriteBytes(path("jis.csv"), Encode(TextEncoding::JIS, text));
        WriteBytes(path("euc.csv"), Encode(TextEncoding::EUC, text));
        WriteBytes(path("empty.csv"), {});
        WriteBytes(path("tab.csv"), Encode(TextEncoding::UTF8, QString(text).replace(u',', u'\t')));
        WriteBytes(path("data.txt"), Encode(TextEncoding::SJIS, text));
        WriteBytes(path("data.csv.txt"), Encode(TextEncoding::SJIS, text));
        // An English head longer than the detector's sample, Japanese after it.
        QByteArray head;
        // Each head line is 23 bytes, for example "A1000,2024-01-02,item\r\n". 65 lines give 1495
        // bytes and 66 give 1518, so the loop stops after A1065. The first data cell of these
        // files is therefore "A1000".
        for (int i = 0; head.size() < 1500; ++i) head += "A" + QByteArray::number(1000 + i) + ",2024-01-02,item\r\n";
        WriteBytes(path("utf8head.csv"), head + Encode(TextEncoding::UTF8, text));
        WriteBytes(path("euchead.csv"), head + Encode(TextEncoding::EUC, text));
        // A folder, not a file, whose name still ends in .csv.
        QDir(tmp_.path()).mkdir("folder.csv");
        // UTF-8 in the sample, an ill-formed byte after it: detected as UTF8, the read fails.
        WriteBytes(path("broken.csv"), Encode(TextEncoding::UTF8, text.repeated(20)) + "\xFF\r\n");
    }

    void commandLine_data() {
        QTest::addColumn<bool>("early");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("opened");
        // `tag` is the encoding index both format dialogs are expected to show. By the rows below,
        // it is 0 for Shift_JIS, 1 for ISO-2022-JP, 2 for EUC-JP and 3 for UTF-8. `errors` counts
        // the messages the scripted user was shown.
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("cell11");
        QTest::addColumn<int>("errors");
        // Every row is added twice, once per way of reading. The suffix keeps the row names
        // unique.
        for (const bool early : {false, true}) {
            auto row = [early](const char* name) -> QTestData& {
                return QTest::newRow(early ? (QByteArray(name) + " (read early)").constData() : name) << early;
            };
            row("no argument") << QStringList{} << false << 0 << QString() << 0;
            row("quoted path with a blank and capital .CSV")
                << QStringList{path("my data.CSV")} << true << 0 << QStringLiteral("名前") << 0;
            // Neither half names an existing file, and the expected error count is zero.
            row("the same path unquoted is two arguments")
                << QStringList{path("my"), QStringLiteral("data.CSV")} << false << 0 << QString() << 0;
            // Two file arguments open nothing and show no error, even though both files exist.
            row("two valid files open nothing")
                << QStringList{path("sjis.csv"), path("utf8.csv")} << false << 0 << QString() << 0;
            // One argument is opened whatever its name; what cannot be read says why.
            row("a folder named x.csv: error") << QStringList{path("folder.csv")} << false << 0 << QString() << 1;
            row("another extension") << QStringList{path("data.txt")} << true << 0 << QStringLiteral("名前") << 0;
            row(".csv inside the name") << QStringList{path("data.csv.txt")} << true << 0 << QStringLiteral("名前") << 0;
            row("missing file: error") << QStringList{path("nothere.csv")} << false << 0 << QString() << 1;
            row("Shift_JIS") << QStringList{path("sjis.csv")} << true << 0 << QStringLiteral("名前") << 0;
            row("UTF-8") << QStringList{path("utf8.csv")} << true << 3 << QStringLiteral("名前") << 0;
            row("UTF-8 with mark, .Csv") << QStringList{path("utf8bom.Csv")} << true << 3 << QStringLiteral("名前") << 0;
            row("ISO-2022-JP") << QStringList{path("jis.csv")} << true << 1 << QStringLiteral("名前") << 0;
            row("EUC-JP") << QStringList{path("euc.csv")} << true << 2 << QStringLiteral("名前") << 0;
            // An empty file still counts as opened, with an empty first cell and encoding index 0.
            row("empty file") << QStringList{path("empty.csv")} << true << 0 << QString() << 0;
            row("UTF-8 after an English head")
                << QStringList{path("utf8head.csv")} << true << 3 << QStringLiteral("A1000") << 0;
            row("EUC-JP after an English head")
                << QStringList{path("euchead.csv")} << true << 2 << QStringLiteral("A1000") << 0;
            // The separator is judged from the lines, yet commandLine still expects separator
            // index 0 in both dialogs.
            row("tab-separated .csv judged by its lines")
                << QStringList{path("tab.csv")} << true << 3 << QStringLiteral("名前") << 0;
            // Detection has already chosen UTF-8 when the read fails, so the dialogs keep index 3
            // while the window stays untouched.
            row("read fails after detection: error, tag kept")
                << QStringList{path("broken.csv")} << false << 3 << QString() << 1;
        }
    }

    void commandLine() {
        QFETCH(bool, early);
        QFETCH(QStringList, args);
        QFETCH(bool, opened);
        QFETCH(int, tag);
        QFETCH(QString, cell11);
        QFETCH(int, errors);
        // Collects the messages the window would show, so that they can be counted below.
        ScriptedPrompts user;
        auto window = Start(QStringList{exe_} + args, early);
        // isUntouched() is true exactly when nothing was opened. Opening the file without changing
        // it also leaves isModified() false.
        QCOMPARE(window->isUntouched(), !opened);
        QCOMPARE(window->isModified(), false);
        // The file name is the argument exactly as given, neither resolved nor absolute.
        QCOMPARE(window->fileName(), opened ? args.first() : QString());
        QCOMPARE(window->windowTitle(), opened ? QStringLiteral("Kiv DIDUrodir ") + args.first()
                                             : QStringLiteral("Kiv DIDUrodir"));
        QCOMPARE(QString::fromStdU16String(window->document().Cells(1, 1)), cell11);
        QCOMPARE(int(user.errors.size()), errors);
        if (!opened) {
            // The initial document: one empty data cell, headers not numbered.
            QCOMPARE(window->document().ColCount(), 2);
            QCOMPARE(window->document().RowCount(), 2);
            QVERIFY(window->document().Cells(0, 1).empty());
        }
        QVERIFY(window->acceptDrops());
        // Both dialogs start from the encoding the file was opened in.
        QCOMPARE(LoadFormat(*window).encodingIndex(), tag);
        QCOMPARE(SaveFormat(*window).encodingIndex(), tag);
        // Every row expects separator index 0, including the tab-separated file.
        QCOMPARE(LoadFormat(*window).separatorIndex(), 0);
        QCOMPARE(SaveFormat(*window).separatorIndex(), 0);
    }

    // A file big enough for the window to show itself before the read is over: the same
    // document, rows and view as when the window reads it.
    void bigFileReadEarly() {
        const QByteArray apple = Encode(TextEncoding::SJIS, QStringLiteral("りんご"));
        QByteArray bytes = Encode(TextEncoding::SJIS, QStringLiteral("名前,数\r\n"));
        // 24 << 20 is 25,165,824 bytes. Each row is a name such as "りんご0" and a quoted multiple of
        // 7.
        for (int i = 0; bytes.size() < (24 << 20); ++i)
            bytes += apple + QByteArray::number(i) + ",\"" + QByteArray::number(i * 7) + "\"\r\n";
        WriteBytes(path("big.csv"), bytes);
        const QStringList args{exe_, path("big.csv")};
        ScriptedPrompts user;
        // The window reading the file itself gives the reference that the early read is compared
        // against.
        auto plain = Start(args, false);
        Argv command(args);
        StartRead read(command.argc(), command.argv());
        // While the shown window waits for the read, its status bar gives no size: its document
        // is still the empty one.
        QStringList sizesDuringRead;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // waitFor with zero delay only asks whether the read has finished. Once it has, the
            // later ticks record nothing.
            if (read.waitFor(std::chrono::milliseconds(0))) return;
            // Looks through every visible top-level window, so the window shown during the read is
            // found before StartUp returns it.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* size = w->findChild<QLabel*>("StatusSize"); size != nullptr && w->isVisible())
                    sizesDuringRead << size->text();
        });
        watch.start(1);
        auto early = StartUp(args, &read);
        watch.stop();
        // The loop passes trivially if no tick fell inside the read.
        for (const QString& size : sizesDuringRead) QCOMPARE(size, QString());
        QVERIFY(user.errors.empty());
        QCOMPARE(early->fileName(), path("big.csv"));
        QCOMPARE(early->isModified(), false);
        QCOMPARE(early->windowTitle(), plain->windowTitle());
        const kiv::Document& d = early->document();
        QCOMPARE(d.RowCount(), plain->document().RowCount());
        QCOMPARE(d.ColCount(), plain->document().ColCount());
        // Samples the header row, the first data row, the middle row and the last row instead of
        // all 24 MiB.
        for (const int r : {0, 1, d.RowCount() / 2, d.RowCount() - 1})
            for (int c = 0; c < d.ColCount(); ++c) QCOMPARE(d.Cells(c, r), plain->document().Cells(c, r));
        QCOMPARE(QString::fromStdU16String(d.Cells(1, d.RowCount() - 1)).left(3), QStringLiteral("りんご"));
        auto& grid = *Part<GridView>(*early, "sg");
        // Row 0 holds the headers, so the view shows RowCount() − 1 rows.
        QCOMPARE(grid.model()->rowCount(), d.RowCount() - 1);
        QCOMPARE(grid.verticalHeader()->count(), d.RowCount() - 1);
        QCOMPARE(grid.currentIndex(), grid.model()->index(0, 0));
        QVERIFY(Part<QProgressBar>(*early, "StatusProgress")->isHidden());
    }

    // A pipe (cmd | KivDIDUrodir /dev/stdin) gives its bytes once: the judgments and the read
    // see all of them, by the read begun early as by the window's own. A FIFO nobody writes to
    // reads as empty rather than waiting for a writer.
    void streamsAreReadOnce_data() {
        QTest::addColumn<bool>("early");
        QTest::newRow("window") << false;
        QTest::newRow("early") << true;
    }
    void streamsAreReadOnce() {
        QFETCH(bool, early);
        QByteArray bytes = Encode(TextEncoding::SJIS, QStringLiteral("品名\t数\r\n"));
        for (int i = 0; bytes.size() < 50'000; ++i)
            bytes += Encode(TextEncoding::SJIS, QStringLiteral("りんご%1\t%2\r\n").arg(i).arg(i * 3));
        // ends[0] is the read end and ends[1] the write end.
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        // All bytes are written and the write end is closed before StartUp. The reader therefore
        // meets end of file after the last row and has no writer to wait for.
        QCOMPARE(::write(ends[1], bytes.data(), static_cast<std::size_t>(bytes.size())), bytes.size());
        ::close(ends[1]);
        ScriptedPrompts user;
        // The /proc/self/fd path lets the program open the read end by name, as a pipe given as
        // /dev/stdin would be opened.
        auto window = Start({exe_, QStringLiteral("/proc/self/fd/%1").arg(ends[0])}, early);
        ::close(ends[0]);
        QVERIFY(user.errors.empty());
        const kiv::Document& d = window->document();
        QCOMPARE(QString::fromStdU16String(d.Cells(1, 1)), QStringLiteral("品名"));
        // Row 2 is the first data row, "りんご0\t0". Its column 2 holds 0 × 3, which is "0".
        QCOMPARE(QString::fromStdU16String(d.Cells(2, 2)), QStringLiteral("0"));
        // Each "\r\n" ends one line, the header included, and RowCount() also counts row 0. So
        // RowCount() − 1 equals the number of lines.
        QCOMPARE(d.RowCount() - 1, bytes.count("\r\n"));

        // Each data row gets its own FIFO name, so mkfifo never meets a FIFO left by the other
        // row.
        const QString fifo = path(QStringLiteral("fifo-%1.csv").arg(early));
        QCOMPARE(::mkfifo(LocalPath(fifo).c_str(), 0600), 0);
        auto empty = Start({exe_, fifo}, early);
        QVERIFY(user.errors.empty());
        QCOMPARE(empty->fileName(), fifo);
        // Two rows is the initial document from commandLine, so the unwritten FIFO is taken as
        // empty.
        QCOMPARE(empty->document().RowCount(), 2);
    }

    // A read begun for one file is not taken for another.
    void earlyReadOfAnotherFile() {
        Argv command({exe_, path("utf8.csv")});
        StartRead read(command.argc(), command.argv());
        ScriptedPrompts user;
        // The window is given euc.csv while the early read was begun for utf8.csv.
        auto window = StartUp({exe_, path("euc.csv")}, &read);
        QCOMPARE(window->fileName(), path("euc.csv"));
        // Index 2 is EUC-JP in the data table, not UTF-8's 3, so the window read euc.csv itself.
        QCOMPARE(LoadFormat(*window).encodingIndex(), 2);
    }

    void readErrorIsShownWithItsPlaceAndProgramCaption() {
        ScriptedPrompts user;
        auto window = StartUp({exe_, path("broken.csv")});
        QCOMPARE(int(user.errors.size()), 1);
        QVERIFY(user.errors[0].text.contains(QStringLiteral("(ファイル \"%1\", 行 ").arg(path("broken.csv"))));
        // The message ends with the ill-formed byte written at the end of broken.csv.
        QVERIFY(user.errors[0].text.endsWith(QStringLiteral(": 0xFF)")));
        QCOMPARE(user.errors[0].caption, ErrorBoxCaption(QCoreApplication::applicationFilePath()));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kiv DIDUrodir"));
    }

    void relativePathStaysRelative() {
        ScriptedPrompts user;
        const QString old = QDir::currentPath();
        // The relative name below resolves only with the temporary folder as the current
        // directory.
        QDir::setCurrent(tmp_.path());
        auto window = StartUp({exe_, QStringLiteral("sjis.csv")});
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the current directory changed for the later tests.
        QDir::setCurrent(old);
        QCOMPARE(window->fileName(), QStringLiteral("sjis.csv"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kiv DIDUrodir sjis.csv"));
    }

    void extensionRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("csv");
        QTest::newRow("DATA.CSV") << "DATA.CSV" << true;
        QTest::newRow("data.Csv") << "data.Csv" << true;
        QTest::newRow("data.csv.txt") << "data.csv.txt" << false;
        QTest::newRow("no full stop") << "datacsv" << false;
        // Only the last path component counts; a dot in a folder name does not make the file a
        // CSV.
        QTest::newRow("full stop in a folder only") << "dir.csv/data" << false;
        // A backslash is treated as a separator here, so "csv" is not the file's extension.
        QTest::newRow("backslash after the dot") << "a.csv\\b" << false;
        // These are full-width letters; only ASCII letters are compared without regard to case.
        QTest::newRow("non-ASCII capital is not lowered") << QStringLiteral("a.ＣＳＶ") << false;
        QTest::newRow("dotted folder, csv file") << "x.y/z.csv" << true;
    }
    void extensionRule() {
        QFETCH(QString, name);
        QFETCH(bool, csv);
        QCOMPARE(HasCsvExtension(name), csv);
    }
};

// Creates the application object the windows need and runs each private slot, once per data row
// where there is one.
QTEST_MAIN(StartupTest)
#include "tst_window_startup.moc"

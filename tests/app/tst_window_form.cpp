// Files as they came: what Save writes back without edits, what the window says of a read, and
// a file someone else changed before a save.
#include <QtTest>

#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QStatusBar>

#include "app_test_support.h"
#include "local_path.h"
#include "main_window.h"
#include "start_read.h"
#include "support/real_style_files.h"

using kiv::TextEncoding;

Q_DECLARE_METATYPE(kiv::test::RealStyleFile)

class WindowFormTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString path(const QString& name) const { return tmp_.filePath(name); }

    // Opens `p` through the Open command, confirming the encoding; the separator stays as judged.
    static void openWith(ScriptedPrompts& user, MainWindow& f, const QString& p, TextEncoding e) {
        user.files.push_back(p);
        user.dialogActions.push_back([e](FormatDialog& d) {
            d.setEncodingIndex(static_cast<int>(e));
            return QDialog::Accepted;
        });
        Trigger(f, "A_Open");
    }
    // A fresh window that opened `bytes`, written to `p`, in `e`.
    static std::unique_ptr<MainWindow> windowOpening(ScriptedPrompts& user, const QString& p, const QByteArray& bytes,
                                                     TextEncoding e) {
        WriteBytes(p, bytes);
        auto f = NewWindow();
        openWith(user, *f, p, e);
        return f;
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // Open, Save with what the dialog offers, compare: the same bytes (quoting aside, which the
    // files here do not use where the writer would not).
    void saveWithoutEditsGivesTheFileBack_data() {
        QTest::addColumn<kiv::test::RealStyleFile>("file");
        for (const kiv::test::RealStyleFile& f : kiv::test::RealStyleFiles()) QTest::newRow(f.name) << f;
    }
    void saveWithoutEditsGivesTheFileBack() {
        QFETCH(kiv::test::RealStyleFile, file);
        const QString p = path(QString::fromUtf8(file.fileName));
        const QByteArray bytes(file.bytes.data(), qsizetype(file.bytes.size()));
        ScriptedPrompts user;
        auto f = windowOpening(user, p, bytes, file.encoding);
        QVERIFY(user.errors.empty());
        WriteBytes(p, "replaced by the save");
        TypeInCurrentCell(*f, QString::fromStdU16String(f->document().Cells(1, 1)));  // no edit
        Trigger(*f, "A_Save");
        QVERIFY(user.errors.empty());
        QCOMPARE(ReadBytes(p).toHex(' '), bytes.toHex(' '));
    }

    // Typing past the end of a short row, then undoing it, after Enter or inside the editor:
    // the row is as short as it was, and the save writes the file's own bytes.
    void undoneTypingLeavesAShortRowShort_data() {
        QTest::addColumn<bool>("enterFirst");
        QTest::newRow("after Enter") << true;
        QTest::newRow("inside the editor") << false;
    }
    void undoneTypingLeavesAShortRowShort() {
        QFETCH(bool, enterFirst);
        const QString p = path("ragged.csv");
        const QByteArray bytes("a,b,c\nx\n");
        ScriptedPrompts user;
        auto f = windowOpening(user, p, bytes, TextEncoding::UTF8);
        GridView& grid = Grid(*f);
        grid.setCurrentCell(3, 2);
        QTest::keyClicks(grid.editor(), QStringLiteral("zz"));
        if (enterFirst) QTest::keyClick(grid.editor(), Qt::Key_Return);
        QTest::keyClick(grid.editor(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!f->isModified());
        Trigger(*f, "A_Save");
        QVERIFY(user.errors.empty());
        QCOMPARE(ReadBytes(p), bytes);
    }

    // The save dialog starts from the form read: its mark, encoding, line end and rows; and the
    // status bar names them.
    void saveDialogAndStatusShowTheFormRead() {
        const QString p = path("marked-lf.csv");
        WriteBytes(p, "\xEF\xBB\xBF" "a,b\nc\n");
        ScriptedPrompts user;
        auto f = NewWindow({p});
        QCOMPARE(f->findChild<QLabel*>("StatusFormat")->text(), QStringLiteral("UTF-8 BOM付き (65001)・カンマ・LF"));
        kiv::FileForm offered;
        user.dialogActions.push_back([&](FormatDialog& d) {
            offered = static_cast<SaveFormatDialog&>(d).chosenForm({});
            return QDialog::Rejected;
        });
        Trigger(*f, "A_Save");
        QCOMPARE(offered.encoding, TextEncoding::UTF8);
        QVERIFY(offered.byteOrderMark);
        QCOMPARE(offered.lineEnd, kiv::LineEnd::LF);
        QVERIFY(offered.ragged);  // 列数をそろえる not preselected for ragged rows
    }

    // The command line opens any one file, its separator judged; what cannot be read says so.
    void commandLineJudgesTheSeparator() {
        const QString p = path("items.tsv");
        WriteBytes(p, "a,b\tc\r\n");
        ScriptedPrompts user;
        auto f = NewWindow({p});
        QCOMPARE(QString::fromStdU16String(f->document().Cells(1, 1)), QStringLiteral("a,b"));
        QCOMPARE(QString::fromStdU16String(f->document().Cells(2, 1)), QStringLiteral("c"));
    }

    // Undefined bytes are said in the status bar after the read, with where the first was.
    void substitutesAreSaid() {
        const QString p = path("undefined.csv");
        QByteArray bytes;
        for (int i = 0; i < 1000; ++i) bytes += "\x82\xA0,x\r\n";
        bytes += "a\x85\x40,\xEB\x40\r\n";
        ScriptedPrompts user;
        auto f = windowOpening(user, p, bytes, TextEncoding::SJIS);
        QCOMPARE(f->statusBar()->currentMessage(),
                 QStringLiteral("読めないバイトが 2 個あり、\uFFFD に置き換えました (最初は 行 1,001, 位置 6,001)"));
        WriteBytes(path("clean.csv"), "a\r\n");
        openWith(user, *f, path("clean.csv"), TextEncoding::SJIS);
        QCOMPARE(f->statusBar()->currentMessage(), QString());
    }

    // A save in UTF-8 over the file read would write U+FFFD where its undefined bytes stood: it
    // asks first, No by default, and only until the file holds what the document does.
    void savingSubstitutesOverTheirFileAsks() {
        const QString p = path("undefined-bytes.csv");
        const QByteArray bytes("a\x85\x40,b\r\n");
        ScriptedPrompts user;
        auto f = windowOpening(user, p, bytes, TextEncoding::SJIS);
        user.dialogActions.push_back(Choose(3, 0));
        user.answers = {false};
        Trigger(*f, "A_Save");
        QCOMPARE(user.questions, QStringList{QStringLiteral("\"%1\" の読めなかったバイト 1 個は \uFFFD に置き換えてあり、"
                                                            "上書きすると元に戻せません。保存しますか?").arg(p)});
        QCOMPARE(user.defaults.back(), Prompts::Default::No);
        QCOMPARE(ReadBytes(p), bytes);
        user.dialogActions.push_back(Choose(3, 0));
        user.answers = {true};
        Trigger(*f, "A_Save");
        QCOMPARE(ReadBytes(p), QByteArray("a\xEF\xBF\xBD,b\r\n"));
        user.dialogActions.push_back(Choose(3, 0));
        Trigger(*f, "A_Save");
        QCOMPARE(user.questions.size(), 2);  // said once
    }

    // Save over a file another program rewrote since it was read asks first, No by default; a
    // file that vanished is simply written.
    void saveOverAFileChangedElsewhereAsks() {
        const QString p = path("shared.csv");
        WriteBytes(p, "a\r\n");
        ScriptedPrompts user;
        auto f = NewWindow({p});
        TypeInCurrentCell(*f, QStringLiteral("mine"));
        WriteBytes(p, "theirs, longer\r\n");
        user.answers = {false};
        Trigger(*f, "A_Save");
        QCOMPARE(user.questions,
                 QStringList{QStringLiteral("\"%1\" はこのプログラムの外で変更されています。上書きしますか?").arg(p)});
        QCOMPARE(user.defaults.back(), Prompts::Default::No);
        QCOMPARE(ReadBytes(p), QByteArray("theirs, longer\r\n"));
        QVERIFY(f->isModified());

        user.answers = {true};
        Trigger(*f, "A_Save");
        QCOMPARE(ReadBytes(p), QByteArray("mine\r\n"));
        // Its own save is no one else's change.
        TypeInCurrentCell(*f, QStringLiteral("again"));
        Trigger(*f, "A_Save");
        QCOMPARE(user.questions.size(), 2);
        QCOMPARE(ReadBytes(p), QByteArray("again\r\n"));

        QFile::remove(p);
        TypeInCurrentCell(*f, QStringLiteral("back"));
        Trigger(*f, "A_Save");
        QCOMPARE(user.questions.size(), 2);
        QCOMPARE(ReadBytes(p), QByteArray("back\r\n"));
    }

    // The file opened by a relative name is the same file when Save As names it in full.
    void saveAsOverTheFileOpenedByARelativeNameAsksToo() {
        const QString p = path("relative.csv");
        WriteBytes(p, "a\r\n");
        const QString before = QDir::currentPath();
        QDir::setCurrent(tmp_.path());
        ScriptedPrompts user;
        auto f = NewWindow({QStringLiteral("relative.csv")});
        QDir::setCurrent(before);
        QCOMPARE(f->fileName(), QStringLiteral("relative.csv"));
        TypeInCurrentCell(*f, QStringLiteral("mine"));
        WriteBytes(p, "theirs\r\n");
        QDir::setCurrent(tmp_.path());
        user.files = {p};
        user.answers = {false};
        Trigger(*f, "A_SaveAs");
        QDir::setCurrent(before);
        QCOMPARE(user.questions.size(), 1);
        QCOMPARE(ReadBytes(p), QByteArray("theirs\r\n"));
    }

    // A name in Shift_JIS bytes (あ.csv from a Windows zip) beside one that a UTF-8 reading of
    // it would give (U+FFFD, U+FFFD): the command line, the read begun early, a drop and Save
    // all take exactly the named file, and the title marks the bytes.
    void namesThatAreNotUtf8() {
        const QByteArray folder = QFile::encodeName(tmp_.path()) + "/";
        const QByteArray sjisName = folder + "\x82\xA0.csv", lookAlike = folder + QFile::encodeName(QFile::decodeName("\x82\xA0.csv"));
        QVERIFY(sjisName != lookAlike);
        WriteBytes(QFile::decodeName(lookAlike), "decoy\r\n");
        const QString p = PathFromLocal(sjisName);
        QCOMPARE(QByteArray::fromStdString(LocalPath(p)), sjisName);
        // QFile cannot name it: it is written by its bytes, and removed by them, since the
        // temporary folder's own removal cannot name it either and would leave the folder behind.
        FILE* out = std::fopen(sjisName.constData(), "wb");
        QVERIFY(out != nullptr);
        const auto removeIt = qScopeGuard([&] { std::remove(sjisName.constData()); });
        std::fputs("mine\r\n", out);
        std::fclose(out);
        const QString title = QStringLiteral("Kiv DIDUrodir ") + QString::fromUtf8(folder) + QStringLiteral("\\x82\\xA0.csv");

        ScriptedPrompts user;
        auto f = NewWindow({p});
        QCOMPARE(QString::fromStdU16String(f->document().Cells(1, 1)), QStringLiteral("mine"));
        QCOMPARE(f->windowTitle(), title);
        TypeInCurrentCell(*f, QStringLiteral("saved"));
        Trigger(*f, "A_Save");
        QCOMPARE(ReadBytes(QFile::decodeName(lookAlike)), QByteArray("decoy\r\n"));
        FILE* in = std::fopen(sjisName.constData(), "rb");
        QVERIFY(in != nullptr);
        char back[16] = {};
        QCOMPARE(std::fread(back, 1, sizeof back, in), size_t(7));
        std::fclose(in);
        QCOMPARE(QByteArray(back), QByteArray("saved\r\n"));

        // The read begun before the window, from the raw argument.
        QByteArray exe("/usr/bin/KivDIDUrodir"), arg = sjisName;
        char* argv[] = {exe.data(), arg.data(), nullptr};
        StartRead early(2, argv);
        auto started = StartUp({QStringLiteral("/usr/bin/KivDIDUrodir"), p}, &early);
        QCOMPARE(QString::fromStdU16String(started->document().Cells(1, 1)), QStringLiteral("saved"));

        // A drop hands the bytes percent-encoded.
        auto dropped = NewWindow();
        QMimeData data;
        data.setUrls({QUrl::fromEncoded("file://" + sjisName.toPercentEncoding("/"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropped.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropped.get(), &drop);
        QCOMPARE(dropped->fileName(), p);
        QCOMPARE(QString::fromStdU16String(dropped->document().Cells(1, 1)), QStringLiteral("saved"));

        // What a file dialog hands back for it: the one name it can be, or an error while
        // another name looks the same (as the decoy's does).
        const QString shown = QFile::decodeName(sjisName);
        auto refused = [](const QString& chosen) {
            try {
                ResolveDialogPath(chosen);
            } catch (const kiv::KivError&) {
                return true;
            }
            return false;
        };
        QVERIFY(refused(shown));
        QFile::remove(QFile::decodeName(lookAlike));
        QCOMPARE(ResolveDialogPath(shown), p);
        QCOMPARE(ResolveDialogPath(p), p);
        QCOMPARE(ResolveDialogPath(path("new.csv")), path("new.csv"));
    }

    // Enter in a question whose Yes throws work away keeps the work.
    void enterInTheCloseQuestionKeepsTheEdits() {
        const QString p = path("keep.csv");
        WriteBytes(p, "a\r\n");
        auto f = NewWindow({p});
        f->show();
        TypeInCurrentCell(*f, QStringLiteral("edited"));
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        });
        QVERIFY(!f->close());
        QVERIFY(f->isModified());
        QCOMPARE(QString::fromStdU16String(f->document().Cells(1, 1)), QStringLiteral("edited"));
    }
};

QTEST_MAIN(WindowFormTest)
#include "tst_window_form.moc"

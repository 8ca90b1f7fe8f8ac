// What the window shows about itself: every tool button within reach at the default size, the
// font, the status bar's fields and messages, and a long command's progress while no other
// command can start.
#include <QtTest>

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "app_test_support.h"
#include "diamond_style.h"
#include "find_dialog.h"
#include "main_window.h"

using kiv::TextEncoding;

class WindowStatusTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString path(const QString& name) const { return tmp_.filePath(name); }

    static std::unique_ptr<MainWindow> shown(const QStringList& args = {}) {
        auto f = StartUp(QStringList{QStringLiteral("/usr/bin/KivDIDUrodir")} + args);
        f->show();
        if (!QTest::qWaitForWindowExposed(f.get())) qFatal("the window did not show");
        return f;
    }
    static QString field(const MainWindow& f, const char* name) { return Part<QLabel>(f, name)->text(); }
    static void click(const MainWindow& f, const char* action) {
        QTest::mouseClick(Part<QToolButton>(f, qPrintable(QStringLiteral("Tool_") + QLatin1String(action))),
                          Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        WriteBytes(path("sjis.csv"), Encode(TextEncoding::SJIS, JapaneseCsv()));
        WriteBytes(path("utf8.csv"), Encode(TextEncoding::UTF8, JapaneseCsv()));
        WriteBytes(path("tab.csv"), Encode(TextEncoding::UTF8, QString(JapaneseCsv()).replace(u',', u'\t')));
    }

    // Every button of the tool bar shows whole inside the bar and the window, at the default
    // size and whatever the font's resolution (this test also runs at 144 dpi on 1366 x 768,
    // where the window is cut to the screen).
    void everyToolButtonIsWithinReachAtTheDefaultSize() {
        ScriptedPrompts user;
        auto f = shown();
        auto* bar = Part<QToolBar>(*f, "ActionToolBar1");
        // The whole window fits the screen's free area, its status fields show whole, and the
        // grid has room for several rows.
        const QRect room = f->screen()->availableGeometry();
        QVERIFY(f->frameGeometry().height() <= room.height());
        QVERIFY(f->frameGeometry().width() <= room.width());
        for (const char* name : {"StatusSize", "StatusCell"}) {
            auto* label = Part<QLabel>(*f, name);
            QVERIFY2(label->isVisible(), name);
            QVERIFY2(f->rect().contains(QRect(label->mapTo(f.get(), QPoint(0, 0)), label->size())), name);
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
        }
        GridView& grid = Grid(*f);
        QVERIFY(grid.viewport()->height() >= 5 * grid.verticalHeader()->defaultSectionSize());
        int buttons = 0;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) continue;
            QWidget* b = bar->widgetForAction(a);
            QVERIFY2(b->isVisible(), qPrintable(b->objectName()));
            QVERIFY2(bar->rect().contains(b->geometry()), qPrintable(b->objectName()));
            QVERIFY(f->rect().contains(QRect(b->mapTo(f.get(), QPoint(0, 0)), b->size())));
            ++buttons;
        }
        QCOMPARE(buttons, 12);
        // The last one works by a click.
        click(*f, "A_Find");
        QTRY_VERIFY(Part<QWidget>(*f, "FindDlg")->isVisible());
        // Nor is the text of the sort options cut off.
        for (const char* name : {"cb_sort", "cb_num"}) {
            auto* box = Part<QCheckBox>(*f, name);
            QVERIFY2(box->width() >= box->sizeHint().width(), name);
            QVERIFY2(box->height() >= box->sizeHint().height(), name);
        }
    }

    // In a window too narrow for the bar, the overflow mark opens the hidden buttons, and a
    // click on the last one works.
    void overflowMarkShowsTheHiddenButtons() {
        ScriptedPrompts user;
        auto f = shown();
        f->resize(420, 525);
        auto* bar = Part<QToolBar>(*f, "ActionToolBar1");
        auto* find = Part<QToolButton>(*f, "Tool_A_Find");
        QTRY_VERIFY(!find->isVisible() || !bar->rect().contains(find->geometry()));
        auto* mark = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(mark != nullptr);
        QTRY_VERIFY(mark->isVisible());
        QTest::mouseClick(mark, Qt::LeftButton);
        QTRY_VERIFY(find->isVisible() && bar->rect().contains(find->geometry()));
        QTest::mouseClick(find, Qt::LeftButton);
        QTRY_VERIFY(Part<QWidget>(*f, "FindDlg")->isVisible());
    }

    // Points, not pixels, and a family in which "A001" stands as tall as "りんご" beside it.
    void fontsFollowTheResolutionAndMatchLatinWithJapanese() {
        ApplyDiamond();
        const QFont font = QApplication::font();
        QCOMPARE(font.pixelSize(), -1);
        QCOMPARE(font.pointSizeF(), 9.0);
        QCOMPARE(ToolBarFont(), font);
        QCOMPARE(MenuBarFont(), font);
        const QFontMetricsF m(font);
        QVERIFY(m.inFontUcs4(U'り') && m.inFontUcs4(U'A'));
        // Digits and capitals of a balanced family are nearly as tall as the kana beside them;
        // a CJK fallback that shrinks them leaves them far smaller.
        const qreal latin = m.tightBoundingRect(QStringLiteral("A001")).height();
        const qreal kana = m.tightBoundingRect(QStringLiteral("りんご")).height();
        QVERIFY2(latin >= 0.8 * kana, qPrintable(QStringLiteral("%1 / %2 in %3").arg(latin).arg(kana).arg(font.family())));
    }

    void statusBarShowsFormatSizeCellAndModified() {
        ScriptedPrompts user;
        auto f = shown({path("sjis.csv")});
        QCOMPARE(field(*f, "StatusFormat"), QStringLiteral("Shift_JIS (932)・カンマ・CRLF"));
        QCOMPARE(field(*f, "StatusSize"), QStringLiteral("5 行 × 3 列"));
        QCOMPARE(field(*f, "StatusCell"), QStringLiteral("列 1, 行 1"));
        QCOMPARE(field(*f, "StatusModified"), QString());

        // Opened through the dialogs as UTF-8 with tabs: the choice shows.
        user.files = {path("tab.csv")};
        user.dialogActions = {Choose(3, 1)};
        click(*f, "A_Open");
        QCOMPARE(field(*f, "StatusFormat"), QStringLiteral("UTF-8 (65001)・タブ・CRLF"));
        QCOMPARE(field(*f, "StatusSize"), QStringLiteral("5 行 × 3 列"));

        // The keys move the current cell; the field follows, numbered as the headers are.
        QLineEdit* editor = Grid(*f).editor();
        QTest::keyClick(editor, Qt::Key_Down);
        QTest::keyClick(editor, Qt::Key_Down);
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(field(*f, "StatusCell"), QStringLiteral("列 2, 行 3"));

        // Typing marks the document modified; inserting a row counts but does not modify.
        QTest::keyClicks(editor, QStringLiteral("x"));
        QCOMPARE(field(*f, "StatusModified"), QStringLiteral("変更あり"));
        click(*f, "A_RowIns");
        QCOMPARE(field(*f, "StatusSize"), QStringLiteral("6 行 × 3 列"));

        // Saving in another format: no longer modified, and the new format shows.
        user.dialogActions = {Choose(2, 0)};
        click(*f, "A_Save");
        QCOMPARE(ReadBytes(path("tab.csv")).left(4), Encode(TextEncoding::EUC, QStringLiteral("名前")));
        QCOMPARE(field(*f, "StatusModified"), QString());
        QCOMPARE(field(*f, "StatusFormat"), QStringLiteral("EUC-JP (20932)・カンマ・CRLF"));
    }

    void findThatMissesSaysSoInTheStatusBarWithoutABox() {
        ScriptedPrompts user;
        auto f = shown({path("utf8.csv")});
        QCOMPARE(field(*f, "StatusFormat"), QStringLiteral("UTF-8 (65001)・カンマ・CRLF"));
        click(*f, "A_Find");
        auto* find = Part<FindDialog>(*f, "FindDlg");
        QTRY_VERIFY(find->isVisible());
        Part<QLineEdit>(*find, "FindText")->setText(QStringLiteral("みかん"));  // as an input method hands it over
        QTest::mouseClick(Part<QPushButton>(*find, "FindNext"), Qt::LeftButton);
        QCOMPARE(f->statusBar()->currentMessage(), QStringLiteral("\"みかん\" は見つかりません"));
        QVERIFY(user.errors.empty() && user.questions.isEmpty());
        QVERIFY(f->findChildren<QMessageBox*>().isEmpty());
        QCOMPARE(field(*f, "StatusCell"), QStringLiteral("列 1, 行 1"));
        // A hit moves the current cell and takes the message away.
        Part<QLineEdit>(*find, "FindText")->setText(QStringLiteral("渋谷"));  // as an input method hands it over
        QTest::mouseClick(Part<QPushButton>(*find, "FindNext"), Qt::LeftButton);
        QCOMPARE(f->statusBar()->currentMessage(), QString());
        QCOMPARE(field(*f, "StatusCell"), QStringLiteral("列 1, 行 3"));
    }

    // A long load shows the busy cursor and a rising bar while the window goes on handling
    // paint and timer events; no command, close or drop starts until it has ended.
    void longLoadShowsProgressAndLetsNothingElseStart() {
        // Enough pieces for many progress reports.
        QByteArray big;
        for (int i = 0; big.size() < 6'000'000; ++i) big += "A" + QByteArray::number(i) + ",りんご,123\r\n";
        WriteBytes(path("big.csv"), big);
        ScriptedPrompts user;
        auto f = shown();
        f->setProgressDelay(0);
        auto* bar = Part<QProgressBar>(*f, "StatusProgress");
        QVERIFY(!bar->isVisible());
        QList<int> values;
        bool waitCursor = false, closed = false;
        QString message;
        QTimer watcher;
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, [&] {
            if (!f->isBusy()) return;
            if (bar->isVisible()) values << bar->value();
            waitCursor = waitCursor || (QGuiApplication::overrideCursor() &&
                                        QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
            message = f->statusBar()->currentMessage();
            // What a user could set off in the meantime does nothing.
            Trigger(*f, "A_Open");
            Trigger(*f, "A_SortAsc");
            closed = closed || f->close();
        });
        watcher.start();
        user.files = {path("big.csv")};
        click(*f, "A_Open");
        watcher.stop();
        QCOMPARE(f->fileName(), path("big.csv"));
        QVERIFY(!values.isEmpty());  // seen at least once; how often depends on the machine's speed
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(waitCursor);
        QCOMPARE(message, QStringLiteral("読み込み中…"));
        QCOMPARE(user.fileDialogs.size(), size_t(1));  // the Open in the middle never started
        QVERIFY(!closed && f->isVisible());
        QCOMPARE(f->document().Cells(1, 1), u"A0");  // nor the sort
        // Afterwards: no bar, the usual cursor, and the window's commands work again.
        QVERIFY(!f->isBusy() && !bar->isVisible());
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(field(*f, "StatusSize"), QStringLiteral("%1 行 × 3 列").arg(QLocale(QLocale::Japanese).toString(f->document().RowCount() - 1)));
        QVERIFY(f->close());
    }

    // Below the delay nothing shows, and the window handles no event in the middle.
    void shortCommandsShowNoProgress() {
        ScriptedPrompts user;
        auto f = shown({path("sjis.csv")});
        bool sawBusy = false;
        QTimer watcher;
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, [&] { sawBusy = sawBusy || f->isBusy(); });
        watcher.start();
        click(*f, "A_SortAsc");
        watcher.stop();
        QVERIFY(!sawBusy);
        QVERIFY(!Part<QProgressBar>(*f, "StatusProgress")->isVisible());
        QCOMPARE(field(*f, "StatusModified"), QStringLiteral("変更あり"));
    }
};

QTEST_MAIN(WindowStatusTest)
#include "tst_window_status.moc"

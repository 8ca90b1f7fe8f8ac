// A whole run through the real file and format dialogs (open, find, sort, save as, close)
// writes nothing into the user's home or XDG folders: no settings, no history.
#include <QtTest>

#include <QDirIterator>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "app_test_support.h"
#include "find_dialog.h"
#include "main_window.h"

using kiv::TextEncoding;

class KeepsNothingTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QTemporaryDir files_;
    std::deque<QString> toChoose_;  // what the user types into the next file dialogs
    QStringList unexpected_;        // boxes that should never have come up
    QPointer<QFileDialog> answered_;  // the file dialog last given a name, and that name
    QString chosen_;

    QStringList homeEntries() const {
        QStringList out;
        QDirIterator it(home_.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }

    // What the user does in a dialog may open the next one: done from an event of its own, so
    // that the player's timer, which cannot fire inside its own handler, goes on ticking.
    void later(std::function<void()> act) { QTimer::singleShot(0, this, std::move(act)); }

    // Plays the user in whatever modal dialog is up: a file chosen in a file dialog,
    // Enter in a format dialog; any other box is noted and closed.
    void answerModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            // A file dialog fills its folder view in the background and may still be taking the
            // name when asked to accept: one that stays up after its answer is answered again,
            // never dismissed.
            if (files != answered_) {
                if (toChoose_.empty()) {
                    unexpected_ << QStringLiteral("QFileDialog with no name to give");
                    files->reject();
                    return;
                }
                answered_ = files;
                chosen_ = toChoose_.front();
                toChoose_.pop_front();
            }
            // Typed into the name box, which selectFile() leaves alone while it has focus; a file
            // marked in the folder view would win over the typed name, so none is.
            auto* view = files->findChild<QListView*>(QStringLiteral("listView"));
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(view && name);
            view->selectionModel()->clear();
            name->setText(chosen_);
            if (files->selectedFiles() != QStringList{chosen_}) return;  // not taken yet: next tick
            later([this, dialog = QPointer<QFileDialog>(files)] {
                if (dialog == nullptr || !dialog->isVisible()) return;
                static_cast<QDialog*>(dialog.data())->accept();  // the dialog's own accept: checks, then closes
                if (!dialog->isVisible()) answered_ = nullptr;  // the same dialog may come up again
            });
        } else if (qobject_cast<FormatDialog*>(modal)) {
            later([=] { QTest::keyClick(modal, Qt::Key_Return); });
        } else {
            unexpected_ << modal->metaObject()->className();
            if (auto* m = qobject_cast<QMessageBox*>(modal)) unexpected_ << m->text();
            if (auto* box = qobject_cast<QDialog*>(modal)) box->reject();
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid() && files_.isValid());
        // The run's whole world of per-user folders, empty before it starts.
        qputenv("HOME", QFile::encodeName(home_.path()));
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(var, QFile::encodeName(home_.filePath(QString::fromLatin1(var))));
        WriteBytes(files_.filePath("in.csv"), Encode(TextEncoding::SJIS, JapaneseCsv()));
    }

    void wholeRunLeavesTheHomeFoldersEmpty() {
        QVERIFY(homeEntries().isEmpty());
        {
            auto f = StartUp({QStringLiteral("/usr/bin/KivDIDUrodir")});
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.get()));
            QTimer player;
            player.setInterval(20);
            connect(&player, &QTimer::timeout, this, &KeepsNothingTest::answerModal);
            player.start();

            toChoose_ = {files_.filePath("in.csv")};
            QTest::mouseClick(Part<QToolButton>(*f, "Tool_A_Open"), Qt::LeftButton);
            QCOMPARE(f->fileName(), files_.filePath("in.csv"));

            QTest::mouseClick(Part<QToolButton>(*f, "Tool_A_Find"), Qt::LeftButton);
            auto* find = Part<FindDialog>(*f, "FindDlg");
            Part<QLineEdit>(*find, "FindText")->setText(QStringLiteral("渋谷"));  // as an input method hands it over
            QTest::mouseClick(Part<QPushButton>(*find, "FindNext"), Qt::LeftButton);
            QCOMPARE(f->document().Row(), 3);

            QTest::mouseClick(Part<QToolButton>(*f, "Tool_A_SortAsc"), Qt::LeftButton);
            QVERIFY(f->isModified());

            toChoose_ = {files_.filePath("out.csv")};
            Trigger(*f, "A_SaveAs");
            QVERIFY2(unexpected_.isEmpty(), qPrintable(unexpected_.join(u' ')));
            QCOMPARE(f->fileName(), files_.filePath("out.csv"));
            QVERIFY(QFile::exists(files_.filePath("out.csv")));

            player.stop();
            QVERIFY(f->close());
        }  // the window and its dialogs are gone, as at the end of a run
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(unexpected_.isEmpty(), qPrintable(unexpected_.join(u' ')));
        const QStringList left = homeEntries();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }
};

QTEST_MAIN(KeepsNothingTest)
#include "tst_window_keeps_nothing.moc"

#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSessionManager>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "diamond_style.h"
#include "encoding/encode_detect.h"
#include "error_guard.h"
#include "find/find.h"
#include "find_dialog.h"
#include "format_dialog.h"
#include "prompts.h"
#include "grid_view.h"
#include "sort/sort_grid.h"
#include "start_read.h"
#include "u16_text.h"

// The pictures live in the kivapp library, whose resources a program must pull in.
static void InitKivResources() { Q_INIT_RESOURCE(kiv); }

namespace {

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Folder part (up to and including the last slash) and name part of a path. A backslash or
// a colon is part of a file's name here.
std::pair<QString, QString> SplitPath(const QString& path) {
    const qsizetype cut = path.lastIndexOf(u'/');
    return {path.left(cut + 1), path.mid(cut + 1)};
}

QIcon Picture(int index) { return QIcon(QStringLiteral(":/kiv/icons/%1.svg").arg(index)); }

}  // namespace

// One long command. Until it ends no other command, drop or close starts (isBusy); once it has
// run for the progress delay, the busy cursor and the share done show, and each report, at most
// every 50 ms, lets the window paint. Only painting and other non-input events are handled
// then, so no handler of the user's runs in the middle of the command.
class MainWindow::Busy {
public:
    Busy(MainWindow& window, QString doing) : window_(window), outer_(window.busy_), doing_(std::move(doing)) {
        window_.busy_ = this;
        clock_.start();
    }
    ~Busy() {
        hide();
        window_.busy_ = outer_;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    kiv::Progress hook() {
        return [this](std::uint64_t done, std::uint64_t total) { report(done, total); };
    }
    // Takes the cursor and the bar away, for a question in the middle of the command; the next
    // report brings them back.
    void hide() {
        if (!shown_) return;
        shown_ = false;
        QGuiApplication::restoreOverrideCursor();
        window_.progressBar_->hide();
        window_.statusBar()->clearMessage();
    }

private:
    void report(std::uint64_t done, std::uint64_t total) {
        const qint64 now = clock_.elapsed();
        if (now < window_.progressDelayMs_) return;
        if (shown_ && now - paintedAt_ < 50) return;
        if (!shown_) {
            shown_ = true;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            window_.statusBar()->showMessage(doing_);
            window_.progressBar_->show();
        }
        paintedAt_ = now;
        window_.progressBar_->setValue(total == 0 ? 0 : static_cast<int>(std::min(done, total) * 1000 / total));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }

    MainWindow& window_;
    Busy* outer_;
    QString doing_;
    QElapsedTimer clock_;
    qint64 paintedAt_ = 0;
    bool shown_ = false;
};

template <typename Work>
auto MainWindow::whileBusy(const QString& doing, Work&& work) {
    Busy busy(*this, doing);
    return work(busy);
}

bool HasCsvExtension(const QString& path) {
    // The extension runs from the last full stop to the end when no slash follows it.
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) return false;
    QString ext = path.mid(dot);
    for (QChar& ch : ext) {
        if (ch == u'/') return false;
        if (ch >= u'A' && ch <= u'Z') ch = QChar(ch.unicode() + 32);
    }
    return ext == QStringLiteral(".csv");
}

bool IsCsvFileToOpen(const QString& path) {
    if (!HasCsvExtension(path)) return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

MainWindow::MainWindow(const QStringList& arguments, QWidget* parent, StartRead* early) : QMainWindow(parent) {
    InitKivResources();
    setObjectName("FormKivCSV");
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setContextMenuPolicy(Qt::PreventContextMenu);
    buildActions();
    buildBars();
    buildClientArea();
    buildStatusBar();
    buildDialogs();
    // As wide as every tool button needs at the desktop's font size, and no narrower than
    // 839 x 525 inside.
    resize(std::max(839, toolBar_->sizeHint().width()), 525);
    // Qt hands the arguments already split; exactly one after the program's name counts.
    if (arguments.size() == 2 && IsCsvFileToOpen(arguments[1]))
        Guarded(this, [&] { openStartFile(arguments[1], early); });
    updateStatus();
}

MainWindow::~MainWindow() {
    // The grid and its headers ask the document for texts and widths until they are gone, and
    // the base class would delete them only after the document: delete them first.
    delete grid_;
    grid_ = nullptr;
}

void MainWindow::buildActions() {
    auto* am = new QObject(this);
    am->setObjectName("AM");
    auto make = [&](const char* name, const QString& category, const QString& caption, int picture,
                    void (MainWindow::*handler)()) {
        auto* a = new QAction(caption, am);
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("category", category);
        if (picture >= 0) a->setIcon(Picture(picture));
        a->setIconVisibleInMenu(picture >= 0);
        connect(a, &QAction::triggered, this, [this, handler] {
            if (!isBusy()) handle([&] { (this->*handler)(); });
        });
        return a;
    };
    const QString file = QStringLiteral("ファイル(&F)");
    const QString edit = QStringLiteral("編集(&E)");
    openAction_ = make("A_Open", file, QStringLiteral("開く(&O)"), 0, &MainWindow::open);
    saveAction_ = make("A_Save", file, QStringLiteral("保存(&S)"), 1, &MainWindow::save);
    saveAsAction_ = make("A_SaveAs", file, QStringLiteral("名前を付けて保存(&A)"), -1, &MainWindow::saveAs);
    insertColumnAction_ = make("A_ColIns", edit, QStringLiteral("列挿入"), 2, &MainWindow::insertColumn);
    removeColumnAction_ = make("A_ColDel", edit, QStringLiteral("列削除"), 3, &MainWindow::removeColumn);
    insertRowAction_ = make("A_RowIns", edit, QStringLiteral("行挿入"), 4, &MainWindow::insertRow);
    removeRowAction_ = make("A_RowDel", edit, QStringLiteral("行削除"), 5, &MainWindow::removeRow);
    findAction_ = make("A_Find", edit, QStringLiteral("検索"), 6, &MainWindow::showFindDialog);
    sortAscendingAction_ = make("A_SortAsc", edit, QStringLiteral("昇順並び替え"), 7, &MainWindow::sortAscending);
    sortDescendingAction_ = make("A_SortDesc", edit, QStringLiteral("降順並び替え"), 8, &MainWindow::sortDescending);
    newDocumentAction_ = make("A_NewDoc", file, QStringLiteral("新規(&N)"), 9, &MainWindow::newDocument);
}
void MainWindow::buildBars() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName("ActionMainMenuBar1");
    menuBar_->setFont(MenuBarFont());
    menuBar_->setNativeMenuBar(false);
    setMenuBar(menuBar_);

    QMenu* fileMenu = menuBar_->addMenu(QStringLiteral("ファイル(&F)"));
    fileMenu->setObjectName("MenuFile");
    fileMenu->setFont(MenuBarFont());
    fileMenu->setSeparatorsCollapsible(false);
    for (QAction* a : {openAction_, saveAction_, saveAsAction_, newDocumentAction_}) fileMenu->addAction(a);

    QMenu* editMenu = menuBar_->addMenu(QStringLiteral("編集(&E)"));
    editMenu->setObjectName("MenuEdit");
    editMenu->setFont(MenuBarFont());
    // The edit menu's items carry captions of their own, with access letters.
    const std::pair<QAction*, QString> editItems[] = {
        {insertColumnAction_, QStringLiteral("列挿入(&Z)")},       {removeColumnAction_, QStringLiteral("列削除(&Y)")},
        {insertRowAction_, QStringLiteral("行挿入(&X)")},       {removeRowAction_, QStringLiteral("行削除(&W)")},
        {findAction_, QStringLiteral("検索(&V)")},           {sortAscendingAction_, QStringLiteral("昇順並び替え(&U)")},
        {sortDescendingAction_, QStringLiteral("降順並び替え(&T)")},
    };
    for (const auto& [action, caption] : editItems) {
        QAction* item = editMenu->addAction(action->icon(), caption);
        item->setObjectName(QStringLiteral("Menu_") + action->objectName());
        connect(item, &QAction::triggered, action, &QAction::trigger);
    }

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ActionToolBar1");
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setFont(ToolBarFont());
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setContentsMargins(0, 0, 0, 0);
    toolBar_->layout()->setSpacing(0);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    auto button = [&](QAction* action, const QString& caption) {
        auto* b = new QToolButton(toolBar_);
        b->setObjectName(QStringLiteral("Tool_") + action->objectName());
        b->setText(caption);
        b->setShortcut(QKeySequence());  // the captions' access letters do nothing here
        b->setIcon(action->icon());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFont(ToolBarFont());
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, action, &QAction::trigger);
        toolBar_->addWidget(b);
    };
    button(openAction_, QStringLiteral("開く(&O)"));
    button(saveAction_, QStringLiteral("保存(&S)"));
    toolBar_->addSeparator();
    button(insertColumnAction_, QStringLiteral("列挿入(&Z)"));
    button(removeColumnAction_, QStringLiteral("列削除(&Y)"));
    button(insertRowAction_, QStringLiteral("行挿入(&X)"));
    button(removeRowAction_, QStringLiteral("行削除(&W)"));
    button(sortAscendingAction_, QStringLiteral("昇順並び替え(&V)"));
    button(sortDescendingAction_, QStringLiteral("降順並び替え(&U)"));
    button(findAction_, QStringLiteral("検索(&T)"));
}

void MainWindow::buildClientArea() {
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    optionsPanel_ = new QFrame(client);
    optionsPanel_->setObjectName("Panel1");
    optionsPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    sortSkipsFirstRow_ = new QCheckBox(QStringLiteral("1行目はソート対象外"), optionsPanel_);
    sortSkipsFirstRow_->setObjectName("cb_sort");
    sortSkipsFirstRow_->setChecked(true);
    sortNumeric_ = new QCheckBox(QStringLiteral("数値としてソート"), optionsPanel_);
    sortNumeric_->setObjectName("cb_num");
    sortNumeric_->setChecked(false);
    // Laid out rather than placed, so that the captions fit at any font size.
    auto* options = new QHBoxLayout(optionsPanel_);
    options->setContentsMargins(6, 4, 6, 4);
    options->setSpacing(12);
    options->addWidget(sortSkipsFirstRow_);
    options->addWidget(sortNumeric_);
    options->addStretch(1);
    layout->addWidget(optionsPanel_);

    grid_ = new GridView(doc_, client);
    grid_->setObjectName("sg");
    // A file dropped on the cell editor is a file for the window, not text for the cell.
    grid_->editor()->setAcceptDrops(false);
    layout->addWidget(grid_, 1);
    setCentralWidget(client);
    // The window opens ready for typing into the current cell.
    grid_->editor()->setFocus();

    connect(grid_, &GridView::editorLoaded, this,
            [this](int, int, const QString& v) { handle([&] { editorLoaded(v); }); });
    connect(grid_, &GridView::editorTextReported, this,
            [this](int, int, const QString& v) { handle([&] { editorChanged(v); }); });
    connect(grid_, &GridView::characterTyped, this, [this](QChar key, Qt::KeyboardModifiers m, bool&) {
        Guarded(this, [&] { typed(key, m); });
    });
    connect(grid_, &GridView::cellsEdited, this, [this] {
        modified_ = true;
        updateStatus();
    });
    connect(grid_, &GridView::rowMoved, this, [this] { handle([&] { headerMoved(); }); });
    connect(grid_, &GridView::columnMoved, this, [this] { handle([&] { headerMoved(); }); });
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    // Messages (a find that missed, the command running) on the left; the fields on the right.
    auto field = [&](const char* name) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setContentsMargins(4, 0, 4, 0);
        bar->addPermanentWidget(label);
        return label;
    };
    progressBar_ = new QProgressBar(bar);
    progressBar_->setObjectName("StatusProgress");
    progressBar_->setRange(0, 1000);
    progressBar_->setMaximumWidth(160);
    progressBar_->hide();
    bar->addPermanentWidget(progressBar_);
    formatLabel_ = field("StatusFormat");
    sizeLabel_ = field("StatusSize");
    cellLabel_ = field("StatusCell");
    modifiedLabel_ = field("StatusModified");
}

void MainWindow::handle(const std::function<void()>& work) {
    Guarded(this, work);
    updateStatus();
}

void MainWindow::updateStatus() {
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
    formatLabel_->setText(fileFormat_);
    sizeLabel_->setText(QStringLiteral("%1 行 × %2 列")
                            .arg(locale.toString(std::max(doc_.RowCount() - 1, 0)),
                                 locale.toString(std::max(doc_.ColCount() - 1, 0))));
    cellLabel_->setText(QStringLiteral("列 %1, 行 %2").arg(doc_.Col()).arg(doc_.Row()));
    modifiedLabel_->setText(modified_ ? QStringLiteral("変更あり") : QString());
    modifiedLabel_->setVisible(modified_);
    formatLabel_->setVisible(!fileFormat_.isEmpty());
}

namespace {
// Both file dialogs: default extension "csv", resizable, Qt's own widgets (a desktop's dialog
// may keep a list of recent files). Open offers CSV first, then the text files a table may come
// in, then everything; Save As only CSV.
QFileDialog* makeCsvDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
    auto* d = new QFileDialog(parent);
    d->setObjectName(name);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(mode);
    d->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    d->setDefaultSuffix(QStringLiteral("csv"));
    if (mode == QFileDialog::AcceptOpen) {
        d->setNameFilters({QStringLiteral("CSV ファイル (*.csv)"), QStringLiteral("テキスト (*.csv *.tsv *.txt)"),
                           QStringLiteral("すべてのファイル (*)")});
    } else {
        d->setNameFilter(QStringLiteral("CSV (*.csv)"));
        d->setOption(QFileDialog::HideNameFilterDetails);
    }
    d->setOption(QFileDialog::ReadOnly, false);
    d->setOption(QFileDialog::DontConfirmOverwrite, false);  // Save As asks before replacing
    d->setSizeGripEnabled(true);
    return d;
}
}  // namespace

QFileDialog* MainWindow::openDialog() {
    if (openDialog_ == nullptr) openDialog_ = makeCsvDialog(this, "ODlg", QFileDialog::AcceptOpen);
    return openDialog_;
}

QFileDialog* MainWindow::saveDialog() {
    if (saveDialog_ == nullptr) saveDialog_ = makeCsvDialog(this, "SDlg", QFileDialog::AcceptSave);
    return saveDialog_;
}

void MainWindow::buildDialogs() {
    QTimer::singleShot(300, this, [this] {
        openDialog();
        saveDialog();
    });

    findDialog_ = new FindDialog(this);
    connect(findDialog_, &FindDialog::find, this, [this] {
        if (!isBusy()) handle([&] { findNext(); });
    });

    // The encoding found for the command-line file reaches the format dialogs once the event
    // loop runs, after they exist.
    startTimer_ = new QTimer(this);
    startTimer_->setObjectName("Timer_OnCreate");
    startTimer_->setInterval(1);
    connect(startTimer_, &QTimer::timeout, this, [this] {
        if (isBusy()) return;  // it ticks again once the command has ended
        Guarded(this, [&] { presetStartEncoding(); });
    });
    startTimer_->start();

    setAcceptDrops(true);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (isBusy()) {  // a file may be half written
            manager.cancel();
            return;
        }
        bool mayEnd = true;
        Guarded(this, [&] { mayEnd = mayEndSession(); });
        if (!mayEnd) manager.cancel();
    });
}

void MainWindow::createFormatDialogs() {
    loadFormat_ = new LoadFormatDialog(this);
    saveFormat_ = new SaveFormatDialog(this);
}

namespace {
const kiv::TextCodec& CodecAt(int index) { return kiv::CodecFor(kiv::TextEncodingFromIndex(index)); }
}  // namespace

kiv::FileEncoding MainWindow::openDetected(const QString& path, int* encodingIndex) {
    kiv::FileEncoding f = kiv::JudgeFileEncoding(LocalPath(path));
    const int e = PreselectedEncoding(f);
    *encodingIndex = e;  // kept even when the read fails
    loadFile(path, u',', e, kiv::MarkedEncodingName(f.sample));
    return f;
}

void MainWindow::openStartFile(const QString& path, StartRead* early) {
    std::optional<StartRead::Result> read;
    if (early != nullptr) {
        // While the read goes on, the grid lays out the rows it expects.
        grid_->reserveRows(early->expectedRows());
        awaitStartRead(*early);
        read = early->take(LocalPath(path));
    }
    if (!read) {
        openDetected(path, &startEncoding_);
        return;
    }
    if (read->judgeError) std::rethrow_exception(read->judgeError);
    startEncoding_ = PreselectedEncoding(read->judged);  // kept even when the read failed
    if (read->readError) std::rethrow_exception(read->readError);
    doc_ = std::move(read->document);
    showLoaded(path, u',', startEncoding_, kiv::MarkedEncodingName(read->judged.sample));
}

// A read that is not over once the window is made shows the window at once, with progress as a
// load in the window does.
void MainWindow::awaitStartRead(const StartRead& early) {
    if (early.waitFor(std::chrono::milliseconds(0))) return;
    whileBusy(QStringLiteral("読み込み中…"), [&](Busy& busy) {
        updateStatus();
        sizeLabel_->clear();  // the window's document is still the empty one, not the file's size
        show();
        const kiv::Progress report = busy.hook();
        do {
            // The display's own events too: a window just shown paints on its first expose.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            report(early.done(), early.total());
        } while (!early.waitFor(std::chrono::milliseconds(15)));
    });
}

namespace {
// "Shift_JIS (932)・カンマ": the encoding's common name and code page, and the format dialogs'
// word for the separator; a byte-order mark's encoding where it decided.
QString FormatText(int encodingIndex, char16_t separator, const char* marked) {
    static constexpr const char* kNames[] = {"Shift_JIS (932)", "ISO-2022-JP (50220)", "EUC-JP (20932)", "UTF-8 (65001)"};
    const int e = static_cast<int>(kiv::TextEncodingFromIndex(encodingIndex));
    const QString encoding = QString::fromLatin1(marked != nullptr ? marked : kNames[e]);
    return encoding + QStringLiteral("・") + SeparatorItems()[separator == u'\t' ? 1 : 0];
}
}  // namespace

void MainWindow::presetStartEncoding() {
    startTimer_->stop();
    if (loadFormat_) loadFormat_->setEncodingIndex(startEncoding_);
    if (saveFormat_) saveFormat_->setEncodingIndex(startEncoding_);
}

void MainWindow::setTitle(const QString& title) {
    // "[*]" is Qt's modified-mark placeholder; doubling keeps a literal one in a path.
    QString t = title;
    t.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(t);
}

void MainWindow::loadFile(const QString& path, char16_t separator, int encodingIndex, const char* marked) {
    whileBusy(QStringLiteral("読み込み中…"), [&](Busy& busy) {
        kiv::ReadCsv(doc_, LocalPath(path), separator, CodecAt(encodingIndex), busy.hook());
    });
    showLoaded(path, separator, encodingIndex, marked);
}

void MainWindow::showLoaded(const QString& path, char16_t separator, int encodingIndex, const char* marked) {
    fileFormat_ = FormatText(encodingIndex, separator, marked);
    statusBar()->clearMessage();
    untouched_ = false;
    fileName_ = path;
    grid_->reloadAll();
    setTitle(QString::fromLatin1(kWindowTitlePrefix) + path);
    modified_ = false;  // loading the editor never counts as an edit
}

namespace {

// Asks before a save that would write some characters as "?" or as other characters; true
// to save.
bool AcceptUnencodable(QWidget* parent, const kiv::UnencodableCount& lost, const kiv::TextCodec& encoding) {
    return prompts().question(parent, QString::fromStdString(kiv::DescribeUnencodable(lost, encoding.encoding())) +
                                          QStringLiteral("\n書けない文字は「?」か近い文字に置き換わります。保存しますか？"));
}

}  // namespace

bool MainWindow::saveWithChosenFormat(const QString& path) {
    // Both saves start from what the file was read with.
    saveFormat_->setEncodingIndex(loadFormat_->encodingIndex());
    saveFormat_->setSeparatorIndex(loadFormat_->separatorIndex());
    if (saveFormat_->showModalOver(this) != kResultOk) return false;
    const kiv::TextCodec& encoding = CodecAt(saveFormat_->encodingIndex());
    // Characters the encoding cannot hold are counted while the file is written, and the user
    // is asked before it replaces anything.
    const bool written = whileBusy(QStringLiteral("保存中…"), [&](Busy& busy) {
        return kiv::WriteCsv(doc_, LocalPath(path), saveFormat_->separator(), saveFormat_->quoteAll() ? u'"' : u'\0',
                             encoding,
                             [&](const kiv::UnencodableCount& lost) {
                                 if (lost.count == 0) return true;
                                 busy.hide();
                                 return AcceptUnencodable(this, lost, encoding);
                             },
                             busy.hook());
    });
    if (!written) return false;
    fileFormat_ = FormatText(saveFormat_->encodingIndex(), saveFormat_->separator(), nullptr);
    modified_ = false;
    untouched_ = false;
    fileName_ = path;
    // What was typed before the save is saved: leaving the cell later must not count it as a
    // change again, so the editor's text is the new point of comparison.
    editorTextAtLoad_ = QString::fromStdU16String(doc_.Cells(doc_.Col(), doc_.Row()));
    return true;
}

// ---- File commands ----

void MainWindow::open() {
    if (modified_ && !prompts().question(
                         this, QStringLiteral("保存されていませんが、変更を破棄してファイルを読み込みますか？")))
        return;
    const auto [folder, name] = SplitPath(openDialogFileName_);
    const QString p = prompts().runFileDialog(*openDialog(), folder, name);
    if (p.isEmpty()) {
        openDialogFileName_ = name;
        return;
    }
    openDialogFileName_ = p;
    const kiv::FileEncoding judged = kiv::JudgeFileEncoding(LocalPath(p));
    loadFormat_->setEncodingIndex(PreselectedEncoding(judged));
    if (loadFormat_->showModalOver(this) != kResultOk) return;
    saveFormat_->setEncodingIndex(loadFormat_->encodingIndex());
    saveFormat_->setSeparatorIndex(loadFormat_->separatorIndex());
    loadFile(p, loadFormat_->separator(), loadFormat_->encodingIndex(), kiv::MarkedEncodingName(judged.sample));
}

// Save writes over the file it came from without asking for a name; the title keeps it.
void MainWindow::save() {
    if (fileName_.isEmpty()) {
        saveAs();
        return;
    }
    saveWithChosenFormat(fileName_);
}

void MainWindow::saveAs() {
    const auto [folder, name] = SplitPath(fileName_);
    const QString p = prompts().runFileDialog(*saveDialog(), folder, name);
    if (p.isEmpty()) return;
    if (!saveWithChosenFormat(p)) return;
    setTitle(QString::fromLatin1(kWindowTitlePrefix) + p);
}

void MainWindow::newDocument() {
    // A failed start is not reported.
    prompts().startDetached(QCoreApplication::applicationFilePath(), {});
}

// ---- Row and column commands ----

void MainWindow::insertColumn() { grid_->insertColumnAt(doc_.Col()); }

void MainWindow::insertRow() { grid_->insertRowAt(doc_.Row()); }

void MainWindow::removeColumn() {
    if (doc_.ColCount() <= 2) return;
    if (!prompts().question(this, QStringLiteral("選択列を削除します。よろしいですか。"))) return;
    grid_->removeColumnAt(doc_.Col());
}

void MainWindow::removeRow() {
    if (doc_.RowCount() <= 2) return;
    if (!prompts().question(this, QStringLiteral("選択行を削除します。よろしいですか。"))) return;
    grid_->removeRowAt(doc_.Row());
}

// ---- Sort and find ----

void MainWindow::sort(bool ascending) {
    // The options are read at the moment the command runs.
    const bool sorted = whileBusy(QStringLiteral("並べ替え中…"), [&](Busy& busy) {
        return kiv::SortCommand(doc_, ascending, sortSkipsFirstRow_->isChecked(), sortNumeric_->isChecked(),
                                kiv::SortKeyContext::User(), busy.hook());
    });
    if (!sorted) return;
    grid_->dataRowsChanged();
    modified_ = true;
}

void MainWindow::sortAscending() { sort(true); }
void MainWindow::sortDescending() { sort(false); }

void MainWindow::showFindDialog() {
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

void MainWindow::findNext() {
    findStart_ = QPoint(doc_.Col(), doc_.Row());
    const QString text = findDialog_->findText();
    const std::u16string_view key = U16View(text);
    statusBar()->clearMessage();
    const bool found = whileBusy(QStringLiteral("検索中…"), [&](Busy& busy) {
        return kiv::FindStep(doc_, key, findDialog_->down(), busy.hook()).has_value();
    });
    if (found)
        grid_->syncFromDocument();
    else
        statusBar()->showMessage(QStringLiteral("\"%1\" は見つかりません").arg(text));
    // The main window comes to the front whether or not anything was found.
    raise();
    activateWindow();
}

// ---- What the grid reports ----

void MainWindow::editorLoaded(const QString& value) { editorTextAtLoad_ = value; }

void MainWindow::editorChanged(const QString& value) {
    if (value != editorTextAtLoad_) modified_ = true;
}

// Enter walks down the columns and Shift+Enter back, wrapping at the ends of the grid.
void MainWindow::typed(QChar key, Qt::KeyboardModifiers modifiers) {
    if (key != QChar(13)) return;
    const bool back = modifiers & Qt::ShiftModifier;
    int col = doc_.Col();
    int row = doc_.Row();
    const int nextRowInColumn = back ? row - 1 : row + 1;
    if (back)
        doc_.PrevCell(col, row);
    else
        doc_.NextCell(col, row);
    // A step within the column moves the row only; a wrap sets the column too, even when it
    // stays the same, so the editor is reloaded on it.
    if (row != nextRowInColumn) grid_->setCol(col);
    grid_->setRow(row);
}

void MainWindow::headerMoved() {
    grid_->numberHeaders();
    modified_ = true;
}

// ---- Window events ----

void MainWindow::openDropped(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const QString path = paths.first();  // further files of the same drop are ignored
    if (!IsCsvFileToOpen(path)) return;
    if (!untouched_ || modified_) {
        prompts().startDetached(QCoreApplication::applicationFilePath(), {path});
        return;
    }
    // The format dialogs keep their choice, except that a file with a UTF-16 or UTF-32 mark
    // is offered for saving in UTF8.
    int e = 0;
    const kiv::FileEncoding f = openDetected(path, &e);
    if (kiv::MarkedEncodingName(f.sample) != nullptr && saveFormat_) saveFormat_->setEncodingIndex(e);
}

bool MainWindow::mayClose() {
    if (sessionEnding_ || !modified_) return true;
    return prompts().question(this, QStringLiteral("編集を破棄して修了します。"));
}

bool MainWindow::mayEndSession() {
    sessionEnding_ = true;
    return mayClose();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A command in the middle of its work (a save half written) is never cut short.
    if (isBusy()) {
        event->ignore();
        return;
    }
    bool allow = true;
    if (!Guarded(this, [&] { allow = mayClose(); })) allow = false;
    if (allow) {
        if (findDialog_) findDialog_->close();
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (isBusy()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
    event->acceptProposedAction();
    Guarded(this, [&] { openDropped(paths); });
    updateStatus();
}

void KeepNoSettings() {
    // Qt's file dialog stores its history and last folder in a settings file of the user's
    // and reads them back in the next run. This program writes no file but the ones the user
    // saves and remembers nothing between runs: the user's settings path leads into a device
    // file, where no folder can ever be made, so every such write fails and every read finds
    // nothing.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

std::unique_ptr<MainWindow> StartUp(const QStringList& arguments, StartRead* early) {
    KeepNoSettings();
    auto window = std::make_unique<MainWindow>(arguments, nullptr, early);
    window->createFormatDialogs();
    return window;
}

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

#include "busy_runner.h"
#include "csv/csv_file.h"
#include "diamond_style.h"
#include "document_writer.h"
#include "encoding/codec.h"
#include "encoding/encode_detect.h"
#include "error_guard.h"
#include "find/find.h"
#include "find_dialog.h"
#include "format_dialog.h"
#include "prompts.h"
#include "grid_view.h"
#include "sort/sort_grid.h"
#include "start_read.h"
#include "start_rules.h"
#include "u16_text.h"

// The pictures live in the kivapp library, whose resources a program must pull in.
static void InitKivResources() { Q_INIT_RESOURCE(kiv); }

namespace {

// Folder part (up to and including the last slash) and name part of a path. A backslash or
// a colon is part of a file's name here.
std::pair<QString, QString> SplitPath(const QString& path) {
    const qsizetype cut = path.lastIndexOf(u'/');
    return {path.left(cut + 1), path.mid(cut + 1)};
}

QIcon Picture(const char* name) { return QIcon(QStringLiteral(":/kiv/icons/%1.svg").arg(QLatin1String(name))); }

}  // namespace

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
    updateUndoActions();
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
    auto make = [&](const char* name, const QString& category, const QString& caption, const char* picture,
                    void (MainWindow::*handler)()) {
        auto* a = new QAction(caption, am);
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("category", category);
        if (picture != nullptr) a->setIcon(Picture(picture));
        a->setIconVisibleInMenu(picture != nullptr);
        connect(a, &QAction::triggered, this, [this, handler] {
            if (!isBusy()) handle([&] { (this->*handler)(); });
        });
        return a;
    };
    const QString file = QStringLiteral("ファイル(&F)");
    const QString edit = QStringLiteral("編集(&E)");
    openAction_ = make("A_Open", file, QStringLiteral("開く(&O)"), "open", &MainWindow::open);
    saveAction_ = make("A_Save", file, QStringLiteral("保存(&S)"), "save", &MainWindow::save);
    saveAsAction_ = make("A_SaveAs", file, QStringLiteral("名前を付けて保存(&A)"), nullptr, &MainWindow::saveAs);
    undoAction_ = make("A_Undo", edit, QStringLiteral("元に戻す"), "undo", &MainWindow::undo);
    redoAction_ = make("A_Redo", edit, QStringLiteral("やり直し"), "redo", &MainWindow::redo);
    insertColumnAction_ = make("A_ColIns", edit, QStringLiteral("列挿入"), "insert-column", &MainWindow::insertColumn);
    removeColumnAction_ = make("A_ColDel", edit, QStringLiteral("列削除"), "remove-column", &MainWindow::removeColumn);
    insertRowAction_ = make("A_RowIns", edit, QStringLiteral("行挿入"), "insert-row", &MainWindow::insertRow);
    removeRowAction_ = make("A_RowDel", edit, QStringLiteral("行削除"), "remove-row", &MainWindow::removeRow);
    findAction_ = make("A_Find", edit, QStringLiteral("検索"), "find", &MainWindow::showFindDialog);
    sortAscendingAction_ =
        make("A_SortAsc", edit, QStringLiteral("昇順並び替え"), "sort-ascending", &MainWindow::sortAscending);
    sortDescendingAction_ =
        make("A_SortDesc", edit, QStringLiteral("降順並び替え"), "sort-descending", &MainWindow::sortDescending);
    newDocumentAction_ = make("A_NewDoc", file, QStringLiteral("新規(&N)"), "new-document", &MainWindow::newDocument);
    // The keys every editor has for these; while the cell editor has the focus, the grid takes
    // them first (the editor's own typing is taken back before the document's steps).
    undoAction_->setShortcuts(QKeySequence::Undo);
    redoAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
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
    // Undo and redo name the step they take back, and are greyed when there is none.
    editMenu->addAction(undoAction_);
    editMenu->addAction(redoAction_);
    editMenu->addSeparator();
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
    // Pictures only, named in their tips: the tool bar must still fit a small screen.
    for (QAction* a : {undoAction_, redoAction_}) {
        auto* b = new QToolButton(toolBar_);
        b->setObjectName(QStringLiteral("Tool_") + a->objectName());
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        toolBar_->addWidget(b);
    }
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

    connect(grid_, &GridView::currentCellLoaded, this, [this](int col, int row) {
        editorTextAtLoad_ = QString::fromStdU16String(doc_.Cells(col, row));
        updateStatus();
    });
    connect(grid_, &GridView::documentChanged, this, [this] {
        updateStatus();
        updateUndoActions();
    });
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
    busy_ = std::make_unique<BusyRunner>(*bar, *progressBar_);
}

bool MainWindow::isBusy() const { return busy_ && busy_->isBusy(); }

void MainWindow::setProgressDelay(int milliseconds) { busy_->setProgressDelay(milliseconds); }

bool MainWindow::isModified() const { return grid_->isModified(); }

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
    const bool modified = isModified();
    modifiedLabel_->setText(modified ? QStringLiteral("変更あり") : QString());
    modifiedLabel_->setVisible(modified);
    formatLabel_->setVisible(!fileFormat_.isEmpty());
}

void MainWindow::updateUndoActions() {
    const DocumentWriter& writer = grid_->writer();
    undoAction_->setEnabled(writer.canUndo());
    redoAction_->setEnabled(writer.canRedo());
    undoAction_->setText(writer.canUndo() ? QStringLiteral("元に戻す: ") + writer.undoLabel() : QStringLiteral("元に戻す"));
    redoAction_->setText(writer.canRedo() ? QStringLiteral("やり直し: ") + writer.redoLabel() : QStringLiteral("やり直し"));
    undoAction_->setToolTip(undoAction_->text());
    redoAction_->setToolTip(redoAction_->text());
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

kiv::FileEncoding MainWindow::openDetected(const QString& path, FileFormat* format) {
    const kiv::FileEncoding judged = kiv::JudgeFileEncoding(LocalPath(path));
    *format = DetectedFormat(judged);  // kept even when the read fails
    loadFile(path, *format);
    return judged;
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
        FileFormat format;
        try {
            openDetected(path, &format);
        } catch (...) {
            startEncoding_ = format.encodingIndex();  // kept even when the read failed
            throw;
        }
        startEncoding_ = format.encodingIndex();
        return;
    }
    if (read->judgeError) std::rethrow_exception(read->judgeError);
    const FileFormat format = DetectedFormat(read->judged);
    startEncoding_ = format.encodingIndex();  // kept even when the read failed
    if (read->readError) std::rethrow_exception(read->readError);
    showLoaded(path, format, std::move(read->document));
}

// A read that is not over once the window is made shows the window at once, with progress as a
// load in the window does.
void MainWindow::awaitStartRead(const StartRead& early) {
    if (early.waitFor(std::chrono::milliseconds(0))) return;
    busy_->run(QStringLiteral("読み込み中…"), [&](BusyRunner::Command& busy) {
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

void MainWindow::loadFile(const QString& path, const FileFormat& format) {
    kiv::Document content;
    busy_->run(QStringLiteral("読み込み中…"), [&](BusyRunner::Command& busy) {
        ReadInFormat(LocalPath(path), format, content, busy.hook());
    });
    showLoaded(path, format, std::move(content));
}

void MainWindow::showLoaded(const QString& path, const FileFormat& format, kiv::Document&& content) {
    fileFormat_ = FormatText(format);
    statusBar()->clearMessage();
    untouched_ = false;
    fileName_ = path;
    grid_->replaceDocument(std::move(content));
    setTitle(QString::fromLatin1(kWindowTitlePrefix) + path);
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
    const bool written = busy_->run(QStringLiteral("保存中…"), [&](BusyRunner::Command& busy) {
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
    fileFormat_ = FormatText(FileFormat{kiv::TextEncodingFromIndex(saveFormat_->encodingIndex()), nullptr,
                                        saveFormat_->separator()});
    untouched_ = false;
    fileName_ = path;
    grid_->markSaved();
    return true;
}

// ---- File commands ----

void MainWindow::open() {
    if (isModified() && !prompts().question(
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
    loadFile(p, FileFormat{kiv::TextEncodingFromIndex(loadFormat_->encodingIndex()), kiv::MarkedEncodingName(judged.sample),
                           loadFormat_->separator()});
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

// ---- Undo and redo ----

void MainWindow::undo() { grid_->undo(); }

void MainWindow::redo() { grid_->redo(); }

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
    const bool keepFirstRow = sortSkipsFirstRow_->isChecked();
    auto order = busy_->run(QStringLiteral("並べ替え中…"), [&](BusyRunner::Command& busy) {
        return kiv::SortCommandOrder(doc_, ascending, keepFirstRow, sortNumeric_->isChecked(),
                                     kiv::SortKeyContext::User(), busy.hook());
    });
    if (!order) return;
    grid_->reorderRows(std::move(*order), ascending ? QStringLiteral("昇順並び替え") : QStringLiteral("降順並び替え"),
                       keepFirstRow);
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
    const bool found = busy_->run(QStringLiteral("検索中…"), [&](BusyRunner::Command& busy) {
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

// ---- Window events ----

void MainWindow::openDropped(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const QString path = paths.first();  // further files of the same drop are ignored
    if (!IsCsvFileToOpen(path)) return;
    if (!untouched_ || isModified()) {
        prompts().startDetached(QCoreApplication::applicationFilePath(), {path});
        return;
    }
    // The format dialogs keep their choice, except that a file with a UTF-16 or UTF-32 mark
    // is offered for saving in UTF8.
    FileFormat format;
    const kiv::FileEncoding f = openDetected(path, &format);
    if (kiv::MarkedEncodingName(f.sample) != nullptr && saveFormat_) saveFormat_->setEncodingIndex(format.encodingIndex());
}

bool MainWindow::mayClose() {
    if (sessionEnding_ || !isModified()) return true;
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

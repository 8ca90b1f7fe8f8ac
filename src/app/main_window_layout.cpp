// How the main window is put together: its actions with their keys, the menus, the tool bar,
// the sort options and the grid, the grid's own menu, the status bar, and the dialogs it owns.
// The commands themselves are in main_window.cpp.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "busy_runner.h"
#include "diamond_style.h"
#include "document_writer.h"
#include "error_guard.h"
#include "find_dialog.h"
#include "format_dialog.h"
#include "grid_view.h"
#include "main_window.h"
#include "messages.h"
#include "replace_dialog.h"

namespace {
QIcon Picture(const char* name) { return QIcon(QStringLiteral(":/kiv/icons/%1.svg").arg(QLatin1String(name))); }
}  // namespace

void MainWindow::buildActions() {
    auto make = [&](const char* name, const QString& category, const QString& caption, const char* picture,
                    void (MainWindow::*handler)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("category", category);
        if (picture != nullptr) a->setIcon(Picture(picture));
        a->setIconVisibleInMenu(picture != nullptr);
        connect(a, &QAction::triggered, this, [this, handler] {
            if (!isBusy()) handle([&] { (this->*handler)(); });
        });
        // Its keys work wherever the focus is in the window.
        addAction(a);
        return a;
    };
    const QString file = QStringLiteral("ファイル(&F)");
    const QString edit = QStringLiteral("編集(&E)");
    openAction_ = make("A_Open", file, QStringLiteral("開く(&O)"), "open", &MainWindow::open);
    saveAction_ = make("A_Save", file, QStringLiteral("保存(&S)"), "save", &MainWindow::save);
    saveAsAction_ = make("A_SaveAs", file, QStringLiteral("名前を付けて保存(&A)"), nullptr, &MainWindow::saveAs);
    undoAction_ = make("A_Undo", edit, msg::kUndo, "undo", &MainWindow::undo);
    redoAction_ = make("A_Redo", edit, msg::kRedo, "redo", &MainWindow::redo);
    insertColumnAction_ = make("A_ColIns", edit, QStringLiteral("列挿入"), "insert-column", &MainWindow::insertColumn);
    removeColumnAction_ = make("A_ColDel", edit, QStringLiteral("列削除"), "remove-column", &MainWindow::removeColumn);
    insertRowAction_ = make("A_RowIns", edit, QStringLiteral("行挿入"), "insert-row", &MainWindow::insertRow);
    removeRowAction_ = make("A_RowDel", edit, QStringLiteral("行削除"), "remove-row", &MainWindow::removeRow);
    findAction_ = make("A_Find", edit, QStringLiteral("検索"), "find", &MainWindow::showFindDialog);
    findNextAction_ = make("A_FindNext", edit, QStringLiteral("次を検索"), nullptr, &MainWindow::findNextHit);
    findPreviousAction_ = make("A_FindPrev", edit, QStringLiteral("前を検索"), nullptr, &MainWindow::findPreviousHit);
    replaceAction_ = make("A_Replace", edit, QStringLiteral("置換"), "replace", &MainWindow::showReplaceDialog);
    sortAscendingAction_ =
        make("A_SortAsc", edit, QStringLiteral("昇順並び替え"), "sort-ascending", &MainWindow::sortAscending);
    sortDescendingAction_ =
        make("A_SortDesc", edit, QStringLiteral("降順並び替え"), "sort-descending", &MainWindow::sortDescending);
    newDocumentAction_ = make("A_NewDoc", file, QStringLiteral("新規(&N)"), "new-document", &MainWindow::newDocument);
    cutAction_ = make("A_Cut", edit, QStringLiteral("切り取り"), nullptr, &MainWindow::cut);
    copyAction_ = make("A_Copy", edit, QStringLiteral("コピー"), nullptr, &MainWindow::copy);
    pasteAction_ = make("A_Paste", edit, QStringLiteral("貼り付け"), nullptr, &MainWindow::paste);
    eraseAction_ = make("A_Clear", edit, QStringLiteral("削除"), nullptr, &MainWindow::erase);

    // The keys every editor has. While the cell editor has the focus the grid takes undo, redo
    // and the clipboard's keys first (the editor's own typing is taken back before the
    // document's steps), so the clipboard's actions carry no keys of their own.
    const std::pair<QAction*, QList<QKeySequence>> keys[] = {
        {openAction_, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {saveAction_, {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {saveAsAction_, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}},
        {newDocumentAction_, {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {undoAction_, QKeySequence::keyBindings(QKeySequence::Undo)},
        {redoAction_, {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}},
        {findAction_, {QKeySequence(Qt::CTRL | Qt::Key_F)}},
        {findNextAction_, {QKeySequence(Qt::Key_F3)}},
        {findPreviousAction_, {QKeySequence(Qt::SHIFT | Qt::Key_F3)}},
        {replaceAction_, {QKeySequence(Qt::CTRL | Qt::Key_H)}},
    };
    for (const auto& [action, sequences] : keys) action->setShortcuts(sequences);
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
    // The Parts' items carry captions of their own, with access letters; the tool bar's agree.
    const std::pair<QAction*, QString> editItems[] = {
        {insertColumnAction_, QStringLiteral("列挿入(&Z)")},   {removeColumnAction_, QStringLiteral("列削除(&Y)")},
        {insertRowAction_, QStringLiteral("行挿入(&X)")},      {removeRowAction_, QStringLiteral("行削除(&W)")},
        {findAction_, QStringLiteral("検索(&V)")},             {sortAscendingAction_, QStringLiteral("昇順並び替え(&U)")},
        {sortDescendingAction_, QStringLiteral("降順並び替え(&T)")}, {replaceAction_, QStringLiteral("置換(&R)")},
    };
    for (const auto& [action, caption] : editItems) {
        QAction* item = editMenu->addAction(action->icon(), caption);
        item->setObjectName(QStringLiteral("Menu_") + action->objectName());
        item->setShortcuts(action->shortcuts());
        // Shown, not bound twice: the action in the window answers the key.
        item->setShortcutContext(Qt::WidgetShortcut);
        connect(item, &QAction::triggered, action, &QAction::trigger);
    }
    editMenu->addSeparator();
    editMenu->addAction(findNextAction_);
    editMenu->addAction(findPreviousAction_);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ActionToolBar1");
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setFont(ToolBarFont());
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setContentsMargins(0, 0, 0, 0);
    toolBar_->layout()->setSpacing(0);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    // A caption's access letter (Alt with it) clicks its button.
    auto button = [&](QAction* action, const QString& caption) {
        auto* b = new QToolButton(toolBar_);
        b->setObjectName(QStringLiteral("Tool_") + action->objectName());
        b->setText(caption);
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
    button(sortAscendingAction_, QStringLiteral("昇順並び替え(&U)"));
    button(sortDescendingAction_, QStringLiteral("降順並び替え(&T)"));
    button(findAction_, QStringLiteral("検索(&V)"));
    button(replaceAction_, QStringLiteral("置換(&R)"));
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
    // A click sets an option and leaves the keyboard where it was, in the grid.
    for (QCheckBox* box : {sortSkipsFirstRow_, sortNumeric_}) box->setFocusPolicy(Qt::TabFocus);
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
        const QString tooLong = msg::CellShownInPart(GridView::kEditorUnits);
        if (grid_->editorShowsPart())
            statusBar()->showMessage(tooLong);
        else if (statusBar()->currentMessage() == tooLong)
            statusBar()->clearMessage();
        updateStatus();
    });
    connect(grid_, &GridView::documentChanged, this, [this] {
        if (!stepMessage_.isEmpty() && statusBar()->currentMessage() == stepMessage_) statusBar()->clearMessage();
        stepMessage_.clear();
        // A step too large for the history's room pushes out older ones: the user is told.
        const std::uint64_t forgotten = grid_->writer().history().forgotten();
        forgotJustNow_ = forgotten > forgottenSeen_;
        forgottenSeen_ = forgotten;
        if (forgotJustNow_) sayOfLastCommand({});
        updateStatus();
        updateUndoActions();
    });
    connect(grid_, &GridView::contextMenuWanted, this, [this](const QPoint& at, bool onCells) {
        if (!isBusy()) Guarded(this, [&] { showGridMenu(at, onCells); });
    });
}

void MainWindow::showGridMenu(const QPoint& globalPos, bool onCells) {
    QMenu menu(this);
    menu.setObjectName("GridMenu");
    // The clipboard's keys are the grid's own, so its actions carry none: the menu's items show
    // them without binding them again. Asked for on the cells, the items take the marked cells;
    // on the editor, they do what the keys do there.
    struct Clipboard {
        QAction* action;
        QKeySequence keys;
        std::function<void()> onCells;
    };
    const Clipboard clipboard[] = {{cutAction_, QKeySequence::Cut, [this] { grid_->cutBlock(); }},
                                   {copyAction_, QKeySequence::Copy, [this] { grid_->copyBlock(); }},
                                   {pasteAction_, QKeySequence::Paste, [this] { grid_->pasteAtCurrentCell(); }},
                                   {eraseAction_, QKeySequence(Qt::Key_Delete), [this] { grid_->clearBlock(); }}};
    for (const Clipboard& c : clipboard) {
        QAction* item = menu.addAction(c.action->text());
        item->setObjectName(QStringLiteral("Menu_") + c.action->objectName());
        item->setShortcut(c.keys);
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setEnabled(c.action->isEnabled());
        if (!onCells) {
            connect(item, &QAction::triggered, c.action, &QAction::trigger);
            continue;
        }
        connect(item, &QAction::triggered, this, [this, command = c.onCells] {
            if (!isBusy()) handle(command);
        });
    }
    menu.addSeparator();
    for (QAction* a : {insertRowAction_, removeRowAction_, insertColumnAction_, removeColumnAction_}) menu.addAction(a);
    menu.addSeparator();
    menu.addAction(undoAction_);
    menu.addAction(redoAction_);
    menu.exec(globalPos);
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

void MainWindow::updateStatus() {
    formatLabel_->setText(fileFormat_);
    sizeLabel_->setText(msg::DocumentSize(std::max(doc_.RowCount() - 1, 0), std::max(doc_.ColCount() - 1, 0)));
    cellLabel_->setText(msg::CurrentCell(doc_.Col(), doc_.Row()));
    const bool modified = isModified();
    modifiedLabel_->setText(modified ? msg::kModified : QString());
    modifiedLabel_->setVisible(modified);
    formatLabel_->setVisible(!fileFormat_.isEmpty());
}

void MainWindow::updateUndoActions() {
    const DocumentWriter& writer = grid_->writer();
    undoAction_->setEnabled(writer.canUndo());
    redoAction_->setEnabled(writer.canRedo());
    undoAction_->setText(writer.canUndo() ? msg::kUndo + QStringLiteral(": ") + writer.undoLabel() : msg::kUndo);
    redoAction_->setText(writer.canRedo() ? msg::kRedo + QStringLiteral(": ") + writer.redoLabel() : msg::kRedo);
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

    loadFormat_ = new LoadFormatDialog(this);
    saveFormat_ = new SaveFormatDialog(this);
    findDialog_ = new FindDialog(this);
    connect(findDialog_, &FindDialog::find, this, [this] {
        if (!isBusy()) handle([&] { findNext(); });
    });
    replaceDialog_ = new ReplaceDialog(this);
    auto replaceCommand = [this](void (MainWindow::*command)()) {
        return [this, command] {
            if (isBusy()) return;
            const bool fromDialog = replaceDialog_->isActiveWindow();
            handle([&] { (this->*command)(); });
            // An error box hands the keyboard to the window, where the next keys meant for the
            // dialog would change a cell.
            if (fromDialog && replaceDialog_->isVisible() && !replaceDialog_->isActiveWindow())
                replaceDialog_->activateWindow();
        };
    };
    connect(replaceDialog_, &ReplaceDialog::findNext, this, replaceCommand(&MainWindow::replaceFindNext));
    connect(replaceDialog_, &ReplaceDialog::replaceOne, this, replaceCommand(&MainWindow::replaceOne));
    connect(replaceDialog_, &ReplaceDialog::replaceAll, this, replaceCommand(&MainWindow::replaceAll));
    // Choosing 選択範囲のみ takes the block marked at that moment; a block marked later, with the
    // dialog open, takes its place. A single cell marked (a hit the search moved to) does not.
    connect(replaceDialog_->selectionBox(), &QCheckBox::toggled, this, [this](bool on) {
        if (!on) return;
        const QRect b = grid_->markedBlock();
        replaceBlock_ = CellBlockOf(b);
    });
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!replaceDialog_->isVisible()) return;
        const QRect b = grid_->markedBlock();
        if (b.width() * b.height() > 1) replaceBlock_ = CellBlockOf(b);
    });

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

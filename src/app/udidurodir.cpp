/*
 * The main window: builds its actions, menus, tool bar, grid and dialogs, then opens a single .csv
 * command-line argument. Commands, grid signals and timers run inside Guarded, which catches their
 * errors. isEdit, isNew and filename carry the document's state: loads and saves clear isEdit;
 * sorting, moved rows or columns and changed cell text set it; Open, drops and closing consult it.
 * StartUp creates the two format dialogs only after the constructor, so code run during
 * construction checks them for null. Timer_OnCreate later copies the command-line file's encoding
 * into both dialogs.
 */
#include "udidurodir.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSessionManager>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "csv/csv_file.h"
#include "diamond_style.h"
#include "encoding/encode_detect.h"
#include "error_guard.h"
#include "find/find.h"
#include "find_dialog.h"
#include "okcancl.h"
#include "prompts.h"
#include "usavedlg.h"

#include "grid_view.h"
#include "sort/sort_grid.h"

// The pictures live in the kivapp library, whose resources a program must pull in.
static void InitKivResources() { Q_INIT_RESOURCE(kiv); }

namespace {

// Converts with Qt's local file-name encoding, giving the bytes the system calls expect.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Folder part (up to and including the last slash) and name part of a path. A backslash or
// a colon is part of a file's name here.
std::pair<QString, QString> SplitPath(const QString& path) {
    // With no slash, cut is -1, so the folder is empty and the name is the whole path;
    // "/tmp/a.csv" splits into "/tmp/" and "a.csv".
    const qsizetype cut = path.lastIndexOf(u'/');
    return {path.left(cut + 1), path.mid(cut + 1)};
}

// Item 1 of the separator choice is tab; every other index is comma.
char16_t SeparatorOf(int index) { return index == 1 ? u'\t' : u','; }

// Picture(3) loads ":/kiv/icons/3.svg" from the kiv resources.
QIcon Picture(int index) { return QIcon(QStringLiteral(":/kiv/icons/%1.svg").arg(index)); }

}  // namespace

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

// A QFileInfo that names a folder or nothing fails.
bool IsCsvFileToOpen(const QString& path) {
    if (!HasCsvExtension(path)) return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The order matters: the bars take the action pointers, FormCreate's load needs the grid and the
// codecs, and the format dialogs do not exist yet.
TFormKivCSV::TFormKivCSV(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
    InitKivResources();
    setObjectName("FormKivCSV");
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setContextMenuPolicy(Qt::PreventContextMenu);
    buildActions();
    buildBars();
    buildClientArea();
    buildDialogs();
    resize(839, 525);
    FormCreate(arguments);
}

TFormKivCSV::~TFormKivCSV() {
    // The grid and its headers ask the document for texts and widths until they are gone, and
    // the base class would delete them only after the document: delete them first.
    delete sg;
    sg = nullptr;
    // FormDestroy: the encoding objects go in this order.
    encSJIS.reset();
    encJIS.reset();
    encEUC.reset();
    encUTF8.reset();
}

void TFormKivCSV::buildActions() {
    // The actions share one child object of the window, which owns and deletes them.
    auto* am = new QObject(this);
    am->setObjectName("AM");
    auto make = [&](const char* name, const QString& category, const QString& caption, int picture,
                    void (TFormKivCSV::*handler)()) {
        auto* a = new QAction(caption, am);
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("category", category);
        if (picture >= 0) a->setIcon(Picture(picture));
        // A negative picture, as for Save As, leaves the action with no icon in menus.
        a->setIconVisibleInMenu(picture >= 0);
        // Each trigger runs its handler inside Guarded, so an error from a command is caught
        // there.
        connect(a, &QAction::triggered, this, [this, handler] { Guarded(this, [&] { (this->*handler)(); }); });
        return a;
    };
    const QString file = QStringLiteral("ファイル(&F)");
    const QString edit = QStringLiteral("編集(&E)");
    A_Open = make("A_Open", file, QStringLiteral("開く(&O)"), 0, &TFormKivCSV::A_OpenExecute);
    A_Save = make("A_Save", file, QStringLiteral("保存(&S)"), 1, &TFormKivCSV::A_SaveExecute);
    A_SaveAs = make("A_SaveAs", file, QStringLiteral("名前を付けて保存(&A)"), -1, &TFormKivCSV::A_SaveAsExecute);
    A_ColIns = make("A_ColIns", edit, QStringLiteral("列挿入"), 2, &TFormKivCSV::A_ColInsExecute);
    A_ColDel = make("A_ColDel", edit, QStringLiteral("列削除"), 3, &TFormKivCSV::A_ColDelExecute);
    A_RowIns = make("A_RowIns", edit, QStringLiteral("行挿入"), 4, &TFormKivCSV::A_RowInsExecute);
    A_RowDel = make("A_RowDel", edit, QStringLiteral("行削除"), 5, &TFormKivCSV::A_RowDelExecute);
    A_Find = make("A_Find", edit, QStringLiteral("検索"), 6, &TFormKivCSV::A_FindExecute);
    A_SortAsc = make("A_SortAsc", edit, QStringLiteral("昇順並び替え"), 7, &TFormKivCSV::A_SortAscExecute);
    A_SortDesc = make("A_SortDesc", edit, QStringLiteral("降順並び替え"), 8, &TFormKivCSV::A_SortDescExecute);
    A_NewDoc = make("A_NewDoc", file, QStringLiteral("新規(&N)"), 9, &TFormKivCSV::A_NewDocExecute);
}

void TFormKivCSV::buildBars() {
    ActionMainMenuBar1 = new QMenuBar(this);
    ActionMainMenuBar1->setObjectName("ActionMainMenuBar1");
    ActionMainMenuBar1->setFont(MenuBarFont());
    ActionMainMenuBar1->setNativeMenuBar(false);
    ActionMainMenuBar1->setFixedHeight(25);
    setMenuBar(ActionMainMenuBar1);

    QMenu* fileMenu = ActionMainMenuBar1->addMenu(QStringLiteral("ファイル(&F)"));
    fileMenu->setObjectName("MenuFile");
    fileMenu->setFont(MenuBarFont());
    fileMenu->setSeparatorsCollapsible(false);
    for (QAction* a : {A_Open, A_Save, A_SaveAs, A_NewDoc}) fileMenu->addAction(a);

    QMenu* editMenu = ActionMainMenuBar1->addMenu(QStringLiteral("編集(&E)"));
    editMenu->setObjectName("MenuEdit");
    editMenu->setFont(MenuBarFont());
    // The edit menu's items carry captions of their own, with access letters.
    const std::pair<QAction*, QString> editItems[] = {
        {A_ColIns, QStringLiteral("列挿入(&Z)")},       {A_ColDel, QStringLiteral("列削除(&Y)")},
        {A_RowIns, QStringLiteral("行挿入(&X)")},       {A_RowDel, QStringLiteral("行削除(&W)")},
        {A_Find, QStringLiteral("検索(&V)")},           {A_SortAsc, QStringLiteral("昇順並び替え(&U)")},
        {A_SortDesc, QStringLiteral("降順並び替え(&T)")},
    };
    for (const auto& [action, caption] : editItems) {
        // The menu item is a separate action forwarding to the real one, so it can carry its own
        // access letter while the handler runs once.
        QAction* item = editMenu->addAction(action->icon(), caption);
        item->setObjectName(QStringLiteral("Menu_") + action->objectName());
        connect(item, &QAction::triggered, action, &QAction::trigger);
    }

    ActionToolBar1 = new QToolBar(this);
    ActionToolBar1->setObjectName("ActionToolBar1");
    ActionToolBar1->setMovable(false);
    ActionToolBar1->setFloatable(false);
    ActionToolBar1->setFont(ToolBarFont());
    ActionToolBar1->setIconSize(QSize(16, 16));
    ActionToolBar1->setFixedHeight(26);
    ActionToolBar1->setContentsMargins(0, 0, 0, 0);
    ActionToolBar1->layout()->setSpacing(0);
    addToolBar(Qt::TopToolBarArea, ActionToolBar1);

    auto button = [&](QAction* action, const QString& caption) {
        auto* b = new QToolButton(ActionToolBar1);
        b->setObjectName(QStringLiteral("Tool_") + action->objectName());
        b->setText(caption);
        b->setShortcut(QKeySequence());  // the captions' access letters do nothing here
        b->setIcon(action->icon());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFont(ToolBarFont());
        b->setFocusPolicy(Qt::NoFocus);
        // Buttons trigger the shared action, so a click runs the same guarded handler as the menu.
        connect(b, &QToolButton::clicked, action, &QAction::trigger);
        ActionToolBar1->addWidget(b);
    };
    button(A_Open, QStringLiteral("開く(&O)"));
    button(A_Save, QStringLiteral("保存(&S)"));
    ActionToolBar1->addSeparator();
    button(A_ColIns, QStringLiteral("列挿入(&Z)"));
    button(A_ColDel, QStringLiteral("列削除(&Y)"));
    button(A_RowIns, QStringLiteral("行挿入(&X)"));
    button(A_RowDel, QStringLiteral("行削除(&W)"));
    button(A_SortAsc, QStringLiteral("昇順並び替え(&V)"));
    button(A_SortDesc, QStringLiteral("降順並び替え(&U)"));
    button(A_Find, QStringLiteral("検索(&T)"));
}

void TFormKivCSV::buildClientArea() {
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(client);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setFixedHeight(29);
    cb_sort = new QCheckBox(QStringLiteral("1行目はソート対象外"), Panel1);
    cb_sort->setObjectName("cb_sort");
    cb_sort->setGeometry(6, 6, 130, 17);
    cb_sort->setChecked(true);
    cb_num = new QCheckBox(QStringLiteral("数値としてソート"), Panel1);
    cb_num->setObjectName("cb_num");
    cb_num->setGeometry(134, 6, 130, 17);
    cb_num->setChecked(false);
    layout->addWidget(Panel1);

    // The grid reads from doc_ itself, so doc_ must outlive it, as the destructor ensures.
    sg = new GridView(doc_, client);
    sg->setObjectName("sg");
    // A file dropped on the cell editor is a file for the window, not text for the cell.
    if (sg->editor()) sg->editor()->setAcceptDrops(false);
    layout->addWidget(sg, 1);
    setCentralWidget(client);
    // The window opens ready for typing into the current cell.
    sg->editor()->setFocus();

    // getEditText records a cell's text when editing starts, and setEditText compares against it
    // to decide whether the cell was changed.
    connect(sg, &GridView::getEditText, this,
            [this](int c, int r, const QString& v) { Guarded(this, [&] { sgGetEditText(c, r, v); }); });
    connect(sg, &GridView::setEditText, this,
            [this](int c, int r, const QString& v) { Guarded(this, [&] { sgSetEditText(c, r, v); }); });
    connect(sg, &GridView::keyPress, this, [this](QChar key, Qt::KeyboardModifiers m, bool& handled) {
        Guarded(this, [&] { sgKeyPress(key, m, handled); });
    });
    connect(sg, &GridView::rowMoved, this,
            [this](int from, int to) { Guarded(this, [&] { sgRowMoved(from, to); }); });
    connect(sg, &GridView::columnMoved, this,
            [this](int from, int to) { Guarded(this, [&] { sgColumnMoved(from, to); }); });
}

namespace {
const QString kCsvFilter = QStringLiteral("CSV (*.csv)");

// Both file dialogs: default extension "csv", the one "CSV" filter, resizable.
QFileDialog* makeCsvDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
    auto* d = new QFileDialog(parent);
    d->setObjectName(name);
    d->setAcceptMode(mode);
    // Open accepts only an existing file; Save accepts any name.
    d->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    d->setDefaultSuffix(QStringLiteral("csv"));
    d->setNameFilter(kCsvFilter);
    d->setOption(QFileDialog::HideNameFilterDetails);
    d->setOption(QFileDialog::ReadOnly, false);
    d->setOption(QFileDialog::DontConfirmOverwrite, false);  // Save As asks before replacing
    d->setSizeGripEnabled(true);
    return d;
}
}  // namespace

QFileDialog* TFormKivCSV::openDialog() {
    // The dialog is created on first use, and later calls return the same one.
    if (ODlg == nullptr) ODlg = makeCsvDialog(this, "ODlg", QFileDialog::AcceptOpen);
    return ODlg;
}

QFileDialog* TFormKivCSV::saveDialog() {
    if (SDlg == nullptr) SDlg = makeCsvDialog(this, "SDlg", QFileDialog::AcceptSave);
    return SDlg;
}

void TFormKivCSV::buildDialogs() {
    // Both file dialogs are created 300 ms after construction, unless a command has made them
    // first.
    QTimer::singleShot(300, this, [this] {
        openDialog();
        saveDialog();
    });

    FindDlg = new FindDialog(this);
    connect(FindDlg, &FindDialog::find, this, [this] { Guarded(this, [&] { FindDlgFind(); }); });

    Timer_OnCreate = new QTimer(this);
    Timer_OnCreate->setObjectName("Timer_OnCreate");
    // The 1 ms timer fires only once the event loop runs, after StartUp has made the format
    // dialogs; the handler stops it, so it runs once.
    Timer_OnCreate->setInterval(1);
    connect(Timer_OnCreate, &QTimer::timeout, this, [this] { Guarded(this, [&] { Timer_OnCreateTimer(); }); });
    Timer_OnCreate->start();

    setAcceptDrops(true);
    // Session end goes through commitDataRequest, which can cancel logging out.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TFormKivCSV::commitDataRequest);
}

void TFormKivCSV::createFormatDialogs() {
    F_LoadType = new TF_LoadType(this);
    F_SaveType = new TF_SaveType(this);
}

void TFormKivCSV::FormCreate(const QStringList& arguments) {
    isEdit = false;
    isNew = true;
    filename.clear();
    OSisShutdown = false;
    // Guarded catches a failing codec, and the slots from that one on stay null; encodingObject
    // deals with null slots.
    Guarded(this, [&] {
        encSJIS = std::make_unique<kiv::TextCodec>(kiv::TextEncoding::SJIS);
        encJIS = std::make_unique<kiv::TextCodec>(kiv::TextEncoding::JIS);
        encEUC = std::make_unique<kiv::TextCodec>(kiv::TextEncoding::EUC);
        encUTF8 = std::make_unique<kiv::TextCodec>(kiv::TextEncoding::UTF8);
    });
    // Qt hands the arguments already split; exactly one after the program's name counts.
    if (arguments.size() == 2 && IsCsvFileToOpen(arguments[1]))
        Guarded(this, [&] { readDetected(arguments[1], &timerTag); });
    // Drops are accepted in every case (set up with the dialogs).
}

namespace {
// The encoding both format dialogs start from for a file. A file with a UTF-16 or UTF-32 mark
// is read in the mark's encoding whatever is chosen; having no writer for those, a save of it
// is offered in UTF8.
int PreselectedEncoding(const kiv::FileEncoding& f) {
    if (kiv::MarkedEncodingName(f.sample) != nullptr) return static_cast<int>(kiv::TextEncoding::UTF8);
    return static_cast<int>(f.encoding);
}
}  // namespace

void TFormKivCSV::readDetected(const QString& path, int* tagOut) {
    // Judges the encoding from the file on disk before anything is loaded.
    const kiv::FileEncoding f = kiv::JudgeFileEncoding(LocalPath(path));
    const int e = PreselectedEncoding(f);
    // The tag is set before the load, so it is kept even if the load throws.
    if (tagOut) *tagOut = e;
    // An automatic open always uses comma as the separator.
    LoadCsvFile(path, u',', encodingObject(e));
    // Only a drop of a marked file changes the save dialog, which then offers UTF8; the load
    // dialog and other drops keep the earlier choice.
    if (!tagOut && kiv::MarkedEncodingName(f.sample) != nullptr && F_SaveType)
        F_SaveType->rg_enc->setItemIndex(e);
}

void TFormKivCSV::Timer_OnCreateTimer() {
    Timer_OnCreate->stop();
    // Both dialogs start from the command-line file's encoding, or index 0 when there was none.
    if (F_LoadType) F_LoadType->rg_enc->setItemIndex(timerTag);
    if (F_SaveType) F_SaveType->rg_enc->setItemIndex(timerTag);
}

const kiv::TextCodec& TFormKivCSV::encodingObject(int index) const {
    const kiv::TextEncoding e = kiv::TextEncodingFromIndex(index);
    // SJIS is the default slot, used for any index other than JIS, EUC or UTF8.
    const std::unique_ptr<kiv::TextCodec>* slot = &encSJIS;
    switch (e) {
        case kiv::TextEncoding::JIS: slot = &encJIS; break;
        case kiv::TextEncoding::EUC: slot = &encEUC; break;
        case kiv::TextEncoding::UTF8: slot = &encUTF8; break;
        default: break;
    }
    if (*slot) return **slot;
    return kiv::CodecFor(e);  // raises the code-page error that made the object missing
}

void TFormKivCSV::setTitle(const QString& title) {
    // "[*]" is Qt's modified-mark placeholder; doubling keeps a literal one in a path.
    QString t = title;
    // "a[*].csv" becomes "a[*][*].csv", which Qt shows as "a[*].csv".
    t.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(t);
}

void TFormKivCSV::LoadCsvFile(const QString& path, char16_t separator, const kiv::TextCodec& encoding) {
    // ReadCsv runs before any state changes, so when it throws, isEdit, isNew, filename and the
    // title stay as they were.
    kiv::ReadCsv(doc_, LocalPath(path), separator, encoding);
    isEdit = false;
    isNew = false;
    filename = path;
    if (sg) sg->reloadAll();
    setTitle(QString::fromLatin1(kWindowTitlePrefix) + path);
    isEdit = false;  // loading the editor never counts as an edit
}

namespace {

// Asks before a save that would write some characters as "?" or as other characters; true
// to save.
bool AcceptUnencodable(QWidget* parent, const kiv::UnencodableCount& lost, const kiv::TextCodec& encoding) {
    // The count description is followed by a fixed closing sentence; the answer decides whether
    // the write goes on.
    return prompts().question(parent, QString::fromStdString(kiv::DescribeUnencodable(lost, encoding.encoding())) +
                                          QStringLiteral("\n書けない文字は「?」か近い文字に置き換わります。保存しますか？"));
}

}  // namespace

bool TFormKivCSV::SaveCsvFile(const QString& path, char16_t separator, char16_t quote,
                              const kiv::TextCodec& encoding) {
    // Characters the encoding cannot hold are counted while the file is written, and the user
    // is asked before it replaces anything.
    const bool written = kiv::WriteCsv(doc_, LocalPath(path), separator, quote, encoding,
                                       [&](const kiv::UnencodableCount& lost) {
                                           // A save that loses no characters never prompts;
                                           // declining makes WriteCsv return false.
                                           return lost.count == 0 || AcceptUnencodable(this, lost, encoding);
                                       });
    // A declined save leaves filename and flags alone, and Save As then keeps the old title.
    if (!written) return false;
    isEdit = false;
    isNew = false;
    filename = path;
    // What was typed before the save is saved: leaving the cell later must not count it as a
    // change again, so the editor's text is the new point of comparison.
    getsetedit = QString::fromStdU16String(doc_.Cells(doc_.Col(), doc_.Row()));
    return true;
}

// ---- File commands ----

void TFormKivCSV::A_OpenExecute() {
    // Unsaved edits must be discarded explicitly before another file is read.
    if (isEdit && !prompts().question(
                      this, QStringLiteral("保存されていませんが、変更を破棄してファイルを読み込みますか？")))
        return;
    // The open dialog starts from the last path it returned; the first time both parts are empty.
    const auto [folder, name] = SplitPath(odlgFileName_);
    const QString p = prompts().runFileDialog(*openDialog(), folder, name);
    if (p.isEmpty()) {
        // Cancelling keeps only the name part, so the next Open passes no folder.
        odlgFileName_ = name;
        return;
    }
    odlgFileName_ = p;
    // The load dialog is preset to the encoding judged from the chosen file, with a mark giving
    // UTF8.
    F_LoadType->rg_enc->setItemIndex(PreselectedEncoding(kiv::JudgeFileEncoding(LocalPath(p))));
    if (F_LoadType->showModalOver(this) != kResultOk) return;
    const char16_t separator = SeparatorOf(F_LoadType->rg_sep->itemIndex());
    const kiv::TextCodec& encoding = encodingObject(F_LoadType->rg_enc->itemIndex());
    // The save dialog copies the load choices, so a later Save defaults to the format the file was
    // read in.
    F_SaveType->rg_enc->setItemIndex(F_LoadType->rg_enc->itemIndex());
    F_SaveType->rg_sep->setItemIndex(F_LoadType->rg_sep->itemIndex());
    LoadCsvFile(p, separator, encoding);
}


void TFormKivCSV::A_SaveExecute() {
    // An untitled document is saved through Save As.
    if (filename.isEmpty()) {
        A_SaveAsExecute();
        return;
    }
    // The save dialog is reset from the load dialog on every Save, so its last choices do not
    // carry over.
    F_SaveType->rg_enc->setItemIndex(F_LoadType->rg_enc->itemIndex());
    F_SaveType->rg_sep->setItemIndex(F_LoadType->rg_sep->itemIndex());
    if (F_SaveType->showModalOver(this) != kResultOk) return;
    // With the quote box unchecked, the quote character passed is '\0'.
    SaveCsvFile(filename, SeparatorOf(F_SaveType->rg_sep->itemIndex()),
                F_SaveType->cb_quote->isChecked() ? u'"' : u'\0',
                encodingObject(F_SaveType->rg_enc->itemIndex()));
}

void TFormKivCSV::A_SaveAsExecute() {
    // The save dialog starts in the current file's folder, with its name.
    const auto [folder, name] = SplitPath(filename);
    const QString p = prompts().runFileDialog(*saveDialog(), folder, name);
    if (p.isEmpty()) return;
    F_SaveType->rg_enc->setItemIndex(F_LoadType->rg_enc->itemIndex());
    F_SaveType->rg_sep->setItemIndex(F_LoadType->rg_sep->itemIndex());
    if (F_SaveType->showModalOver(this) != kResultOk) return;
    if (!SaveCsvFile(p, SeparatorOf(F_SaveType->rg_sep->itemIndex()),
                     F_SaveType->cb_quote->isChecked() ? u'"' : u'\0',
                     encodingObject(F_SaveType->rg_enc->itemIndex())))
        return;
    // The title changes only after a successful write; SaveCsvFile has already stored the new
    // filename.
    setTitle(QString::fromLatin1(kWindowTitlePrefix) + p);
}

void TFormKivCSV::A_NewDocExecute() {
    // A failed start is not reported.
    prompts().startDetached(QCoreApplication::applicationFilePath(), {});
}

// ---- Row and column commands ----

void TFormKivCSV::A_ColInsExecute() { sg->insertColumnAt(doc_.Col()); }

void TFormKivCSV::A_RowInsExecute() { sg->insertRowAt(doc_.Row()); }

void TFormKivCSV::A_ColDelExecute() {
    // With two columns or fewer nothing happens and no question is asked.
    if (doc_.ColCount() <= 2) return;
    if (!prompts().question(this, QStringLiteral("選択列を削除します。よろしいですか。"))) return;
    sg->removeColumnAt(doc_.Col());
}

void TFormKivCSV::A_RowDelExecute() {
    // Rows follow the same rule: two or fewer, and the command does nothing.
    if (doc_.RowCount() <= 2) return;
    if (!prompts().question(this, QStringLiteral("選択行を削除します。よろしいですか。"))) return;
    sg->removeRowAt(doc_.Row());
}

// ---- Sort and find ----

void TFormKivCSV::sortCommand(bool ascending) {
    // The options are read at the moment the command runs.
    if (!kiv::SortCommand(doc_, ascending, cb_sort->isChecked(), cb_num->isChecked())) return;
    // The grid is refreshed and the document counted as edited only when SortCommand reports true.
    sg->dataRowsChanged();
    isEdit = true;
}

void TFormKivCSV::A_SortAscExecute() { sortCommand(true); }
void TFormKivCSV::A_SortDescExecute() { sortCommand(false); }

void TFormKivCSV::A_FindExecute() {
    FindDlg->show();
    FindDlg->raise();
    FindDlg->activateWindow();
}

void TFormKivCSV::FindDlgFind() {
    // The cell the search starts from is recorded before FindStep runs.
    searchCol = doc_.Col();
    searchRow = doc_.Row();
    const QString text = FindDlg->findText();
    const std::u16string_view key(reinterpret_cast<const char16_t*>(text.utf16()),
                                  static_cast<std::size_t>(text.size()));
    // Only a successful step brings the grid in line with the document.
    if (kiv::FindStep(doc_, key, FindDlg->down())) sg->syncFromDocument();
    // The main window comes to the front whether or not anything was found.
    raise();
    activateWindow();
}

// ---- Grid events ----

void TFormKivCSV::sgGetEditText(int, int, const QString& value) { getsetedit = value; }

void TFormKivCSV::sgSetEditText(int, int, const QString& value) {
    // Leaving a cell with its text unchanged does not mark the document as edited.
    if (value != getsetedit) isEdit = true;
}

void TFormKivCSV::sgKeyPress(QChar key, Qt::KeyboardModifiers modifiers, bool&) {
    // Only Enter (code 13) is handled; other keys pass through.
    if (key != QChar(13)) return;
    const int fixedCols = doc_.FixedCols();
    const int fixedRows = doc_.FixedRows();
    const int col = doc_.Col();
    const int row = doc_.Row();
    // Shift+Enter moves up. From the first data row it wraps to the last row of the previous
    // column, and from the first data column to the last column.
    if (modifiers & Qt::ShiftModifier) {
        if (row > fixedRows) {
            sg->setRow(row - 1);
            return;
        }
        sg->setCol(col > fixedCols ? col - 1 : doc_.ColCount() - 1);
        sg->setRow(doc_.RowCount() - 1);
    } else {
        // Enter moves down. From the last row it wraps to the first data row of the next column,
        // or back to the first data column: with 4 columns, 10 rows, one fixed column and one
        // fixed row, Enter at column 3, row 9 goes to column 1, row 1.
        if (row < doc_.RowCount() - 1) {
            sg->setRow(row + 1);
            return;
        }
        sg->setCol(col < doc_.ColCount() - 1 ? col + 1 : fixedCols);
        sg->setRow(fixedRows);
    }
}

void TFormKivCSV::sgRowMoved(int, int) {
    // Headers are renumbered after a move, and the new order counts as an edit.
    sg->numberHeaders();
    isEdit = true;
}

void TFormKivCSV::sgColumnMoved(int, int) {
    sg->numberHeaders();
    isEdit = true;
}

// ---- Window events ----

void TFormKivCSV::FormDropFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    // Only the first path of a drop is used.
    const QString path = paths.first();  // further files of the same drop are ignored
    if (!IsCsvFileToOpen(path)) return;
    // A window that holds a file or edits is left alone; the dropped file opens in a new copy of
    // the program.
    if (!isNew || isEdit) {
        prompts().startDetached(QCoreApplication::applicationFilePath(), {path});
        return;
    }
    readDetected(path, nullptr);  // the format dialogs keep their choice
}

bool TFormKivCSV::FormCloseQuery() {
    // During session end, or with no edits, closing goes ahead without asking.
    if (OSisShutdown || !isEdit) return true;
    return prompts().question(this, QStringLiteral("編集を破棄して修了します。"));
}

bool TFormKivCSV::FormQueryEndSession() {
    // With OSisShutdown set, FormCloseQuery returns true without asking, and the flag stays set
    // for the close that follows.
    OSisShutdown = true;
    return FormCloseQuery();
}

void TFormKivCSV::commitDataRequest(QSessionManager& manager) {
    bool mayEnd = true;
    // If the query throws, mayEnd stays true and the session is not cancelled.
    Guarded(this, [&] { mayEnd = FormQueryEndSession(); });
    if (!mayEnd) manager.cancel();
}

void TFormKivCSV::closeEvent(QCloseEvent* event) {
    bool allow = true;
    // An error during the query keeps the window open.
    if (!Guarded(this, [&] { allow = FormCloseQuery(); })) allow = false;
    if (allow) {
        // The find dialog is a separate window and would otherwise stay open.
        if (FindDlg) FindDlg->close();
        event->accept();
    } else {
        event->ignore();
    }
}

void TFormKivCSV::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted; the path is checked only at the drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormKivCSV::dropEvent(QDropEvent* event) {
    QStringList paths;
    // A URL that is not a local file gives an empty string, which IsCsvFileToOpen rejects.
    for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
    event->acceptProposedAction();
    Guarded(this, [&] { FormDropFiles(paths); });
}

std::unique_ptr<TFormKivCSV> StartUp(const QStringList& arguments) {
    auto form = std::make_unique<TFormKivCSV>(arguments);
    // The format dialogs are made after the window, so the command-line load inside the
    // constructor finds F_SaveType null.
    form->createFormatDialogs();
    return form;
}

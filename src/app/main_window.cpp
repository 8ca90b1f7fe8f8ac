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
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSessionManager>
#include <QScreen>
#include <QStyle>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "busy_runner.h"
#include "csv/csv_file.h"
#include "csv/file_encoding.h"
#include "diamond_style.h"
#include "document_writer.h"
#include "encoding/codec.h"
#include "encoding/encode_detect.h"
#include "error_guard.h"
#include "find/find.h"
#include "dialog_placement.h"
#include "find/replace.h"
#include "find_dialog.h"
#include "format_dialog.h"
#include "prompts.h"
#include "replace_dialog.h"
#include "grid_view.h"
#include "messages.h"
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

}  // namespace

MainWindow::MainWindow(const QStringList& arguments, QWidget* parent, StartRead* early) : QMainWindow(parent) {
    InitKivResources();
    kiv::WaitForFifoReaders(false);  // a save to a FIFO nobody reads would freeze the window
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
    // 839 x 525 inside, but never beyond the screen's free area with the frame and title bar
    // (at 144 dpi on 1366 x 768 the status bar would be off the screen).
    QSize size(std::max(839, toolBar_->sizeHint().width()), 525);
    if (const QScreen* s = screen()) {
        const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        size = size.boundedTo(s->availableGeometry().size() - QSize(frame, frame + title));
    }
    // A screen too narrow for the captions gets the pictures alone, named in their tips; the
    // access letters work as before.
    if (toolBar_->sizeHint().width() > size.width()) {
        for (QToolButton* b : toolBar_->findChildren<QToolButton*>()) {
            if (b->toolButtonStyle() == Qt::ToolButtonIconOnly) continue;
            b->setToolTip(QString(b->text()).remove(u'&'));
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
    }
    resize(size);
    // Qt hands the arguments already split; exactly one after the program's name counts, and
    // is opened whatever its name: a file manager hands files over this way.
    if (arguments.size() == 2) Guarded(this, [&] { openStartFile(arguments[1], early); });
    updateStatus();
}

MainWindow::~MainWindow() {
    // The grid and its headers ask the document for texts and widths until they are gone, and
    // the base class would delete them only after the document: delete them first.
    delete grid_;
    grid_ = nullptr;
}

bool MainWindow::isBusy() const { return busy_ && busy_->isBusy(); }

void MainWindow::setProgressDelay(int milliseconds) { busy_->setProgressDelay(milliseconds); }

bool MainWindow::isModified() const { return grid_->isModified(); }

void MainWindow::handle(const std::function<void()>& work) {
    forgotJustNow_ = false;  // said with what this command says, if it makes the history forget
    Guarded(this, work);
    updateStatus();
}

// A stream's bytes are read here, with the busy cursor; a file's, by the read itself.
InputToOpen MainWindow::inputAt(const QString& path) {
    return busy_->run(msg::kReading, [&](BusyRunner::Command&) { return InputToOpen(LocalPath(path)); });
}

kiv::FileEncoding MainWindow::openDetected(const QString& path, FileFormat* format) {
    const InputToOpen input = inputAt(path);
    const kiv::FileEncoding judged = input.judgeEncoding();
    *format = DetectedFormat(judged, u',');  // kept even when the read fails
    format->separator = input.judgeSeparator(judged);
    loadFile(path, input, *format);
    return judged;
}

void MainWindow::openStartFile(const QString& path, StartRead* early) {
    std::optional<StartRead::Result> read;
    if (early != nullptr) {
        awaitStartRead(*early);
        read = early->take(LocalPath(path));
    }
    if (!read) {
        FileFormat format;
        try {
            openDetected(path, &format);
        } catch (...) {
            presetEncoding(format.encodingIndex());  // kept even when the read failed
            throw;
        }
        presetEncoding(format.encodingIndex());
        return;
    }
    if (read->judgeError) std::rethrow_exception(read->judgeError);
    const FileFormat format = DetectedFormat(read->judged, read->separator);
    presetEncoding(format.encodingIndex());  // kept even when the read failed
    if (read->readError) std::rethrow_exception(read->readError);
    showLoaded(path, format, std::move(read->document), read->report);
}

// A read that is not over once the window is made shows the window at once, with progress as a
// load in the window does.
void MainWindow::awaitStartRead(const StartRead& early) {
    if (early.waitFor(std::chrono::milliseconds(0))) return;
    busy_->run(msg::kReading, [&](BusyRunner::Command& busy) {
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

void MainWindow::presetEncoding(int index) {
    loadFormat_->setEncodingIndex(index);
    saveFormat_->setEncodingIndex(index);
}

void MainWindow::setTitle(const QString& title) {
    // "[*]" is Qt's modified-mark placeholder; doubling keeps a literal one in a path.
    QString t = title;
    t.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(t);
}

void MainWindow::loadFile(const QString& path, const InputToOpen& input, const FileFormat& format) {
    kiv::Document content;
    const kiv::ReadReport report =
        busy_->run(msg::kReading, [&](BusyRunner::Command& busy) { return input.read(format, content, busy.hook()); });
    showLoaded(path, format, std::move(content), report);
}

void MainWindow::showLoaded(const QString& path, const FileFormat& format, kiv::Document&& content,
                            const kiv::ReadReport& report) {
    grid_->replaceDocument(std::move(content));
    readForm_ = ReadForm{report.form, format.separator};
    stamp_ = report.stamp;
    readSubstitutes_ = report.substitutions.count;
    fileFormat_ = FormatText(report.form, format.separator, format.markName);
    statusBar()->clearMessage();
    if (const QString said = SubstitutionsText(report.substitutions); !said.isEmpty()) statusBar()->showMessage(said);
    untouched_ = false;
    fileName_ = path;
    setTitle(QString::fromLatin1(kWindowTitlePrefix) + ShownPath(path));
}

namespace {

// Asks before a save that would write some characters as "?" or as other characters; true
// to save.
bool AcceptUnencodable(QWidget* parent, const kiv::UnencodableCount& lost, kiv::TextEncoding encoding) {
    return prompts().question(parent, QString::fromStdString(kiv::DescribeUnencodable(lost, encoding)) +
                                          msg::kSaveUnencodable,
                              Prompts::Default::No);
}

}  // namespace

bool MainWindow::saveWithChosenFormat(const QString& path) {
    // Every save starts from the form the file was read in; a document never read, from the
    // load dialog's choice and a new file's form.
    const kiv::FileForm start =
        readForm_ ? readForm_->form : kiv::FileForm{.encoding = kiv::TextEncodingFromIndex(loadFormat_->encodingIndex())};
    saveFormat_->setForm(start);
    saveFormat_->setSeparatorIndex(readForm_ ? (readForm_->separator == u'\t' ? 1 : 0) : loadFormat_->separatorIndex());
    if (saveFormat_->showModalOver(this) != QDialog::Accepted) return false;
    const bool overOwnFile = SamePath(path, fileName_);
    // Someone else may have rewritten the file since it was read or saved here.
    if (overOwnFile && stamp_ &&
        kiv::CheckFileOnDisk(LocalPath(path), *stamp_) == kiv::FileOnDisk::Changed &&
        !prompts().question(this,
                            msg::ChangedOutside(ShownPath(path)),
                            Prompts::Default::No))
        return false;
    const kiv::FileForm form = saveFormat_->chosenForm(start);
    // Bytes the read could not decode stand as U+FFFD, which UTF-8 and UTF-16 write without a
    // question (the other encodings ask, as for any character they lack): over the file itself,
    // its own bytes would be gone for good.
    if (readSubstitutes_ != 0 && kiv::IsUnicodeEncoding(form.encoding) && overOwnFile &&
        !prompts().question(this, msg::SubstitutesOverwritten(ShownPath(path), readSubstitutes_), Prompts::Default::No))
        return false;
    const char16_t separator = saveFormat_->separator();
    // Characters the encoding cannot hold are counted while the file is written, and the user
    // is asked before it replaces anything.
    kiv::FileStamp written;
    const bool done = busy_->run(msg::kSaving, [&](BusyRunner::Command& busy) {
        return kiv::WriteCsv(doc_, LocalPath(path), separator, saveFormat_->quoteAll() ? u'"' : u'\0', form,
                             [&](const kiv::UnencodableCount& lost) {
                                 if (lost.count == 0) return true;
                                 busy.hide();
                                 return AcceptUnencodable(this, lost, form.encoding);
                             },
                             busy.hook(), &written);
    });
    if (!done) return false;
    stamp_ = written;
    readSubstitutes_ = 0;  // the file saved holds what the document holds
    fileFormat_ = FormatText(form, separator);
    untouched_ = false;
    fileName_ = path;
    grid_->markSaved();
    return true;
}

// ---- File commands ----

void MainWindow::open() {
    if (isModified() && !prompts().question(
                            this, msg::kDiscardAndOpen,
                            Prompts::Default::No))
        return;
    const auto [folder, name] = SplitPath(openDialogFileName_);
    const QString p = prompts().runFileDialog(*openDialog(), folder, name);
    if (p.isEmpty()) {
        openDialogFileName_ = name;
        return;
    }
    openDialogFileName_ = p;
    const InputToOpen input = inputAt(p);
    const kiv::FileEncoding judged = input.judgeEncoding();
    loadFormat_->setEncodingIndex(PreselectedEncoding(judged));
    loadFormat_->setSeparatorIndex(input.judgeSeparator(judged) == u'\t' ? 1 : 0);
    if (loadFormat_->showModalOver(this) != QDialog::Accepted) return;
    loadFile(p, input,
             FileFormat{kiv::TextEncodingFromIndex(loadFormat_->encodingIndex()), kiv::MarkedEncodingName(judged.sample),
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
    setTitle(QString::fromLatin1(kWindowTitlePrefix) + ShownPath(p));
}

void MainWindow::newDocument() {
    // A failed start is not reported.
    prompts().startDetached(QCoreApplication::applicationFilePath(), {});
}

// ---- Undo and redo ----

void MainWindow::undo() { grid_->undo(); }

void MainWindow::redo() { grid_->redo(); }

// ---- Row and column commands ----

// Each acts on the rows (columns) the marked cells lie in: the current one when nothing else is
// marked. Inserting puts as many empty ones in front of the first; deleting asks once.

void MainWindow::insertColumn() {
    const std::vector<int> cols = grid_->selectedColumns();
    grid_->insertColumns(cols.front(), static_cast<int>(cols.size()));
}

void MainWindow::insertRow() {
    const std::vector<int> rows = grid_->selectedRows();
    grid_->insertRows(rows.front(), static_cast<int>(rows.size()));
}

void MainWindow::removeColumn() {
    const std::vector<int> cols = grid_->selectedColumns();
    if (!grid_->canRemoveColumns(cols)) return;  // asks nothing where it cannot act
    if (!prompts().question(this, msg::kRemoveColumns, Prompts::Default::Yes)) return;
    grid_->removeColumns(cols);
}

void MainWindow::removeRow() {
    const std::vector<int> rows = grid_->selectedRows();
    if (!grid_->canRemoveRows(rows)) return;
    if (!prompts().question(this, msg::kRemoveRows, Prompts::Default::Yes)) return;
    grid_->removeRows(rows);
}

void MainWindow::cut() { grid_->cut(); }
void MainWindow::copy() { grid_->copy(); }
void MainWindow::paste() { grid_->paste(); }
void MainWindow::erase() { grid_->erase(); }

// ---- Sort and find ----

void MainWindow::sort(bool ascending) {
    // The options are read at the moment the command runs.
    const bool keepFirstRow = sortSkipsFirstRow_->isChecked();
    auto order = busy_->run(msg::kSorting, [&](BusyRunner::Command& busy) {
        return kiv::SortCommandOrder(doc_, ascending, keepFirstRow, sortNumeric_->isChecked(),
                                     kiv::SortKeyContext::User(), busy.hook());
    });
    if (!order) return;
    grid_->reorderRows(std::move(*order), ascending ? msg::kStepSortAscending : msg::kStepSortDescending,
                       keepFirstRow);
}

void MainWindow::sortAscending() { sort(true); }
void MainWindow::sortDescending() { sort(false); }

void MainWindow::showFindDialog() {
    findDialog_->show();
    keepDialogOffTheCurrentCell(*findDialog_);
    findDialog_->raise();
    findDialog_->activateWindow();
    findDialog_->textEdit()->setFocus();
}

void MainWindow::keepDialogOffTheCurrentCell(QWidget& dialog) {
    const QRect cell = grid_->visualRect(grid_->model()->index(doc_.Row() - 1, doc_.Col() - 1));
    KeepClearOf(dialog, QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size()));
}

// The focus stays in the dialog, so Enter finds the next hit; the dialog moves off the hit.
void MainWindow::findNext() {
    lastSearchReplaced_ = false;
    findStart_ = QPoint(doc_.Col(), doc_.Row());
    const QString text = findDialog_->findText();
    const std::u16string_view key = U16View(text);
    statusBar()->clearMessage();
    const bool found = busy_->run(msg::kSearching, [&](BusyRunner::Command& busy) {
        return kiv::FindStep(doc_, key, findDialog_->down(), busy.hook()).has_value();
    });
    if (found) {
        grid_->syncFromDocument();
        keepDialogOffTheCurrentCell(*findDialog_);
    } else {
        sayOfLastCommand(msg::NotFound(text));
    }
}

// F3 and Shift+F3 go on with the last search, made in either dialog, as that dialog matches.
void MainWindow::findAgain(bool down) {
    const bool replacing = lastSearchReplaced_ && !replaceDialog_->findEdit()->text().isEmpty();
    const QString text = replacing ? replaceDialog_->findEdit()->text() : findDialog_->findText();
    if (text.isEmpty()) {  // nothing was looked for yet
        showFindDialog();
        return;
    }
    findStart_ = QPoint(doc_.Col(), doc_.Row());
    statusBar()->clearMessage();
    const bool found = busy_->run(msg::kSearching, [&](BusyRunner::Command& busy) {
        if (!replacing) return kiv::FindStep(doc_, U16View(text), down, busy.hook()).has_value();
        const kiv::Replacer replacer(replaceDialog_->options());
        return kiv::FindMatchStep(doc_, replacer, down, replaceScope(), busy.hook()).has_value();
    });
    if (found)
        grid_->syncFromDocument();
    else
        sayOfLastCommand(msg::NotFound(text));
}

void MainWindow::findNextHit() { findAgain(true); }
void MainWindow::findPreviousHit() { findAgain(false); }

// ---- Replace ----

void MainWindow::showReplaceDialog() {
    // A block of more than one cell marked when the dialog opens is where a replace works.
    const QRect b = grid_->markedBlock();
    replaceBlock_ = CellBlockOf(b);
    replaceDialog_->setSelectionOnly(b.width() * b.height() > 1);
    if (replaceDialog_->findEdit()->text().isEmpty()) replaceDialog_->setFindText(findDialog_->findText());
    replaceDialog_->show();
    keepDialogOffTheCurrentCell(*replaceDialog_);
    replaceDialog_->raise();
    replaceDialog_->activateWindow();
    replaceDialog_->findEdit()->setFocus();
}

std::optional<kiv::CellBlock> MainWindow::replaceScope() const {
    if (!replaceDialog_->selectionOnly()) return std::nullopt;
    return replaceBlock_;
}

void MainWindow::replaceFindNext() {
    lastSearchReplaced_ = true;
    const kiv::Replacer replacer(replaceDialog_->options());
    statusBar()->clearMessage();
    const bool found = busy_->run(msg::kSearching, [&](BusyRunner::Command& busy) {
        return kiv::FindMatchStep(doc_, replacer, true, replaceScope(), busy.hook()).has_value();
    });
    if (found) {
        grid_->syncFromDocument();
        keepDialogOffTheCurrentCell(*replaceDialog_);
    } else {
        sayOfLastCommand(msg::NotFound(replaceDialog_->findEdit()->text()));
    }
}

// The current cell's matches are replaced when it holds any; then the next cell with a match.
void MainWindow::replaceOne() {
    lastSearchReplaced_ = true;
    const kiv::Replacer replacer(replaceDialog_->options());
    const int col = doc_.Col(), row = doc_.Row();
    const auto scope = replaceScope();
    const bool inside = !scope || (col >= scope->left && col <= scope->right && row >= scope->top && row <= scope->bottom);
    if (inside) {
        if (auto replaced = replacer.replace(doc_.DataCell(col, row)); replaced && doc_.DataCell(col, row) != std::u16string_view(*replaced)) {
            kiv::SetCells edit;
            edit.add(col, row, *replaced);
            grid_->performEdit(msg::kStepReplace, std::move(edit));
        }
    }
    replaceFindNext();
}

void MainWindow::replaceAll() {
    const kiv::Replacer replacer(replaceDialog_->options());
    std::uint64_t changed = 0;
    statusBar()->clearMessage();
    kiv::SetCells edit = busy_->run(msg::kReplacing, [&](BusyRunner::Command& busy) {
        return kiv::ReplaceAllEdit(doc_, replacer, replaceScope(), &changed, busy.hook());
    });
    if (changed == 0) {
        sayOfLastCommand(msg::NotFound(replaceDialog_->findEdit()->text()));
        return;
    }
    busy_->run(msg::kReplacing, [&](BusyRunner::Command&) {
        grid_->performEdit(msg::kStepReplaceAll, std::move(edit));
    });
    sayOfLastCommand(msg::ReplacedCells(changed));
}

// Said until the document next changes, when it no longer speaks of the cells there are.
void MainWindow::sayOfLastCommand(const QString& text) {
    stepMessage_ = text;
    if (forgotJustNow_) stepMessage_ += (text.isEmpty() ? QString() : QStringLiteral("  ")) + msg::kOldStepsForgotten;
    statusBar()->showMessage(stepMessage_);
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
    FileFormat format;
    openDetected(path, &format);
}

bool MainWindow::mayClose() {
    if (sessionEnding_ || !isModified()) return true;
    return prompts().question(this, msg::kDiscardAndQuit, Prompts::Default::No);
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
        findDialog_->close();
        replaceDialog_->close();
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
    // A file URL's path holds the name's bytes percent-encoded, whatever they are.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << PathFromLocal(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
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
    return std::make_unique<MainWindow>(arguments, nullptr, early);
}

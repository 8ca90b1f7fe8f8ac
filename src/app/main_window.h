// The main window: the document with its file name, the menus, tool bar and sort options, the
// grid, and the handlers of every command. Opening the file named on the command line, the file
// commands, drops and closing live here; every change of the document is a command of the grid
// (GridView), which keeps the undo history and says whether the document is modified.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "document/document.h"
#include "document/edit.h"
#include "file_format.h"

class BusyRunner;
class FindDialog;
class GridView;
class InputToOpen;
class LoadFormatDialog;
class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QMenuBar;
class QProgressBar;
class QSessionManager;
class QToolBar;
class ReplaceDialog;
class SaveFormatDialog;
class StartRead;

namespace kiv {
struct FileEncoding;
}

inline constexpr const char* kAppTitle = "Kiv DIDUrodir";
inline constexpr const char* kWindowTitlePrefix = "Kiv DIDUrodir ";

// Widgets and actions carry the object names automation finds them by ("A_Open", "sg",
// "cb_sort", "F_LoadType", "ODlg", "FindDlg", ...).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `arguments` as the application received them, the executable's name first; a single
    // ".csv" argument is opened here, taken from `early` when that has read it already.
    explicit MainWindow(const QStringList& arguments = {}, QWidget* parent = nullptr, StartRead* early = nullptr);
    ~MainWindow() override;

    const kiv::Document& document() const { return doc_; }
    // The document differs from the one last read or saved.
    bool isModified() const;
    // Nothing was opened or saved yet: a dropped file is opened here, not in a new window.
    bool isUntouched() const { return untouched_; }
    // The file opened or last saved; empty before.
    QString fileName() const { return fileName_; }
    // The current cell's text when the editor was last loaded on it.
    QString editorTextAtLoad() const { return editorTextAtLoad_; }
    // The current cell when the last find started.
    QPoint findStart() const { return findStart_; }
    // The name the open dialog showed last, kept for its next use.
    QString openDialogFileName() const { return openDialogFileName_; }

    // What the session manager's request to end the session does: true when the session
    // may end. Closing afterwards asks nothing.
    bool mayEndSession();

    // While a long command runs: no other command, drop or close can start.
    bool isBusy() const;
    // How long a command runs before the busy cursor and its progress show (300 ms); tests
    // lower it.
    void setProgressDelay(int milliseconds);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void open();
    void save();
    void saveAs();
    void newDocument();
    void undo();
    void redo();
    void insertColumn();
    void removeColumn();
    void insertRow();
    void removeRow();
    void showFindDialog();
    void findNext();
    void findNextHit();
    void findPreviousHit();
    void showReplaceDialog();
    void replaceFindNext();
    void replaceOne();
    void replaceAll();
    void cut();
    void copy();
    void paste();
    void erase();
    void sortAscending();
    void sortDescending();

private:
    void buildActions();
    void buildBars();
    void buildClientArea();
    void buildStatusBar();
    void buildDialogs();
    // The file dialogs are made when first needed, or shortly after the window first shows:
    // making them costs more than painting the window, and a file named at start should show
    // at once.
    QFileDialog* openDialog();
    QFileDialog* saveDialog();

    void setTitle(const QString& title);
    // What `path` gives to read (InputToOpen).
    InputToOpen inputAt(const QString& path);
    // Reads `input`, the file at `path`, in `format` into the window; an error propagates
    // (KivError) and changes nothing.
    void loadFile(const QString& path, const InputToOpen& input, const FileFormat& format);
    // The window's part of a load once `content` holds the file's rows.
    void showLoaded(const QString& path, const FileFormat& format, kiv::Document&& content,
                    const kiv::ReadReport& report);
    // The status bar's fields from the document and its state.
    void updateStatus();
    // The edit menu's and tool bar's undo and redo: greyed or naming the step they take back.
    void updateUndoActions();
    // One handler's work: an error goes to the error box, and the status bar follows either way.
    void handle(const std::function<void()>& work);
    // Asks for the format and writes the document to `path`; false when the user cancelled or
    // chose not to write characters the encoding cannot hold. Errors propagate (KivError).
    bool saveWithChosenFormat(const QString& path);
    // Opens `path` in the format its content suggests, which goes to `format` before the read.
    kiv::FileEncoding openDetected(const QString& path, FileFormat* format);
    // The command-line file: openDetected, or what `early` read of it.
    void openStartFile(const QString& path, StartRead* early);
    void awaitStartRead(const StartRead& early);
    // Both format dialogs start from the encoding chosen for the command-line file.
    void presetEncoding(int index);
    void openDropped(const QStringList& paths);
    void sort(bool ascending);
    bool mayClose();
    // A find with the find dialog's text from the current cell, without the dialog (F3).
    void findAgain(bool down);
    // The dialog moves off the cell it has found.
    void keepDialogOffTheCurrentCell(QWidget& dialog);
    // The cells a replace searches: the block marked when 選択範囲のみ was chosen, or all.
    std::optional<kiv::CellBlock> replaceScope() const;
    void showGridMenu(const QPoint& globalPos, bool onCells);

    kiv::Document doc_;
    bool untouched_ = true;
    QString fileName_;
    bool sessionEnding_ = false;
    QString editorTextAtLoad_;
    QString stepMessage_;  // what the last command said of the cells, until the document changes again
    std::uint64_t forgottenSeen_ = 0;  // the history's forgotten steps already said
    std::uint64_t readSubstitutes_ = 0;  // U+FFFD the last read put for bytes it could not decode
    bool forgotJustNow_ = false;       // the last change of the document made the history forget
    void sayOfLastCommand(const QString& text);
    bool lastSearchReplaced_ = false;  // the last search was the replace dialog's
    QPoint findStart_;
    QString openDialogFileName_;
    QString fileFormat_;     // the encoding and separator of the last read or save, as shown
    // The form and separator of the last read, which every save starts from.
    struct ReadForm {
        kiv::FileForm form;
        char16_t separator;
    };
    std::optional<ReadForm> readForm_;
    // The file as the last read or save left it, to see whether someone else changed it since.
    std::optional<kiv::FileStamp> stamp_;
    std::unique_ptr<BusyRunner> busy_;

    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QFrame* optionsPanel_ = nullptr;
    QCheckBox* sortSkipsFirstRow_ = nullptr;
    QCheckBox* sortNumeric_ = nullptr;
    GridView* grid_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    FindDialog* findDialog_ = nullptr;
    ReplaceDialog* replaceDialog_ = nullptr;
    // The block marked when the replace dialog opened, or when 選択範囲のみ was chosen.
    kiv::CellBlock replaceBlock_{1, 1, 1, 1};
    LoadFormatDialog* loadFormat_ = nullptr;
    SaveFormatDialog* saveFormat_ = nullptr;
    QLabel* formatLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* cellLabel_ = nullptr;
    QLabel* modifiedLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;

    QAction* openAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* saveAsAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QAction* insertColumnAction_ = nullptr;
    QAction* removeColumnAction_ = nullptr;
    QAction* insertRowAction_ = nullptr;
    QAction* removeRowAction_ = nullptr;
    QAction* findAction_ = nullptr;
    QAction* findNextAction_ = nullptr;
    QAction* findPreviousAction_ = nullptr;
    QAction* replaceAction_ = nullptr;
    QAction* cutAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QAction* eraseAction_ = nullptr;
    QAction* sortAscendingAction_ = nullptr;
    QAction* sortDescendingAction_ = nullptr;
    QAction* newDocumentAction_ = nullptr;
};

// Stops the toolkit from keeping anything of a run in the user's settings (the file dialog's
// history and last folder).
void KeepNoSettings();

// What runs after the application object: the main window, with the command-line file open;
// the caller shows the window (shown already when the file's read outlasted the window's
// making) and runs the event loop.
std::unique_ptr<MainWindow> StartUp(const QStringList& arguments, StartRead* early = nullptr);
